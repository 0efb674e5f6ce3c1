// Every layout spcwrite makes, read back by spc2prn-traces: each trace's .prn records, its output
// name and its traces.csv row with z, w, points and x range.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/fake_platform.h"
#include "textio/numbers/prn_records.h"
#include "tools/lib/spc_writer.h"
#include "traces_support.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcFormat;
using spctools::SpcTraceSpec;
using spctools::ValueWidth;

constexpr std::uint8_t Y16 = 0x01, EXPTYPE = 0x02, MULTIFILE = 0x04, ORDERED_Z = 0x10,
                       XY_PER_SUBFILE = 0x40, X_ARRAY = 0x80;

struct ExpectedTrace {
  std::vector<std::pair<double, double>> points;
  std::string z, w;  // as traces.csv shows them
};

struct LayoutCase {
  std::string name;
  SpcFileSpec spec;
  std::vector<ExpectedTrace> traces;
  std::vector<std::string> window = {};
};

std::string records(const std::vector<std::pair<double, double>>& points) {
  if (points.empty()) return "\r\n";
  std::string bytes(points.size() * textio::PRN_RECORD_SIZE, ' ');
  for (std::size_t k = 0; k < points.size(); ++k)
    textio::renderPrnRecord(&bytes[k * textio::PRN_RECORD_SIZE], points[k].first, points[k].second);
  return bytes;
}

std::string shortest(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

SpcTraceSpec trace(std::vector<double> values, float z = 0, float zNext = 0) {
  SpcTraceSpec spec;
  spec.values = std::move(values);
  spec.z = z;
  spec.zNext = zNext;
  return spec;
}

SpcTraceSpec ownTrace(std::vector<float> x, std::vector<double> values, float z) {
  SpcTraceSpec spec = trace(std::move(values), z);
  spec.x = std::move(x);
  return spec;
}

std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  {
    // Evenly spaced shared x, each trace's own exponent, z from the header's increment while the
    // later sub-headers' own z values are ignored.
    LayoutCase c{"even", {}, {}};
    c.spec.flags = MULTIFILE;
    c.spec.firstX = 10;
    c.spec.lastX = 13;
    c.spec.zIncrement = 0.5f;
    c.spec.traces = {trace({1, 2, 3, 4}, 100), trace({1, 2, 3, 4}, 7), trace({-8, 0, 8, 6}, 9)};
    c.spec.traces[1].exponent = 31;
    c.spec.traces[2].exponent = 34;
    c.traces = {{{{10, 1}, {11, 2}, {12, 3}, {13, 4}}, "100", ""},
                {{{10, .5}, {11, 1}, {12, 1.5}, {13, 2}}, "100.5", ""},
                {{{10, -32}, {11, 0}, {12, 32}, {13, 24}}, "101", ""}};
    cases.push_back(c);
    // The same with a window: only x 11 and 12 of each trace.
    c.name = "window";
    c.window = {"--window", "12.5", "10.5"};
    for (ExpectedTrace& t : c.traces) t.points = {t.points[1], t.points[2]};
    cases.push_back(c);
  }
  {
    // One trace after a shared x array: every x in file order, whatever its order.
    LayoutCase c{"xarray", {}, {}};
    c.spec.flags = X_ARRAY;
    c.spec.xValues = {5, 1, 3.5f};
    c.spec.traces = {trace({7, 8, 9})};
    c.traces = {{{{5, 7}, {1, 8}, {3.5, 9}}, "", ""}};
    cases.push_back(c);
    c.name = "xarray-window";  // in the window wherever they stand
    c.window = {"--window", "3", "6"};
    c.traces = {{{{5, 7}, {3.5, 9}}, "", ""}};
    cases.push_back(c);
    c.name = "xarray-empty";  // no sample inside: one empty line, as the converter writes it
    c.window = {"--window", "100", "200"};
    c.traces = {{{}, "", ""}};
    cases.push_back(c);
  }
  {
    // Several traces on a shared x array, 16-bit values, z ordered: each trace's own z.
    LayoutCase c{"xarray16", {}, {}};
    c.spec.flags = MULTIFILE | X_ARRAY | Y16 | ORDERED_Z;
    c.spec.xValues = {-1, -2};
    c.spec.traces = {trace({-32768, 32767}, 3), trace({1, -1}, 0.25f)};
    c.traces = {{{{-1, -32768}, {-2, 32767}}, "3", ""}, {{{-1, 1}, {-2, -1}}, "0.25", ""}};
    cases.push_back(c);
  }
  {
    // Each trace with its own x and count, stored out of order behind a directory; single y by
    // the sub-headers' exponent byte 0x80; w from each sub-header.
    LayoutCase c{"own-directory", {}, {}};
    c.spec.flags = MULTIFILE | X_ARRAY | XY_PER_SUBFILE | ORDERED_Z;
    c.spec.directory = true;
    c.spec.storeOrder = {2, 0, 1};
    c.spec.width = ValueWidth::SINGLE;
    c.spec.wPlanes = 3;
    c.spec.traces = {ownTrace({1, 2, 3}, {0.5, 1.25, -3e20}, 1), ownTrace({9}, {2.5}, 2),
                     ownTrace({4, 4.5}, {-0.125, 6}, 3)};
    for (std::size_t k = 0; k < 3; ++k) {
      c.spec.traces[k].exponent = -128;
      c.spec.traces[k].w = 10.0f * static_cast<float>(k + 1);
    }
    c.traces = {{{{1, .5}, {2, 1.25}, {3, static_cast<double>(-3e20f)}}, "1", "10"},
                {{{9, 2.5}}, "2", "20"},
                {{{4, -.125}, {4.5, 6}}, "3", "30"}};
    cases.push_back(c);
    // No directory: the records are walked in sequence.
    c.name = "own-sequence";
    c.spec.directory = false;
    c.spec.storeOrder = {};
    cases.push_back(c);
  }
  {
    // The old format's traces: the first sub-header closes the header; each its own exponent;
    // z steps by the first trace's zNext - zStart.
    LayoutCase c{"old16", {}, {}};
    c.spec.format = SpcFormat::OLD;
    c.spec.flags = MULTIFILE | Y16;
    c.spec.firstX = 0;
    c.spec.lastX = 1;
    c.spec.traces = {trace({1, -2}, 5, 7), trace({3, 4}, 99, 0), trace({-5, 6}, 0, 0)};
    c.spec.traces[1].exponent = 33;
    c.traces = {
        {{{0, 1}, {1, -2}}, "5", ""}, {{{0, 6}, {1, 8}}, "7", ""}, {{{0, -5}, {1, 6}}, "9", ""}};
    cases.push_back(c);
  }
  {
    // 32-bit values of the old format keep their swapped halves.
    LayoutCase c{"old32", {}, {}};
    c.spec.format = SpcFormat::OLD;
    c.spec.flags = MULTIFILE;
    c.spec.firstX = 2;
    c.spec.lastX = 4;
    c.spec.traces = {trace({65538, -65536, 7}, 1, 2), trace({1, 2, 3}, 1, 2)};
    c.spec.traces[1].exponent = 30;
    c.traces = {{{{2, 65538}, {3, -65536}, {4, 7}}, "1", ""},
                {{{2, .25}, {3, .5}, {4, .75}}, "2", ""}};
    cases.push_back(c);
  }
  {
    // A single trace the converter refuses for its experiment-type flag: read as it stands.
    LayoutCase c{"exptype", {}, {}};
    c.spec.flags = EXPTYPE;
    c.spec.firstX = 0;
    c.spec.lastX = 2;
    c.spec.traces = {trace({4, 5, 6})};
    c.traces = {{{{0, 4}, {1, 5}, {2, 6}}, "", ""}};
    cases.push_back(c);
  }
  return cases;
}

