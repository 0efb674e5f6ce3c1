// spc2prn-traces: writes every trace of each spectrum file as a .prn file of its own, and
// traces.csv with a row per trace; the files spc2prn converts come out byte for byte as it writes.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "textio/channels/channels.h"
#include "traces/caught_run.h"
#include "traces/trace_reader.h"
#include "traces/trace_table.h"

namespace {

constexpr const char* USAGE =
    "usage: spc2prn-traces [--window X1 X2] [--output DIR] FILE...\n"
    "Writes every trace of each spectrum file as .prn records: NAME.prn for a file of one\n"
    "trace, NAME.001.prn, NAME.002.prn, ... for several, and DIR/traces.csv with a row per\n"
    "trace.\n"
    "  --window X1 X2  keep the samples with x between X1 and X2 (the widest by default)\n"
    "  --output DIR    folder of the outputs (the current folder by default)\n"
    "  --version       show the version\n"
    "  --help          show this text\n";

constexpr textio::UnitNumber TABLE_UNIT = 30;

// Through the platform's own standard streams: the same bytes on every system, no line-end
// translation.
void put(const std::string& text,
         platform::StandardStream stream = platform::StandardStream::OUTPUT) {
  textio::writeStandard(stream, text);
}

[[noreturn]] void usage(const std::string& problem) {
  put("spc2prn-traces: " + problem + "\n" + USAGE, platform::StandardStream::ERROR);
  std::exit(2);
}

/// A window bound: a number whose single-precision rounding is finite.
double bound(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (*text == '\0' || *end != '\0' || !std::isfinite(value) ||
      !std::isfinite(static_cast<float>(value)))
    usage(std::string("not a window bound: ") + text);
  return value;
}

bool separator(char c) {
  return c == '/' || c == '\\';
}

/// DIR/NAME, NAME being the file's name without its folders and its last extension.
std::string outputStem(const std::string& folder, const std::string& file) {
  std::size_t start = file.size();
  while (start > 0 && !separator(file[start - 1])) --start;
  std::string name = file.substr(start);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  if (folder.empty() || separator(folder.back())) return folder + name;
  return folder + "/" + name;
}

/// Writes traces.csv through the I/O layer; the problem when it could not be written.
std::string writeTable(const std::string& name, const std::vector<std::string>& lines) {
  if (name.size() > textio::MAX_FILE_NAME) return "the name is too long";
  const traces::CaughtRun run = traces::runCaught([&] {
    textio::openChannel(TABLE_UNIT, name, "UNKNOWN");
    textio::writeRecord(TABLE_UNIT, traces::TABLE_HEADER);
    for (const std::string& line : lines) textio::writeRecord(TABLE_UNIT, line);
    textio::closeChannel(TABLE_UNIT);
  });
  return run.ended ? traces::oneLine(run.report) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  traces::TraceOptions options;
  std::string folder = ".";
  std::vector<std::string> files;
  bool optionsEnd = false;
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
      files.push_back(argument);
    } else if (argument == "--") {
      optionsEnd = true;
    } else if (argument == "--window") {
      if (k + 2 >= argc) usage("--window needs two bounds");
      options.X1 = bound(argv[++k]);
      options.X2 = bound(argv[++k]);
    } else if (argument == "--output") {
      if (k + 1 >= argc) usage("--output needs a folder");
      folder = argv[++k];
    } else if (argument == "--version") {
      put("spc2prn-traces " SPC2PRN_VERSION "\n");
      return 0;
    } else if (argument == "--help") {
      put(USAGE);
      return 0;
    } else {
      usage("unknown option " + argument);
    }
  }
  if (files.empty()) usage("no file");
  // Every output would fail to open, each with its own message: say it once, before any work.
  if (!folder.empty() && !platform::systemCalls.fileExists(folder.c_str()))
    usage("no output folder " + folder);

  bool anyFault = false;
  std::vector<std::string> lines;
  for (const std::string& file : files) {
    options.outputStem = outputStem(folder, file);
    const traces::FileTraces result = traces::readTraces(file, options);
    for (const traces::TraceRow& row : result.rows) {
      if (row.message.empty()) continue;
      anyFault = true;
      std::string where = row.trace > 0 ? "trace " + std::to_string(row.trace) + ": " : "";
      put("spc2prn-traces: " + file + ": " + where + row.message + "\n",
          platform::StandardStream::ERROR);
    }
    traces::appendTableRows(lines, file, result);
  }
  const std::string tableName = outputStem(folder, "traces.csv") + ".csv";
  const std::string problem = writeTable(tableName, lines);
  if (!problem.empty()) {
    put("spc2prn-traces: " + tableName + ": " + problem + "\n", platform::StandardStream::ERROR);
    return 1;
  }
  return anyFault ? 1 : 0;
}
