// The C runtime's rules for turning the process's one command line into its arguments, so a
// name given in quotes or with backslashes reaches a blank file name as the user meant it.
#include "platform/win32/command_line.h"

namespace platform::win32 {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The program name: quotes only group, backslashes are kept (a path ends in no quote).
const char* takeProgramName(const char* p, std::vector<std::string>& out) {
  std::string name;
  bool quoted = false;
  for (; *p != '\0' && (quoted || !isBlank(*p)); ++p) {
    if (*p == '"')
      quoted = !quoted;
    else
      name += *p;
  }
  out.push_back(name);
  return p;
}

}  // namespace

std::vector<std::string> splitCommandLine(const char* line) {
  std::vector<std::string> out;
  if (line == nullptr) return out;
  const char* p = takeProgramName(line, out);
  for (;;) {
    while (isBlank(*p)) ++p;
    if (*p == '\0') return out;
    std::string argument;
    bool quoted = false;
    while (*p != '\0' && (quoted || !isBlank(*p))) {
      std::size_t backslashes = 0;
      while (*p == '\\') ++backslashes, ++p;
      if (*p != '"') {
        argument.append(backslashes, '\\');
        if (*p != '\0' && (quoted || !isBlank(*p))) argument += *p++;
        continue;
      }
      argument.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        argument += '"';
      } else if (quoted && p[1] == '"') {
        argument += '"';  // a doubled quote inside quotes stands for itself
        ++p;
      } else {
        quoted = !quoted;
      }
      ++p;
    }
    out.push_back(argument);
  }
}

}  // namespace platform::win32
