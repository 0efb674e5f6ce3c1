// The trace reader in process on the in-memory machine: listing without writing, a failure of
// any one platform call during a file of three traces, paths taken whole,
// and the names and fields of the outputs and the table.
#include <gtest/gtest.h>

#include <set>

#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"
#include "traces/trace_reader.h"
#include "traces/trace_table.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcTraceSpec;
using testsupport::FakeMachine;
using testsupport::FakePlatform;

// Builds one trace from its values, its own x, z and w; an empty x leaves the trace's x to the
// file's header.
SpcTraceSpec trace(std::vector<double> values, std::vector<float> x, float z, float w = 0) {
  SpcTraceSpec spec;
  spec.values = std::move(values);
  spec.x = std::move(x);
  spec.z = z;
  spec.w = w;
  return spec;
}

// Three traces of three points on x 1 to 3 under the multifile flag 0x04; only the first trace
// states a z (10), and the header's increment of 2 steps the z of the others.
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
  // Multifile, shared-array, per-trace x and ordered-z flags; the directory stores trace 2 before
  // trace 1, yet the rows still come back in trace order.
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
  // With `write` false, the only file on the machine is still the source.
  EXPECT_EQ(machine.files.size(), 1u);
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.traceCount, 2);
  const traces::TraceRow& first = result.rows[0];
  EXPECT_EQ(first.trace, 1);
  EXPECT_EQ(first.z, 0.5);
  EXPECT_EQ(first.w, 1.0);
  EXPECT_EQ(first.points, 3);
  // firstX and lastX are the first and last x as stored (7 and 6), not the smallest and largest.
  EXPECT_EQ(first.firstX, 7.0);
  EXPECT_EQ(first.lastX, 6.0);
  EXPECT_EQ(result.rows[1].points, 1);
  EXPECT_EQ(result.rows[1].z, 0.75);
  EXPECT_FALSE(result.failed());
}

// Whichever call fails, the reader reports it on a row instead of ending the run, and every
// trace without a message has its whole output. Staged, nothing else is left: no cut output at its
// name and no scratch file.
TEST(TraceReader, AFailureOfAnyCallBecomesAMessageAndKeepsTheTracesBeforeIt) {
  // Every step is run twice: once with outputs written in place, and once staged.
  for (const bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged" : "written in place");
    traces::TraceOptions options;
    options.outputStem = "out/t";
    options.staged = staged;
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
    // Each call number of the clean run is then made to fail in turn, one per run.
    for (int failing = 1; failing <= calls; ++failing) {
      SCOPED_TRACE("failing call " + std::to_string(failing));
      FakeMachine machine;
      machine.files["t.spc"] = {threeTraces()};
      machine.folders = {"out"};
      int seen = 0;
      // `seen` counts every platform call, and only the one whose count equals `failing` reports
      // OTHER.
      machine.failWith = [&](const std::string&, const std::string&) {
        return ++seen == failing ? platform::Failure::OTHER : platform::Failure::NONE;
      };
      FakePlatform fake(machine);
      traces::FileTraces result;
      const testsupport::RunOutcome outcome =
          testsupport::runUntilEnd([&] { result = traces::readTraces("t.spc", options); });
      EXPECT_FALSE(outcome.ended);
      // A run that made fewer calls than `failing` met no failure, so it is not counted.
      if (seen < failing) continue;
      ++swept;
      int failed = 0;
      std::set<std::string> kept = {"t.spc"};
      for (const traces::TraceRow& row : result.rows) {
        // A row without a message must hold exactly the clean run's bytes at its output name.
        if (row.message.empty()) {
          EXPECT_EQ(machine.files[row.output].bytes, complete[row.output]) << row.output;
          kept.insert(row.output);
        } else {
          ++failed;
          EXPECT_EQ(row.message.find('{'), std::string::npos) << row.message;
          // A staged trace that fails names no output.
          if (staged) {
            EXPECT_EQ(row.output, "");
          }
        }
      }
      // Staged, the files left are exactly the source and the outputs of rows without a message,
      // so no scratch file or cut output stays behind.
      if (staged) {
        std::set<std::string> left;
        for (const auto& [name, file] : machine.files) left.insert(name);
        EXPECT_EQ(left, kept);
      }
      // One failed call can fail at most one row, and a result not marked failed has all three
      // rows.
      EXPECT_LE(failed, 1);
      EXPECT_TRUE(result.failed() || result.rows.size() == 3u);
    }
    // More than 20 of the call positions must actually have been hit.
    EXPECT_GT(swept, 20);
  }
}

