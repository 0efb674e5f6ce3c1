// The status words of the CSV, and the failed outcome.
#include "runs/outcome.h"

namespace runs {

// Only the status and the message are set; the points, the x bounds and the traces stay empty.
Outcome failedOutcome(std::string message) {
  Outcome outcome;
  outcome.status = Status::FAILED;
  outcome.message = std::move(message);
  return outcome;
}

// NOT_REACHED leaves the switch and is written as "pending". statusFromWord maps "pending", like
// any unknown word, back to NOT_REACHED, so every status survives a round trip through the CSV.
const char* statusWord(Status status) {
  switch (status) {
    case Status::CONVERTED:
      return "converted";
    case Status::REFUSED:
      return "refused";
    case Status::FAILED:
      return "failed";
    case Status::MISSING:
      return "missing";
    case Status::NOT_REACHED:
      break;
  }
  return "pending";
}

Status statusFromWord(const std::string& word) {
  if (word == "converted") return Status::CONVERTED;
  if (word == "refused") return Status::REFUSED;
  if (word == "failed") return Status::FAILED;
  if (word == "missing") return Status::MISSING;
  return Status::NOT_REACHED;
}

}  // namespace runs
