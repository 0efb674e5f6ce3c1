// The C runtime's rules for turning the process's one command line into its arguments, so a
// name given in quotes or with backslashes reaches a blank file name as the user meant it; and
// the quoting that a started program's runtime splits back into the words it was given.
#include "platform/win32/command_line.h"

#include <string_view>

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

// Appends one argument so that splitCommandLine gives it back. Quotes are written as \" and
// never doubled, so a child on either runtime's rule reads the same word.
void appendArgument(std::string_view word, std::string& line) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) {
    line += word;  // backslashes not before a quote are literal
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; before anything else they
    // stand for themselves.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    line += c;
    backslashes = 0;
  }
  line.append(2 * backslashes, '\\');  // they come before the closing quote
  line += '"';
}

}  // namespace

std::string quoteCommandLine(const char* const* argv) {
  std::string line;
  if (argv == nullptr || argv[0] == nullptr) return line;
  // The program name ends at a blank outside quotes and has no escapes: enclosing is enough.
  line += '"';
  line += argv[0];
  line += '"';
  for (const char* const* word = argv + 1; *word != nullptr; ++word) {
    line += ' ';
    appendArgument(*word, line);
  }
  return line;
}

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
        // A doubled quote inside quotes stands for itself and the quotes stay open: the rule of
        // the C runtimes shipped since 2008. The older system runtime closed the quotes there.
        argument += '"';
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
