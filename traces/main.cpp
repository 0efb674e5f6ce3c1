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
#include "traces/trace_run.h"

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

  return traces::runTraces(files, folder, options);
}
