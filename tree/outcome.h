// What became of one source file, as the CSV and the workers' result files record it.
#pragma once

#include <string>

namespace tree {

enum class Status {
  CONVERTED,
  REFUSED,
  FAILED,
  MISSING,     // its source has gone since an earlier pass; its .prn is kept
  NOT_REACHED  // its run stopped at an earlier file; it goes into a new run
};

struct Outcome {
  Status status = Status::NOT_REACHED;
  std::string points;  // as the console showed them
  std::string firstX;
  std::string lastX;
  std::string message;  // the console's refusal text or the error report
};

/// One row of the CSV: the source path relative to SOURCE and what became of it.
struct Row {
  std::string relative;
  Outcome outcome;
};

/// The outcome of a file that failed for `message`: the one way every part builds one.
Outcome failedOutcome(std::string message);

const char* statusWord(Status status);
/// The status named by `word`; NOT_REACHED for anything else.
Status statusFromWord(const std::string& word);

}  // namespace tree
