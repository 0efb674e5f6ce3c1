// The page's batch on names and rows: files alike or at the control file's limits, output names
// that collide, names that could leave the folder, what a header tells, runs a step at a time.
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

// Names the control file cannot take as they are, and names that are alike, each get their own
// file's bytes and output; a name the control file takes whole is shown whole.
TEST(WebBatch, EachNameGetsItsOwnBytes) {
  const std::string fifty = std::string(44, 'f') + "/p.spc";
  const std::string fiftyOne = std::string(45, 'g') + "/y.spc";
  ASSERT_EQ(fifty.size(), 50u);
  Batch batch{{"a/x.spc", "b/x.spc", fifty, fiftyOne, "new\nline.spc", "after.spc"},
              {spectrum(1), spectrum(2), spectrum(3), spectrum(4), spectrum(5), spectrum(6)}};
  MapHost host;
  host.files = batch.files;
  web::BatchResult result =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::CONVERTER, host);
  std::map<std::string, std::string> outputs = keptOutputs(result, host);
  for (std::size_t k = 0; k < batch.names.size(); ++k) {
    SCOPED_TRACE(visible(batch.names[k]));
    EXPECT_EQ(result.files[k].outcome.status, runs::Status::CONVERTED)
        << result.files[k].outcome.message;
    std::string name = naming::converterOutputName(batch.names[k], true);
    ASSERT_TRUE(outputs.count(name));
    EXPECT_EQ(outputs[name], convertedAlone(batch.files[k]));
  }
  std::string shown = fifty;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  EXPECT_NE(result.console.find("Input file: " + shown), std::string::npos)
      << "a name of 50 characters is not named as it is";
}

std::string withZUnits(std::string bytes, unsigned char code) {
  bytes[30] = static_cast<char>(code);  // the new header's z unit byte
  return bytes;
}

std::string oleDocument() {
  std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  return bytes + std::string(1200, '\0');
}

// Beside the console's words, each row tells what the header says: its units, where its points
// lie when the window held none, and what a file is that no SPC header begins like.
TEST(WebBatch, RowsTellWhatTheHeaderSays) {
  SpcFileSpec infrared;
  infrared.firstX = 4000;
  infrared.lastX = 2500;
  infrared.xUnits = 1;
  infrared.values = spctools::sineValues(200, 30000, 2);
  SpcFileSpec inside = infrared;
  inside.firstX = 900;
  inside.lastX = 2500;
  SpcFileSpec old = inside;
  old.format = SpcFormat::OLD;
  old.xUnits = 3;
  Batch batch{{"ir.spc", "inside.spc", "old.spc", "ole.spc"},
              {withZUnits(spctools::encodeSpcFile(infrared), 4), spctools::encodeSpcFile(inside),
               spctools::encodeSpcFile(old), oleDocument()}};
  MapHost host;
  host.files = batch.files;
  web::BatchResult result =
      web::convertBatch(batch.names, {"1000.", "2000."}, web::Reader::CONVERTER, host);
  struct Expected {
    runs::Status status;
    int xUnits, zUnits;
    std::string message;
  };
  const Expected expected[] = {
      {runs::Status::CONVERTED, 1, 4,
       "no point between 1000 and 2000; the file runs from 2500 to 4000"},
      {runs::Status::CONVERTED, 1, 0, ""},
      {runs::Status::CONVERTED, 3, -1, ""},
      {runs::Status::REFUSED, -1, -1,
       "This file format is not supported; not an SPC spectral file: an OLE compound document"},
  };
  for (std::size_t k = 0; k < batch.names.size(); ++k) {
    SCOPED_TRACE(batch.names[k]);
    const web::FileResult& file = result.files[k];
    EXPECT_EQ(file.outcome.status, expected[k].status);
    EXPECT_EQ(file.xUnits, expected[k].xUnits);
    EXPECT_EQ(file.zUnits, expected[k].zUnits);
    EXPECT_EQ(file.outcome.message, expected[k].message);
  }
  EXPECT_EQ(result.files[0].outcome.points, "0");
}

SpcFileSpec severalTraces(int count) {
  SpcFileSpec several;
  several.flags = 0x04;
  several.firstX = 1;
  several.lastX = 3;
  for (int k = 0; k < count; ++k) {
    spctools::SpcTraceSpec trace;
    trace.values = {1.0 + k, 2, 3};
    several.traces.push_back(trace);
  }
  return several;
}

// With every trace, a file the converter fails on (not only one it refuses) is read again by
// the trace reader.
TEST(WebBatch, EveryTraceReadsAgainWhatTheConverterFailedOn) {
  SpcFileSpec huge;
  huge.format = SpcFormat::OLD;
  huge.exponent = 200;
  huge.values = {1, 2, 3};
  Batch batch{{"huge.spc"}, {spctools::encodeSpcFile(huge)}};
  MapHost exact;
  exact.files = batch.files;
  web::BatchResult converter =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::CONVERTER, exact);
  ASSERT_EQ(converter.files[0].outcome.status, runs::Status::FAILED);
  EXPECT_NE(converter.files[0].outcome.message.find("M6104"), std::string::npos);
  MapHost traced;
  traced.files = batch.files;
  web::BatchResult every =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::TRACES, traced);
  EXPECT_FALSE(every.files[0].traces.empty()) << "not handed to the trace reader";
}

