// spc2prn-tree on a running cluster (SLURM_CONF names it; make test-slurm brings one up whose
// MaxArraySize is small): the hostile tree as a job array, more runs than an array may hold, and
// an interrupted pass whose array is cancelled. Without a cluster the tests are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/process_services.h"
#include "support/e2e.h"
#include "tree/support/tree_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;

class SlurmTreeTest : public TreeFolder {
 protected:
  void SetUp() override {
    TreeFolder::SetUp();
    if (!std::getenv("SLURM_CONF")) GTEST_SKIP() << "no cluster: SLURM_CONF is not set";
  }
  // What a Slurm command prints; empty when it cannot run.
  std::string slurmSays(std::vector<std::string> arguments) {
    arguments[0] = platform::processCalls.findProgram(arguments[0]);
    platform::ProcessSpec spec;
    spec.arguments = arguments;
    spec.inputFile = "/dev/null";
    spec.captureOutput = true;
    return platform::processCalls.runProcess(spec).output;
  }
  std::size_t maxArraySize() {
    std::istringstream lines(slurmSays({"scontrol", "show", "config"}));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string key, equals;
      std::size_t value = 0;
      if (words >> key >> equals >> value && key == "MaxArraySize") return value;
    }
    return 0;
  }
};

TEST_F(SlurmTreeTest, HostileTreeConvertsAsAJobArray) {
  std::map<std::string, std::string> sources = writeHostileTree();
  expectHostileTreeConverted(runTree({"--engine", "slurm", "--jobs", "2", "src", "out"}), sources);
}

TEST_F(SlurmTreeTest, MoreRunsThanAnArrayMayHold) {
  // One file a run: 30 runs, far more than the test cluster's arrays hold.
  std::size_t limit = maxArraySize();
  ASSERT_GT(limit, 0u);
  ASSERT_LT(limit, 30u) << "the test cluster must meet the limit";
  for (int k = 0; k < 30; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(20 + k, 0, 1));
  TreeRun run = runTree({"--engine", "slurm", "--jobs", "30", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardError.find("30 files: 30 converted"), std::string::npos)
      << run.standardError;
  EXPECT_EQ(readWhole(root_ / "out/f29.prn"), direct(spectrum(49, 0, 1)));
}

TEST_F(SlurmTreeTest, AnInterruptedPassCancelsItsArray) {
  for (int k = 0; k < 20; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(20 + k, 0, 1));
  writeScript(root_ / "slow.sh", "touch \"$SLOW_MARK\"\nsleep 60\nexec \"$SLOW_CONVERTER\"\n");
  {
    Environment environment;
    environment.set("SPC2PRN_TREE_CONVERTER", (root_ / "slow.sh").string());
    environment.set("SLOW_MARK", (root_ / "started").string());
    environment.set("SLOW_CONVERTER", testsupport::builtProgram("spc2prn"));
    environment.set("SPC2PRN_TREE_TEST_MARK", root_.string());
    platform::ProcessId pass = startTree({"--engine", "slurm", "--jobs", "2", "src", "out"});
    for (int k = 0; k < 1200 && !fs::exists(root_ / "started"); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(root_ / "started"));
    ::kill(static_cast<pid_t>(pass), SIGTERM);
    TreeRun run = finishTree(pass);
    EXPECT_EQ(run.exitCode, 143) << run.standardError;
  }
  // The array is gone from the queue.
  std::string queued;
  for (int k = 0; k < 300; ++k) {
    queued = slurmSays({"squeue", "--noheader", "--name=spc2prn-tree"});
    if (queued.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(queued, "");
  // The next pass ends as an uninterrupted one.
  TreeRun resumed = runTree({"--engine", "slurm", "--jobs", "2", "src", "out"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.standardError;
  EXPECT_NE(resumed.standardError.find("20 files: 20 converted"), std::string::npos)
      << resumed.standardError;
  EXPECT_EQ(readWhole(root_ / "out/f19.prn"), direct(spectrum(39, 0, 1)));
}

TEST_F(SlurmTreeTest, AKilledPassLeavesItsArrayToHoldOffTheNext) {
  for (int k = 0; k < 20; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(20 + k, 0, 1));
  writeScript(root_ / "slow.sh", "touch \"$SLOW_MARK\"\nsleep 8\nexec \"$SLOW_CONVERTER\"\n");
  {
    Environment environment;
    environment.set("SPC2PRN_TREE_CONVERTER", (root_ / "slow.sh").string());
    environment.set("SLOW_MARK", (root_ / "started").string());
    environment.set("SLOW_CONVERTER", testsupport::builtProgram("spc2prn"));
    platform::ProcessId pass = startTree({"--engine", "slurm", "--jobs", "2", "src", "out"});
    for (int k = 0; k < 1200 && !fs::exists(root_ / "started"); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(root_ / "started"));
    ::kill(static_cast<pid_t>(pass), SIGKILL);
    EXPECT_EQ(finishTree(pass).exitCode, -1000 - SIGKILL);
  }
  // The array runs on where no lock reaches: the next pass asks the cluster, and refuses.
  TreeRun refused = runTree({"--engine", "slurm", "--jobs", "2", "src", "out"});
  EXPECT_EQ(refused.exitCode, 2) << refused.standardError;
  EXPECT_NE(refused.standardError.find("of an earlier pass on " + (root_ / "out").string() +
                                       " may still be queued or running"),
            std::string::npos)
      << refused.standardError;
  // With --wait it waits for the array's end, and takes over what it finished.
  TreeRun waited = runTree({"--wait", "--engine", "slurm", "--jobs", "2", "src", "out"});
  EXPECT_EQ(waited.exitCode, 0) << waited.standardError;
  EXPECT_NE(waited.standardError.find("waiting for the job array "), std::string::npos)
      << waited.standardError;
  EXPECT_NE(waited.standardError.find("20 files: 20 converted"), std::string::npos)
      << waited.standardError;
  EXPECT_EQ(readWhole(root_ / "out/f19.prn"), direct(spectrum(39, 0, 1)));
}

}  // namespace
