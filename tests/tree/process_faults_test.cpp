// spc2prn-tree in this process with process services made to fail through their table: what
// the real machine will not do on demand (a converter that cannot start, an engine that cannot
// start, a program that cannot tell its own path, a full disk) ends in the right rows and exit
// code; and the order in which the output reaches stable storage.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process_services.h"
#include "support/e2e.h"
#include "tree/support/tree_fixture.h"
#include "tree/tree_tool.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;

// Restores the native process-call table after every test, including one cut short by a failed
// ASSERT, so that a fault installed by one test never reaches the next; it is restored before the
// folder's own teardown, so that teardown runs with the native table.
class ProcessFaults : public TreeFolder {
 protected:
  void TearDown() override {
    platform::restoreProcessCalls();
    TreeFolder::TearDown();
  }
};

// Answers every runProcess as a process that never started. In the case that uses it, each of the
// three files must end FAILED with "spc2prn could not be started" and the pass must exit with 1.
platform::ProcessEnd notStarted(const platform::ProcessSpec&) {
  platform::ProcessEnd end;
  end.started = false;
  return end;
}

// GNU parallel is "found", and says it is GNU parallel, whether or not this machine has it: the
// engine itself is never started.
std::string parallelFound(const std::string& name) {
  // Any other name goes to the native lookup, so the converter set in SPC2PRN_TREE_CONVERTER is
  // still found.
  if (name == "parallel") return "/usr/bin/parallel";
  return platform::nativeProcessCalls().findProgram(name);
}
platform::ProcessEnd parallelAnswers(const platform::ProcessSpec& spec) {
  // Only the two-argument call whose second word is --version gets the canned version text with
  // exit code 0; every other run goes to the native runProcess, so spc2prn still converts for
  // real.
  if (spec.arguments.size() == 2 && spec.arguments[1] == "--version") {
    platform::ProcessEnd end;
    end.exitCode = 0;
    end.output = "GNU parallel 20221122\n";
    return end;
  }
  return platform::nativeProcessCalls().runProcess(spec);
}
// startProcess is left native here, so each case that needs parallel to fail to start installs
// that fault itself after this call.
void fakeParallel() {
  platform::processCalls.findProgram = parallelFound;
  platform::processCalls.runProcess = parallelAnswers;
}

// Each case installs one fault just before runTool. An empty message means the tool must stop with
// exit code 2 before making OUTPUT; otherwise all three files get a FAILED row carrying that
// message.
TEST_F(ProcessFaults, EachFailedServiceEndsInItsRowsAndExitCode) {
  struct Case {
    const char* name;
    const char* engine;
    std::function<void()> fault;
    int exitCode;
    const char* message;  // every file's row; empty when no file gets one
  };
  const Case cases[] = {
      {"converter cannot start", "serial", [] { platform::processCalls.runProcess = notStarted; },
       1, "spc2prn could not be started"},
      {"engine cannot start", "parallel",
       [] {
         fakeParallel();
         // Every start returns ProcessId -1, which the case expects the tool to treat as a failed
         // start of the parallel engine.
         platform::processCalls.startProcess = [](const platform::ProcessSpec&) {
           return platform::ProcessId{-1};
         };
       },
       1, "its run did not finish; GNU parallel could not be started"},
      {"own path unknown", "parallel",
       [] {
         fakeParallel();
         // An empty own path ends the pass with exit code 2 before OUTPUT is made, because the
         // engine has no program to hand its work to.
         platform::processCalls.ownExecutable = [] { return std::string(); };
       },
       2, ""},
      {"worker cannot start", "local",
       [] {
         // The same failed start under the local engine ends in the worker message instead of the
         // GNU parallel one.
         platform::processCalls.startProcess = [](const platform::ProcessSpec&) {
           return platform::ProcessId{-1};
         };
       },
       1, "its run did not finish; its worker could not be started"},
      {"own path unknown to the local pool", "local",
       [] { platform::processCalls.ownExecutable = [] { return std::string(); }; }, 2, ""},
  };
  Environment environment;
  // Points the tool at the spc2prn built here, so the runs that are not faulted convert with the
  // real program.
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // OUTPUT is removed and the sources are rewritten for each case, so no row or output survives
    // from the case before.
    fs::remove_all(root_ / "out");
    for (int k = 0; k < 3; ++k)
      writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(5, 0, 1));
    c.fault();
    int code =
        tree::runTool({"--engine", c.engine, (root_ / "src").string(), (root_ / "out").string()});
    // Restored before report() reads the CSV, so the reading goes through native calls, and the
    // next case starts from the native table.
    platform::restoreProcessCalls();
    EXPECT_EQ(code, c.exitCode);
    std::map<std::string, runs::Outcome> rows = report();
    if (*c.message == '\0') {
      EXPECT_FALSE(fs::exists(root_ / "out"));
      continue;
    }
    // One row per source file: f0.spc, f1.spc and f2.spc.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& [name, outcome] : rows) {
      EXPECT_EQ(outcome.status, runs::Status::FAILED) << name;
      EXPECT_EQ(outcome.message, c.message) << name;
    }
  }
}

}  // namespace

