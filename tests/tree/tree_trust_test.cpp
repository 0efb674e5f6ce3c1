// spc2prn-tree where archive runs meet trouble: two passes on one OUTPUT, interruptions, refusals
// that must cost no engine start, engines that fail, an output tree that must agree with the
// report, plan files that must stay data, and the faults earlier tests let pass.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process_services.h"
#include "support/e2e.h"
#include "tree/csv.h"
#include "tree/support/tree_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;
using runs::Status;

// Adds two helpers to TreeFolder for these tests: a converter script that marks its start and then
// dawdles, and a writer of numbered sources.
class TreeTrust : public TreeFolder {
 protected:
  // A converter that says it started (the file "started") and takes its time before converting.
  void useSlowConverter(Environment& environment, const char* seconds) {
    // The mark is touched before the sleep, so a test that waits for "started" knows a conversion
    // is under way. exec then replaces the shell with spc2prn, so the output and exit status are
    // the real converter's.
    writeScript(root_ / "slow.sh", "touch \"$SLOW_MARK\"\nsleep " + std::string(seconds) +
                                       "\nexec \"$SLOW_CONVERTER\"\n");
    // The tool runs this script in place of spc2prn for each conversion.
    environment.set("SPC2PRN_TREE_CONVERTER", (root_ / "slow.sh").string());
    environment.set("SLOW_MARK", (root_ / "started").string());
    environment.set("SLOW_CONVERTER", testsupport::builtProgram("spc2prn"));
  }
  // Each file gets 20 + k points, so no two outputs are alike: f0 has 20 points and f11 has 31,
  // which is the case checked in RefusalsCostNoEngineStart.
  void writeFiles(int count, const char* folder = "src") {
    for (int k = 0; k < count; ++k)
      writeWhole(root_ / folder / ("f" + std::to_string(k) + ".spc"), spectrum(20 + k, 0, 1));
  }
};

// One pass holds OUTPUT. A second pass on it is refused with exit code 2 and the holder named.
// With --wait, the second pass blocks until the first ends and then finds all its outputs current.
TEST_F(TreeTrust, ASecondPassOnOneOutputRefusesOrWaits) {
  writeFiles(30);
  Environment environment;
  // At 2 seconds a conversion, 30 files keep the first pass busy well past both later runs.
  useSlowConverter(environment, "2");
  // startTree does not wait for the pass to end. Waiting for "started" puts the later runs after
  // the first pass has begun converting.
  platform::ProcessId first = startTree({"--engine", "serial", "src", "out"}, "first");
  ASSERT_TRUE(waitFor(root_ / "started"));

  TreeRun refused = runTree({"--engine", "serial", "src", "out"});
  EXPECT_EQ(refused.exitCode, 2);
  // The buffer is zero-filled and gethostname gets one byte less, so the name stays terminated
  // even if it is cut.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // The refusal names the OUTPUT path, the holder's process number and its host.
  EXPECT_NE(refused.standardError.find("another pass is at work on " + (root_ / "out").string() +
                                       ": process " + std::to_string(first) + " on host " + host),
            std::string::npos)
      << refused.standardError;

  TreeRun waited = runTree({"--wait", "--engine", "serial", "src", "out"});
  EXPECT_EQ(waited.exitCode, 0) << waited.standardError;
  EXPECT_NE(waited.standardError.find("waiting for the pass of process " + std::to_string(first)),
            std::string::npos)
      << waited.standardError;
  // Everything was converted by the first pass while this one waited, so all 30 count as kept.
  EXPECT_NE(waited.standardError.find("30 converted (30 of them kept from before)"),
            std::string::npos)
      << waited.standardError;
  // The first pass must still end cleanly after being waited on.
  EXPECT_EQ(finishTree(first, "first").exitCode, 0);
  EXPECT_EQ(report().size(), 30u);
  expectReportMatchesDisk();
}

// Parameterised by the engine name given to --engine.
class Interrupted : public TreeTrust, public testing::WithParamInterface<const char*> {};

