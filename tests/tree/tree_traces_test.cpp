// spc2prn-tree --all-traces: the files spc2prn refuses for their layout come out through the trace
// reader, a .prn per trace and a CSV row per trace, as spc2prn-traces writes them; reruns keep
// them, and a file whose traces change or go loses its old trace outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "conversion/spc_layout.h"
#include "tree/support/tree_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;

constexpr const char* HEADER = "path,status,points,first_x,last_x,message\r\n";
constexpr const char* TRACES_HEADER = "path,status,points,first_x,last_x,message,trace,z,w\r\n";

// One trace with stored x values.
std::string storedX() {
  spctools::SpcFileSpec spec;
  spec.flags = conversion::FLAG_X_ARRAY;
  spec.values = {7, 8, 9};
  spec.traces.resize(1);
  spec.traces[0].values = spec.values;
  spec.xValues = {0.125F, 0.5F, 0.875F};
  return spctools::encodeSpcFile(spec);
}

// A file spc2prn and the trace reader both refuse: its bytes are most significant first. Its
// flags say several traces, which alone would send it to the trace reader.
std::string mostSignificantFirst() {
  spctools::SpcFileSpec spec;
  spec.version = conversion::VERSION_NEW_MSB;
  spec.flags = conversion::FLAG_MULTIFILE;
  spec.values = {1, 2, 3};
  return spctools::encodeSpcFile(spec);
}

class TreeTracesTest : public TreeFolder {
 protected:
  // What spc2prn-traces writes for these sources, by output name.
  std::map<std::string, std::string> alone(const std::map<std::string, std::string>& sources,
                                           std::vector<std::string> window = {}) {
    testsupport::ProgramRun run;
    run.arguments = window;
    run.arguments.insert(run.arguments.end(), {"--output", "ref"});
    for (const auto& [name, bytes] : sources) {
      run.files[name] = bytes;
      run.arguments.push_back(name);
    }
    run.folders = {"ref"};
    std::map<std::string, std::string> outputs;
    for (auto& [name, bytes] :
         testsupport::runProgram(testsupport::builtProgram("spc2prn-traces"), run).files)
      if (name.rfind("ref/", 0) == 0 && name != "ref/traces.csv") outputs[name.substr(4)] = bytes;
    return outputs;
  }

  // Every .prn in out/, by name.
  std::map<std::string, std::string> outputs() {
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "out"))
      if (entry.path().extension() == ".prn")
        found[entry.path().filename().string()] = readWhole(entry.path());
    return found;
  }

  std::string csv() { return readWhole(root_ / "out/spc2prn-tree.csv"); }
};

