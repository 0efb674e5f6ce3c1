// The trace reader in process on the in-memory machine: listing without writing, a failure of
// any one platform call during a file of three traces, and the names and fields of the outputs
// and the table.
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"
#include "traces/trace_reader.h"
#include "traces/trace_table.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcTraceSpec;
using testsupport::FakeMachine;
using testsupport::FakePlatform;

SpcTraceSpec trace(std::vector<double> values, std::vector<float> x, float z, float w = 0) {
  SpcTraceSpec spec;
  spec.values = std::move(values);
  spec.x = std::move(x);
  spec.z = z;
  spec.w = w;
  return spec;
}

std::string threeTraces() {
  SpcFileSpec spec;
  spec.flags = 0x04;
  spec.firstX = 1;
  spec.lastX = 3;
  spec.zIncrement = 2;
  spec.traces = {trace({1, 2, 3}, {}, 10), trace({4, 5, 6}, {}, 0), trace({7, 8, 9}, {}, 0)};
  return spctools::encodeSpcFile(spec);
}

TEST(TraceReader, ListingReadsEveryTraceAndWritesNothing) {
  SpcFileSpec spec;
  spec.flags = 0x04 | 0x80 | 0x40 | 0x10;
  spec.directory = true;
  spec.storeOrder = {1, 0};
  spec.wPlanes = 2;
  spec.traces = {trace({1, 2, 3}, {7, 5, 6}, 0.5f, 1), trace({4}, {-2}, 0.75f, 2)};
  FakeMachine machine;
  machine.files["m.spc"] = {spctools::encodeSpcFile(spec)};
  FakePlatform fake(machine);
  traces::TraceOptions options;
  options.write = false;
  const traces::FileTraces result = traces::readTraces("m.spc", options);
  EXPECT_EQ(machine.files.size(), 1u);
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.traceCount, 2);
  const traces::TraceRow& first = result.rows[0];
  EXPECT_EQ(first.trace, 1);
  EXPECT_EQ(first.z, 0.5);
  EXPECT_EQ(first.w, 1.0);
  EXPECT_EQ(first.points, 3);
  EXPECT_EQ(first.firstX, 7.0);
  EXPECT_EQ(first.lastX, 6.0);
  EXPECT_EQ(result.rows[1].points, 1);
  EXPECT_EQ(result.rows[1].z, 0.75);
  EXPECT_FALSE(result.failed());
}

// Whichever call fails, the reader reports it on a row instead of ending the run, and every
// trace without a message has its whole output.
TEST(TraceReader, AFailureOfAnyCallBecomesAMessageAndKeepsTheTracesBeforeIt) {
  traces::TraceOptions options;
  options.outputStem = "out/t";
  std::map<std::string, std::string> complete;
  int calls = 0;
  {
    FakeMachine machine;
    machine.files["t.spc"] = {threeTraces()};
    machine.folders = {"out"};
    FakePlatform fake(machine);
    ASSERT_FALSE(traces::readTraces("t.spc", options).failed());
    for (const auto& [name, file] : machine.files) complete[name] = file.bytes;
    calls = static_cast<int>(machine.calls.size());
  }
  ASSERT_EQ(complete.size(), 4u);
  int swept = 0;
  for (int failing = 1; failing <= calls; ++failing) {
    SCOPED_TRACE("failing call " + std::to_string(failing));
    FakeMachine machine;
    machine.files["t.spc"] = {threeTraces()};
    machine.folders = {"out"};
    int seen = 0;
    machine.failWith = [&](const std::string&, const std::string&) {
      return ++seen == failing ? platform::Failure::OTHER : platform::Failure::NONE;
    };
    FakePlatform fake(machine);
    traces::FileTraces result;
    const testsupport::RunOutcome outcome =
        testsupport::runUntilEnd([&] { result = traces::readTraces("t.spc", options); });
    EXPECT_FALSE(outcome.ended);
    if (seen < failing) continue;
    ++swept;
    int failed = 0;
    for (const traces::TraceRow& row : result.rows) {
      if (row.message.empty()) {
        EXPECT_EQ(machine.files[row.output].bytes, complete[row.output]) << row.output;
      } else {
        ++failed;
      }
    }
    EXPECT_LE(failed, 1);
    EXPECT_TRUE(result.failed() || result.rows.size() == 3u);
  }
  EXPECT_GT(swept, 20);
}

TEST(TraceReader, OutputNamesAndTableFields) {
  EXPECT_EQ(traces::traceOutputName("d/a", 1, 1), "d/a.prn");
  EXPECT_EQ(traces::traceOutputName("d/a", 7, 12), "d/a.007.prn");
  EXPECT_EQ(traces::traceOutputName("d/a", 12, 1234), "d/a.0012.prn");
  EXPECT_EQ(traces::csvField("plain name.spc"), "plain name.spc");
  EXPECT_EQ(traces::csvField("a,\"b\""), "\"a,\"\"b\"\"\"");
  EXPECT_EQ(traces::tableNumber(0.1f), "0.1");  // a single shows as one
  EXPECT_EQ(traces::tableNumber(0.1), "0.1");
  EXPECT_EQ(traces::tableNumber(3999.963999639997), "3999.963999639997");
  EXPECT_EQ(traces::tableNumber(-0.0), "-0");
  EXPECT_EQ(traces::tableNumber(3e30f), "3e+30");
}

}  // namespace
