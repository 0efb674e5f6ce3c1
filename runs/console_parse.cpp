// The converter's console is a list of records per file: its "Input file:" line, then either the
// points and "Output file:" lines or a refusal text and a stop; a run-time error goes to stderr.
#include "runs/console_parse.h"

#include <string_view>

namespace runs {
namespace {

constexpr std::string_view INPUT_LINE = "Input file: ";
constexpr std::string_view OUTPUT_LINE = "Output file: ";
constexpr std::string_view POINTS_TEXT = " points read from ";
constexpr std::string_view RANGE_TEXT = " to ";
constexpr std::string_view PAUSE_LINE = "Pause - Please enter a blank line";
constexpr std::string_view NORMAL_STOP = "Stop - Program terminated.";

std::string trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

std::vector<std::string_view> lines(const std::string& text) {
  std::vector<std::string_view> result;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return result;
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string joined;
  for (std::size_t k = 0; k < count && k < parts.size(); ++k) {
    if (k > 0) joined += "; ";
    joined += parts[k];
  }
  return joined;
}

}  // namespace

std::string reportMessage(const std::string& report) {
  std::vector<std::string_view> all = lines(report);
  for (std::string_view line : all) {
    std::string first = trim(line);
    if (!first.empty()) return first;
  }
  return {};
}

std::vector<Outcome> parseRun(std::size_t count, const std::string& console,
                              const std::string& report, const platform::ProcessEnd& end) {
  std::vector<Outcome> outcomes(count);
  long current = -1;
  bool outputSeen = false;
  Outcome reading;                 // the file being read
  std::vector<std::string> extra;  // its other non-empty lines: a refusal text and the stop
  std::string lastLine;
  for (std::string_view line : lines(console)) {
    std::string text = trim(line);
    if (!text.empty()) lastLine = text;
    if (line.substr(0, INPUT_LINE.size()) == INPUT_LINE) {
      if (current >= 0 && outputSeen && static_cast<std::size_t>(current) < count) {
        reading.status = Status::CONVERTED;
        outcomes[static_cast<std::size_t>(current)] = reading;
      }
      ++current;
      reading = Outcome();
      outputSeen = false;
      extra.clear();
      continue;
    }
    if (current < 0) continue;
    std::size_t points = line.find(POINTS_TEXT);
    if (points != std::string_view::npos && reading.points.empty()) {
      reading.points = trim(line.substr(0, points));
      std::string_view range = line.substr(points + POINTS_TEXT.size());
      std::size_t to = range.find(RANGE_TEXT);
      reading.firstX = trim(range.substr(0, to));
      if (to != std::string_view::npos) reading.lastX = trim(range.substr(to + RANGE_TEXT.size()));
      continue;
    }
    if (line.substr(0, OUTPUT_LINE.size()) == OUTPUT_LINE) {
      outputSeen = true;
      continue;
    }
    if (line.substr(0, PAUSE_LINE.size()) == PAUSE_LINE) continue;
    if (!text.empty()) extra.push_back(text);
  }

  // The file at which the run ended, and what ended it.
  std::size_t last = current < 0 ? 0 : static_cast<std::size_t>(current);
  bool anyFile = current >= 0 && last < count;
  Outcome ending;
  if (!end.started) {
    ending = failedOutcome("spc2prn could not be started");
  } else if (end.signal != 0) {
    ending = failedOutcome("spc2prn was ended by signal " + std::to_string(end.signal));
  } else if (end.exitCode == 0) {
    if (anyFile && outputSeen && lastLine == NORMAL_STOP) {
      reading.status = Status::CONVERTED;
      ending = reading;
    } else if (anyFile && reading.points.empty() && !extra.empty()) {
      ending.status = Status::REFUSED;
      ending.message = join(extra, extra.size() - 1);  // the last line is the stop's own text
      if (ending.message.empty()) ending.message = extra.back();
    } else if (!anyFile && lastLine == NORMAL_STOP && count == 0) {
      return outcomes;
    } else {
      ending = failedOutcome("spc2prn stopped without a reason given");
    }
  } else if (end.exitCode == 1) {
    std::string message = reportMessage(report);
    ending = failedOutcome(message.empty() ? "spc2prn failed without a report" : message);
  } else {
    ending = failedOutcome("spc2prn ended with exit code " + std::to_string(end.exitCode));
  }

  if (!anyFile) {
    // The run ended before its first file: nothing in it can be trusted to another try.
    for (Outcome& outcome : outcomes) outcome = ending;
    return outcomes;
  }
  outcomes[last] = ending;
  // A normal stop after the last file read means the control file listed fewer files than we
  // wrote; those were never looked at.
  if (ending.status == Status::CONVERTED)
    for (std::size_t k = last + 1; k < count; ++k)
      outcomes[k] = failedOutcome("spc2prn did not reach this file");
  return outcomes;
}

}  // namespace runs
