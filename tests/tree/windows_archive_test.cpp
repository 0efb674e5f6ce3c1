// An archive as Windows labs keep it, converted by spc2prn-tree: names the converter's control file
// cannot hold (accents, device names, a folder ending in a blank, names far past 50 characters,
// paths past 260), deep folders, a refusal every tenth file, names that differ only in case. The
// same cases run against the Linux tool here and against spc2prn-tree.exe under Wine in the
// Windows tests (SPC2PRN_E2E_PROGRAMS and SPC2PRN_E2E_LAUNCHER), where a coordinator ended
// outright, Ctrl+C and two passes at once are tried too; every .prn is compared with what
// spc2prn (spc2prn.exe there) writes for that file alone.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/process_services.h"
#include "support/e2e.h"
#include "tree/support/tree_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;
using runs::Status;

const std::vector<std::string> LOCAL_POOL{"--engine", "local", "--jobs", "2"};

std::vector<std::string> withFolders(std::vector<std::string> arguments, const char* source,
                                     const char* output) {
  arguments.insert(arguments.end(), {source, output});
  return arguments;
}

class WindowsArchive : public TreeFolder {
 protected:
  // The archive, every spectrum by its path; every tenth file of "many" is refused.
  std::map<std::string, std::string> writeArchive() {
    std::string longFolder(70, 'f'), longName(60, 'n');
    std::string deep;
    for (int k = 0; k < 12; ++k) deep += "level " + std::to_string(k) + "/";
    std::map<std::string, std::string> sources{
        {"a b/one.spc", spectrum(50, 100, 200)},
        {"\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac na\xc3\xafve.spc", spectrum(6, 0, 5)},
        {"devices/CON.spc", spectrum(7, 1, 7)},
        {"devices/nul.spc", spectrum(8, 1, 8)},
        {"devices/Aux.SPC", spectrum(9, 1, 9, 0, spctools::SpcFormat::OLD)},
        {"devices/com1.spc", spectrum(10, 1, 10)},
        {"ends in a blank /x.spc", spectrum(11, 0, 1)},
        {longFolder + "/" + longFolder + "/" + longFolder + "/" + longName + ".spc",
         spectrum(12, 4000, 400)},
        {deep + "z.spc", spectrum(13, 0, 1)},
        {"case/Mix.spc", spectrum(14, 0, 1)},
        {"case/MIX.spc", spectrum(15, 0, 1)},
    };
    for (int k = 0; k < 30; ++k)
      sources["many/f" + std::to_string(k) + ".spc"] =
          spectrum(20 + k, k, k + 1.0, k % 10 == 0 ? 0x04 : 0);
    for (const auto& [name, bytes] : sources) writeWhole(root_ / "src" / name, bytes);
    return sources;
  }

  // A tree that keeps two workers busy for some seconds even under Wine.
  void writeLargeTree() {
    std::string bytes = spectrum(20000, 0, 1);
    for (int k = 0; k < 600; ++k)
      writeWhole(
          root_ / "src" / ("set " + std::to_string(k / 100)) / ("s" + std::to_string(k) + ".spc"),
          bytes);
  }