TEST_F(TreeTracesTest, RefusedLayoutsBecomeATraceEachAndStayCurrent) {
  std::map<std::string, std::string> sources = {{"one.spc", spectrum(6, 0, 1)},
                                                {"multi.spc", severalTraces(3)},
                                                {"xarr.spc", storedX()},
                                                // more points than spc2prn holds
                                                {"long.spc", spectrum(100001, 0, 1)},
                                                {"big.spc", mostSignificantFirst()}};
  for (const auto& [name, bytes] : sources) writeWhole(root_ / "src" / name, bytes);

  // Without the option, nothing changes: the refusals stand and the CSV keeps its columns.
  TreeRun plain = runTree({"src", "out"});
  EXPECT_EQ(plain.exitCode, 0) << plain.standardError;
  EXPECT_EQ(csv().rfind(HEADER, 0), 0U) << csv();
  EXPECT_EQ(report()["multi.spc"].status, runs::Status::REFUSED);
  EXPECT_EQ(outputs(),
            (std::map<std::string, std::string>{{"one.prn", direct(sources["one.spc"])}}));

  TreeRun traced = runTree({"--all-traces", "src", "out"});
  EXPECT_EQ(traced.exitCode, 0) << traced.standardError;
  EXPECT_NE(
      traced.standardError.find("5 files: 4 converted (1 of them kept from before), 1 refused"),
      std::string::npos)
      << traced.standardError;
  // Everything spc2prn converts still comes from spc2prn; the rest is the trace reader's.
  std::map<std::string, std::string> expected = alone(sources);
  expected["one.prn"] = direct(sources["one.spc"]);
  EXPECT_EQ(outputs(), expected);
  EXPECT_EQ(expected.count("multi.003.prn"), 1U);
  EXPECT_EQ(csv(), std::string(TRACES_HEADER) +
                       "big.spc,refused,,,,This file format is not supported,,,\r\n"
                       "long.spc,converted,100001,0,1,,1,,\r\n"
                       "multi.spc,converted,5,0,1,,1,0,0\r\n"
                       "multi.spc,converted,5,0,1,,2,10,0.5\r\n"
                       "multi.spc,converted,5,0,1,,3,20,1\r\n" +
                       "one.spc,converted,6,.0000,1.0000,,,,\r\n"
                       "xarr.spc,converted,3,0.125,0.875,,1,,\r\n");

  // A rerun converts nothing new and writes the same CSV.
  std::string before = csv();
  TreeRun again = runTree({"--all-traces", "src", "out"});
  EXPECT_NE(again.standardError.find("4 converted (4 of them kept from before), 1 refused"),
            std::string::npos)
      << again.standardError;
  EXPECT_EQ(csv(), before);

  // Another window converts every file again, spc2prn's and the trace reader's alike.
  TreeRun narrow = runTree({"--all-traces", "--window", "0.2", "0.8", "src", "out"});
  EXPECT_EQ(narrow.exitCode, 0) << narrow.standardError;
  expected = alone(sources, {"--window", "0.2", "0.8"});
  expected["one.prn"] = direct(sources["one.spc"], "0.2", "0.8");
  EXPECT_EQ(outputs(), expected);
  EXPECT_EQ(report()["multi.spc"].traces.size(), 3U);

  // A pass without the option keeps none of the trace reader's outputs as current: spc2prn
  // refuses those files again, and the outputs go. (In this window long.spc fits spc2prn.)
  TreeRun without = runTree({"--window", "0.2", "0.8", "src", "out"});
  EXPECT_EQ(without.exitCode, 0) << without.standardError;
  EXPECT_EQ(report()["multi.spc"].status, runs::Status::REFUSED);
  EXPECT_EQ(report()["xarr.spc"].status, runs::Status::REFUSED);
  std::map<std::string, std::string> left = outputs();
  EXPECT_EQ(left.size(), 2U);
  EXPECT_EQ(left["one.prn"], direct(sources["one.spc"], "0.2", "0.8"));
  EXPECT_TRUE(left["long.prn"] == direct(sources["long.spc"], "0.2", "0.8"));
}

