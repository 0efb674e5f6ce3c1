// Files spc2prn-traces must refuse, each with a message naming the file and the trace: counts
// and directory entries outside the file, overlapping records, cut files. The traces written
// before the fault stay, and no read or allocation follows a count the file cannot hold.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "tools/lib/spc_writer.h"
#include "traces_support.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcFormat;
using spctools::SpcTraceSpec;

// Bits of the header's flag byte, which the shared-x case below writes directly as byte 0.
constexpr std::uint8_t MULTIFILE = 0x04, XY_PER_SUBFILE = 0x40, X_ARRAY = 0x80;

// Writes `value` little-endian over the four bytes at `offset`, so 0x80000000 becomes 00 00 00 80;
// the string must already reach offset + 3.
void put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>(value >> (8 * k));
}

// Reads back what put32 writes; each byte goes through unsigned char so that bytes of 0x80 and
// above are not sign-extended into the higher bits.
std::uint32_t get32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k)
    value |= std::uint32_t{static_cast<unsigned char>(bytes[offset + k])} << (8 * k);
  return value;
}

// An empty `x` leaves the trace without its own x values.
SpcTraceSpec trace(std::vector<double> values, std::vector<float> x = {}) {
  SpcTraceSpec spec;
  spec.values = std::move(values);
  spec.x = std::move(x);
  return spec;
}

/// Three evenly spaced traces of four 32-bit values: records of 48 bytes from byte 512.
std::string threeTraces() {
  // With MULTIFILE alone the traces share the x from firstX to lastX, so each record is a 32-byte
  // sub-header and 4 × 4 value bytes: 512, 560, 608, ending at 656.
  SpcFileSpec spec;
  spec.flags = MULTIFILE;
  spec.firstX = 0;
  spec.lastX = 3;
  spec.traces = {trace({1, 2, 3, 4}), trace({5, 6, 7, 8}), trace({9, 10, 11, 12})};
  return spctools::encodeSpcFile(spec);
}

/// Three traces with their own x (2, 3 and 1 points), with or without a directory.
std::string ownTraces(bool directory) {
  // Each point here takes 8 bytes, x and y, after a 32-byte sub-header: records of 48, 56 and 40
  // bytes, starting at 512, 560 and 616.
  SpcFileSpec spec;
  spec.flags = MULTIFILE | X_ARRAY | XY_PER_SUBFILE;
  spec.directory = directory;
  spec.traces = {trace({1, 2}, {1, 2}), trace({3, 4, 5}, {3, 4, 5}), trace({6}, {6})};
  return spctools::encodeSpcFile(spec);
}

struct BadCase {
  std::string name;
  std::string bytes;
  std::string message;               // the line on standard error after "f.spc: "
  std::vector<std::string> written;  // the outputs kept
};

