// Whole trees converted by the built spc2prn-tree on the serial, local and parallel engines:
// hostile names, a link loop, long paths, a refusal and a run-time error in the middle of a run,
// reruns, an interrupted pass and bad usage. Every .prn is compared with what spc2prn alone writes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/process_services.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tree/support/tree_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;

class TreeTest : public TreeFolder, public ::testing::WithParamInterface<const char*> {
 protected:
  std::vector<std::string> engineArguments() { return {"--engine", GetParam(), "--jobs", "2"}; }
};

TEST_P(TreeTest, HostileTreeConvertsLikeSpc2prnAloneAndResumes) {
  std::map<std::string, std::string> sources = writeHostileTree();

  std::vector<std::string> arguments = engineArguments();
  arguments.insert(arguments.end(), {"src", "out"});
  expectHostileTreeConverted(runTree(arguments), sources);

  // A rerun converts nothing new: only the failed file is tried again.
  TreeRun second = runTree(arguments);
  EXPECT_NE(second.standardError.find("135 converted (135 of them kept from before), 1 refused, "
                                      "1 failed"),
            std::string::npos)
      << second.standardError;

  // A deleted .prn, and one whose source is newer, are converted again; the rest are kept.
  fs::remove(root_ / "out/q/-dash.prn");
  fs::last_write_time(root_ / "src/many/f100.spc",
                      fs::last_write_time(root_ / "out/many/f100.prn") + std::chrono::seconds(5));
  TreeRun third = runTree(arguments);
  EXPECT_NE(third.standardError.find("135 converted (133 of them kept from before)"),
            std::string::npos)
      << third.standardError;
  EXPECT_EQ(readWhole(root_ / "out/q/-dash.prn"), direct(sources["q/-dash.spc"]));
  EXPECT_EQ(report().size(), sources.size());
}

using TreeUsageTest = TreeFolder;

TEST_F(TreeUsageTest, BadUsageExitsWithTwoAndWritesNothing) {
  writeWhole(root_ / "src/a.spc", spectrum(3, 0, 1));
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
    const char* path;  // PATH for the tool, when it matters
  };
  const Case cases[] = {
      {{"--colour", "src", "out"}, "unknown option: --colour", nullptr},
      {{"missing", "out"}, "SOURCE is not a folder: missing", nullptr},
      {{"src"}, "missing OUTPUT", nullptr},
      {{"--engine", "parallel", "src", "out"},
       "the parallel engine needs GNU parallel on PATH",
       "/nonexistent"},
      {{"--engine", "slurm", "src", "out"},
       "the slurm engine needs sbatch on PATH",
       "/nonexistent"},
      {{"--engine", "serial", "--hosts", "src/a.spc", "src", "out"},
       "--hosts needs the parallel engine",
       nullptr},
  };
  for (const Case& c : cases) {
    Environment environment;
    if (c.path) environment.set("PATH", c.path);
    TreeRun run = runTree(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardError.rfind(std::string("spc2prn-tree: ") + c.message + "\nusage: ", 0),
              0u)
        << run.standardError;
    EXPECT_FALSE(fs::exists(root_ / "out"));
  }
}

TEST_F(TreeUsageTest, HelpAndVersionGoToStandardOutput) {
  struct Case {
    const char* argument;
    const char* start;
  };
  for (const Case& c : {Case{"--help", "usage: spc2prn-tree [--window X1 X2]"},
                        Case{"--version", "spc2prn-tree 1."}}) {
    SCOPED_TRACE(c.argument);
    testsupport::ProgramRun run;
    run.arguments = {"--engine", "serial", c.argument, "src", "out"};
    testsupport::ProgramResult result =
        testsupport::runProgram(testsupport::builtProgram("spc2prn-tree"), run);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.rfind(c.start, 0), 0u) << result.standardOutput;
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(result.files.empty());
    // A text that cannot be written is no success.
    run.output = testsupport::ProgramRun::Output::FULL_DEVICE;
    EXPECT_EQ(testsupport::runProgram(testsupport::builtProgram("spc2prn-tree"), run).exitCode, 1);
  }
}

