// The process services on the real system, the same cases on POSIX and on Windows: programs
// started with their streams, command lines and folders, their ends, the waits, groups stopped
// whole, interruptions, the lock, the tool's own files, and names long and foreign.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_services.h"

namespace {

namespace fs = std::filesystem;
using platform::processCalls;

// Paths in UTF-8 for the table, as std::filesystem paths for the test's own checks. On Windows
// those take the long form, which the table makes itself, for long paths and names such as CON.
fs::path pathOf(const std::string& utf8) {
  // Copies the bytes into a u8string so that fs::path takes them as UTF-8 rather than in the
  // narrow code page, which lets the UTF-8 names of the table and the test's own checks meet.
  std::u8string text(utf8.begin(), utf8.end());
#ifdef _WIN32
  // Only a drive path takes the long form: "C:/tmp/a" becomes "\\?\C:\tmp\a". The slashes are
  // turned first because the long form takes only backslashes. Relative paths and paths without a
  // drive are left as they are.
  if (text.size() > 2 && text[1] == u8':') {
    for (char8_t& c : text)
      if (c == u8'/') c = u8'\\';
    text = u8"\\\\?\\" + text;
  }
#endif
  return fs::path(text);
}
std::string textOf(const fs::path& path) {
  // The reverse of pathOf: the path's UTF-8 bytes as a std::string, so a name made here can be
  // handed to the table.
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string readWhole(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so the waits below can poll for a file
  // that does not exist yet.
  std::ifstream in(pathOf(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeWhole(const std::string& path, const std::string& bytes) {
  // The temporary stream truncates the file and is closed at the end of this statement, so the
  // bytes are all there before the next line reads or runs anything.
  std::ofstream(pathOf(path), std::ios::binary) << bytes;
}

// Asks `done` until it says yes, for some seconds at most.
bool eventually(const std::function<bool()>& done) {
  // 400 tries 25 ms apart give about ten seconds, plus the time `done` itself takes; the last call
  // after the loop gives one more look once that time is over.
  for (int k = 0; k < 400; ++k) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return done();
}

platform::ProcessSpec helper(std::vector<std::string> arguments) {
  platform::ProcessSpec spec;
  // The words follow the helper's path, so the first of them is the mode the helper reads from
  // arguments[1].
  spec.arguments = {PROCESS_HELPER};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  return spec;
}

// A fresh folder for each case.
class ProcessServices : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The test's name keeps each case in a folder of its own, and the blank in the name puts a
    // blank in every path the table is given.
    fs::path folder = fs::temp_directory_path() / ("process services " + std::string(test->name()));
    root_ = textOf(folder);
    std::error_code ignored;
    fs::remove_all(pathOf(root_), ignored);  // what a killed run left
    fs::create_directories(pathOf(root_));
  }
  void TearDown() override {
    platform::restoreProcessCalls();
    std::error_code ignored;
    fs::remove_all(pathOf(root_), ignored);
  }
  // Joined with a forward slash, which pathOf turns for the long form on Windows.
  std::string in(const std::string& name) const { return root_ + "/" + name; }
  std::string root_;
};

TEST_F(ProcessServices, TheStreamsComeBackWholeFromPipesOrFiles) {
  writeWhole(in("input"), "input\n");
  // More than a pipe holds on either stream: a reader that drained only one would wait forever.
  platform::ProcessSpec spec = helper({"echo", "300000"});
  spec.inputFile = in("input");
  spec.captureOutput = true;
  spec.captureError = true;
  platform::ProcessEnd end = processCalls.runProcess(spec);
  EXPECT_TRUE(end.started);
  EXPECT_EQ(end.exitCode, 3);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.output, "input\n" + std::string(300000, 'o') + "end");
  EXPECT_EQ(end.error, std::string(300000, 'e') + "end");

  spec.captureOutput = spec.captureError = false;
  spec.outputFile = in("output");
  spec.errorFile = in("error");
  // An old file longer than the new output: if it were only written over, x's would follow "end".
  writeWhole(in("output"), std::string(400000, 'x'));  // replaced, not written over
  end = processCalls.runProcess(spec);
  EXPECT_EQ(end.exitCode, 3);
  EXPECT_EQ(readWhole(in("output")), "input\n" + std::string(300000, 'o') + "end");
  EXPECT_EQ(readWhole(in("error")), std::string(300000, 'e') + "end");

  // Files named relative to the working folder are there, as the program would name them.
  spec = helper({"echo", "10"});
  // The input, output and error names below have no folder, so they must be found in
  // workingFolder.
  spec.workingFolder = root_;
  spec.inputFile = "input";
  spec.outputFile = "relative output";
  spec.errorFile = "relative error";
  EXPECT_EQ(processCalls.runProcess(spec).exitCode, 3);
  EXPECT_EQ(readWhole(in("relative output")), "input\n" + std::string(10, 'o') + "end");
  EXPECT_EQ(readWhole(in("relative error")), std::string(10, 'e') + "end");

  // The same device name for all three streams; only the exit code is checked here.
  spec.inputFile = "/dev/null";
  spec.outputFile = spec.errorFile = "/dev/null";
  EXPECT_EQ(processCalls.runProcess(spec).exitCode, 3);
}

TEST_F(ProcessServices, ACommandLineReachesTheProgramWhole) {
  // Blanks, quotes and backslashes in every place the C runtime's splitting treats apart.
  const std::vector<std::string> words = {
      "plain",
      "two words",
      "",
      "\"quoted\"",
      "back\\slash",
      "trailing\\",
      "two\\\\",
      "a \\\"b\\\"",
      "\\\\\"",
      "tab\there",
      "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5",
      "--x=y z",
      "%PATH%",
      "a\"\"b",
      "'single'",
  };
  // The helper prints each word from arguments[2] on a line of its own. None of these words holds
  // a newline, so lines and words match one for one, and the empty word gives an empty line.
  platform::ProcessSpec spec = helper({"args"});
  spec.arguments.insert(spec.arguments.end(), words.begin(), words.end());
  spec.captureOutput = true;
  platform::ProcessEnd end = processCalls.runProcess(spec);
  std::string expected;
  for (const std::string& word : words) expected += word + "\n";
  EXPECT_EQ(end.output, expected);
  EXPECT_EQ(end.exitCode, 0);
}

TEST_F(ProcessServices, AProgramThatCannotStartIsSaidSo) {
  platform::ProcessSpec missing = helper({"exit", "0"});
  // Three specs that must fail: a program path that does not exist, an input file that does not
  // exist, and an output file in a folder that does not exist. The loop adds a fourth, an empty
  // spec with no arguments at all.
  missing.arguments[0] = in("no such program");
  platform::ProcessSpec noInput = helper({"exit", "0"});
  noInput.inputFile = in("no such input");
  platform::ProcessSpec noFolder = helper({"exit", "0"});
  noFolder.outputFile = in("no such folder/output");
  for (const platform::ProcessSpec& spec : {missing, noInput, noFolder, platform::ProcessSpec()}) {
    EXPECT_EQ(processCalls.startProcess(spec), -1);
    EXPECT_FALSE(processCalls.runProcess(spec).started);
    // Captured streams take the place of the files.
    platform::ProcessSpec captured = spec;
    captured.captureOutput = captured.captureError = true;
    // Only noFolder had a file to replace; with its output captured it starts, while the missing
    // program, the missing input and the empty spec still fail.
    EXPECT_EQ(processCalls.runProcess(captured).started, !spec.outputFile.empty());
  }
  // -1 is the id a failed start returns; waiting on it reports nothing started and does not block.
  EXPECT_FALSE(processCalls.waitProcess(-1, true).started);
}

TEST_F(ProcessServices, AnEndIsAnExitCodeOrTheSignalOfACrash) {
  platform::ProcessEnd end = processCalls.runProcess(helper({"exit", "7"}));
  EXPECT_EQ(end.exitCode, 7);
  EXPECT_EQ(end.signal, 0);
  // The test expects signal 11 on both systems. On POSIX it is SIGSEGV; on Windows the helper
  // exits with the access-violation code instead.
  end = processCalls.runProcess(helper({"crash"}));
  EXPECT_EQ(end.signal, 11);
}

TEST_F(ProcessServices, WaitsBlockOrNotOrUntilATimeLimit) {
  platform::ProcessId slow = processCalls.startProcess(helper({"sleep", "1500"}));
  ASSERT_GE(slow, 0);
  // A non-blocking wait on a program still sleeping reports it running.
  EXPECT_TRUE(processCalls.waitProcess(slow, false).running);
  double start = processCalls.monotonicSeconds();
  // A 0.2-second limit with nothing ended returns -1. The 0.19 allows for the clock's grain.
  EXPECT_EQ(processCalls.waitAnyProcess({slow}, 0.2), -1);
  EXPECT_GE(processCalls.monotonicSeconds() - start, 0.19);

  platform::ProcessId quick = processCalls.startProcess(helper({"exit", "5"}));
  ASSERT_GE(quick, 0);
  // Of the two, the one that exits at once is named first.
  EXPECT_EQ(processCalls.waitAnyProcess({slow, quick}, 60), quick);
  EXPECT_EQ(processCalls.waitProcess(quick, false).exitCode, 5);
  // Waited for once: no longer ours.
  EXPECT_FALSE(processCalls.waitProcess(quick, true).started);
  // An id already waited for is named at once rather than blocking until slow ends.
  EXPECT_EQ(processCalls.waitAnyProcess({slow, quick}, 60), quick);

  // A time limit of -1 waits without limit.
  EXPECT_EQ(processCalls.waitAnyProcess({slow}, -1), slow);
  platform::ProcessEnd end = processCalls.waitProcess(slow, true);
  EXPECT_FALSE(end.running);
  EXPECT_EQ(end.exitCode, 0);
}

TEST_F(ProcessServices, AProgramPastItsTimeLimitIsEndedWithItsGroup) {
  for (bool capture : {false, true}) {
    SCOPED_TRACE(capture ? "its output captured" : "its output in a file");
    // A lock per pass, so that the first pass's grandchild, if still dying, cannot hold the second
    // pass's lock.
    std::string lock = in(capture ? "lock captured" : "lock");
    platform::ProcessSpec spec = helper({"spawn", lock, "60000"});
    spec.ownGroup = true;
    spec.dieWithParent = true;
    spec.captureOutput = capture;
    if (!capture) spec.outputFile = in("said");
    // Far below the spawn's 60000 ms pause, so only the limit can end the run.
    spec.timeLimit = 1.5;
    double start = processCalls.monotonicSeconds();
    platform::ProcessEnd end = processCalls.runProcess(spec);
    EXPECT_TRUE(end.timedOut);
    EXPECT_EQ(end.signal, platform::SIGNAL_KILL);
    // 30 seconds is well under the grandchild's 60: the run did not wait for the grandchild, which
    // may still hold the output.
    EXPECT_LT(processCalls.monotonicSeconds() - start, 30);
    // The program it started was in its group, and is gone too.
    EXPECT_TRUE(eventually([&] {
      platform::LockResult held = processCalls.lockFile(lock, "test", false);
      processCalls.unlockFile(held.lock);
      return held.lock >= 0;
    }));
  }
  platform::ProcessSpec quick = helper({"exit", "4"});
  // A limit far above the run leaves the program's own exit code and no time-out.
  quick.timeLimit = 30;
  platform::ProcessEnd end = processCalls.runProcess(quick);
  EXPECT_FALSE(end.timedOut);
  EXPECT_EQ(end.exitCode, 4);
}

TEST_F(ProcessServices, AGroupIsStoppedWhole) {
  // The leader starts a program of its own, which holds a lock while it lives.
  platform::ProcessSpec spec = helper({"spawn", in("lock"), "60000"});
  spec.outputFile = in("said");
  spec.ownGroup = true;
  platform::ProcessId group = processCalls.startProcess(spec);
  ASSERT_GE(group, 0);
  // The grandchild writes "grandchild" as the lock's text once it holds it; waiting for that text
  // ensures it exists before the group is signalled.
  ASSERT_TRUE(eventually([&] { return readWhole(in("lock")) == "grandchild"; }));
  EXPECT_TRUE(processCalls.signalGroup(group, platform::SIGNAL_TERMINATE));
  EXPECT_EQ(processCalls.waitProcess(group, true).signal, platform::SIGNAL_TERMINATE);
  EXPECT_TRUE(eventually([&] {
    platform::LockResult lock = processCalls.lockFile(in("lock"), "test", false);
    processCalls.unlockFile(lock.lock);
    return lock.lock >= 0;
  })) << "the leader's own program outlived its group";

  // A program started without a group of its own leads none.
  platform::ProcessId alone = processCalls.startProcess(helper({"sleep", "100"}));
  // The helper was started without ownGroup, so it leads no group and the signal is refused. It
  // then ends its 100 ms sleep normally with 0.
  EXPECT_FALSE(processCalls.signalGroup(alone, platform::SIGNAL_TERMINATE));
  EXPECT_EQ(processCalls.waitProcess(alone, true).exitCode, 0);
}

TEST_F(ProcessServices, AnInterruptionStopsEveryGroupAndIsKept) {
  // Ctrl+C is SIGINT, Ctrl+Break SIGTERM, and a closed console a terminal gone, SIGHUP.
  struct Case {
    const char* event;
    int signal;
  };
  // Pairs of helper event and expected signal: "c" is 2, "break" 15, "close" 1.
  for (const Case& c : {Case{"c", 2}, Case{"break", 15}, Case{"close", 1}}) {
    SCOPED_TRACE(c.event);
    platform::ProcessSpec spec = helper({"interrupt", c.event});
    spec.captureOutput = true;
    platform::ProcessEnd end = processCalls.runProcess(spec);
    // The helper's group of its own, sleeping 60 s, is expected to end by signal 15 whatever the
    // event, and the event's own signal is kept and reported.
    EXPECT_EQ(end.output, "ready\ninterruption " + std::to_string(c.signal) + " group 15\n");
    EXPECT_EQ(end.exitCode, 128 + c.signal);
  }
}

TEST_F(ProcessServices, TheLockIsHeldUntilItsHolderLetsGoOrDies) {
  platform::ProcessSpec spec = helper({"lock", in("lock"), "process 1 on host h", "60000"});
  spec.outputFile = in("said");
  spec.ownGroup = true;  // so that it can be killed the same way everywhere
  platform::ProcessId holder = processCalls.startProcess(spec);
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(eventually([&] { return readWhole(in("lock")) == "process 1 on host h"; }));
  // Another holder already has the lock, so it is busy, with no lock number, and the holder's text
  // is left as it was.
  platform::LockResult lock = processCalls.lockFile(in("lock"), "me", false);
  EXPECT_TRUE(lock.busy);
  EXPECT_EQ(lock.lock, -1);
  EXPECT_EQ(readWhole(in("lock")), "process 1 on host h");  // the holder's text stays readable

  // The holder is killed, not asked to let go: the lock must come free through its death alone.
  EXPECT_TRUE(processCalls.signalGroup(holder, platform::SIGNAL_KILL));
  EXPECT_EQ(processCalls.waitProcess(holder, true).signal, platform::SIGNAL_KILL);
  ASSERT_TRUE(eventually([&] {
    lock = processCalls.lockFile(in("lock"), "me", false);
    return lock.lock >= 0;
  }));
  // The new holder's text replaces the old.
  EXPECT_EQ(readWhole(in("lock")), "me");
  processCalls.unlockFile(lock.lock);

  // A wait ends when the holder lets go.
  spec = helper({"lock", in("lock"), "brief", "300"});
  spec.outputFile = in("said");
  holder = processCalls.startProcess(spec);
  ASSERT_TRUE(eventually([&] { return readWhole(in("lock")) == "brief"; }));
  // Passing true waits: the holder lets go by exiting after its 300 ms pause, and the wait then
  // gets the lock.
  lock = processCalls.lockFile(in("lock"), "me", true);
  EXPECT_GE(lock.lock, 0) << lock.error;
  EXPECT_EQ(readWhole(in("lock")), "me");
  processCalls.unlockFile(lock.lock);
  EXPECT_EQ(processCalls.waitProcess(holder, true).exitCode, 0);
}

TEST_F(ProcessServices, AnInterruptionEndsAWaitForTheLock) {
  platform::LockResult held = processCalls.lockFile(in("lock"), "test", false);
  ASSERT_GE(held.lock, 0) << held.error;
  // The helper waits for the lock this test holds. It sends itself Ctrl+C or SIGINT after 300 ms,
  // and that must end the wait with the interrupted-call error and interruption 2.
  platform::ProcessSpec spec = helper({"wait-lock", in("lock")});
  spec.captureOutput = true;
  platform::ProcessEnd end = processCalls.runProcess(spec);
  // Released only after the helper has ended, so the helper could never take it.
  processCalls.unlockFile(held.lock);
  EXPECT_EQ(end.output, "failed: Interrupted system call\ninterruption 2\n");
  EXPECT_EQ(end.exitCode, 0);
}

// The long folder holds names that only the long form takes whole on Windows.
std::string foreignFolder(const std::string& root) {
  std::string folder = root;
  // Four names of 60 letters each put the path past the 260 characters of Windows's classic limit.
  // The last name holds non-ASCII UTF-8 bytes and a blank.
  for (char c = 'a'; c < 'e'; ++c) folder += "/" + std::string(60, c);
  return folder + "/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac";
}

TEST_F(ProcessServices, TheToolsOwnFilesInAnyFolder) {
  for (const std::string& folder : {in("plain"), foreignFolder(root_)}) {
    // The folder's length tells the two passes apart in a failure.
    SCOPED_TRACE(folder.size());
    fs::create_directories(pathOf(folder + "/sub"));
    // Written whole and closed durably, replacing what was there.
    for (const char* name : {"CON.spc", "report.new"}) {
      writeWhole(folder + "/" + name, std::string(1000, 'x'));
      platform::FileResult made = processCalls.createFile(folder + "/" + name);
      ASSERT_EQ(made.error, "");
      EXPECT_EQ(processCalls.writeFile(made.file, std::string("bytes of ") + name), "");
      EXPECT_EQ(processCalls.closeFile(made.file, true), "");
      EXPECT_EQ(readWhole(folder + "/" + name), std::string("bytes of ") + name);
    }
    writeWhole(folder + "/report", "old");
    // The new file takes the old one's name, and its own name is gone.
    EXPECT_EQ(processCalls.replaceFile(folder + "/report.new", folder + "/report"), "");
    EXPECT_EQ(readWhole(folder + "/report"), "bytes of report.new");
    EXPECT_FALSE(fs::exists(pathOf(folder + "/report.new")));
    EXPECT_EQ(processCalls.syncFolder(folder), "");
    EXPECT_EQ(processCalls.syncFileSystem(folder), "");

    // One folder, whatever path reaches it; another is another.
    std::optional<platform::FileIdentity> identity = processCalls.fileIdentity(folder);
    ASSERT_TRUE(identity);
    // Identity goes by the file, not the text: sub/.. is the folder itself, sub is another folder,
    // and a missing path has no identity at all.
    EXPECT_EQ(processCalls.fileIdentity(folder + "/sub/.."), identity);
    EXPECT_NE(processCalls.fileIdentity(folder + "/sub"), identity);
    EXPECT_FALSE(processCalls.fileIdentity(folder + "/missing"));

    platform::LockResult lock = processCalls.lockFile(folder + "/lock", "holder", false);
    EXPECT_GE(lock.lock, 0) << lock.error;
    processCalls.unlockFile(lock.lock);

    // A program started there: its folder, its streams, itself.
    platform::ProcessSpec spec = helper({"whoami"});
    spec.workingFolder = folder;
    spec.outputFile = folder + "/who";
    spec.errorFile = folder + "/errors";
    platform::ProcessId id = processCalls.startProcess(spec);
    ASSERT_GE(id, 0);
    EXPECT_EQ(processCalls.waitProcess(id, true).exitCode, 0);
    std::istringstream lines(readWhole(folder + "/who"));
    // The helper prints four lines: its process id, its own executable, whether its error stream
    // is a terminal, and its current folder.
    std::string pid, executable, terminal, where;
    std::getline(lines, pid);
    std::getline(lines, executable);
    std::getline(lines, terminal);
    std::getline(lines, where);
    EXPECT_EQ(pid, std::to_string(id));
    // The executable and the folder are compared by identity, since the helper may name them in
    // another form, such as the long one.
    EXPECT_EQ(processCalls.fileIdentity(executable), processCalls.fileIdentity(PROCESS_HELPER));
    // The error stream goes to a file, so it is not a terminal.
    EXPECT_EQ(terminal, "not a terminal");
    EXPECT_EQ(processCalls.fileIdentity(where), identity) << where;
  }
}

TEST_F(ProcessServices, EachRefusalSaysWhy) {
  // Each refusal comes back as the system's error text, the same on POSIX and Windows.
  EXPECT_EQ(processCalls.createFile(in("missing/file")).error, "No such file or directory");
  EXPECT_EQ(processCalls.replaceFile(in("missing"), in("other")), "No such file or directory");
  EXPECT_EQ(processCalls.syncFolder(in("missing")), "No such file or directory");
  EXPECT_EQ(processCalls.syncFileSystem(in("missing")), "No such file or directory");
  EXPECT_EQ(processCalls.lockFile(in("missing/lock"), "h", false).error,
            "No such file or directory");
  EXPECT_EQ(processCalls.readProblem(in("missing")), "No such file or directory");
  // An empty problem text means the file can be read.
  EXPECT_EQ(processCalls.readProblem(PROCESS_HELPER), "");  // a file that can be read
}

TEST_F(ProcessServices, TheSmallAnswers) {
  EXPECT_GT(processCalls.processId(), 0);
  EXPECT_NE(processCalls.hostName(), "");
  EXPECT_NE(processCalls.ownExecutable(), "");
  double before = processCalls.monotonicSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(processCalls.monotonicSeconds(), before);
  // Nothing has interrupted this process, so no interruption is recorded.
  EXPECT_EQ(processCalls.interruption(), 0);
}

}  // namespace