namespace {

// The files the tool creates by name, its writes and closes, and syncs, in order.
std::vector<std::string> events;
// Maps each handle returned by createFile to the bare file name it was made under, so the write
// and close hooks can tell the CSV's temporary apart by handle.
std::map<long, std::string> created;
std::string failing;  // "write" or "close": that call fails for the CSV
// Creates through the native call, then records only the last component of the path, such as
// "create ledger.new".
platform::FileResult recordCreate(const std::string& path) {
  platform::FileResult made = platform::nativeProcessCalls().createFile(path);
  created[made.file] = fs::path(path).filename().string();
  events.push_back("create " + created[made.file]);
  return made;
}
// For the "write" fault on the CSV's temporary, only the first half of the bytes reaches the file
// before the error is returned, so the tool is left with a partial file that it must remove.
std::string failingWrite(long file, const std::string& bytes) {
  if (failing == "write" && created[file] == "spc2prn-tree.csv.new") {
    platform::nativeProcessCalls().writeFile(file, bytes.substr(0, bytes.size() / 2));
    return "No space left on device";
  }
  return platform::nativeProcessCalls().writeFile(file, bytes);
}
// The event is recorded and the native close is always made, so the handle is released even when
// the "close" fault then reports a full disk for the CSV's temporary.
std::string recordClose(long file, bool durable) {
  events.push_back(std::string(durable ? "close durably " : "close ") + created[file]);
  std::string problem = platform::nativeProcessCalls().closeFile(file, durable);
  if (failing == "close" && created[file] == "spc2prn-tree.csv.new")
    return "No space left on device";
  return problem;
}
// Records the call but makes no sync and reports success; only the order of the events is checked.
std::string recordSyncFolder(const std::string& path) {
  events.push_back("sync folder " + fs::path(path).filename().string());
  return {};
}
// Records the destination name, then replaces through the native call, so the files really land in
// place.
std::string recordReplace(const std::string& from, const std::string& to) {
  events.push_back("replace " + fs::path(to).filename().string());
  return platform::nativeProcessCalls().replaceFile(from, to);
}
std::string recordSyncFileSystem(const std::string& path) {
  events.push_back("sync file system of " + fs::path(path).filename().string());
  return {};
}
// Clears the events and handles of any earlier run, then installs all six hooks. failing is left
// as the caller set it.
void recordFiles() {
  events.clear();
  created.clear();
  platform::processCalls.createFile = recordCreate;
  platform::processCalls.writeFile = failingWrite;
  platform::processCalls.closeFile = recordClose;
  platform::processCalls.syncFolder = recordSyncFolder;
  platform::processCalls.replaceFile = recordReplace;
  platform::processCalls.syncFileSystem = recordSyncFileSystem;
}

TEST_F(ProcessFaults, TheOutputReachesStableStorageBeforeTheReportVouchesForIt) {
  for (int k = 0; k < 3; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(5, 0, 1));
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  // No fault: failingWrite and recordClose only record and pass through.
  failing.clear();
  recordFiles();
  EXPECT_EQ(
      tree::runTool({"--engine", "serial", (root_ / "src").string(), (root_ / "out").string()}), 0);
  platform::restoreProcessCalls();
  // The last round: after the file system's sync the ledger lists the outputs, then the report
  // vouches for them, each written durably and renamed into place durably.
  std::vector<std::string> last(events.end() - 7, events.end());
  // The last seven events must come in this order: the file system is synced before the ledger is
  // written, the ledger is replaced before the report is created, and each temporary is closed
  // durably before it replaces its final name.
  EXPECT_EQ(last, (std::vector<std::string>{
                      "sync file system of out", "create ledger.new", "close durably ledger.new",
                      "replace ledger", "create spc2prn-tree.csv.new",
                      "close durably spc2prn-tree.csv.new", "replace spc2prn-tree.csv"}))
      << testing::PrintToString(events);
}

TEST_F(ProcessFaults, AReportThatCannotBeWrittenFailsThePassAndLeavesNoTemporaryFile) {
  for (int k = 0; k < 3; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(5, 0, 1));
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  // Each fault is tried on a fresh OUTPUT, with failing set before the hooks go in.
  for (const char* fault : {"write", "close"}) {
    SCOPED_TRACE(fault);
    fs::remove_all(root_ / "out");
    failing = fault;
    recordFiles();
    // Standard error is captured around runTool only, so the message checked is the tool's.
    testing::internal::CaptureStderr();
    int code =
        tree::runTool({"--engine", "serial", (root_ / "src").string(), (root_ / "out").string()});
    std::string said = testing::internal::GetCapturedStderr();
    platform::restoreProcessCalls();
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("cannot write spc2prn-tree.csv: No space left on device"),
              std::string::npos)
        << said;
    // The failed report leaves neither its temporary nor a final CSV, yet the converted output
    // f0.prn stays.
    EXPECT_FALSE(fs::exists(root_ / "out/spc2prn-tree.csv.new"));
    EXPECT_FALSE(fs::exists(root_ / "out/spc2prn-tree.csv"));
    EXPECT_TRUE(fs::exists(root_ / "out/f0.prn"));
  }
}

