// The Windows command line split into arguments as the C runtime splits it: blanks, quotes,
// backslashes before quotes, and the program name's own simpler rule; and the quoting of a
// started program's words, which that split must give back unchanged.
#include <gtest/gtest.h>

#include "platform/win32/command_line.h"

namespace {

using Words = std::vector<std::string>;

std::string quoted(const Words& words) {
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return platform::win32::quoteCommandLine(argv.data());
}

Words roundTrip(const Words& words) {
  return platform::win32::splitCommandLine(quoted(words).c_str());
}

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

TEST(CommandLine, QuotedWordsSplitBackAsTheyWere) {
  for (const Words& words : std::vector<Words>{
           {"cmd.exe", "/c", "dir"},
           {"C:\\Program Files\\shell.exe", "/c", "echo  two words"},  // blanks in name and word
           {"prog", "tab\there", " lead", "trail "},
           {"prog", "say \"hi\"", "\"", "\"\""},           // quotes alone and inside
           {"prog", "a\\\"b", "a\\\\\"b", "\\\"x y"},      // backslashes before a quote
           {"prog", "C:\\dir\\", "C:\\my dir\\", "\\\\"},  // a trailing backslash, with a blank
           {"prog", "", "x", ""},                          // empty words keep their place
           {"", "x"},                                      // an empty program name
           {"prog", "a\\\\b", "\\\\server\\share"},        // backslashes before no quote
       }) {
    EXPECT_EQ(roundTrip(words), words) << quoted(words);
  }
}

TEST(CommandLine, EveryShortWordOfBlanksQuotesAndBackslashesSplitsBack) {
  // All words of up to five of these characters, each as the one argument between two others.
  const std::string alphabet = "a \t\"\\";
  std::vector<std::string> words = {""};
  for (std::size_t begin = 0, length = 0; length < 5; ++length) {
    std::size_t end = words.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char c : alphabet) words.push_back(words[i] + c);
    begin = end;
  }
  for (const std::string& word : words) {
    Words argv = {"prog", "x", word, "y"};
    ASSERT_EQ(roundTrip(argv), argv) << quoted(argv);
  }
}

}  // namespace
