// The batch in memory against the real program: each run's console and every output byte equal
// what spc2prn itself prints and writes when given the same runs, which are replayed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "naming/output_names.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"
#include "web/batch.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcFormat;
using testsupport::visible;

// The page's side: files by index, outputs by key; it notes how many inputs are read at once.
class MapHost : public web::BatchHost {
 public:
  std::vector<std::string> files;
  std::vector<bool> unreadable;
  std::set<std::size_t> failing;  // files whose bytes cannot be read
  std::map<int, std::string> outputs;
  std::map<int, int> pieces;  // write calls per output
  std::set<std::size_t> reading;
  std::size_t mostReadAtOnce = 0;
  std::size_t lastDone = 0;

  std::int64_t sizeOf(std::size_t index) override {
    return unreadable.size() > index && unreadable[index]
               ? -1
               : static_cast<std::int64_t>(files[index].size());
  }
  std::int64_t read(std::size_t index, std::uint64_t offset, void* buffer,
                    std::size_t size) override {
    reading.insert(index);
    mostReadAtOnce = std::max(mostReadAtOnce, reading.size());
    if (failing.count(index)) return -1;
    return static_cast<std::int64_t>(files[index].copy(static_cast<char*>(buffer), size, offset));
  }
  void release(std::size_t index) override { reading.erase(index); }
  void write(int key, const unsigned char* bytes, std::size_t size) override {
    outputs[key].append(reinterpret_cast<const char*>(bytes), size);
    ++pieces[key];
  }
  void discard(int key) override { outputs.erase(key); }
  void progress(std::size_t done, std::size_t) override { lastDone = done; }
};

struct Batch {
  std::vector<std::string> names;
  std::vector<std::string> files;
};

struct Converted {
  std::string console;
  std::map<std::string, std::string> outputs;  // by output name
};

Converted inMemory(const Batch& batch, MapHost& host) {
  host.files = batch.files;
  web::BatchResult result =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::CONVERTER, host);
  EXPECT_EQ(result.problem, "");
  Converted converted{result.console, {}};
  for (const web::FileResult& file : result.files)
    for (const web::OutputFile& output : file.outputs)
      converted.outputs[output.name] = host.outputs.at(output.key);
  EXPECT_EQ(converted.outputs.size(), host.outputs.size()) << "outputs of failed files were kept";
  return converted;
}

// Runs of at most 100, as even as possible; a run that stops at a file passes the files after
// it to the next round. Each run is the real program in a folder of its own.
Converted natively(const Batch& batch) {
  Converted converted;
  std::vector<std::size_t> pending(batch.names.size());
  for (std::size_t k = 0; k < pending.size(); ++k) pending[k] = k;
  while (!pending.empty()) {
    std::vector<std::size_t> next;
    std::size_t runs = (pending.size() + 99) / 100, start = 0;
    for (std::size_t r = 0; r < runs; ++r) {
      std::size_t size = pending.size() / runs + (r < pending.size() % runs ? 1 : 0);
      std::vector<std::size_t> run(pending.begin() + start, pending.begin() + start + size);
      start += size;
      testsupport::ProgramRun program;
      std::string control = std::to_string(run.size()) + "\r\n";
      for (std::size_t k : run) {
        program.files[batch.names[k]] = batch.files[k];
        std::string named = batch.names[k];
        std::replace(named.begin(), named.end(), '/', '\\');
        control += named + "\r\n";
      }
      program.files["convert.dat"] = control + "out\r\n-340282E37\r\n3402823E36\r\n";
      program.folders = {"out"};
      program.standardInput = "\n";
      program.arguments = {"-c", "exec \"$0\" 2>&1", testsupport::builtProgram("spc2prn")};
      testsupport::ProgramResult result = testsupport::runProgram("/bin/sh", program);
      converted.console += result.standardOutput;
      std::size_t seen = 0;
      for (std::size_t at = 0;
           (at = result.standardOutput.find("Input file: ", at)) != std::string::npos; ++at)
        ++seen;
      bool whole =
          seen == run.size() && result.exitCode == 0 &&
          result.standardOutput.find(
              "Output file: ", result.standardOutput.rfind("Input file: ")) != std::string::npos;
      std::size_t kept = whole ? run.size() : seen - 1;
      for (std::size_t i = 0; i < kept; ++i) {
        std::string name = naming::converterOutputName(batch.names[run[i]], true);
        converted.outputs[name] = result.files.at("out/" + name.substr(name.rfind('/') + 1));
      }
      for (std::size_t i = seen; i < run.size(); ++i) next.push_back(run[i]);
    }
    std::sort(next.begin(), next.end());
    pending = next;
  }
  return converted;
}

std::string spectrum(int seed, SpcFormat format = SpcFormat::NEW) {
  SpcFileSpec spec;
  spec.format = format;
  spec.exponent = 12 + seed % 20;
  spec.firstX = 4000 - seed;
  spec.lastX = 400 + seed;
  spec.values = spctools::sineValues(50 + seed % 7, 30000 + seed, 1 + seed % 3);
  spec.flags = seed % 5 == 0 ? 0x01 : 0x00;
  return spctools::encodeSpcFile(spec);
}

std::string refused() {
  SpcFileSpec multi;
  multi.flags = 0x04;
  multi.values = {1, 2, 3};
  return spctools::encodeSpcFile(multi);
}

std::string msbFirst() {
  SpcFileSpec msb;
  msb.version = 0x4C;
  msb.values = {1};
  return spctools::encodeSpcFile(msb);
}

std::string cutShort() {
  SpcFileSpec spec;
  spec.values = spctools::rampValues(40, 0, 100);
  spec.truncateAt = 600;
  return spctools::encodeSpcFile(spec);
}

// A batch of `count` files named s000.spc ..., with `odd` put in at the given places.
Batch batchOf(std::size_t count, const std::map<std::size_t, std::string>& odd = {},
              const std::map<std::size_t, std::string>& names = {}) {
  Batch batch;
  for (std::size_t k = 0; k < count; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "s%03zu.spc", k);
    batch.names.push_back(names.count(k) ? names.at(k) : name);
    auto special = odd.find(k);
    batch.files.push_back(
        special != odd.end()
            ? special->second
            : spectrum(static_cast<int>(k), k % 3 == 1 ? SpcFormat::OLD : SpcFormat::NEW));
  }
  return batch;
}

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

// The outputs a batch kept, by name; every output the host holds is one of them.
std::map<std::string, std::string> keptOutputs(const web::BatchResult& result, MapHost& host) {
  std::map<std::string, std::string> outputs;
  for (const web::FileResult& file : result.files)
    for (const web::OutputFile& output : file.outputs)
      outputs[output.name] = host.outputs.at(output.key);
  EXPECT_EQ(outputs.size(), host.outputs.size()) << "outputs no file names were kept";
  return outputs;
}

std::string convertedAlone(const std::string& bytes) {
  return natively({{"alone.spc"}, {bytes}}).outputs.at("alone.prn");
}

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