// SIGTERM reaches the coordinator mid-pass. It must end with no process left behind, and a resumed
// pass must leave the same report and files as a pass that was never interrupted.
TEST_P(Interrupted, NothingOfThePassRemainsAndResumingEndsAsAnUninterruptedPass) {
  // The parallel engine cannot run without GNU parallel, so that case is skipped where the program
  // is not found.
  if (std::string(GetParam()) == "parallel" &&
      platform::processCalls.findProgram("parallel").empty())
    GTEST_SKIP() << "no GNU parallel on PATH";
  writeFiles(150);
  // Overwriting f7 with a refused spectrum puts a refusal among the conversions, so the resumed
  // pass must reproduce a refused row as well.
  writeWhole(root_ / "src/f7.spc", spectrum(5, 0, 1, 0x04));  // refused
  {
    Environment environment;
    useSlowConverter(environment, "3");
    // markedProcesses is later asked with this same root, and the test expects an empty list once
    // the pass has ended.
    environment.set("SPC2PRN_TREE_TEST_MARK", root_.string());
    platform::ProcessId pass = startTree({"--engine", GetParam(), "--jobs", "2", "src", "out"});
    ASSERT_TRUE(waitFor(root_ / "started"));
    ::kill(static_cast<pid_t>(pass), SIGTERM);
    // The pass is killed only after "started" appears, so at least one conversion is in flight
    // when SIGTERM lands.
    TreeRun run = finishTree(pass);
    // 143 is 128 + 15, the usual exit code for a process ended by SIGTERM.
    EXPECT_EQ(run.exitCode, 143) << run.standardError;
    EXPECT_NE(run.standardError.find("interrupted by signal 15"), std::string::npos)
        << run.standardError;
    EXPECT_EQ(markedProcesses(root_.string()), std::vector<long>{});
  }
  expectReportMatchesDisk();
  // A fresh serial pass into "whole" gives the reference. The report is compared byte for byte and
  // the file lists must match, so the interruption must leave no trace.
  TreeRun resumed = runTree({"--engine", GetParam(), "--jobs", "2", "src", "out"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.standardError;
  TreeRun whole = runTree({"--engine", "serial", "src", "whole"});
  EXPECT_EQ(whole.exitCode, 0) << whole.standardError;
  EXPECT_EQ(readWhole(root_ / "out/spc2prn-tree.csv"), readWhole(root_ / "whole/spc2prn-tree.csv"));
  EXPECT_EQ(filesBelow(root_ / "out"), filesBelow(root_ / "whole"));
}

INSTANTIATE_TEST_SUITE_P(Engines, Interrupted, testing::Values("serial", "local", "parallel"));

// The coordinator ended by a signal it cannot catch (SIGKILL) or by Ctrl-\ (SIGQUIT): the lock
// holds until the last process of the pass has ended, and the next pass ends as an uninterrupted
// one would. The local pool's workers and their converters die with it.
struct Killing {
  // The engine given to --engine, and the signal sent to the coordinator.
  const char* engine;
  int signal;
};
// Lets googletest print the parameter readably in failure messages.
void PrintTo(const Killing& killing, std::ostream* out) {
  *out << killing.engine << " and signal " << killing.signal;
}

class KilledCoordinator : public TreeTrust, public testing::WithParamInterface<Killing> {};

TEST_P(KilledCoordinator, TheLockHoldsUntilThePassIsGone) {
  const Killing& killing = GetParam();
  // Only "local" and "parallel" are instantiated below, so "not local" means the parallel engine.
  bool local = std::string(killing.engine) == "local";
  if (!local && platform::processCalls.findProgram("parallel").empty())
    GTEST_SKIP() << "no GNU parallel on PATH";
  writeFiles(150);
  writeWhole(root_ / "src/f7.spc", spectrum(5, 0, 1, 0x04));  // refused: its worker runs twice
  std::vector<std::string> arguments{"--engine", killing.engine, "--jobs", "2", "src", "out"};
  {
    Environment environment;
    useSlowConverter(environment, "3");
    environment.set("SPC2PRN_TREE_TEST_MARK", root_.string());
    platform::ProcessId pass = startTree(arguments, "first");
    ASSERT_TRUE(waitFor(root_ / "started"));
    ::kill(static_cast<pid_t>(pass), killing.signal);
    TreeRun run = finishTree(pass, "first");
    // SIGQUIT can be caught. The coordinator reports it, exits with 128 + 3 = 131, and must have
    // ended every marked process before exiting.
    if (killing.signal == SIGQUIT) {
      EXPECT_EQ(run.exitCode, 131) << run.standardError;
      EXPECT_NE(run.standardError.find("interrupted by signal 3"), std::string::npos)
          << run.standardError;
      EXPECT_EQ(markedProcesses(root_.string()), std::vector<long>{});
    } else if (local) {
      // The system ends each worker with it, and each converter with its worker.
      EXPECT_EQ(run.exitCode, -1000 - SIGKILL);
      // The workers and converters die after the coordinator, not with it at once, so this polls
      // up to 100 × 50 ms = 5 s for them to go.
      for (int k = 0; k < 100 && !markedProcesses(root_.string()).empty(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(markedProcesses(root_.string()), std::vector<long>{});
    } else {
      // Its engine died with it; the workers it had started go on, holding the lock.
      EXPECT_EQ(run.exitCode, -1000 - SIGKILL);
      // This is an ASSERT, so the refusal check below only runs while orphaned workers still exist
      // and can hold the lock.
      ASSERT_NE(markedProcesses(root_.string()), std::vector<long>{});
      TreeRun refused = runTree(arguments);
      EXPECT_EQ(refused.exitCode, 2) << refused.standardError;
      EXPECT_NE(refused.standardError.find("another pass is at work on"), std::string::npos)
          << refused.standardError;
    }
  }
  // Nothing of the local pool is left to wait for: the lock is free at once.
  if (!local) arguments.insert(arguments.begin(), "--wait");
  // For parallel, --wait was added above, so this pass waits out the orphaned workers before
  // resuming. Afterwards no marked process may remain.
  TreeRun resumed = runTree(arguments);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.standardError;
  EXPECT_EQ(markedProcesses(root_.string()), std::vector<long>{});
  EXPECT_EQ(runTree({"--engine", "serial", "src", "whole"}).exitCode, 0);
  EXPECT_EQ(readWhole(root_ / "out/spc2prn-tree.csv"), readWhole(root_ / "whole/spc2prn-tree.csv"));
  EXPECT_EQ(filesBelow(root_ / "out"), filesBelow(root_ / "whole"));
}

// Covers both engines, each with both signals.
INSTANTIATE_TEST_SUITE_P(Signals, KilledCoordinator,
                         testing::Values(Killing{"parallel", SIGKILL}, Killing{"parallel", SIGQUIT},
                                         Killing{"local", SIGKILL}, Killing{"local", SIGQUIT}),
                         [](const testing::TestParamInfo<Killing>& info) {
                           // Builds test names such as local_9 from the engine and the signal
                           // number, because a parameter name may only hold letters, digits and
                           // underscores.
                           return std::string(info.param.engine) + "_" +
                                  std::to_string(info.param.signal);
                         });

// A .jobs file left in the scratch folder names array 77. squeue decides whether the next pass is
// refused, waits, or goes ahead.
TEST_F(TreeTrust, AnArrayOfAnEarlierPassStillOnTheClusterHoldsOffTheNext) {
  // What a coordinator killed outright mid-array leaves: the number sbatch gave its array.
  struct Case {
    const char* name;
    std::string squeue;  // the stand-in's script
    // Whether the pass is given --wait.
    bool wait;
    int exitCode;
    const char* message;
  };
  // Cases: squeue lists 77 while the flag exists, prints nothing, reports an invalid job id, or
  // cannot reach the controller. An unknown job counts as ended. A controller that cannot be
  // reached refuses the pass and quotes squeue's error.
  const Case cases[] = {
      {"still queued", "[ -e \"$ARRAY_FLAG\" ] && echo 77; exit 0\n", false, 2,
       "the job array 77 of an earlier pass on OUT may still be queued or running\n"},
      {"waited for", "[ -e \"$ARRAY_FLAG\" ] && echo 77; exit 0\n", true, 0,
       "waiting for the job array 77 of an earlier pass on OUT to end\n"},
      {"ended", "exit 0\n", false, 0, ""},
      {"no longer known", "echo 'slurm_load_jobs error: Invalid job id specified' >&2; exit 1\n",
       false, 0, ""},
      {"the cluster cannot tell",
       "echo 'slurm_load_jobs error: Unable to contact slurm controller' >&2; exit 1\n", false, 2,
       "may still be queued or running (squeue slurm_load_jobs error: Unable to contact slurm "
       "controller)\n"},
  };
  writeFiles(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an OUTPUT that holds only the .jobs file.
    fs::remove_all(root_ / "out");
    writeWhole(root_ / "out/.spc2prn-tree/round-0003-0001.jobs", "77\n");
    writeScript(root_ / "bin/squeue", c.squeue);
    // The flag exists at the start, so the listing cases see 77 until the flag is removed.
    writeWhole(root_ / "flag", "");
    Environment environment;
    // bin comes first on PATH, so the tool finds the case's script as squeue.
    environment.set("PATH", (root_ / "bin").string() + ":" + std::getenv("PATH"));
    environment.set("ARRAY_FLAG", (root_ / "flag").string());
    std::vector<std::string> arguments{"--engine", "serial", "src", "out"};
    if (c.wait) arguments.insert(arguments.begin(), "--wait");
    // The pass starts in the background so the test can remove the flag while the pass is waiting.
    platform::ProcessId pass = startTree(arguments);
    // After one second the flag goes, squeue stops listing 77, and the waiting pass can go on.
    if (c.wait) {  // the array ends a while later
      std::this_thread::sleep_for(std::chrono::seconds(1));
      fs::remove(root_ / "flag");
    }
    TreeRun run = finishTree(pass);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
    std::string message = c.message;
    // Only the first "OUT" is replaced with the real output path.
    if (std::size_t at = message.find("OUT"); at != std::string::npos)
      message.replace(at, 3, (root_ / "out").string());
    // For the cases with an empty message, find returns 0, so only the exit code and the files
    // below decide those cases.
    EXPECT_NE(run.standardError.find(message), std::string::npos) << run.standardError;
    // Sources are converted only when the pass went ahead. The .jobs file is kept exactly when the
    // pass was refused.
    EXPECT_EQ(fs::exists(root_ / "out/f1.prn"), c.exitCode == 0);
    EXPECT_EQ(fs::exists(root_ / "out/.spc2prn-tree/round-0003-0001.jobs"), c.exitCode != 0);
  }
}

// A pass waiting for the lock with --wait must end at once on SIGTERM, not when the holder lets
// go.
TEST_F(TreeTrust, ASignalEndsAWaitForTheLockAtOnce) {
  writeFiles(2);
  fs::create_directories(root_ / "out/.spc2prn-tree");
  // This test holds the lock, as a pass at work would.
  int held = ::open((root_ / "out/.spc2prn-tree/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The test takes the lock exclusively, so the pass started next can only wait.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  platform::ProcessId waiting = startTree({"--wait", "--engine", "serial", "src", "out"});
  // Polls the pass's standard error up to 600 × 100 ms = 60 s for its "waiting" line, so SIGTERM
  // lands during the wait, not before it.
  for (int k = 0; k < 600 && readWhole(root_ / "tree.stderr").find("waiting") == std::string::npos;
       ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(static_cast<pid_t>(waiting), SIGTERM);
  // The false argument makes waitProcess poll without blocking. The loop gives the pass up to 300
  // × 100 ms = 30 s to end.
  platform::ProcessEnd end = platform::processCalls.waitProcess(waiting, false);
  for (int k = 0; k < 300 && end.running; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    end = platform::processCalls.waitProcess(waiting, false);
  }
  // The lock is still held here, so a pass that ended proves the signal alone ended its wait.
  EXPECT_FALSE(end.running) << "it waits for the holder to let go";
  ::close(held);
  // Once the lock is released, a pass that was still running is waited for with blocking, so it is
  // not left behind.
  if (end.running) end = platform::processCalls.waitProcess(waiting, true);
  // 143 = 128 + 15 for SIGTERM. No report exists, because the pass never got past waiting.
  EXPECT_EQ(end.exitCode, 143) << readWhole(root_ / "tree.stderr");
  EXPECT_FALSE(fs::exists(root_ / "out/spc2prn-tree.csv"));
}

TEST_F(TreeTrust, RefusalsCostNoEngineStart) {
  std::string parallel = platform::processCalls.findProgram("parallel");
  if (parallel.empty()) GTEST_SKIP() << "no GNU parallel on PATH";
  // f0, f10, …, f50 are then overwritten with refused spectra: 6 refused and 54 to convert.
  writeFiles(60);
  for (int k = 0; k < 60; k += 10)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(5, 0, 1, 0x04));
  // The engine behind a wrapper that counts its starts (its "--version" aside).
  writeScript(
      root_ / "bin/parallel",
      "[ \"$1\" = --version ] || echo start >> \"$START_COUNT\"\nexec " + parallel + " \"$@\"\n");
  Environment environment;
  environment.set("PATH", (root_ / "bin").string() + ":" + std::getenv("PATH"));
  // Each start of parallel, apart from its --version query, adds one line to this file.
  environment.set("START_COUNT", (root_ / "starts").string());
  TreeRun run = runTree({"--engine", "parallel", "--jobs", "2", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(
      run.standardError.find("60 files: 54 converted (0 of them kept from before), 6 refused"),
      std::string::npos)
      << run.standardError;
  // A single line means GNU parallel was started once for the whole pass, so the refused files
  // cost no extra start.
  EXPECT_EQ(readWhole(root_ / "starts"), "start\n");
  // f11 stayed convertible, and its 20 + 11 = 31 points must come out as spc2prn writes them.
  EXPECT_EQ(readWhole(root_ / "out/f11.prn"), direct(spectrum(31, 0, 1)));
}

TEST_F(TreeTrust, EnginesThatFailAreNamedWithHowTheyEnded) {
  struct Case {
    const char* name;
    const char* engine;  // nullptr: none asked for
    const char* program;
    std::string script;
    int exitCode;
    const char* message;  // on standard error
    const char* row;      // every file's message, when each gets a failed row
  };
  // Answers --version like GNU parallel, so the tool accepts the program and the rest of the
  // script decides how the run ends.
  const std::string gnu = "[ \"$1\" = --version ] && { echo 'GNU parallel 20221122'; exit 0; }\n";
  // A stand-in sbatch that says which job it submitted and leaves a task log, as a task that died
  // would.
  const std::string sbatch =
      "for a; do case $a in --chdir=*) cd \"${a#--chdir=}\";; esac; done\n"
      "echo 77; echo 'the task died' > slurm-77_0.out\n";
  // The sbatch script above honours --chdir, reports job 77 and leaves slurm-77_0.out, so the tool
  // finds a task that never finished.
  const Case cases[] = {
      {"another parallel", "parallel", "parallel", "echo 'parallel from elsewhere'\n", 2,
       "the parallel engine needs GNU parallel, and ", nullptr},
      {"a parallel that only mentions GNU's", "parallel", "parallel",
       "echo 'not GNU parallel 20221122'\n", 2, "the parallel engine needs GNU parallel, and ",
       nullptr},
      // Its version is asked for a few seconds at most.
      {"a parallel that never answers", "parallel", "parallel", "exec sleep 1000\n", 2,
       "the parallel engine needs GNU parallel, and ", nullptr},
      // The local pool is the engine when none is named; no parallel on PATH is asked.
      {"no engine named", nullptr, "parallel", "exit 1\n", 0, "3 files: 3 converted", nullptr},
      {"parallel exits 1", "parallel", "parallel", gnu + "exit 1\n", 1,
       "GNU parallel ended with exit code 1",
       "its run did not finish; GNU parallel ended with exit code 1"},
      {"parallel killed", "parallel", "parallel", gnu + "kill -9 $$\n", 1,
       "GNU parallel ended with signal 9",
       "its run did not finish; GNU parallel ended with signal 9"},
      {"parallel runs nothing", "parallel", "parallel", gnu + "exit 0\n", 1,
       "GNU parallel ended, and 1 of its 1 runs did not finish", "its run did not finish"},
      {"sbatch exits 1", "slurm", "sbatch", "exit 1\n", 1, "sbatch ended with exit code 1",
       "its run did not finish; sbatch ended with exit code 1"},
      {"sbatch killed", "slurm", "sbatch", "kill -9 $$\n", 1, "sbatch ended with signal 9",
       "its run did not finish; sbatch ended with signal 9"},
      {"a task died", "slurm", "sbatch", sbatch, 1,
       "sbatch ended, and 1 of its 1 runs did not finish", "its run did not finish; its log is "},
  };
  writeFiles(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // bin and out are cleared for each case, so no earlier script or output carries over.
    fs::remove_all(root_ / "bin");
    fs::remove_all(root_ / "out");
    writeScript(root_ / "bin" / c.program, c.script);
    // The slurm cases also need scontrol on PATH, and this script gives them a MaxArraySize line.
    writeScript(root_ / "bin/scontrol", "echo 'MaxArraySize            = 11'\n");
    Environment environment;
    // bin comes first, so the case's script is the program found under that name.
    environment.set("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
    environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
    std::vector<std::string> arguments{"--jobs", "1", "src", "out"};
    // Without --engine, the "no engine named" case shows the local pool converting even though a
    // failing parallel is on PATH.
    if (c.engine) arguments.insert(arguments.begin(), {"--engine", c.engine});
    TreeRun run = runTree(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
    EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
    std::map<std::string, runs::Outcome> rows = report();
    // Cases without a row expect every file converted, and the loop moves on.
    if (!c.row) {
      for (const auto& [name, outcome] : rows) EXPECT_EQ(outcome.status, Status::CONVERTED);
      continue;
    }
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& [name, outcome] : rows) {
      EXPECT_EQ(outcome.status, Status::FAILED);
      // rfind at position 0 tests that each message starts with the expected text.
      EXPECT_EQ(outcome.message.rfind(c.row, 0), 0u) << outcome.message;
    }
    // The task's log is moved into .spc2prn-tree/logs, its path ends the message, and its text is
    // unchanged.
    if (std::string(c.name) == "a task died") {
      std::string log = (root_ / "out/.spc2prn-tree/logs/slurm-77_0.out").string();
      EXPECT_EQ(rows["f0.spc"].message, std::string(c.row) + log);
      EXPECT_EQ(readWhole(log), "the task died\n");
    }
  }
}

// The converter script kills its own parent, the worker. That run either fails or goes to a worker
// started in its place, depending on whether every conversion kills.
TEST_F(TreeTrust, AWorkerOfTheLocalPoolThatDiesFailsItsRunOrGivesItAnotherRound) {
  struct Case {
    const char* name;
    const char* jobs;
    int files;
    bool always;  // every conversion kills its worker, else only the first to start
    const char* totals;
    const char* row;  // every file's message, when each fails
  };
  // With one job and 101 files, the dead worker leaves a run untaken, and a new worker must take
  // it.
  const Case cases[] = {
      {"every worker dies", "2", 3, true,
       "3 files: 0 converted (0 of them kept from before), 0 refused, 3 failed",
       "its run did not finish; its worker ended with signal 9"},
      {"one worker dies while the other finishes", "2", 3, false,
       "3 files: 3 converted (0 of them kept from before), 0 refused, 0 failed", nullptr},
      // Two runs: the one it left untaken goes to a worker started in its place.
      {"the only worker dies", "1", 101, false,
       "101 files: 101 converted (0 of them kept from before), 0 refused, 0 failed", nullptr},
  };
  // The first to make the folder is the one (mkdir is atomic where a count file is not).
  writeScript(root_ / "killer.sh",
              "if [ -n \"$KILL_ALWAYS\" ] || mkdir \"$KILLER_MARK\" 2>/dev/null; then\n"
              "  kill -9 $PPID; exit 1\n"
              "fi\n"
              "exec \"$KILLER_CONVERTER\"\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "out");
    fs::remove_all(root_ / "src");
    // Removing the "killed" folder lets the mkdir in the script succeed once more, for one
    // conversion in each case.
    fs::remove_all(root_ / "killed");
    writeFiles(c.files);
    Environment environment;
    environment.set("SPC2PRN_TREE_CONVERTER", (root_ / "killer.sh").string());
    environment.set("KILLER_MARK", (root_ / "killed").string());
    // An empty KILL_ALWAYS makes the script's -n test false, so only the conversion that wins the
    // mkdir kills its worker.
    environment.set("KILL_ALWAYS", c.always ? "yes" : "");
    environment.set("KILLER_CONVERTER", testsupport::builtProgram("spc2prn"));
    TreeRun run = runTree({"--engine", "local", "--jobs", c.jobs, "src", "out"});
    // Each case exits with 1, because the worker's death is reported even when every file ends up
    // converted.
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_NE(run.standardError.find("a worker of the local pool ended with signal 9"),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find(c.totals), std::string::npos) << run.standardError;
    std::map<std::string, runs::Outcome> rows = report();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.files));
    // Converted rows carry an empty message.
    for (const auto& [name, outcome] : rows) EXPECT_EQ(outcome.message, c.row ? c.row : "") << name;
    expectReportMatchesDisk();
  }
}

// A worker serves run after run: a round of many runs costs one start of a worker per job, which
// on a tree of small files weighs as much as the conversions themselves.
TEST_F(TreeTrust, TheLocalPoolStartsAWorkerPerJobNotPerRun) {
  // The script records $PPID, the worker that started the converter, once per conversion.
  writeFiles(250);  // three runs at least
  writeScript(root_ / "counting.sh",
              "echo $PPID >>\"$COUNTING_FILE\"\nexec \"$COUNTING_CONVERTER\"\n");
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", (root_ / "counting.sh").string());
  environment.set("COUNTING_FILE", (root_ / "workers").string());
  environment.set("COUNTING_CONVERTER", testsupport::builtProgram("spc2prn"));
  TreeRun run = runTree({"--engine", "local", "--jobs", "2", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardError.find("250 files: 250 converted"), std::string::npos)
      << run.standardError;
  std::istringstream lines(readWhole(root_ / "workers"));
  std::vector<std::string> runs;
  for (std::string line; std::getline(lines, line);) runs.push_back(line);
  // Many conversions with at most two distinct parents under --jobs 2 means each worker served run
  // after run.
  EXPECT_GE(runs.size(), 3u);
  EXPECT_LE(std::set<std::string>(runs.begin(), runs.end()).size(), 2u);
  expectReportMatchesDisk();
}

// Covers a refusal that replaces an earlier conversion, a user's .prn beside a refused source, and
// a folder of sources that vanished, both without and with --prune.
TEST_F(TreeTrust, TheOutputTreeAgreesWithTheReport) {
  writeWhole(root_ / "src/a.spc", spectrum(5, 0, 1));
  writeWhole(root_ / "src/b.spc", spectrum(6, 0, 1));
  writeWhole(root_ / "src/gone/c.spc", spectrum(7, 0, 1));
  writeWhole(root_ / "src/bad.spc", spectrum(5, 0, 1, 0x04));
  EXPECT_EQ(runTree({"--engine", "serial", "src", "out"}).exitCode, 0);

  // a.spc now refused: its old .prn, which the first pass wrote, goes. A .prn planted beside the
  // refused bad.spc is the user's: it stays, and bad.spc's refusal stands without a new run.
  // c.spc's folder is gone, as an unmounted share would be: its .prn and row stay.
  writeWhole(root_ / "src/a.spc", spectrum(5, 0, 1, 0x04));
  // Setting a.spc 5 s past its old .prn makes it newer than its output, so it is converted again
  // and refused instead of being kept.
  fs::last_write_time(root_ / "src/a.spc",
                      fs::last_write_time(root_ / "out/a.prn") + std::chrono::seconds(5));
  writeWhole(root_ / "out/bad.prn", "planted");
  fs::remove_all(root_ / "src/gone");
  TreeRun run = runTree({"--engine", "serial", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  // b.spc is kept, a.spc and bad.spc are refused, and gone/c.spc is missing, so its row and .prn
  // stay.
  EXPECT_NE(run.standardError.find("1 converted (1 of them kept from before), 2 refused, 0 failed; "
                                   "1 sources missing"),
            std::string::npos)
      << run.standardError;
  std::map<std::string, runs::Outcome> rows = report();
  EXPECT_EQ(rows["a.spc"].status, Status::REFUSED);
  EXPECT_EQ(rows["a.spc"].message,
            "This file format is not supported; its earlier .prn was removed");
  EXPECT_EQ(rows["bad.spc"].message, "This file format is not supported");
  EXPECT_EQ(readWhole(root_ / "out/bad.prn"), "planted");
  EXPECT_EQ(rows["gone/c.spc"].status, Status::MISSING);
  EXPECT_EQ(rows["gone/c.spc"].message, "source missing");
  EXPECT_EQ(rows["gone/c.spc"].points, "7");
  EXPECT_EQ(readWhole(root_ / "out/gone/c.prn"), direct(spectrum(7, 0, 1)));
  expectReportMatchesDisk("out", {"bad"});

  // --prune removes the missing source's row and its .prn. The planted bad.prn stays.
  run = runTree({"--prune", "--engine", "serial", "src", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardError.find("; 1 pruned"), std::string::npos) << run.standardError;
  EXPECT_EQ(report().count("gone/c.spc"), 0u);
  // a.spc's refusal stands without a new run, and says only what stands.
  EXPECT_EQ(report()["a.spc"].message, "This file format is not supported");
  EXPECT_FALSE(fs::exists(root_ / "out/gone/c.prn"));
  EXPECT_EQ(readWhole(root_ / "out/bad.prn"), "planted");
  expectReportMatchesDisk("out", {"bad"});
}

TEST_F(TreeTrust, SourceEqualToOutputPutsEachPrnBesideItsSpc) {
  writeWhole(root_ / "data/a.spc", spectrum(5, 0, 1));
  writeWhole(root_ / "data/sub/b.spc", spectrum(6, 0, 1));
  // On the second pass the .prn files and the report sit inside SOURCE, yet the count stays at 2
  // files.
  for (int pass = 0; pass < 2; ++pass) {
    TreeRun run = runTree({"--engine", "serial", "data", "data"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("2 files: 2 converted"), std::string::npos)
        << run.standardError;
  }
  EXPECT_EQ(readWhole(root_ / "data/a.prn"), direct(spectrum(5, 0, 1)));
  EXPECT_EQ(readWhole(root_ / "data/sub/b.prn"), direct(spectrum(6, 0, 1)));
  expectReportMatchesDisk("data");
}

TEST_F(TreeTrust, LinksInsideSourceAreFollowedAndLinksInsideOutputAreNot) {
  writeWhole(root_ / "elsewhere/file.spc", spectrum(5, 0, 1));
  writeWhole(root_ / "elsewhere/folder/inner.spc", spectrum(6, 0, 1));
  writeWhole(root_ / "src/sub/a.spc", spectrum(7, 0, 1));
  writeWhole(root_ / "src/blocked.spc", spectrum(8, 0, 1));
  // The link targets are relative to src, so they resolve to root/elsewhere.
  fs::create_symlink("../elsewhere/file.spc", root_ / "src/linked.spc");
  fs::create_directory_symlink("../elsewhere/folder", root_ / "src/linked");
  // Planted in OUTPUT: a link where a folder goes, and a folder where a .prn goes.
  fs::create_directories(root_ / "out/blocked.prn/inside");
  // If the tool wrote through this link, sub/a.prn would land in elsewhere. The check below shows
  // it did not.
  fs::create_directory_symlink("../elsewhere", root_ / "out/sub");
  TreeRun run = runTree({"--engine", "serial", "src", "out"});
  // The two failed rows make the exit code 1, while the links in SOURCE convert normally.
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  std::map<std::string, runs::Outcome> rows = report();
  EXPECT_EQ(rows["linked.spc"].status, Status::CONVERTED);
  EXPECT_EQ(readWhole(root_ / "out/linked.prn"), direct(spectrum(5, 0, 1)));
  EXPECT_EQ(rows["linked/inner.spc"].status, Status::CONVERTED);
  EXPECT_EQ(readWhole(root_ / "out/linked/inner.prn"), direct(spectrum(6, 0, 1)));
  EXPECT_EQ(rows["sub/a.spc"].status, Status::FAILED);
  EXPECT_EQ(rows["sub/a.spc"].message,
            "output folder is not a plain folder: " + (root_ / "out/sub").string());
  EXPECT_FALSE(fs::exists(root_ / "elsewhere/a.prn"));
  EXPECT_EQ(rows["blocked.spc"].status, Status::FAILED);
  // blocked.prn is a folder, so the output cannot be moved there, and the planted folder survives.
  EXPECT_EQ(rows["blocked.spc"].message.rfind("cannot move the output file into place: ", 0), 0u)
      << rows["blocked.spc"].message;
  EXPECT_TRUE(fs::is_directory(root_ / "out/blocked.prn/inside"));
}

// A folder of SOURCE that cannot be read must keep its earlier outputs, and it stops --prune from
// removing anything.
TEST_F(TreeTrust, AnUnreadableFolderOfSourceKeepsItsOutputsAndPrunesNothing) {
  // As root every folder can be read: the passes run as "nobody", in a folder they may write.
  char pattern[] = "/tmp/spc2prn-tree-nobody-XXXXXX";
  // mkdtemp fills in the XXXXXX of pattern in place and makes the folder.
  fs::path shared = ::mkdtemp(pattern);
  // Opened to everyone, so the unprivileged pass can write inside.
  fs::permissions(shared, fs::perms::all);
  for (const char* name : {"src/a.spc", "src/b.spc", "src/sub/c.spc"})
    writeWhole(shared / name, spectrum(5, 0, 1));
  // The build folder may lie where "nobody" cannot reach: the converter goes beside the output.
  fs::copy_file(testsupport::builtProgram("spc2prn"), shared / "spc2prn");
  // Readable and executable by everyone, so "nobody" can run the copied converter.
  fs::permissions(shared / "spc2prn", fs::perms::all);
  // Each pass runs spc2prn-tree unprivileged with the serial engine from shared/src to shared/out,
  // plus any extra options given.
  auto pass = [&shared](std::vector<std::string> options) {
    testsupport::ProgramRun program;
    program.arguments = options;
    program.arguments.insert(
        program.arguments.end(),
        {"--engine", "serial", (shared / "src").string(), (shared / "out").string()});
    program.environment = {{"SPC2PRN_TREE_CONVERTER", (shared / "spc2prn").string()}};
    program.unprivileged = true;
    return testsupport::runProgram(testsupport::builtProgram("spc2prn-tree"), program);
  };
  testsupport::ProgramResult first = pass({});
  EXPECT_EQ(first.exitCode, 0) << first.standardError;
  // b.spc goes for good; sub/ cannot be read for a while, as a share that lost its rights.
  fs::remove(shared / "src/b.spc");
  // With no rights on sub, the second pass cannot list it.
  fs::permissions(shared / "src/sub", fs::perms::none);
  testsupport::ProgramResult second = pass({"--prune"});
  // Results are read before the rights are restored and the folder removed, since the removal
  // would lose them.
  std::string csv = readWhole(shared / "out/spc2prn-tree.csv");
  bool kept = fs::exists(shared / "out/b.prn") && fs::exists(shared / "out/sub/c.prn");
  // The owner's rights come back first so remove_all can enter sub.
  fs::permissions(shared / "src/sub", fs::perms::owner_all);
  fs::remove_all(shared);
  // When the test is not root and the pass still succeeded, sub could be read after all, so there
  // is nothing to test.
  if (::geteuid() != 0 && second.exitCode == 0) GTEST_SKIP() << "the folder can be read";
  EXPECT_EQ(second.exitCode, 1) << second.standardError;
  for (const char* said : {"cannot read folder sub: Permission denied",
                           "nothing is pruned while folders of SOURCE cannot be read"})
    EXPECT_NE(second.standardError.find(said), std::string::npos) << second.standardError;
  EXPECT_TRUE(kept);
  EXPECT_NE(csv.find("a.spc,converted,5,"), std::string::npos) << csv;
  // b.spc stays as missing, with the 5 points and bounds from the first pass. sub/c.spc fails, but
  // its earlier outputs are kept.
  EXPECT_NE(csv.find("b.spc,missing,5,.0000,1.0000,source missing\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("sub/c.spc,failed,,,,its folder could not be read; its earlier outputs are "
                     "kept\r\n"),
            std::string::npos)
      << csv;
}

// A plan file given to --run-one must be read as data. A program named in it never runs, and an
// output path leaving OUTPUT is rejected.
TEST_F(TreeTrust, APlanIsDataOnly) {
  // Running this script would leave evil.sh.ran beside it, which each case checks is absent.
  writeScript(root_ / "evil.sh", "touch \"$0.ran\"\n");
  writeWhole(root_ / "src/a.spc", spectrum(5, 0, 1));
  fs::create_directories(root_ / "out/.spc2prn-tree");
  std::string source = (root_ / "src/a.spc").string();
  // A plan is its fields, each ended by a NUL byte.
  auto plan = [](std::vector<std::string> fields) {
    std::string bytes;
    for (const std::string& field : fields) bytes += field + '\0';
    return bytes;
  };
  std::string low = conversion::WIDEST_LOW_TEXT, high = conversion::WIDEST_HIGH_TEXT;
  struct Case {
    const char* name;
    std::string plan;
    int exitCode;
  };
  // Only the last case is well formed. Each other case, whether it names a program or an output by
  // "../" or "/", must fail with exit code 1.
  const Case cases[] = {
      // A plan that names the program to run, as plans once did.
      {"program line",
       plan({"spc2prn-tree plan 2", (root_ / "evil.sh").string(), low, high, source, "a.prn",
             "a.spc"}),
       1},
      {"program line in the plan of today",
       plan({"spc2prn-tree plan 4", (root_ / "evil.sh").string(), low, high, source, "a.spc",
             "1 2"}),
       1},
      {"output outside", plan({"spc2prn-tree plan 4", low, high, source, "../a.spc", "1 2"}), 1},
      {"output from the root", plan({"spc2prn-tree plan 4", low, high, source, "/a.spc", "1 2"}),
       1},
      {"good", plan({"spc2prn-tree plan 4", low, high, source, "a.spc", "1 2"}), 0},
  };
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same plan file.
    writeWhole(root_ / "out/.spc2prn-tree/run-0001-0001.plan", c.plan);
    TreeRun run = runTree({"--run-one", (root_ / "out/.spc2prn-tree/run-0001-0001.plan").string()});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
    EXPECT_FALSE(fs::exists(root_ / "evil.sh.ran"));
    // "../a.spc" taken relative to out would put a.prn at the root, so its absence shows the
    // output stayed inside OUTPUT.
    EXPECT_FALSE(fs::exists(root_ / "a.prn"));
  }
  // Only the good plan wrote out/a.prn, and it matches what spc2prn alone writes.
  EXPECT_EQ(readWhole(root_ / "out/a.prn"), direct(spectrum(5, 0, 1)));
}

}  // namespace