// Two files that want one output name: the later one in the list fails, naming both, and keeps
// no output, whichever program names the outputs and however the runs fall.
TEST(WebBatch, OutputNamesCollideInTheOrderOfTheFiles) {
  const std::string three = spctools::encodeSpcFile(severalTraces(3));
  struct Case {
    const char* what;
    web::Reader reader;
    Batch batch;
    std::size_t failing;
    std::string message;
  };
  const Case cases[] = {
      {"a trace output, then the converter's",
       web::Reader::TRACES,
       {{"m.spc", "m.001.spc"}, {three, spectrum(1)}},
       1,
       "same output name m.001.prn as m.spc"},
      {"the converter's output, then a trace output",
       web::Reader::TRACES,
       {{"m.001.spc", "m.spc"}, {spectrum(1), three}},
       1,
       "same output name m.001.prn as m.001.spc"},
      {"names that differ in case",
       web::Reader::CONVERTER,
       {{"sub/Ab.spc", "sub/aB.spc"}, {spectrum(1), spectrum(2)}},
       1,
       "same output name sub/aB.prn as sub/Ab.spc"},
      {"a converter's name in every-trace mode, in case",
       web::Reader::TRACES,
       {{"x.spc", "X.spc"}, {spectrum(1), spectrum(2)}},
       1,
       "same output name X.prn as x.spc"},
  };
  for (const Case& c : cases) {
    for (std::uint64_t runBytes : {std::uint64_t{0}, std::uint64_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + (runBytes ? ", a run per file" : ", one run"));
      MapHost host;
      host.files = c.batch.files;
      web::BatchOptions options;
      options.reader = c.reader;
      options.runOutputBytes = runBytes;
      web::Batch batch(c.batch.names, options, host);
      while (!batch.finished()) batch.step();
      const web::FileResult& failing = batch.file(c.failing);
      EXPECT_EQ(failing.outcome.status, runs::Status::FAILED);
      EXPECT_EQ(failing.outcome.message, c.message);
      EXPECT_TRUE(failing.outputs.empty());
      const web::FileResult& first = batch.file(1 - c.failing);
      EXPECT_EQ(first.outcome.status, runs::Status::CONVERTED);
      std::set<std::string> names;
      for (const web::OutputFile& output : first.outputs) {
        EXPECT_TRUE(host.outputs.count(output.key));
        names.insert(naming::foldedCase(output.name));
      }
      EXPECT_EQ(names.size(), host.outputs.size()) << "an output of the failed file was kept";
    }
  }
}

TEST(WebBatch, NamesThatCouldLeaveTheOutputFolderNameNoOutput) {
  Batch batch{{"../up.spc", "/root.spc", "a//b.spc", "fine.spc"},
              {spectrum(1), spectrum(2), spectrum(3), spectrum(4)}};
  MapHost host;
  host.files = batch.files;
  web::BatchResult result =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::TRACES, host);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(batch.names[k]);
    EXPECT_EQ(result.files[k].outcome.status, runs::Status::FAILED);
    EXPECT_EQ(result.files[k].outcome.message.rfind("no output can be named for it: ", 0), 0u);
  }
  EXPECT_EQ(result.files[3].outcome.status, runs::Status::CONVERTED);
  EXPECT_EQ(keptOutputs(result, host).size(), 1u);
}

// A batch goes a run at a time, each no longer than the bytes it may make allow; outputs come
// in pieces, and the plot's points keep the highest and the lowest of each.
TEST(WebBatch, GoesARunAtATimeWithOutputsInPieces) {
  SpcFileSpec big;
  big.firstX = 400;
  big.lastX = 4000;
  big.values = spctools::sineValues(20000, 30000, 3);
  big.values[12345] = 2000000;  // one sharp peak
  const std::string bigBytes = spctools::encodeSpcFile(big);
  Batch files = batchOf(9, {{2, bigBytes}, {6, bigBytes}});
  MapHost host;
  host.files = files.files;
  web::BatchOptions options;
  options.runOutputBytes = 700000;  // one big file's output, or the small ones together
  web::Batch batch(files.names, options, host);
  std::vector<std::vector<std::size_t>> steps;
  while (!batch.finished()) {
    steps.push_back(batch.step());
    // What a step settled is whole by its end.
    for (std::size_t index : steps.back())
      for (const web::OutputFile& output : batch.file(index).outputs)
        EXPECT_EQ(host.outputs.at(output.key), convertedAlone(files.files[index]));
  }
  const std::vector<std::vector<std::size_t>> expected = {{0, 1}, {2}, {3, 4, 5}, {6}, {7, 8}};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(host.lastDone, 9u);
  const web::OutputFile& output = batch.file(2).outputs.at(0);
  EXPECT_GT(host.pieces.at(output.key), 1) << "a large output came whole";
  EXPECT_LE(output.xs.size(), options.plotPoints);
  EXPECT_GT(output.xs.size(), options.plotPoints / 2);
  EXPECT_EQ(*std::max_element(output.ys.begin(), output.ys.end()), 2000000.0);
  EXPECT_TRUE(std::is_sorted(output.xs.begin(), output.xs.end()));
}

}  // namespace
