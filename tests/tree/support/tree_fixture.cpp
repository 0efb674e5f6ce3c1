// The shared fixture of the spc2prn-tree tests.
#include "tree/support/tree_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "conversion/spc_layout.h"
#include "platform/process_services.h"
#include "support/e2e.h"
#include "tree/csv.h"

namespace treetest {
namespace fs = std::filesystem;
using runs::Status;

// Encodes a one-trace file whose `points` values come from sineValues and whose x runs from first
// to last. Flags and format go into the spec unchanged, so a caller can ask for a file spc2prn
// refuses, as writeHostileTree does with flags 0x04.
std::string spectrum(int points, double first, double last, std::uint8_t flags,
                     spctools::SpcFormat format) {
  spctools::SpcFileSpec spec;
  spec.format = format;
  spec.flags = flags;
  spec.firstX = first;
  spec.lastX = last;
  spec.values = spctools::sineValues(static_cast<std::size_t>(points), 30000, 2);
  return spctools::encodeSpcFile(spec);
}

// All traces share the five-point x of spec.values, and wPlanes is set to the trace count. For
// count 2, trace 0 holds {0,2,3,4,5} at z 0 and w 0, and trace 1 holds {1,2,3,4,6} at z 10 and w
// 0.5.
std::string severalTraces(int count) {
  spctools::SpcFileSpec spec;
  spec.flags = conversion::FLAG_MULTIFILE | conversion::FLAG_ORDERED_Z;
  spec.values.assign(5, 0);
  spec.wPlanes = count;
  for (int k = 0; k < count; ++k) {
    spctools::SpcTraceSpec trace;
    trace.values = {1.0 * k, 2, 3, 4, 5.0 + k};
    trace.z = 10.0F * static_cast<float>(k);
    trace.w = 0.5F * static_cast<float>(k);
    spec.traces.push_back(trace);
  }
  return spctools::encodeSpcFile(spec);
}

// Every file of `folder` below it but the work folder, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto entry = fs::recursive_directory_iterator(folder);
       entry != fs::recursive_directory_iterator(); ++entry) {
    // Disabling recursion keeps the tool's work files out of the map, and the continue skips the
    // work folder's own entry. Keys are paths relative to `folder`, so they match the report's
    // source paths.
    if (entry->path().filename() == ".spc2prn-tree") {
      entry.disable_recursion_pending();
      continue;
    }
    if (entry->is_regular_file())
      files[fs::relative(entry->path(), folder).string()] = readWhole(entry->path());
  }
  return files;
}