TEST(TraceLayouts, EveryLayoutRoundTrips) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--output", "out"};
    arguments.insert(arguments.end(), c.window.begin(), c.window.end());
    arguments.push_back("f.spc");
    testsupport::ProgramResult result =
        tracetest::runTraces({{"f.spc", spctools::encodeSpcFile(c.spec)}}, arguments);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    std::vector<std::string> expectedTable = {
        "source,trace,z,w,points,first_x,last_x,output,message"};
    for (std::size_t k = 0; k < c.traces.size(); ++k) {
      const ExpectedTrace& t = c.traces[k];
      const std::string number = std::to_string(k + 1);
      const std::string output =
          c.traces.size() == 1 ? "out/f.prn"
                               : "out/f." + std::string(3 - number.size(), '0') + number + ".prn";
      EXPECT_EQ(testsupport::visible(result.files[output]), testsupport::visible(records(t.points)))
          << output;
      const std::string first = t.points.empty() ? "" : shortest(t.points.front().first);
      const std::string last = t.points.empty() ? "" : shortest(t.points.back().first);
      expectedTable.push_back("f.spc," + std::to_string(k + 1) + "," + t.z + "," + t.w + "," +
                              std::to_string(t.points.size()) + "," + first + "," + last + "," +
                              output + ",");
    }
    EXPECT_EQ(tracetest::csvLines(result.files["out/traces.csv"]), expectedTable);
  }
}

TEST(TraceLayouts, ATraceBeyondTheConvertersCapacityStreamsWhole) {
  SpcFileSpec spec;
  spec.firstX = 0;
  spec.lastX = 149999;
  spec.values = spctools::rampValues(150000, -75000, 1);
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < 150000; ++k) points.emplace_back(k, k - 75000);
  testsupport::ProgramResult result =
      tracetest::runTraces({{"big.spc", spctools::encodeSpcFile(spec)}}, {"big.spc"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_TRUE(result.files["big.prn"] == records(points));
  EXPECT_EQ(tracetest::csvLines(result.files["traces.csv"])[1],
            "big.spc,1,,,150000,0,149999,./big.prn,");
}

// The old format states no trace count: whole records after the first are traces, and a few
// bytes after the last record are none.
TEST(TraceLayouts, BytesAfterTheOldFormatsLastRecordAreNoTrace) {
  SpcFileSpec spec;
  spec.format = SpcFormat::OLD;
  spec.flags = MULTIFILE | Y16;
  spec.traces = {trace({1, 2}), trace({3, 4})};
  testsupport::ProgramResult result =
      tracetest::runTraces({{"f.spc", spctools::encodeSpcFile(spec) + std::string(10, 'x')}},
                           {"--output", "out", "f.spc"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.files.count("out/f.001.prn"), 1u);
  EXPECT_EQ(result.files.count("out/f.002.prn"), 1u);
  EXPECT_EQ(result.files.count("out/f.003.prn"), 0u);
  EXPECT_EQ(tracetest::csvLines(result.files["out/traces.csv"]).size(), 3u);
}

}  // namespace
