// The Windows command line split into arguments as the C runtime splits it: blanks, quotes,
// backslashes before quotes, and the program name's own simpler rule.
#include <gtest/gtest.h>

#include "platform/win32/command_line.h"

namespace {

using Words = std::vector<std::string>;

TEST(CommandLine, SplitsAsTheRuntimeDoes) {
  struct Case {
    const char* line;
    Words words;
  };
  for (const Case& c : std::vector<Case>{
           {"prog", {"prog"}},
           {"prog a.spc  b.spc\t c", {"prog", "a.spc", "b.spc", "c"}},
           {"prog   ", {"prog"}},
           {"prog \"C:\\my data\\a.spc\" x", {"prog", "C:\\my data\\a.spc", "x"}},
           {"prog \"  B.SPC  \"", {"prog", "  B.SPC  "}},
           {"prog \"\" x", {"prog", "", "x"}},
           {"prog a\"b c\"d", {"prog", "ab cd"}},
           {"prog C:\\dir\\ a\\\\b", {"prog", "C:\\dir\\", "a\\\\b"}},  // lone backslashes stay
           {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},                   // 2n: n, quote toggles
           {"prog a\\\\\\\"b c", {"prog", "a\\\"b", "c"}},              // 2n+1: n and a quote
           {"prog \\\"x\\\"", {"prog", "\"x\""}},
           {"prog \"a \"\"quoted\"\" word\"", {"prog", "a \"quoted\" word"}},
           {"prog \"open", {"prog", "open"}},  // an unclosed quote runs to the end
           {"prog \"a\"\"", {"prog", "a\""}},
           {"\"C:\\Program Files\\spc2prn.exe\" a", {"C:\\Program Files\\spc2prn.exe", "a"}},
           {"C:\\bin\\prog\\\"x y\" z", {"C:\\bin\\prog\\x y", "z"}},  // no escapes in the name
           {"", {""}},
       }) {
    EXPECT_EQ(platform::win32::splitCommandLine(c.line), c.words) << c.line;
  }
}

}  // namespace