// The bookkeeping file whose temporary name is `failingFile` cannot be made.
std::string failingFile;
// Only the file whose last component equals failingFile fails, as handle -1 with the full-disk
// text; every other file is created natively.
platform::FileResult failingCreate(const std::string& path) {
  if (fs::path(path).filename() == failingFile) return {-1, "No space left on device"};
  return platform::nativeProcessCalls().createFile(path);
}

TEST_F(ProcessFaults, ABookkeepingFileThatCannotBeWrittenEndsThePass) {
  for (int k = 0; k < 3; ++k)
    writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(5, 0, 1));
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  // Each bookkeeping file of OUTPUT/.spc2prn-tree is failed in turn through its ".new" temporary;
  // the message must name the final path without ".new".
  for (const char* file : {"passes", "window", "ledger", "claims"}) {
    SCOPED_TRACE(file);
    fs::remove_all(root_ / "out");
    failingFile = std::string(file) + ".new";
    platform::processCalls.createFile = failingCreate;
    testing::internal::CaptureStderr();
    int code = tree::runTool(
        {"--all-traces", "--engine", "serial", (root_ / "src").string(), (root_ / "out").string()});
    std::string said = testing::internal::GetCapturedStderr();
    platform::restoreProcessCalls();
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find("cannot write " + (root_ / "out/.spc2prn-tree" / file).string() +
                        ": No space left on device"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(root_ / "out/f0.prn"));  // no run began
  }
}