// The processes whose environment holds SPC2PRN_TREE_TEST_MARK=mark, this one aside.
std::vector<long> markedProcesses(const std::string& mark) {
  std::string wanted = "SPC2PRN_TREE_TEST_MARK=" + mark;
  // Entries in /proc/PID/environ end in NUL, so the trailing NUL makes the match exact. A mark of
  // /tmp/a does not match a process marked /tmp/ab.
  wanted.push_back('\0');
  std::vector<long> found;
  std::error_code error;
  // With the error_code overload, an unreadable /proc yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename().string();
    // Only entries with all-digit names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    long pid = std::stol(name);
    // The test process is left out, since it is the one that sets the mark for its children.
    if (pid == ::getpid()) continue;
    std::string environment = readWhole(entry.path() / "environ");
    if (environment.find(wanted) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Waits until `path` exists; false after a minute.
bool waitFor(const fs::path& path) {
  // 600 polls of 100 ms each make about a minute.
  for (int k = 0; k < 600 && !fs::exists(path); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return fs::exists(path);
}

// Runs spc2prn alone in a fresh folder: convert.dat gives five CRLF lines ("1", the input, the
// output folder, low, high), and standard input answers with one newline. The result is the bytes
// it wrote to out/in.prn.
std::string direct(const std::string& bytes, const std::string& low, const std::string& high) {
  testsupport::ProgramRun run;
  run.files = {{"convert.dat", "1\r\nin.spc\r\nout\r\n" + low + "\r\n" + high + "\r\n"},
               {"in.spc", bytes}};
  run.folders = {"out"};
  run.standardInput = "\n";
  return testsupport::runProgram(testsupport::builtProgram("spc2prn"), run).files["out/in.prn"];
}

void TreeFolder::SetUp() {
  char pattern[] = "/tmp/spc2prn-tree-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable array and not a
  // literal.
  root_ = ::mkdtemp(pattern);
}

void TreeFolder::TearDown() {
  fs::remove_all(root_);
}

TreeRun TreeFolder::runTree(std::vector<std::string> arguments) {
  // With the default name, the streams land in tree.stdout and tree.stderr, the only files
  // expectHostileTreeConverted allows beside out and src.
  return finishTree(startTree(std::move(arguments)));
}

platform::ProcessId TreeFolder::startTree(std::vector<std::string> arguments,
                                          const std::string& name) {
  arguments.insert(arguments.begin(), testsupport::builtProgram("spc2prn-tree"));
  const char* launcher = std::getenv("SPC2PRN_E2E_LAUNCHER");
  // A launcher goes in front of the program, giving launcher, program, arguments. An empty
  // variable counts as no launcher.
  if (launcher != nullptr && *launcher != '\0') arguments.insert(arguments.begin(), launcher);
  platform::ProcessSpec spec;
  spec.arguments = arguments;
  // The working folder is root_, so relative arguments such as "src" and "out" resolve inside the
  // test's folder.
  spec.workingFolder = root_.string();
  spec.inputFile = "/dev/null";
  spec.outputFile = (root_ / (name + ".stdout")).string();
  spec.errorFile = (root_ / (name + ".stderr")).string();
  return platform::processCalls.startProcess(spec);
}

TreeRun TreeFolder::finishTree(platform::ProcessId id, const std::string& name) {
  platform::ProcessEnd end = platform::processCalls.waitProcess(id, true);
  TreeRun run;
  // A death by signal is folded into one int as -1000 minus the signal. SIGKILL gives -1009. The
  // 143 the SIGTERM test expects is therefore a real exit code set by the tool.
  run.exitCode = end.signal != 0 ? -1000 - end.signal : end.exitCode;
  run.standardError = readWhole(root_ / (name + ".stderr"));
  // Each finished run also checks that standard output stayed empty.
  EXPECT_EQ(readWhole(root_ / (name + ".stdout")), "");
  return run;
}

void TreeFolder::writeScript(const fs::path& path, const std::string& body) {
  writeWhole(path, "#!/bin/sh\n" + body);
  // Adding "#!/bin/sh" and mode 0755 lets the tool start the script directly as its converter.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

std::map<std::string, runs::Outcome> TreeFolder::report(const std::string& output) {
  std::map<std::string, runs::Outcome> rows;
  // If two rows share a source path, the later row wins.
  for (runs::Row& row : tree::parseCsv(readWhole(root_ / output / "spc2prn-tree.csv")))
    rows[row.relative] = row.outcome;
  return rows;
}

void TreeFolder::expectReportMatchesDisk(const std::string& output,
                                         const std::set<std::string>& theirs) {
  std::set<std::string> converted, onDisk;
  for (const auto& [name, outcome] : report(output))
    if (outcome.status == Status::CONVERTED || outcome.status == Status::MISSING)
      converted.insert(name.substr(0, name.size() - 4));
  for (const auto& [name, bytes] : filesBelow(root_ / output))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".prn" &&
        !theirs.count(name.substr(0, name.size() - 4)))
      onDisk.insert(name.substr(0, name.size() - 4));
  EXPECT_EQ(converted, onDisk);
}

std::map<std::string, std::string> TreeFolder::writeHostileTree() {
  std::map<std::string, std::string> sources{
      {"a b/one.spc", spectrum(50, 100, 200)},
      {"a b/deep/a folder name that is long enough on its own/and another one/"
       "long file name with blanks.SPC",
       spectrum(70, 0, 6, 0, spctools::SpcFormat::OLD)},
      {"q/-dash.spc", spectrum(3, 1, 3)},
      {"q/new\nline.spc", spectrum(4, 1, 4)},
      {"q/it's \"quoted\", isn't it.Spc", spectrum(5, 5, 1)},
      {"q/\xff\xfe latin.spc", spectrum(6, 0, 5)},
      {"q/folder.spc/inside.spc", spectrum(7, 0, 1)},
  };
  // Enough files for several runs, with a refusal and a run-time error in the middle of one.
  for (int k = 0; k < 130; ++k) {
    char name[32];
    // %03d gives f000 to f129, so name order is numeric order.
    std::snprintf(name, sizeof name, "many/f%03d.spc", k);
    sources[name] = spectrum(10 + k, k, k + 1.0);
  }
  // These two overwrite existing keys, so the map stays at 7 + 130 = 137 sources.
  sources["many/f020.spc"] = spectrum(5, 0, 1, 0x04);  // an unsupported format
  sources["many/f040.spc"] = spectrum(1, 0, 4);        // one point: a division by zero
  for (const auto& [name, bytes] : sources) writeWhole(root_ / "src" / name, bytes);
  writeWhole(root_ / "src/q/notes.txt", "not a spectrum");
  // q/loop points back at src, and many/up points at src from two levels down. Both make cycles a
  // walker must not follow; notes.txt is not a spectrum.
  fs::create_directory_symlink("..", root_ / "src/q/loop");
  fs::create_directory_symlink("../../src", root_ / "src/many/up");

  return sources;
}

void TreeFolder::expectHostileTreeConverted(const TreeRun& run,
                                            const std::map<std::string, std::string>& sources) {
  EXPECT_EQ(run.exitCode, 1) << run.standardError;  // the division by zero failed
  // 137 files minus the refused f020 and the failed f040 leaves 135 converted.
  EXPECT_NE(run.standardError.find("137 files: 135 converted (0 of them kept from before), "
                                   "1 refused, 1 failed"),
            std::string::npos)
      << run.standardError;
  std::map<std::string, runs::Outcome> rows = report();
  EXPECT_EQ(rows.size(), sources.size());
  for (const auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    // operator[] would insert an empty row, but the size check above already catches a missing
    // one.
    const runs::Outcome& outcome = rows[name];
    std::string prn = name.substr(0, name.size() - 4) + ".prn";
    if (name == "many/f020.spc") {
      EXPECT_EQ(outcome.status, Status::REFUSED);
      EXPECT_EQ(outcome.message, "This file format is not supported");
    } else if (name == "many/f040.spc") {
      EXPECT_EQ(outcome.status, Status::FAILED);
      EXPECT_EQ(outcome.message, "run-time error M6103: MATH");
    } else {
      EXPECT_EQ(outcome.status, Status::CONVERTED);
      EXPECT_EQ(readWhole(root_ / "out" / prn), direct(bytes));
      continue;
    }
    // Both the refused and the failed source must leave no .prn behind.
    EXPECT_FALSE(fs::exists(root_ / "out" / prn));
  }
  EXPECT_EQ(rows["a b/one.spc"].points, "50");
  EXPECT_EQ(rows["a b/one.spc"].firstX, "100.0000");
  EXPECT_EQ(rows["a b/one.spc"].lastX, "200.0000");

  // Nothing is left of the work but the ledger, the lock, the count of passes and the window,
  // and nothing was written beside the output.
  std::vector<std::string> work;
  for (const auto& entry : fs::directory_iterator(root_ / "out/.spc2prn-tree"))
    work.push_back(entry.path().filename().string());
  std::sort(work.begin(), work.end());
  EXPECT_EQ(work, (std::vector<std::string>{"ledger", "lock", "passes", "window"}));
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(root_)) top.push_back(entry.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"out", "src", "tree.stderr", "tree.stdout"}));
}

void Environment::set(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // Only the name pointer is stored, so `name` must outlive this object. A variable that was unset
  // is saved as nullopt, so it is removed again later.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name, value.c_str(), 1);
}

Environment::~Environment() {
  // Restoring in reverse makes a name set twice end with its value from before the first set. For
  // example, saved (X, old) then (X, first): first is restored, then old.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first, it->second->c_str(), 1);
    else
      ::unsetenv(it->first);
  }
}

}  // namespace treetest