// The file and the outputs are the paths given, whole: the channel layer's rules for a control
// file's names (a cut at 259 characters, blanks trimmed, device names) never reach them, and the
// messages name them as given.
TEST(TraceReader, PathsAreTakenWholeAndNamedWhole) {
  // The path is 2 + 200 + 1 + 95 + 4 = 302 characters long.
  const std::string folder = "d/" + std::string(200, 'f') + "/";
  const std::string path = folder + std::string(95, 'n') + ".spc";
  ASSERT_EQ(path.size(), 302u);
  SpcFileSpec own, neighbour;
  own.traces = {trace({1, 2, 3}, {}, 0), trace({4, 5, 6}, {}, 0)};
  own.flags = 0x04;
  neighbour.values = {9, 9, 9};
  FakeMachine machine;
  machine.files[path] = {spctools::encodeSpcFile(own)};
  // A one-trace file sits at the path cut to 259 characters; reading the cut name would yield one
  // row instead of two.
  machine.files[path.substr(0, 259)] = {spctools::encodeSpcFile(neighbour)};
  machine.files[" x.spc"] = {spctools::encodeSpcFile(neighbour)};
  machine.files["NUL.spc"] = {spctools::encodeSpcFile(neighbour)};
  machine.folders = {"d/" + std::string(200, 'f')};
  FakePlatform fake(machine);
  traces::TraceOptions options;
  options.staged = true;
  // The stem is the whole path without ".spc", so the outputs' names pass 259 characters too.
  options.outputStem = path.substr(0, path.size() - 4);
  const traces::FileTraces result = traces::readTraces(path, options);
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_FALSE(result.failed()) << result.rows[0].message;
  EXPECT_EQ(result.rows[1].output, options.outputStem + ".002.prn");
  EXPECT_EQ(machine.files.count(options.outputStem + ".002.prn"), 1u);

  options.write = false;
  // A leading blank and a device-like name are ordinary files here, and both must read without
  // failure.
  for (const std::string& name : {std::string(" x.spc"), std::string("NUL.spc")}) {
    const traces::FileTraces read = traces::readTraces(name, options);
    EXPECT_FALSE(read.failed()) << name << ": " << read.rows.at(0).message;
  }
  const std::string missing = folder + std::string(95, 'm') + ".spc";
  const traces::FileTraces absent = traces::readTraces(missing, options);
  ASSERT_EQ(absent.rows.size(), 1u);
  EXPECT_EQ(absent.rows[0].message, "run-time error F6416: OPEN(" + missing + ") - file not found");
  EXPECT_EQ(traces::readTraces(" y.spc", options).rows.at(0).message,
            "run-time error F6416: OPEN( y.spc) - file not found");
}

// A file whose length cannot be had is unreadable, not a device: the system refused the question.
TEST(TraceReader, AFailedSizeQueryIsAReadFailure) {
  FakeMachine machine;
  machine.files["f.spc"] = {threeTraces()};
  // Only the size query fails; every other call succeeds.
  machine.failWith = [](const std::string& call, const std::string&) {
    return call == "fileSize" ? platform::Failure::OTHER : platform::Failure::NONE;
  };
  FakePlatform fake(machine);
  traces::TraceOptions options;
  options.write = false;
  const traces::FileTraces result = traces::readTraces("f.spc", options);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].message.rfind("run-time error F6500: READ(f.spc)", 0), 0u)
      << result.rows[0].message;
}

TEST(TraceReader, OutputNamesAndTableFields) {
  // A single trace gets no number. Otherwise the number is zero-padded to at least three digits,
  // or to the digits of the count: 7 of 12 gives 007, and 12 of 1234 gives 0012.
  EXPECT_EQ(traces::traceOutputName("d/a", 1, 1), "d/a.prn");
  EXPECT_EQ(traces::traceOutputName("d/a", 7, 12), "d/a.007.prn");
  EXPECT_EQ(traces::traceOutputName("d/a", 12, 1234), "d/a.0012.prn");
  EXPECT_EQ(traces::csvField("plain name.spc"), "plain name.spc");
  // A field with a comma or a quote is quoted, and each quote inside it is doubled.
  EXPECT_EQ(traces::csvField("a,\"b\""), "\"a,\"\"b\"\"\"");
  EXPECT_EQ(traces::tableNumber(0.1f), "0.1");  // a single shows as one
  EXPECT_EQ(traces::tableNumber(0.1), "0.1");
  EXPECT_EQ(traces::tableNumber(3999.963999639997), "3999.963999639997");
  // Negative zero keeps its sign, and 3e30f shows in exponent form as 3e+30.
  EXPECT_EQ(traces::tableNumber(-0.0), "-0");
  EXPECT_EQ(traces::tableNumber(3e30f), "3e+30");
}

}  // namespace