// spc2prn on a full disk: its report comes back in memory, never through a file on that disk.
platform::ProcessEnd fullDisk(const platform::ProcessSpec& spec) {
  platform::ProcessEnd end;
  // A run that does not capture its error stream, or that sends it to a file, is answered with a
  // default ProcessEnd; only the run that captures the error in memory gets the report below.
  if (!spec.captureError || !spec.errorFile.empty()) return end;  // started = true, exit -1
  end.exitCode = 1;
  // Both texts carry CRLF line ends and a backslash folder, as spc2prn's own console and report
  // do.
  end.output = "\r\nInput file: f0.spc\r\n";
  end.error = "\r\nrun-time error F6422: WRITE(out\\f0.prn)\r\n- write failed: disk full\r\n";
  return end;
}

TEST_F(ProcessFaults, OnAFullDiskTheReportOfSpc2prnReachesTheRows) {
  writeWhole(root_ / "src/f0.spc", spectrum(5, 0, 1));
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  platform::processCalls.runProcess = fullDisk;
  EXPECT_EQ(
      tree::runTool({"--engine", "serial", (root_ / "src").string(), (root_ / "out").string()}), 1);
  platform::restoreProcessCalls();
  // The row keeps only the first line of the report, with the folder part "out\" taken off the
  // output's name.
  EXPECT_EQ(report()["f0.spc"].message, "run-time error F6422: WRITE(f0.prn)");
}

// A real full disk: a small tmpfs as OUTPUT, where this machine lets us mount one.
TEST_F(ProcessFaults, OnARealFullDiskTheRowsAgreeWithTheFiles) {
  // A 3000-point spectrum makes an output large enough that only a few fit the tmpfs; prn is the
  // size of that output.
  std::string bytes = spectrum(3000, 0, 1);
  std::size_t prn = direct(bytes).size();
  for (int k = 0; k < 6; ++k) writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), bytes);
  fs::create_directories(root_ / "out");
  // Room for two outputs plus 64 KiB, rounded down to whole 4096-byte pages. If prn were 90000
  // bytes: (180000 + 65536) / 4096 = 59 pages, so size=241664, and six outputs cannot all fit.
  std::string size = "size=" + std::to_string((2 * prn + 64 * 1024) / 4096 * 4096);
  // Mounting needs privileges that many machines lack; without them the test is skipped rather
  // than failed.
  if (::mount("tmpfs", (root_ / "out").c_str(), "tmpfs", 0, size.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  TreeRun run = runTree({"--engine", "serial", "src", "out"});
  std::map<std::string, runs::Outcome> rows = report();
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "out"))
    if (entry.path().extension() == ".new") left.push_back(entry.path().string());
  std::string direct0 = direct(bytes);
  std::size_t converted = 0, full = 0;
  for (const auto& [name, outcome] : rows) {
    // The source name less its four-character ".spc", plus ".prn": "f3.spc" becomes OUTPUT/f3.prn.
    std::string path = (root_ / "out" / (name.substr(0, name.size() - 4) + ".prn")).string();
    if (outcome.status == runs::Status::CONVERTED) {
      ++converted;
      EXPECT_EQ(readWhole(path), direct0) << name;
    } else {
      // Counts only the failed rows whose message starts with spc2prn's write error; the
      // comparison adds 1 or 0.
      full += outcome.message.rfind("run-time error F6422: WRITE(", 0) == 0;
      EXPECT_FALSE(fs::exists(path)) << name;
    }
  }
  ::umount((root_ / "out").c_str());
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  EXPECT_EQ(rows.size(), 6u) << run.standardError;
  // The tmpfs size forces both outcomes: at least one file fits whole and at least one meets the
  // full disk.
  EXPECT_GE(converted, 1u);
  EXPECT_GE(full, 1u);
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
