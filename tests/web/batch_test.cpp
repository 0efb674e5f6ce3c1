// The batch in memory against the real program: each run's console and every output byte equal
// what spc2prn itself prints and writes when given the same runs, which are replayed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "batch_support.h"
#include "naming/output_claims.h"
#include "naming/output_names.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"
#include "web/batch.h"

namespace {

using namespace webtest;
using spctools::SpcFileSpec;
using spctools::SpcFormat;
using testsupport::visible;

TEST(WebBatch, ConsoleAndOutputsEqualTheProgramsRuns) {
  struct Case {
    const char* what;
    Batch batch;
  };
  const Case cases[] = {
      {"one run, every file converted", batchOf(7)},
      {"a refusal, an MSB file and a cut file each cost only themselves",
       batchOf(12, {{2, refused()}, {5, msbFirst()}, {6, cutShort()}, {11, refused()}},
               {{4, "sub/ir sample.spc"}})},
      {"more than 100 files: runs of at most 100, the stops replanned",
       batchOf(230, {{3, refused()}, {120, cutShort()}, {150, msbFirst()}, {229, refused()}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapHost host;
    Converted memory = inMemory(c.batch, host);
    Converted native = natively(c.batch);
    EXPECT_EQ(visible(memory.console), visible(native.console));
    EXPECT_EQ(memory.outputs.size(), native.outputs.size());
    for (const auto& [name, bytes] : native.outputs)
      EXPECT_TRUE(memory.outputs.count(name) && memory.outputs[name] == bytes) << name;
    EXPECT_EQ(host.mostReadAtOnce, 1u) << "more than one input held at once";
    EXPECT_EQ(host.lastDone, c.batch.names.size());
  }
}

// The host opens files for the outputs of the next step's run before it starts: as many as the
// files of that run, a run that stopped early included, and none once every file is settled.
TEST(WebBatch, TellsTheSizeOfTheNextRun) {
  Batch files = batchOf(230, {{100, refused()}, {150, msbFirst()}});
  MapHost host;
  host.files = files.files;
  web::Batch batch(files.names, web::BatchOptions{}, host);
  std::vector<std::size_t> sizes, settled;
  while (!batch.finished()) {
    sizes.push_back(batch.nextRunSize());
    settled.push_back(batch.step().size());
  }
  // Runs of 77, 77 and 76; the second stops at the refused file 100, whose 53 followers run
  // again, and that run at file 150, whose 3 followers make the last run.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{77, 77, 76, 53, 3}));
  EXPECT_EQ(settled, (std::vector<std::size_t>{77, 24, 76, 50, 3}));
  EXPECT_EQ(batch.nextRunSize(), 0u);
}

TEST(WebBatch, EachFileSaysWhatBecameOfIt) {
  Batch batch;
  batch.names = {"a.spc",       "sub/my file.spc",
                 "gone.spc",    "a.SPC",
                 "refused.spc", "a long folder name/of more than fifty characters/b.spc",
                 "locked.spc"};
  batch.files = {spectrum(1), spectrum(2), "", spectrum(3), refused(), spectrum(4), spectrum(5)};
  MapHost host;
  host.files = batch.files;
  host.unreadable = {false, false, true, false, false, false, false};
  host.failing = {6};
  web::BatchResult result =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::CONVERTER, host);
  ASSERT_EQ(result.files.size(), batch.names.size());
  struct Expected {
    runs::Status status;
    std::string output;
    std::string message;
  };
  const Expected expected[] = {
      {runs::Status::CONVERTED, "a.prn", ""},
      {runs::Status::CONVERTED, "sub/myfile.prn", ""},
      {runs::Status::FAILED, "", "run-time error F6416: OPEN(gone.spc) - file not found"},
      {runs::Status::FAILED, "", "same output name a.prn as a.spc"},
      {runs::Status::REFUSED, "", "This file format is not supported"},
      {runs::Status::CONVERTED, "a long folder name/of more than fifty characters/b.prn", ""},
      {runs::Status::FAILED, "", "run-time error F6500: READ(locked.spc)"},
  };
  for (std::size_t k = 0; k < batch.names.size(); ++k) {
    SCOPED_TRACE(batch.names[k]);
    const web::FileResult& file = result.files[k];
    EXPECT_EQ(file.outcome.status, expected[k].status);
    EXPECT_EQ(file.outcome.message.substr(0, expected[k].message.size()), expected[k].message);
    if (expected[k].output.empty()) {
      EXPECT_TRUE(file.outputs.empty());
      continue;
    }
    ASSERT_EQ(file.outputs.size(), 1u);
    EXPECT_EQ(file.outputs[0].name, expected[k].output);
    const std::string& prn = host.outputs.at(file.outputs[0].key);
    EXPECT_TRUE(prn.size() > 2 && prn.substr(prn.size() - 2) == "\r\n");
    EXPECT_NE(file.outcome.points, "");
  }
  EXPECT_EQ(result.exitCode, 1);
  // The process's own calls are back in force after the batch.
  EXPECT_EQ(platform::systemCalls.openFile, platform::nativeSystemCalls().openFile);
}

// Every trace: the files the converter takes are its own, byte for byte; the ones it refuses
// (several traces, stored x) come from the trace reader, every output as spc2prn-traces writes
// it under the same name, and the table has a row per trace.
TEST(WebBatch, EveryTraceWritesWhatSpc2prnTracesWrites) {
  auto trace = [](std::vector<double> values, std::vector<float> x, float z) {
    spctools::SpcTraceSpec spec;
    spec.values = std::move(values);
    spec.x = std::move(x);
    spec.z = z;
    return spec;
  };
  SpcFileSpec several;  // three traces on one even x axis
  several.flags = 0x04;
  several.firstX = 1;
  several.lastX = 3;
  several.zIncrement = 2;
  several.traces = {trace({1, 2, 3}, {}, 10), trace({4, 5, 6}, {}, 0), trace({7, 8, 9}, {}, 0)};
  SpcFileSpec ownX;  // two traces, each with x values of its own, stored in reverse
  ownX.flags = 0x04 | 0x80 | 0x40 | 0x10;
  ownX.directory = true;
  ownX.storeOrder = {1, 0};
  ownX.traces = {trace({1, 2, 3}, {7, 5, 6}, 0.5f), trace({4}, {-2}, 0.75f)};
  SpcFileSpec xArray;  // one trace over a stored x array
  xArray.flags = 0x80;
  xArray.xValues = {10, 20, 30};
  xArray.traces = {trace({3, 2, 1}, {}, 0)};
  Batch batch{{"plain.spc", "several.spc", "own x.spc", "sub/xarray.spc"},
              {spectrum(3), spctools::encodeSpcFile(several), spctools::encodeSpcFile(ownX),
               spctools::encodeSpcFile(xArray)}};

  MapHost host;
  host.files = batch.files;
  web::BatchResult result =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::TRACES, host);
  ASSERT_EQ(result.problem, "");
  std::map<std::string, std::string> outputs;
  for (const web::FileResult& file : result.files)
    for (const web::OutputFile& output : file.outputs)
      outputs[output.name.substr(output.name.rfind('/') + 1)] = host.outputs.at(output.key);
  EXPECT_EQ(outputs.size(), host.outputs.size()) << "outputs no file names were kept";

  testsupport::ProgramRun program;
  program.folders = {"out", "sub"};
  std::vector<std::string> arguments = {"--output", "out"};
  for (std::size_t k = 0; k < batch.names.size(); ++k) {
    program.files[batch.names[k]] = batch.files[k];
    arguments.push_back(batch.names[k]);
  }
  program.arguments = arguments;
  testsupport::ProgramResult native =
      testsupport::runProgram(testsupport::builtProgram("spc2prn-traces"), program);
  std::map<std::string, std::string> expected;
  for (const auto& [name, bytes] : native.files)
    if (name.rfind("out/", 0) == 0 && name.size() > 8 && name.substr(name.size() - 4) == ".prn")
      expected[name.substr(4)] = bytes;
  EXPECT_EQ(outputs, expected);
  EXPECT_EQ(expected.count("several.003.prn"), 1u);
  EXPECT_EQ(expected.count("own x.002.prn"), 1u);
  EXPECT_EQ(expected.count("xarray.prn"), 1u);

  // The converter's own file is as it converts it, with no rows of traces.
  MapHost exactHost;
  EXPECT_EQ(inMemory({{"plain.spc"}, {batch.files[0]}}, exactHost).outputs.at("plain.prn"),
            outputs.at("plain.prn"));
  EXPECT_TRUE(result.files[0].traces.empty());
  const web::FileResult& severalResult = result.files[1];
  EXPECT_EQ(severalResult.outcome.status, runs::Status::CONVERTED);
  ASSERT_EQ(severalResult.traces.size(), 3u);
  EXPECT_EQ(severalResult.traces[2].output, "several.003.prn");
  EXPECT_EQ(severalResult.traces[2].points, "3");
  EXPECT_EQ(result.files[3].outputs.at(0).name, "sub/xarray.prn");
}

TEST(WebBatch, WhatTheBatchRefusesToStart) {
  MapHost host;
  host.files = {spectrum(1)};
  web::BatchResult twoLines =
      web::convertBatch({"a.spc"}, {"0.\r\n5", "10."}, web::Reader::CONVERTER, host);
  EXPECT_NE(twoLines.problem, "");
  EXPECT_TRUE(host.outputs.empty());
  EXPECT_EQ(twoLines.console, "");
}

}  // namespace
