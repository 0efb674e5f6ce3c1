// spc2prn-traces: writes every trace of each spectrum file as a .prn file of its own, and
// traces.csv with a row per trace; the files spc2prn converts come out byte for byte as it writes.
// Each output is put in place whole, and no file's output takes a name another file of the run has.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "naming/output_claims.h"
#include "naming/output_names.h"
#include "platform/platform.h"
#include "textio/channels/channels.h"
#include "traces/table_file.h"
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

/// The path of `name` in the output folder. "/" separates on every system.
std::string inFolder(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

/// DIR/NAME, NAME being the file's name without its folders and its last extension.
std::string outputStem(const std::string& folder, const std::string& file) {
  return inFolder(folder, naming::stemOf(naming::fileNameOf(file)));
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
  if (!folder.empty() && !platform::systemCalls.pathExists(folder.c_str()))
    usage("no output folder " + folder);

  // Names that differ only in case are one file where the folder says so; asked once.
  naming::OutputClaims claims(
      platform::systemCalls.folderIgnoresCase(folder.empty() ? "." : folder.c_str()));
  options.staged = true;
  bool anyFault = false;
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string& file = files[k];
    options.outputStem = outputStem(folder, file);
    // The first file to need a name keeps it: a later one never overwrites it.
    options.claimOutput = [&](const std::string& output) {
      const std::optional<std::size_t> owner = claims.claim(output, k);
      return owner ? naming::collisionMessage(output, files[*owner]) : std::string();
    };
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
  const std::string tableName = inFolder(folder, "traces.csv");
  const std::string problem = traces::writeTableFile(tableName, lines);
  if (!problem.empty()) {
    put("spc2prn-traces: " + tableName + ": " + problem + "\n", platform::StandardStream::ERROR);
    return 1;
  }
  return anyFault ? 1 : 0;
}