TEST_F(TreeTracesTest, NoMessageNamesTheWorkersScratchFolder) {
  // OUTPUT so deep that the scratch folder's names run long.
  std::string deep = "out/" + std::string(100, 'd') + "/" + std::string(100, 'e');
  writeWhole(root_ / "src/multi.spc", severalTraces(2));
  TreeRun run = runTree({"--all-traces", "src", deep});
  std::string csv = readWhole(root_ / deep / "spc2prn-tree.csv");
  EXPECT_EQ(csv.find(".spc2prn-tree"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("scratch"), std::string::npos) << csv;
}

// A path of 300 characters is read whole: a neighbour named by its first 259 characters is
// another file. (The trace reader takes paths whole once it opens them through the platform.)
TEST_F(TreeTracesTest, ALongPathIsReadWholeBesideANeighbourOfItsFirst259Characters) {
  std::string folder = (root_ / "src" / std::string(200, 'f')).string();
  std::string name = "multi" + std::string(300 - folder.size() - 1 - 9, 'm') + ".spc";
  std::string path = folder + "/" + name;
  ASSERT_EQ(path.size(), 300u);
  writeWhole(path, severalTraces(2));
  writeWhole(path.substr(0, 259), spectrum(9, 0, 1));  // no .spc: not a source itself
  TreeRun run = runTree({"--all-traces", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  runs::Outcome multi = report()[std::string(200, 'f') + "/" + name];
  EXPECT_EQ(multi.status, runs::Status::CONVERTED) << multi.message;
  ASSERT_EQ(multi.traces.size(), 2U);
  EXPECT_EQ(multi.traces[0].points, "5");
}

TEST_F(TreeTracesTest, TraceOutputsGoWhenTheirTracesDo) {
  writeWhole(root_ / "src/a/multi.spc", severalTraces(3));
  // Another source whose own output looks like a trace output of multi.spc.
  writeWhole(root_ / "src/a/multi.004.spc", spectrum(4, 0, 1));
  ASSERT_EQ(runTree({"--all-traces", "src", "out"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(root_ / "out/a/multi.003.prn"));

  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> arguments;
    std::vector<const char*> present, gone;
  };
  const Case cases[] = {
      {"fewer traces",
       severalTraces(2),
       {"--all-traces"},
       {"multi.001.prn", "multi.002.prn"},
       {"multi.003.prn", "multi.prn"}},
      {"one trace",
       severalTraces(1),
       {"--all-traces"},
       {"multi.prn"},
       {"multi.001.prn", "multi.002.prn"}},
      {"several again",
       severalTraces(2),
       {"--all-traces"},
       {"multi.001.prn", "multi.002.prn"},
       {"multi.prn"}},
      {"refused", mostSignificantFirst(), {"--all-traces"}, {}, {"multi.001.prn", "multi.002.prn"}},
      {"several once more", severalTraces(2), {"--all-traces"}, {"multi.002.prn"}, {}},
      {"without the option", severalTraces(2), {}, {}, {"multi.001.prn", "multi.002.prn"}},
  };
  auto stamp = fs::last_write_time(root_ / "src/a/multi.spc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeWhole(root_ / "src/a/multi.spc", c.source);
    stamp += std::chrono::seconds(5);  // newer than every output, whatever the clock's grain
    fs::last_write_time(root_ / "src/a/multi.spc", stamp);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"src", "out"});
    TreeRun run = runTree(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    for (const char* name : c.present) EXPECT_TRUE(fs::exists(root_ / "out/a" / name)) << name;
    for (const char* name : c.gone) EXPECT_FALSE(fs::exists(root_ / "out/a" / name)) << name;
    EXPECT_EQ(readWhole(root_ / "out/a/multi.004.prn"), direct(spectrum(4, 0, 1)));
  }

  // --prune takes a gone source's trace outputs with it.
  ASSERT_EQ(runTree({"--all-traces", "src", "out"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(root_ / "out/a/multi.002.prn"));
  fs::remove(root_ / "src/a/multi.spc");
  TreeRun pruned = runTree({"--all-traces", "--prune", "src", "out"});
  EXPECT_EQ(pruned.exitCode, 0) << pruned.standardError;
  EXPECT_FALSE(fs::exists(root_ / "out/a/multi.001.prn"));
  EXPECT_FALSE(fs::exists(root_ / "out/a/multi.002.prn"));
  EXPECT_TRUE(fs::exists(root_ / "out/a/multi.004.prn"));
}

TEST_F(TreeTracesTest, ATraceNeverTakesTheOutputOfAnotherSource) {
  writeWhole(root_ / "src/c.spc", severalTraces(2));
  writeWhole(root_ / "src/c.002.spc", spectrum(4, 0, 1));
  TreeRun run = runTree({"--all-traces", "src", "out"});
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  EXPECT_EQ(readWhole(root_ / "out/c.002.prn"), direct(spectrum(4, 0, 1)));
  EXPECT_TRUE(fs::exists(root_ / "out/c.001.prn"));
  runs::Outcome outcome = report()["c.spc"];
  EXPECT_EQ(outcome.status, runs::Status::FAILED);
  ASSERT_EQ(outcome.traces.size(), 2U);
  EXPECT_EQ(outcome.traces[1].message, "same output name c.002.prn as c.002.spc");
}

}  // namespace
