// spcinfo: explains spectrum files: what their headers say and whether spc2prn converts them,
// and if not, why, next to the exact message spc2prn would show.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "spcinfo/explain.h"
#include "spcinfo/report.h"
#include "spcinfo/visible_text.h"

namespace {

constexpr const char* USAGE =
    "usage: spcinfo [--json] FILE...\n"
    "Explains spectrum files: format, flags, points, x range, exponent, and whether spc2prn\n"
    "converts each one with the widest window, or why not.\n"
    "  --json      one JSON array with an object per file\n"
    "  --version   show the version\n"
    "  --help      show this text\n";

void put(const std::string& text, std::FILE* stream = stdout) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

/// Sends what standard output holds on its way. False, with a message, when it could not be
/// written: a full disk, or a closed pipe when the signal that would end us is ignored.
bool outputWritten() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno;
  put(std::string("spcinfo: cannot write to standard output: ") + std::strerror(error) + "\n",
      stderr);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool optionsEnd = false;
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    const char* argument = argv[k];
    if (!optionsEnd && argument[0] == '-' && argument[1] != '\0') {
      if (std::strcmp(argument, "--") == 0) {
        optionsEnd = true;
      } else if (std::strcmp(argument, "--json") == 0) {
        json = true;
      } else if (std::strcmp(argument, "--version") == 0) {
        put("spcinfo " SPC2PRN_VERSION "\n");
        return outputWritten() ? 0 : 1;
      } else if (std::strcmp(argument, "--help") == 0) {
        put(USAGE);
        return outputWritten() ? 0 : 1;
      } else {
        put(std::string("spcinfo: unknown option ") + argument + "\n" + USAGE, stderr);
        return 2;
      }
      continue;
    }
    files.push_back(argument);
  }
  if (files.empty()) {
    put(USAGE, stderr);
    return 2;
  }

  bool anyUnreadable = false;
  if (json) put("[");
  for (std::size_t k = 0; k < files.size(); ++k) {
    const spcinfo::FileReport report = spcinfo::examineFile(files[k]);
    if (spcinfo::unreadable(report)) {
      anyUnreadable = true;
      if (!outputWritten()) return 1;
      put("spcinfo: " + spcinfo::visibleText(files[k]) + ": " +
              spcinfo::visibleText(spcinfo::readProblem(report.facts)) + "\n",
          stderr);
    }
    if (json)
      put((k > 0 ? ",\n " : "\n ") + spcinfo::jsonReport(report));
    else
      put((k > 0 ? "\n" : "") + spcinfo::textReport(report));
    // A failed write stops at once rather than after every file is judged.
    if (!outputWritten()) return 1;
  }
  if (json) put("\n]\n");
  if (!outputWritten()) return 1;
  return anyUnreadable ? 1 : 0;
}
