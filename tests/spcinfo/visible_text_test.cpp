// Text from a file made safe for a terminal: every control character a visible escape, whether a
// byte of its own or a C1 control written in UTF-8; printable text and other UTF-8 unchanged.
#include "spcinfo/visible_text.h"

#include <gtest/gtest.h>

namespace {

TEST(VisibleText, ControlsAreShownAndTextKept) {
  const std::pair<std::string, std::string> CASES[] = {
      {"Gain=2 C:\\data\\x.spc", "Gain=2 C:\\data\\x.spc"},
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
      {std::string("\x00\x01\x1F\x7F", 4), "\\x00\\x01\\x1F\\x7F"},
      // C1 controls: raw bytes outside UTF-8, and U+0080..U+009F written in UTF-8.
      {"\x80\x9B\x9F", "\\x80\\x9B\\x9F"},
      {"\xC2\x80\xC2\x9B"
       "2J\xC2\x9F",
       "\\u0080\\u009B2J\\u009F"},
      // Valid UTF-8 whose later bytes lie in 0x80..0x9F, and its first C1-free code point.
      {"\xE2\x80\x99 \xC2\xA0 \xC3\xA9", "\xE2\x80\x99 \xC2\xA0 \xC3\xA9"},
      // Bytes of no UTF-8 sequence above 0x9F are no controls: a Latin-1 "µ" stays.
      {"5 \xB5m \xFF", "5 \xB5m \xFF"},
      {"\xE2\x80", "\xE2\\x80"},  // a sequence cut short: its continuation byte is a C1 byte
  };
  for (const auto& [text, shown] : CASES)
    EXPECT_EQ(spcinfo::visibleText(text), shown) << testing::PrintToString(text);
}

}  // namespace
