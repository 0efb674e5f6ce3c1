// What became of one source file, as the CSV and the workers' result files record it.
#pragma once

#include <string>
#include <vector>

namespace runs {

enum class Status {
  CONVERTED,
  REFUSED,
  FAILED,
  MISSING,     // its source has gone since an earlier pass; its .prn is kept
  NOT_REACHED  // its run stopped at an earlier file; it goes into a new run
};

/// One trace of a file the trace reader converted, as its CSV row shows it.
struct TraceOutcome {
  std::string trace;  // 1 for the first
  std::string z, w;   // empty where the file has none
  std::string points;
  std::string firstX;
  std::string lastX;
  std::string message;  // empty when the trace was written
};

struct Outcome {
  Status status = Status::NOT_REACHED;
  std::string points;  // as the console showed them
  std::string firstX;
  std::string lastX;
  std::string message;  // the console's refusal text or the error report
  // With --all-traces, the traces of a file spc2prn refused, each written to an output of its
  // own; empty for a file spc2prn converted or the trace reader could not read either.
  std::vector<TraceOutcome> traces;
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

}  // namespace runs