  // Waits until a first .prn is in OUTPUT: the pass is at work.
  bool waitForAFirstOutput(const char* output) {
    for (int k = 0; k < 600; ++k) {
      std::error_code error;
      for (auto entry = fs::recursive_directory_iterator(root_ / output, error);
           !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
        if (entry->path().extension() == ".prn") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Ends the pass's last processes, then checks a resumed pass ends as an uninterrupted one.
  void expectResumingEndsAsAWholePass() {
    for (int k = 0; k < 200 && !markedProcesses(root_.string()).empty(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(markedProcesses(root_.string()), std::vector<long>{});
    TreeRun resumed = runTree(withFolders(LOCAL_POOL, "src", "out"));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.standardError;
    TreeRun whole = runTree(withFolders(LOCAL_POOL, "src", "whole"));
    EXPECT_EQ(whole.exitCode, 0) << whole.standardError;
    EXPECT_EQ(readWhole(root_ / "out/spc2prn-tree.csv"),
              readWhole(root_ / "whole/spc2prn-tree.csv"));
    EXPECT_EQ(filesBelow(root_ / "out"), filesBelow(root_ / "whole"));
  }
};

TEST_F(WindowsArchive, ConvertsLikeSpc2prnAloneAndResumes) {
  std::map<std::string, std::string> sources = writeArchive();
  // Where a folder's names ignore case (always on Windows), the later of two names that differ
  // only in case fails; elsewhere both are converted.
  bool oneCase = testsupport::testingWindowsBuild();
  TreeRun first = runTree(withFolders(LOCAL_POOL, "src", "out"));
  EXPECT_EQ(first.exitCode, oneCase ? 1 : 0) << first.standardError;
  std::string total = std::to_string(sources.size()) +
                      " files: " + std::to_string(sources.size() - 3 - (oneCase ? 1 : 0)) +
                      " converted (0 of them kept from before), 3 refused, " +
                      (oneCase ? "1 failed" : "0 failed");
  EXPECT_NE(first.standardError.find(total), std::string::npos) << first.standardError;

  std::map<std::string, runs::Outcome> rows = report("out");
  EXPECT_EQ(rows.size(), sources.size());
  for (const auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    const runs::Outcome& row = rows[name];
    fs::path prn = root_ / "out" / (name.substr(0, name.size() - 4) + ".prn");
    if (name.rfind("many/f", 0) == 0 && name.find("0.spc") != std::string::npos) {
      EXPECT_EQ(row.status, Status::REFUSED);
      EXPECT_EQ(row.message, "This file format is not supported");
    } else if (oneCase && name == "case/Mix.spc") {
      EXPECT_EQ(row.status, Status::FAILED);
      EXPECT_EQ(row.message, "same output name case/Mix.prn as case/MIX.spc");
    } else {
      EXPECT_EQ(row.status, Status::CONVERTED) << row.message;
      EXPECT_EQ(readWhole(prn), direct(bytes));
    }
  }
  if (oneCase) {
    EXPECT_EQ(readWhole(root_ / "out/case/MIX.prn"), direct(sources["case/MIX.spc"]));
  }
  // The report is UTF-8 with CR LF line ends on every system.
  std::string csv = readWhole(root_ / "out/spc2prn-tree.csv");
  EXPECT_NE(csv.find("\xe6\x97\xa5\xe6\x9c\xac na\xc3\xafve.spc,converted,6,"), std::string::npos);
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "path,status,points,first_x,last_x,message\r\n");

  // A rerun converts nothing new; a changed source is converted again.
  std::size_t kept = sources.size() - 3 - (oneCase ? 1 : 0);
  TreeRun second = runTree(withFolders(LOCAL_POOL, "src", "out"));
  std::string keptAll =
      std::to_string(kept) + " converted (" + std::to_string(kept) + " of them kept from before)";
  EXPECT_NE(second.standardError.find(keptAll), std::string::npos) << second.standardError;
  std::string changed = spectrum(33, 9, 3);
  const std::string device = "devices/CON.spc";
  writeWhole(root_ / "src" / device, changed);
  fs::last_write_time(root_ / "src" / device,
                      fs::last_write_time(root_ / "out/devices/CON.prn") + std::chrono::seconds(5));
  TreeRun third = runTree(withFolders(LOCAL_POOL, "src", "out"));
  std::string keptButOne = std::to_string(kept) + " converted (" + std::to_string(kept - 1) +
                           " of them kept from before)";
  EXPECT_NE(third.standardError.find(keptButOne), std::string::npos) << third.standardError;
  EXPECT_EQ(readWhole(root_ / "out/devices/CON.prn"), direct(changed));
  EXPECT_EQ(report("out")[device].points, "33");
}

// The coordinator ended outright, with no code of its own run (TerminateProcess on Windows):
// its workers and their converters go with it, the lock is free only then, and the next pass
// ends as an uninterrupted one.
TEST_F(WindowsArchive, ACoordinatorEndedOutrightLeavesNoProcessOfItsPass) {
  if (!testsupport::testingWindowsBuild()) GTEST_SKIP() << "the Linux tool's own tests kill it";
  writeLargeTree();
  {
    Environment environment;
    environment.set("SPC2PRN_TREE_TEST_MARK", root_.string());
    platform::ProcessId pass = startTree(withFolders(LOCAL_POOL, "src", "out"), "first");
    ASSERT_TRUE(waitForAFirstOutput("out"));
    // Under Wine the program is this process; ended so, its handles close as Windows closes
    // those of a terminated process, the job object's among them.
    ::kill(static_cast<pid_t>(pass), SIGKILL);
    finishTree(pass, "first");
  }
  expectResumingEndsAsAWholePass();
}

// Ctrl+C (a SIGINT to Wine's process arrives as the console's Ctrl+C event) ends the pass with
// 130 once its workers have recorded what they finished: the report agrees with the files.
TEST_F(WindowsArchive, CtrlCEndsThePassWithAReportThatAgreesWithTheFiles) {
  if (!testsupport::testingWindowsBuild()) GTEST_SKIP() << "the Linux tool's own tests signal it";
  writeLargeTree();
  {
    Environment environment;
    environment.set("SPC2PRN_TREE_TEST_MARK", root_.string());
    platform::ProcessId pass = startTree(withFolders(LOCAL_POOL, "src", "out"), "first");
    ASSERT_TRUE(waitForAFirstOutput("out"));
    ::kill(static_cast<pid_t>(pass), SIGINT);
    platform::ProcessEnd end;
    for (int k = 0; k < 300; ++k) {
      end = platform::processCalls.waitProcess(pass, false);
      if (!end.running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (end.running) {
      ::kill(static_cast<pid_t>(pass), SIGKILL);
      finishTree(pass, "first");
      GTEST_SKIP() << "this Wine does not deliver Ctrl+C to a console program";
    }
    std::string said = readWhole(root_ / "first.stderr");
    if (end.exitCode == 0) GTEST_SKIP() << "the pass ended before Ctrl+C reached it";
    EXPECT_EQ(end.exitCode, 130) << said;
    EXPECT_NE(said.find("interrupted by signal 2"), std::string::npos) << said;
    EXPECT_EQ(markedProcesses(root_.string()), std::vector<long>{});
  }
  expectReportMatchesDisk("out");
  expectResumingEndsAsAWholePass();
}

// A source another program holds open without sharing it fails with the system's reason, and the
// next pass tries it again.
TEST_F(WindowsArchive, ASourceHeldByAnotherProgramFailsAndIsTriedAgain) {
  if (!testsupport::testingWindowsBuild()) GTEST_SKIP() << "only Windows holds files so";
  writeWhole(root_ / "src/free.spc", spectrum(5, 0, 1));
  writeWhole(root_ / "src/held.spc", spectrum(6, 0, 1));
  platform::ProcessSpec holder;
  holder.arguments = {std::getenv("SPC2PRN_E2E_LAUNCHER"),
                      testsupport::builtProgram("process_helper"), "hold", "src/held.spc", "60000"};
  holder.workingFolder = root_.string();
  holder.outputFile = (root_ / "holder.said").string();
  platform::ProcessId held = platform::processCalls.startProcess(holder);
  for (int k = 0; k < 600 && readWhole(root_ / "holder.said") != "held\n"; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(readWhole(root_ / "holder.said"), "held\n");

  TreeRun run = runTree(withFolders(LOCAL_POOL, "src", "out"));
  ::kill(static_cast<pid_t>(held), SIGKILL);
  platform::processCalls.waitProcess(held, true);
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  std::map<std::string, runs::Outcome> rows = report("out");
  EXPECT_EQ(rows["free.spc"].status, Status::CONVERTED);
  EXPECT_EQ(rows["held.spc"].status, Status::FAILED);
  EXPECT_NE(rows["held.spc"].message.find("the source cannot be read: "), std::string::npos)
      << rows["held.spc"].message;
  EXPECT_FALSE(fs::exists(root_ / "out/held.prn"));

  TreeRun again = runTree(withFolders(LOCAL_POOL, "src", "out"));
  EXPECT_EQ(again.exitCode, 0) << again.standardError;
  EXPECT_EQ(readWhole(root_ / "out/held.prn"), direct(spectrum(6, 0, 1)));
}

TEST_F(WindowsArchive, ASecondPassRefusesOrWaits) {
  if (!testsupport::testingWindowsBuild()) GTEST_SKIP() << "the Linux tool's own tests cover it";
  writeLargeTree();
  platform::ProcessId first = startTree(withFolders(LOCAL_POOL, "src", "out"), "first");
  ASSERT_TRUE(waitForAFirstOutput("out"));
  TreeRun refused = runTree(withFolders(LOCAL_POOL, "src", "out"));
  EXPECT_EQ(refused.exitCode, 2) << refused.standardError;
  EXPECT_NE(refused.standardError.find("another pass is at work on"), std::string::npos)
      << refused.standardError;
  std::vector<std::string> waiting = withFolders(LOCAL_POOL, "src", "out");
  waiting.insert(waiting.begin(), "--wait");
  TreeRun waited = runTree(waiting);
  EXPECT_EQ(waited.exitCode, 0) << waited.standardError;
  EXPECT_NE(waited.standardError.find("600 converted (600 of them kept from before)"),
            std::string::npos)
      << waited.standardError;
  EXPECT_EQ(finishTree(first, "first").exitCode, 0);
  expectReportMatchesDisk("out");
}

}  // namespace
