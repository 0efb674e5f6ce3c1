// Rendering one file's report: the header facts in words, the verdict, and the messages spc2prn
// would show, line by line for people or as JSON for scripts.
#include "spcinfo/report.h"

#include <algorithm>
#include <cstdio>

#include "spcinfo/explain.h"
#include "spcinfo/json_text.h"
#include "spcinfo/visible_text.h"
#include "traces/log_block.h"

namespace spcinfo {
namespace {

std::string generationWords(const SpectrumFacts& facts) {
  std::string version = "version byte " + hexByte(facts.version);
  switch (facts.generation) {
    case Generation::OLD:
      return "old, 256-byte header (" + version + ")";
    case Generation::NEW_MSB:
      return "new, most significant byte first (" + version + ")";
    default:
      return "new, least significant byte first, 544-byte header (" + version +
             (facts.version == conversion::VERSION_NEW_LSB ? ")" : ", read as 0x4B)");
  }
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

/// spc2prn's messages, a line each; its line ends and empty lines dropped.
std::vector<std::string> messageLines(const Verdict& verdict) {
  std::vector<std::string> lines;
  const std::string all = verdict.console + verdict.report;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find("\r\n", start);
    if (end == std::string::npos) end = all.size();
    if (end > start) lines.push_back(all.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

/// The labelled lines of one item, each value under the first. Every value may hold text from
/// the file (its name, its log, spc2prn's messages about it): its control characters are shown,
/// never sent, so no line end but ours reaches the terminal.
std::string labelled(const char* label, const std::vector<std::string>& values) {
  char head[24];
  std::snprintf(head, sizeof head, "  %-10s  ", label);
  std::string text = head;
  for (std::size_t k = 0; k < values.size(); ++k)
    text += (k > 0 ? "\n              " : "") + visibleText(values[k]);
  return text + "\n";
}

std::string line(const char* label, const std::string& value) {
  return labelled(label, {value});
}

std::string verdictWords(const FileReport& report) {
  const Verdict& verdict = report.verdict;
  const bool old = report.facts.generation == Generation::OLD;
  if (verdict.outcome == Outcome::CONVERTS) {
    std::string words = "converts: " + std::to_string(verdict.NPTS) + " points";
    if (verdict.NPTS > 0)
      words +=
          ", x from " + shownNumber(verdict.firstX, old) + " to " + shownNumber(verdict.lastX, old);
    return words;
  }
  return (verdict.outcome == Outcome::STOPPED    ? "refused: "
          : verdict.outcome == Outcome::UNJUDGED ? "not judged: "
                                                 : "fails: ") +
         refusalReason(report.facts, verdict);
}

/// A listing shows this many traces at most: the first and the last few of a longer one.
constexpr std::size_t LISTED_TRACES = 10;

std::string traceWords(const traces::TraceRow& row, bool single) {
  std::vector<std::string> words;
  // The file keeps z and w as singles: a z reckoned from the first and the step is shown as the
  // single a trace's own header would keep.
  if (row.z) words.push_back("z " + shownNumber(*row.z, true));
  if (row.w) words.push_back("w " + shownNumber(*row.w, true));
  words.push_back(std::to_string(row.points) + (row.points == 1 ? " point" : " points"));
  if (row.firstX && row.lastX)
    words.push_back("x " + shownNumber(*row.firstX, single) + " to " +
                    shownNumber(*row.lastX, single));
  if (!row.message.empty()) words.push_back(row.message);
  return joined(words, ", ");
}

std::string traceLines(const FileReport& report) {
  const traces::FileTraces& all = *report.traces;
  const bool single = report.facts.generation == Generation::OLD;
  std::string text = line("traces", std::to_string(all.traceCount));
  const std::size_t count = all.rows.size();
  for (std::size_t k = 0; k < count; ++k) {
    const bool shown =
        count <= LISTED_TRACES || k < LISTED_TRACES / 2 || k >= count - LISTED_TRACES / 2;
    if (!shown) {
      if (k == LISTED_TRACES / 2)
        text += "    ...       " + std::to_string(count - LISTED_TRACES) + " more\n";
      continue;
    }
    const traces::TraceRow& row = all.rows[k];
    std::string label = "    trace " + (row.trace > 0 ? std::to_string(row.trace) : "-");
    label.resize(std::max<std::size_t>(label.size() + 1, 14), ' ');
    text += label + visibleText(traceWords(row, single)) + "\n";
  }
  return text;
}

/// The log's text a line each, its line ends and empty lines dropped, under a first line that
/// says where a cut block stops.
std::vector<std::string> logLines(const traces::LogBlock& log) {
  std::vector<std::string> lines;
  const std::string at = "the block at byte " + std::to_string(log.offset);
  const std::string end = "the file's end (" + std::to_string(log.fileSize) + " bytes)";
  if (log.cut && log.offset >= log.fileSize)
    lines.push_back("cut: " + at + " lies past " + end);
  else if (log.cut)
    lines.push_back("cut: " + at + " runs past " + end +
                    (log.text.empty() ? ", before its text" : "; its text as far as it goes:"));
  const std::string& text = log.text;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string::npos) stop = text.size();
    if (stop > start) lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

std::string jsonTraces(const FileReport& report) {
  if (!report.traces) return "null";
  const bool single = report.facts.generation == Generation::OLD;
  auto number = [&](const std::optional<double>& value, bool asSingle) {
    return value ? jsonNumber(*value, asSingle) : std::string("null");
  };
  std::string json = "[";
  for (const traces::TraceRow& row : report.traces->rows) {
    json += json.size() > 1 ? ",{" : "{";
    json += "\"trace\":" + (row.trace > 0 ? std::to_string(row.trace) : std::string("null"));
    json += ",\"z\":" + number(row.z, false) + ",\"w\":" + number(row.w, true);
    json += ",\"points\":" + std::to_string(row.points);
    json +=
        ",\"first_x\":" + number(row.firstX, single) + ",\"last_x\":" + number(row.lastX, single);
    json += ",\"message\":" + (row.message.empty() ? std::string("null") : jsonString(row.message));
    json += "}";
  }
  return json + "]";
}

}  // namespace

FileReport examineFile(const std::string& name) {
  FileReport report;
  report.name = name;
  report.facts = readSpectrumFacts(name);
  // READSC would read a device or a pipe as it reads a file, to its end, which may never come;
  // the trace reader as well.
  if (report.facts.sizeless) {
    report.verdict.outcome = Outcome::UNJUDGED;
    return report;
  }
  report.verdict = judgeSpectrum(name);
  // Another format's bytes read as traces or as a log would only be noise.
  if (report.facts.headerComplete && report.facts.generation != Generation::NEW_MSB &&
      !report.facts.otherFormat) {
    traces::TraceOptions listing;
    listing.write = false;
    report.traces = traces::readTraces(name, listing);
    report.log = traces::readLogBlock(name);
  }
  return report;
}

bool unreadable(const FileReport& report) {
  return !readProblem(report.facts).empty();
}

std::string textReport(const FileReport& report) {
  const SpectrumFacts& facts = report.facts;
  std::string text = visibleText(report.name) + "\n";
  const std::string problem = readProblem(facts);
  if (facts.failure.empty()) text += line("size", std::to_string(facts.size) + " bytes");
  if (!problem.empty()) text += line("problem", problem);
  // Another format's bytes read as a header would be numbers of no meaning.
  if (facts.hasFlagsAndVersion && !facts.otherFormat) {
    text += line("format", generationWords(facts));
    std::vector<std::string> names = flagNames(facts.flags);
    text += line("flags", hexByte(facts.flags) + (names.empty() ? "" : " " + joined(names, " ")));
  }
  if (facts.headerComplete && !facts.otherFormat) {
    const bool single = facts.generation == Generation::OLD;
    text += line("points", shortestNumber(facts.pointCount, single) + " in the header, " +
                               std::to_string(facts.valuesStored) + " values in the file");
    text +=
        line("x", shownNumber(facts.firstX, single) + " to " + shownNumber(facts.lastX, single));
    text += line("exponent", std::to_string(facts.exponent) + ": " + exponentMeaning(facts));
  }
  text += line("verdict", verdictWords(report));
  const std::string note = contentNote(facts);
  if (!note.empty()) text += line("note", note);
  if (report.verdict.outcome == Outcome::STOPPED || report.verdict.outcome == Outcome::REPORTED)
    text += labelled("spc2prn", messageLines(report.verdict));
  // The traces of a file spc2prn refuses: what spc2prn-traces makes of it.
  if (report.traces && report.verdict.outcome != Outcome::CONVERTS) text += traceLines(report);
  if (report.log) text += labelled("log", logLines(*report.log));
  if (report.name.size() > 50)
    text +=
        line("note", "a control-file line holds 50 characters; list this file by a shorter path");
  return text;
}

std::string jsonReport(const FileReport& report) {
  const SpectrumFacts& facts = report.facts;
  const Verdict& verdict = report.verdict;
  const std::string problem = readProblem(facts);
  const std::string null = "null";
  const bool single = facts.generation == Generation::OLD;
  auto field = [](const char* name, const std::string& value) {
    return std::string(",\"") + name + "\":" + value;
  };

  std::string json = "{\"file\":" + jsonString(report.name);
  json += field("error", problem.empty() ? null : jsonString(problem));
  json += field("content", facts.content.empty() ? null : jsonString(facts.content));
  json += field("size", facts.failure.empty() ? std::to_string(facts.size) : null);
  const bool known = facts.hasFlagsAndVersion && !facts.otherFormat;
  json += field("format", known ? jsonString(generationName(facts.generation)) : null);
  json += field("version", known ? std::to_string(facts.version) : null);
  json += field("flags", known ? std::to_string(facts.flags) : null);
  std::string names = "[";
  for (const std::string& name : flagNames(facts.flags))
    names += (names.size() > 1 ? "," : "") + jsonString(name);
  json += field("flag_names", known ? names + "]" : null);
  const bool header = facts.headerComplete && !facts.otherFormat;
  json += field("point_count", header ? jsonNumber(facts.pointCount, single) : null);
  json += field("values_in_file", header ? std::to_string(facts.valuesStored) : null);
  json += field("first_x", header ? jsonNumber(facts.firstX, single) : null);
  json += field("last_x", header ? jsonNumber(facts.lastX, single) : null);
  json += field("exponent", header ? std::to_string(facts.exponent) : null);
  json += field("y_values", header ? jsonString(storageName(facts.storage)) : null);
  const bool converts = verdict.outcome == Outcome::CONVERTS;
  const bool judged = verdict.outcome != Outcome::UNJUDGED;
  json += field("converts", !judged ? null : converts ? "true" : "false");
  json += field("points", converts ? std::to_string(verdict.NPTS) : null);
  json += field("reason", converts ? null : jsonString(refusalReason(facts, verdict)));
  json +=
      field("message", converts || !judged ? null : jsonString(verdict.console + verdict.report));
  json += field("exit_code", judged ? std::to_string(verdict.exitCode) : null);
  json += field("traces", jsonTraces(report));
  json += field("log", report.log ? jsonString(report.log->text) : null);
  json += field("log_cut", !report.log ? null : report.log->cut ? "true" : "false");
  return json + "}";
}

}  // namespace spcinfo