std::vector<BadCase> badCases() {
  std::vector<BadCase> cases;
  const std::string three = threeTraces();
  {
    // 512 + 96 + 40 = 648 bytes: the first two records are whole and the third, which needs bytes
    // 608 to 656, is cut.
    std::string cut = three.substr(0, 512 + 2 * 48 + 40);
    cases.push_back({"cut inside the third trace",
                     cut,
                     "trace 3: the file ends inside this trace: its 4 points need bytes 608 to "
                     "656, the file has 648",
                     {"f.001.prn", "f.002.prn"}});
  }
  {
    std::string huge = three;
    // The trace count sits at header byte 24. The output names take ten digits, as wide as the
    // count 2147483647, and the run stops only where trace 4's sub-header would begin.
    put32(huge, 24, 0x7FFFFFFF);
    cases.push_back({"a trace count of 2^31 - 1 in a small file",
                     huge,
                     "trace 4: the file ends before this trace's sub-header (byte 656)",
                     {"f.0000000001.prn", "f.0000000002.prn", "f.0000000003.prn"}});
    // Writes over `huge` after it has been copied into the previous case. Read as a signed count
    // this is -2147483648, refused before anything is written.
    put32(huge, 24, 0x80000000u);
    cases.push_back(
        {"a trace count of 2^31", huge, "the trace count -2147483648 is not positive", {}});
  }
  {
    std::string own = ownTraces(false);
    // With own x values the count is checked against the file size before any trace is converted,
    // so no output is kept.
    put32(own, 24, 0x7FFFFFFF);
    cases.push_back({"own x: a count no file of this size holds",
                     own,
                     "the trace count 2147483647 does not fit in the file's " +
                         std::to_string(own.size()) + " bytes",
                     {}});
  }
  {
    std::string own = ownTraces(false);
    // 512 + 48 is trace 2's record; its point count lies 16 bytes into the sub-header, hence 560 +
    // 32 + 8 × 10^9 = 8000000592 in the message.
    put32(own, 512 + 16 + 32 + 2 * 8, 1000000000);  // the second trace's subPointCount
    cases.push_back({"own x: a point count larger than the file",
                     own,
                     "trace 2: the file ends inside this trace: its 1000000000 points need bytes "
                     "560 to 8000000592, the file has " +
                         std::to_string(own.size()),
                     {"f.001.prn"}});
  }
  {
    std::string own = ownTraces(true);
    // With a directory, header byte 4 holds its offset; each entry is 12 bytes, a record's offset
    // at +0 and its length at +4.
    const std::size_t directory = get32(own, 4);
    put32(own, directory + 12, static_cast<std::uint32_t>(own.size()));  // trace 2 past the end
    cases.push_back({"a directory entry outside the file",
                     own,
                     "trace 2: its directory entry (byte " + std::to_string(own.size()) +
                         ", 56 bytes) points outside the file's records",
                     {}});
  }
  {
    // One trace whose directory lies at byte 512, its one entry pointing at the directory itself.
    SpcFileSpec spec;
    spec.flags = MULTIFILE | X_ARRAY | XY_PER_SUBFILE;
    spec.directory = true;
    spec.traces = {trace({1, 2}, {1, 2})};
    std::string self = spctools::encodeSpcFile(spec);
    // Moving the directory onto byte 512 overwrites the trace's own sub-header, so the single
    // entry covers the directory's own bytes.
    put32(self, 4, 512);
    put32(self, 512, 512);
    put32(self, 516, 48);
    cases.push_back({"a directory entry on the directory itself",
                     self,
                     "trace 1: its directory entry (byte 512, 48 bytes) points outside the file's "
                     "records",
                     {}});
  }
  {
    std::string none = three;
    put32(none, 24, 0);
    cases.push_back({"a trace count of 0", none, "the trace count 0 is not positive", {}});
  }
  {
    std::string own = ownTraces(true);
    // A million 12-byte entries reach far past the end of this small file.
    put32(own, 24, 1000000);
    cases.push_back({"a directory count outside the file",
                     own,
                     "the directory of 1000000 traces at byte " + std::to_string(get32(own, 4)) +
                         " lies outside the file's " + std::to_string(own.size()) + " bytes",
                     {}});
  }
  {
    std::string own = ownTraces(true);
    const std::size_t directory = get32(own, 4);
    // Trace 2 is made to start 8 bytes into trace 1's 48-byte record.
    put32(own, directory + 12, get32(own, directory) + 8);  // trace 2 starts inside trace 1
    cases.push_back({"records that overlap", own, "traces 1 and 2: their records overlap", {}});
  }
  {
    std::string own = ownTraces(true);
    const std::size_t directory = get32(own, 4);
    // Trace 1 needs 32 + 2 × 8 = 48 bytes, more than the 40 now given.
    put32(own, directory + 4, 40);  // trace 1's record said shorter than its two points
    cases.push_back({"a record longer than its directory entry",
                     own,
                     "trace 1: its 2 points need 48 bytes, more than the 40 its directory entry "
                     "gives",
                     {}});
  }
  {
    std::string shared = threeTraces();
    // Without XY_PER_SUBFILE the traces share one x array. The message shows the same field at
    // byte 4 is then read as its number of values, 100000 here.
    shared[0] = static_cast<char>(MULTIFILE | X_ARRAY);
    put32(shared, 4, 100000);
    cases.push_back({"an x array past the end",
                     shared,
                     "the x array of 100000 values runs past the end of the file (656 bytes)",
                     {}});
  }
  {
    cases.push_back({"a header cut short",
                     three.substr(0, 300),
                     "the file ends inside its header (300 of 512 bytes)",
                     {}});
    std::string msb = three;
    // Byte 1 set to 0x4C is answered with the message below.
    msb[1] = 0x4C;
    cases.push_back({"most significant byte first",
                     msb,
                     "files with the most significant byte first are not supported",
                     {}});
  }
  {
    SpcFileSpec old;
    old.format = SpcFormat::OLD;
    old.flags = MULTIFILE;
    // An old-format file stores its point count as a number that need not be whole.
    old.pointCount = 2.5;
    old.traces = {trace({1, 2})};
    cases.push_back({"an old point count that is no whole number",
                     spctools::encodeSpcFile(old),
                     "the point count 2.5 is not a whole number of points",
                     {}});
  }
  return cases;
}

