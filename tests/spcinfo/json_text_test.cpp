// JSON strings hold any bytes: escapes for JSON's own characters, UTF-8 kept, other bytes as the
// lone surrogates that read back to them; numbers JSON cannot hold become strings.
#include "spcinfo/json_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(JsonText, StringsKeepEveryByte) {
  const std::pair<std::string, std::string> CASES[] = {
      {"plain.spc", "\"plain.spc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\r\n\t\x01\x1f\x7f", 6) + std::string(1, '\0'),
       "\"\\r\\n\\t\\u0001\\u001f\\u007f\\u0000\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xc2\x9b"
       "2J\xc2\x85",
       "\"\\u009b2J\\u0085\""},  // C1 controls written in UTF-8
      {"\xff\x80", "\"\\udcff\\udc80\""},
      {"\xc0\x80", "\"\\udcc0\\udc80\""},                        // overlong form of NUL
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // an encoded surrogate
      {"\xe2\x82", "\"\\udce2\\udc82\""},                        // a sequence cut short
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // beyond U+10FFFF
  };
  for (const auto& [bytes, json] : CASES) EXPECT_EQ(spcinfo::jsonString(bytes), json);
}

TEST(JsonText, NumbersShortestAndNonFiniteAsStrings) {
  EXPECT_EQ(spcinfo::jsonNumber(0.1, false), "0.1");
  EXPECT_EQ(spcinfo::jsonNumber(static_cast<float>(0.1), true), "0.1");
  EXPECT_EQ(spcinfo::jsonNumber(-4000, false), "-4000");
  EXPECT_EQ(spcinfo::jsonNumber(1e300, false), "1e+300");
  EXPECT_EQ(spcinfo::jsonNumber(std::nan(""), false), "\"NaN\"");
  EXPECT_EQ(spcinfo::jsonNumber(-INFINITY, true), "\"-Infinity\"");
}

}  // namespace
