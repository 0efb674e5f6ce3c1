// What spc2prn-tree may remove or replace: only what its ledger says it wrote. A user's .prn
// beside a refused or multi-trace source survives every mode; paths read back from the CSV and the
// ledger that could lead outside OUTPUT are ignored with a warning; every kind of collision of
// output names fails the later source; and a rerun of an unchanged archive starts no converter.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion/spc_layout.h"
#include "platform/platform.h"
#include "platform/process_services.h"
#include "support/e2e.h"
#include "tree/csv.h"
#include "tree/support/tree_fixture.h"
#include "tree/tree_tool.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;
using runs::Status;

class TreeOwnership : public TreeFolder {
 protected:
  void TearDown() override {
    platform::restoreSystemCalls();
    platform::restoreProcessCalls();
    TreeFolder::TearDown();
  }
};

TEST_F(TreeOwnership, TheUsersFilesBesideItsSourcesSurviveEveryMode) {
  // SOURCE is OUTPUT, as a lab converts an archive in place.
  const std::map<std::string, std::string> theirs{
      {"s/x.prn", "made by the lab\r\n"},  // beside a file of two traces
      {"s/bad.prn", "notes\n"},            // beside a file spc2prn fails on
      {"s/m.2019.prn", "a year\n"},        // numbered names beside a file of two traces
      {"s/m.005.prn", "a fifth\n"},
      {"s/gone.001.prn", "kept\n"},  // beside a source that goes, pruned
  };
  for (const auto& [name, bytes] : theirs) writeWhole(root_ / name, bytes);
  writeWhole(root_ / "s/x.spc", severalTraces(2));
  writeWhole(root_ / "s/m.spc", severalTraces(2));
  writeWhole(root_ / "s/bad.spc", spectrum(10, 0, 1).substr(0, 300));
  writeWhole(root_ / "s/gone.spc", spectrum(6, 0, 1));
  writeWhole(root_ / "s/ok.spc", spectrum(5, 0, 1));
  writeWhole(root_ / "s/ok.prn", "replaced: a conversion writes its own output name\n");

  struct Step {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<const char*> ours;     // outputs of this tool present after it
    std::vector<const char*> removed;  // outputs of this tool removed by it
  };
  const Step steps[] = {
      {"plain", {}, {"ok.prn", "gone.prn"}, {}},
      {"every trace",
       {"--all-traces"},
       {"ok.prn", "gone.prn", "x.001.prn", "x.002.prn", "m.001.prn", "m.002.prn"},
       {}},
      {"pruned",
       {"--all-traces", "--prune"},
       {"ok.prn", "x.001.prn", "x.002.prn"},
       {"gone.prn", "m.001.prn", "m.002.prn"}},
      {"plain again", {}, {"ok.prn"}, {"x.001.prn", "x.002.prn"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (std::string(step.name) == "pruned") {
      fs::remove(root_ / "s/gone.spc");
      fs::remove(root_ / "s/m.spc");
    }
    std::vector<std::string> arguments = step.arguments;
    arguments.insert(arguments.end(), {"--engine", "serial", "s", "s"});
    TreeRun run = runTree(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;  // bad.spc fails each time
    for (const auto& [name, bytes] : theirs) EXPECT_EQ(readWhole(root_ / name), bytes) << name;
    for (const char* name : step.ours) EXPECT_TRUE(fs::exists(root_ / "s" / name)) << name;
    for (const char* name : step.removed) EXPECT_FALSE(fs::exists(root_ / "s" / name)) << name;
    // No row claims a removal of the user's files.
    std::map<std::string, runs::Outcome> rows = report("s");
    EXPECT_EQ(rows["bad.spc"].message.find("removed"), std::string::npos);
    if (step.arguments.empty() && step.removed.empty()) {
      EXPECT_EQ(rows["x.spc"].message.find("removed"), std::string::npos);
    }
  }
  EXPECT_EQ(readWhole(root_ / "s/ok.prn"), direct(spectrum(5, 0, 1)));
}

TEST_F(TreeOwnership, PathsReadBackThatCouldLeadOutsideAreIgnoredWithAWarning) {
  writeWhole(root_ / "src/a.spc", spectrum(5, 0, 1));
  writeWhole(root_ / "outside/victim.prn", "theirs\n");
  ASSERT_EQ(runTree({"--engine", "serial", "src", "out"}).exitCode, 0);
  fs::create_directory_symlink("../outside", root_ / "out/lnk");
  std::string absolute = (root_ / "outside/victim.spc").string();
  struct Case {
    std::string path;
    const char* warning;
  };
  const Case rows[] = {
      {"../outside/victim.spc", "ignoring a row of spc2prn-tree.csv (a \"..\" in the path): "},
      {absolute, "ignoring a row of spc2prn-tree.csv (an absolute path): "},
      {"lnk/victim.spc",
       "ignoring a row of spc2prn-tree.csv (output folder is not a plain "
       "folder: "},
  };
  std::string csv = readWhole(root_ / "out/spc2prn-tree.csv");
  for (const Case& row : rows) csv += row.path + ",converted,5,.0000,1.0000,\r\n";
  writeWhole(root_ / "out/spc2prn-tree.csv", csv);
  // The same paths as the ledger's: a source outside, an output that is not the source's, and
  // an output behind a link.
  std::string ledger = readWhole(root_ / "out/.spc2prn-tree/ledger");
  auto entry = [&ledger](const std::string& source, const std::string& output) {
    for (const std::string& field :
         {source, std::string("1 2"), std::string("plain"), std::string("1"), output})
      ledger += field + '\0';
  };
  entry("../outside/victim.spc", "../outside/victim.prn");
  entry("b.spc", "../outside/victim.prn");
  entry("lnk/victim.spc", "lnk/victim.prn");
  writeWhole(root_ / "out/.spc2prn-tree/ledger", ledger);

  TreeRun run = runTree({"--prune", "--engine", "serial", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  for (const Case& row : rows)
    EXPECT_NE(run.standardError.find(row.warning), std::string::npos) << run.standardError;
  for (const char* warning :
       {"ignoring an entry of the ledger (a \"..\" in the path): ../outside/victim.spc",
        "ignoring an entry of the ledger (a \"..\" in the path: ../outside/victim.prn): b.spc",
        "not removing the earlier output lnk/victim.prn of lnk/victim.spc: output folder is not "
        "a plain folder: "})
    EXPECT_NE(run.standardError.find(warning), std::string::npos) << warning;
  EXPECT_EQ(readWhole(root_ / "outside/victim.prn"), "theirs\n");
  EXPECT_EQ(report("out").size(), 1u);
  EXPECT_EQ(readWhole(root_ / "out/a.prn"), direct(spectrum(5, 0, 1)));
}

bool ignoresCase(const char*) {
  return true;
}

TEST_F(TreeOwnership, EveryCollisionFailsTheLaterSourceAndNamesBoth) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> sources;
    bool ignoreCase;  // as OUTPUT's file system does
    bool allTraces;
    const char* loser;
    std::string message;  // the loser's row, or its trace's
    const char* winner;   // and the output that stays the other source's
  };
  std::string one = spectrum(5, 0, 1), other = spectrum(7, 0, 1);
  const Case cases[] = {
      {"two sources, one name",
       {{"x/a.SPC", one}, {"x/a.spc", other}},
       false,
       false,
       "x/a.spc",
       "same output name x/a.prn as x/a.SPC",
       "x/a.prn"},
      {"names that differ in case, where case is one",
       {{"A.spc", one}, {"a.spc", other}},
       true,
       false,
       "a.spc",
       "same output name a.prn as A.spc",
       "A.prn"},
      {"a trace output that is another source's output",
       {{"c.002.spc", one}, {"c.spc", severalTraces(2)}},
       false,
       true,
       "c.spc",
       "same output name c.002.prn as c.002.spc",
       "c.002.prn"},
      {"the same where case is one",
       {{"C.002.spc", one}, {"c.spc", severalTraces(2)}},
       true,
       true,
       "c.spc",
       "same output name c.002.prn as C.002.spc",
       "C.002.prn"},
  };
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "src");
    fs::remove_all(root_ / "out");
    for (const auto& [name, bytes] : c.sources) writeWhole(root_ / "src" / name, bytes);
    if (c.ignoreCase) platform::systemCalls.folderIgnoresCase = ignoresCase;
    std::vector<std::string> arguments{"--engine", "serial", (root_ / "src").string(),
                                       (root_ / "out").string()};
    if (c.allTraces) arguments.insert(arguments.begin(), "--all-traces");
    testing::internal::CaptureStderr();
    int code = tree::runTool(arguments);
    std::string said = testing::internal::GetCapturedStderr();
    platform::restoreSystemCalls();
    EXPECT_EQ(code, 1) << said;
    runs::Outcome lost = report("out")[c.loser];
    EXPECT_EQ(lost.status, Status::FAILED);
    if (c.allTraces) {
      ASSERT_EQ(lost.traces.size(), 2u);
      EXPECT_EQ(lost.traces[1].message, c.message);
    } else {
      EXPECT_EQ(lost.message, c.message);
    }
    EXPECT_EQ(readWhole(root_ / "out" / c.winner), direct(one));
  }
}

TEST_F(TreeOwnership, ARerunOfAnUnchangedArchiveStartsNoConverter) {
  // Refused by spc2prn and, most significant byte first, never handed to the trace reader.
  spctools::SpcFileSpec refused;
  refused.version = conversion::VERSION_NEW_MSB;
  refused.values = {1, 2, 3};
  writeWhole(root_ / "src/bad.spc", spctools::encodeSpcFile(refused));
  writeWhole(root_ / "src/fail.spc", spectrum(1, 0, 4));  // a run-time error: failed
  writeWhole(root_ / "src/ok.spc", spectrum(5, 0, 1));
  // The converter behind a wrapper that counts its runs.
  writeScript(root_ / "counted.sh", "echo run >> \"$RUN_COUNT\"\nexec \"$COUNTED_CONVERTER\"\n");
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", (root_ / "counted.sh").string());
  environment.set("RUN_COUNT", (root_ / "runs").string());
  environment.set("COUNTED_CONVERTER", testsupport::builtProgram("spc2prn"));
  struct Step {
    const char* name;
    std::vector<std::string> options;
    std::size_t runs;  // of the converter: each stop at a file costs one more
  };
  const Step steps[] = {
      {"first", {}, 3},
      {"unchanged: only the failed file again", {}, 1},
      {"the refused file touched", {}, 2},
      {"every trace: the refusal is asked again", {"--all-traces"}, 2},
      {"every trace, unchanged", {"--all-traces"}, 1},
      {"another window: everything again", {"--all-traces", "--window", "0", "0.5"}, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (std::string(step.name) == "the refused file touched")
      fs::last_write_time(root_ / "src/bad.spc",
                          fs::last_write_time(root_ / "src/bad.spc") + std::chrono::seconds(5));
    fs::remove(root_ / "runs");
    std::vector<std::string> arguments = step.options;
    arguments.insert(arguments.end(), {"--engine", "serial", "src", "out"});
    TreeRun run = runTree(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_NE(run.standardError.find("3 files: 1 converted"), std::string::npos)
        << run.standardError;
    EXPECT_EQ(readWhole(root_ / "runs").size(), step.runs * 4) << readWhole(root_ / "runs");
    EXPECT_EQ(report()["bad.spc"].status, Status::REFUSED);
  }
}

}  // namespace
