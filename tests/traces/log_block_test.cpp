// The log block on the in-memory machine: its text up to the first NUL, a block the file's end
// cuts (its head, its text, or all of it) told apart from a file with no block at all.
#include "traces/log_block.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"

namespace {

using spctools::SpcFileSpec;

constexpr std::size_t LOG_AT = 552;  // after the headers and two 4-byte values

std::string withLog(std::string text, spctools::SpcFormat format = spctools::SpcFormat::NEW) {
  SpcFileSpec spec;
  spec.format = format;
  spctools::SpcTraceSpec trace;
  trace.values = {1, 2};
  spec.traces = {trace};
  spec.logText = std::move(text);
  return spctools::encodeSpcFile(spec);
}

std::string putU32(std::string bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
  return bytes;
}

TEST(LogBlock, TextAndCutsAreToldApartFromNoBlock) {
  const std::string TEXT = std::string("Operator=A\r\nGain=2\r\n") + '\0' + "binary";
  const std::string whole = withLog(TEXT);
  ASSERT_EQ(whole.size(), LOG_AT + 64 + TEXT.size());
  std::string msb = whole;
  msb[1] = 0x4C;
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<traces::LogBlock> expected;  // offset, size, text, cut
  };
  const std::size_t cutInText = LOG_AT + 64 + 14;
  const Case cases[] = {
      {"whole", whole, traces::LogBlock{LOG_AT, whole.size(), "Operator=A\r\nGain=2\r\n", false}},
      // The path is taken whole: blanks around it and a device's name are part of the name.
      {" whole with blanks ", whole,
       traces::LogBlock{LOG_AT, whole.size(), "Operator=A\r\nGain=2\r\n", false}},
      {"nul.spc", whole, traces::LogBlock{LOG_AT, whole.size(), "Operator=A\r\nGain=2\r\n", false}},
      {"cut inside its text", whole.substr(0, cutInText),
       traces::LogBlock{LOG_AT, cutInText, "Operator=A\r\nGa", true}},
      {"cut after its text, inside its binary part", whole.substr(0, whole.size() - 3),
       traces::LogBlock{LOG_AT, whole.size() - 3, "Operator=A\r\nGain=2\r\n", true}},
      {"a block size past the end", putU32(whole, LOG_AT, 1u << 20),
       traces::LogBlock{LOG_AT, whole.size(), "Operator=A\r\nGain=2\r\n", true}},
      {"cut before its text", whole.substr(0, LOG_AT + 64),
       traces::LogBlock{LOG_AT, LOG_AT + 64, "", true}},
      {"cut inside its head", whole.substr(0, LOG_AT + 10),
       traces::LogBlock{LOG_AT, LOG_AT + 10, "", true}},
      {"cut before its head", whole.substr(0, LOG_AT), traces::LogBlock{LOG_AT, LOG_AT, "", true}},
      {"named far past the end", putU32(whole, 248, 0xF0000),
       traces::LogBlock{0xF0000, whole.size(), "", true}},
      {"none named", withLog(""), std::nullopt},
      {"named inside the header", putU32(whole, 248, 100), std::nullopt},
      {"its text inside its own head", putU32(whole, LOG_AT + 8, 10), std::nullopt},
      {"its text past its own end", putU32(whole, LOG_AT + 8, 4096), std::nullopt},
      {"big-endian", msb, std::nullopt},
      {"the old format", withLog("", spctools::SpcFormat::OLD) + TEXT, std::nullopt},
  };
  testsupport::FakeMachine machine;
  for (const Case& c : cases) machine.files[c.what] = {c.bytes};
  testsupport::FakePlatform fake(machine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<traces::LogBlock> got = traces::readLogBlock(c.what);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->offset, c.expected->offset);
    EXPECT_EQ(got->fileSize, c.expected->fileSize);
    EXPECT_EQ(got->text, c.expected->text);
    EXPECT_EQ(got->cut, c.expected->cut);
  }
  EXPECT_EQ(traces::readLogBlock("missing.spc"), std::nullopt);
}

}  // namespace