TEST_F(TreeUsageTest, AFileThatIsNoSpectrumIsNamedForWhatItIs) {
  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  writeWhole(root_ / "src/document.spc", ole + std::string(1024, '\0'));
  writeWhole(root_ / "src/spectrum.spc", spectrum(5, 0, 1, 0x04));  // refused, but an SPC file
  TreeRun run = runTree({"--engine", "serial", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  std::map<std::string, runs::Outcome> rows = report();
  EXPECT_EQ(rows["document.spc"].status, runs::Status::REFUSED);
  EXPECT_EQ(rows["document.spc"].message,
            "This file format is not supported; not an SPC spectral file: an OLE compound "
            "document");
  EXPECT_EQ(rows["spectrum.spc"].message, "This file format is not supported");
}

TEST_F(TreeUsageTest, AnInterruptedPassResumesAfterItsFinishedRuns) {
  for (int k = 0; k < 150; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(20, 0, 1));
  // A converter that kills the tool while the second run is under way.
  writeWhole(root_ / "killer.sh",
             "#!/bin/sh\n"
             "n=$(cat \"$KILLER_COUNT\" 2>/dev/null || echo 0); n=$((n + 1))\n"
             "echo $n > \"$KILLER_COUNT\"\n"
             "if [ $n -ge 2 ]; then kill -9 $PPID; exit 1; fi\n"
             "exec \"$KILLER_CONVERTER\"\n");
  fs::permissions(root_ / "killer.sh", fs::perms::owner_all);
  {
    Environment environment;
    environment.set("SPC2PRN_TREE_CONVERTER", (root_ / "killer.sh").string());
    environment.set("KILLER_COUNT", (root_ / "count").string());
    environment.set("KILLER_CONVERTER", testsupport::builtProgram("spc2prn"));
    runTree({"--engine", "serial", "src", "out"});
  }
  EXPECT_TRUE(report().empty());  // the finished run is known only from its folder
  // The killer may still be ending: it holds the lock until it has.
  TreeRun resumed = runTree({"--wait", "--engine", "serial", "src", "out"});
  EXPECT_EQ(resumed.exitCode, 0);
  EXPECT_NE(resumed.standardError.find("150 converted (75 of them kept from before)"),
            std::string::npos)
      << resumed.standardError;
  EXPECT_EQ(report().size(), 150u);
}

TEST_F(TreeUsageTest, TheWindowReachesEveryRunAndOutputNamesStayUnique) {
  std::string wide = spectrum(1001, 0, 10000);
  writeWhole(root_ / "src/x/a.SPC", wide);
  writeWhole(root_ / "src/x/a.spc", spectrum(3, 0, 1));  // would land on the same a.prn
  writeWhole(root_ / "src/y/b.spc", wide);
  TreeRun run = runTree({"--window", "6000", "4000", "--engine", "serial", "src", "out"});
  EXPECT_EQ(run.exitCode, 1);
  // Written without a point the bound would be read as 0.4 or 0.6.
  EXPECT_EQ(readWhole(root_ / "out/x/a.prn"), direct(wide, "6000.", "4000."));
  EXPECT_EQ(readWhole(root_ / "out/y/b.prn"), direct(wide, "4000.", "6000."));
  std::map<std::string, runs::Outcome> rows = report();
  EXPECT_EQ(rows["x/a.SPC"].points, "201");
  EXPECT_EQ(rows["x/a.spc"].status, runs::Status::FAILED);
  EXPECT_EQ(rows["x/a.spc"].message, "same output name x/a.prn as x/a.SPC");
  // Another window makes every earlier output stale.
  run = runTree({"--window", "0", "10", "--engine", "serial", "src", "out"});
  EXPECT_NE(run.standardError.find("2 converted (0 of them kept from before)"), std::string::npos)
      << run.standardError;
  EXPECT_EQ(readWhole(root_ / "out/y/b.prn"), direct(wide, "0.", "10."));
}

TEST_F(TreeUsageTest, AnOutputInsideTheSourceIsNotWalked) {
  writeWhole(root_ / "src/a b.spc", spectrum(3, 0, 1));
  for (int pass = 0; pass < 2; ++pass) {
    // What an interrupted pass leaves: a scratch folder with its links to the sources.
    writeWhole(root_ / "src/out/.spc2prn-tree/run-0009/000.link.spc", spectrum(3, 0, 1));
    TreeRun run = runTree({"--engine", "serial", "src", "src/out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.standardError.find("1 files: 1 converted"), std::string::npos)
        << run.standardError;
  }
}

TEST_F(TreeUsageTest, OnATerminalAProgressLineEndsBeforeTheTotals) {
  for (int k = 0; k < 12; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(20, 0, 1));
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  platform::ProcessSpec spec;
  spec.arguments = {testsupport::builtProgram("spc2prn-tree"), "--engine", "serial", "src", "out"};
  spec.workingFolder = root_.string();
  spec.inputFile = "/dev/null";
  spec.outputFile = (root_ / "tree.stdout").string();
  spec.errorFile = ::ptsname(terminal);
  EXPECT_EQ(platform::processCalls.runProcess(spec).exitCode, 0);
  ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  ::close(terminal);
  // Redrawn in place with CR, the last drawing counting every file, then a line end before the
  // totals (the terminal shows a line end as CR LF).
  std::size_t last = shown.rfind("\r12 of 12 files done");
  std::size_t totals = shown.find("spc2prn-tree: 12 files: 12 converted");
  ASSERT_NE(last, std::string::npos) << testsupport::visible(shown);
  ASSERT_NE(totals, std::string::npos) << testsupport::visible(shown);
  EXPECT_LT(last, totals);
  EXPECT_NE(shown.substr(last, totals - last).find('\n'), std::string::npos)
      << testsupport::visible(shown);

  // Not on a terminal: no progress line at all.
  fs::remove_all(root_ / "out");
  TreeRun run = runTree({"--engine", "serial", "src", "out"});
  EXPECT_EQ(run.standardError.find("files done"), std::string::npos) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(Engines, TreeTest, ::testing::Values("serial", "local", "parallel"));

}  // namespace