TEST(TraceBadInput, EachFaultNamesTheFileAndTheTraceAndKeepsWhatWasWritten) {
  for (const BadCase& c : badCases()) {
    SCOPED_TRACE(c.name);
    testsupport::ProgramResult result =
        tracetest::runTraces({{"f.spc", c.bytes}}, {"--output", "out", "f.spc"});
    // A refused file ends the run with code 1 and one line on standard error prefixed with the
    // program and file names.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardError, "spc2prn-traces: f.spc: " + c.message + "\n");
    std::vector<std::string> written;
    for (const auto& [name, bytes] : result.files)
      if (name.size() > 4 && name.substr(name.size() - 4) == ".prn") written.push_back(name);
    std::vector<std::string> expected;
    for (const std::string& name : c.written) expected.push_back("out/" + name);
    EXPECT_EQ(written, expected);
    // traces.csv is written even when the file is refused, and its last line holds the fault.
    const std::vector<std::string> table = tracetest::csvLines(result.files["out/traces.csv"]);
    ASSERT_FALSE(table.empty());
    // The trace has a column of its own there.
    const std::size_t colon =
        c.message.rfind("trace ", 0) == 0 ? c.message.find(": ") : std::string::npos;
    const std::string text = colon == std::string::npos ? c.message : c.message.substr(colon + 2);
    EXPECT_NE(table.back().find(text), std::string::npos) << table.back();
  }
}

TEST(TraceBadInput, OtherFilesAreStillConvertedAndUsageIsChecked) {
  testsupport::ProgramResult result = tracetest::runTraces(
      {{"good.spc", threeTraces()}}, {"--output", "out", "missing.spc", "good.spc"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError,
            "spc2prn-traces: missing.spc: run-time error F6416: OPEN(missing.spc) - file not "
            "found\n");
  EXPECT_EQ(result.files.count("out/good.003.prn"), 1u);
  // Each of these usage errors (no arguments, a window with one bound or a bound that is not a
  // number or is as large as 1e39, an unknown option, --output without a folder or with one named
  // "nowhere") ends with code 2.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"--window", "1"},
                                             {"--window", "a", "2", "f.spc"},
                                             {"--window", "1e39", "2", "f.spc"},
                                             {"--bogus", "f.spc"},
                                             {"--output"},
                                             {"--output", "nowhere", "f.spc"}}) {
    EXPECT_EQ(tracetest::runTraces({}, arguments).exitCode, 2) << arguments.size();
  }
}

}  // namespace
