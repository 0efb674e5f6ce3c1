// Whole trees converted by the built spc2prn-tree on the serial and parallel engines: hostile
// names, a link loop, long paths, a refusal and a run-time error in the middle of a run, reruns.
// Every .prn is compared with what spc2prn alone writes for its file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/process_services.h"
#include "support/e2e.h"
#include "tools/lib/spc_writer.h"
#include "tree/csv.h"

namespace {
namespace fs = std::filesystem;
using tree::Status;

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeWhole(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string spectrum(int points, double first, double last, std::uint8_t flags = 0,
                     spctools::SpcFormat format = spctools::SpcFormat::NEW) {
  spctools::SpcFileSpec spec;
  spec.format = format;
  spec.flags = flags;
  spec.firstX = first;
  spec.lastX = last;
  spec.values = spctools::sineValues(static_cast<std::size_t>(points), 30000, 2);
  return spctools::encodeSpcFile(spec);
}

struct TreeRun {
  int exitCode = -1;
  std::string standardError;
};

// A fresh folder for each test, removed afterwards.
class TreeTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/spc2prn-tree-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root_); }

  TreeRun runTree(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), testsupport::builtProgram("spc2prn-tree"));
    platform::ProcessSpec spec;
    spec.arguments = arguments;
    spec.workingFolder = root_.string();
    spec.inputFile = "/dev/null";
    spec.outputFile = (root_ / "tree.stdout").string();
    spec.errorFile = (root_ / "tree.stderr").string();
    TreeRun run;
    run.exitCode = platform::runProcess(spec).exitCode;
    run.standardError = readWhole(spec.errorFile);
    EXPECT_EQ(readWhole(spec.outputFile), "");
    return run;
  }

  std::vector<std::string> engineArguments() { return {"--engine", GetParam(), "--jobs", "2"}; }

  // What spc2prn writes for this one file alone with the default window.
  static std::string direct(const std::string& bytes) {
    testsupport::ProgramRun run;
    run.files = {{"convert.dat", "1\r\nin.spc\r\nout\r\n-3.4028E38\r\n3.4028E38\r\n"},
                 {"in.spc", bytes}};
    run.folders = {"out"};
    run.standardInput = "\n";
    return testsupport::runProgram(testsupport::builtProgram("spc2prn"), run).files["out/in.prn"];
  }

  std::map<std::string, tree::Outcome> report() {
    std::map<std::string, tree::Outcome> rows;
    for (tree::Row& row : tree::parseCsv(readWhole(root_ / "out/spc2prn-tree.csv")))
      rows[row.relative] = row.outcome;
    return rows;
  }

  fs::path root_;
};

TEST_P(TreeTest, HostileTreeConvertsLikeSpc2prnAloneAndResumes) {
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
    std::snprintf(name, sizeof name, "many/f%03d.spc", k);
    sources[name] = spectrum(10 + k, k, k + 1.0);
  }
  sources["many/f020.spc"] = spectrum(5, 0, 1, 0x04);  // an unsupported format
  sources["many/f040.spc"] = spectrum(1, 0, 4);        // one point: a division by zero
  for (const auto& [name, bytes] : sources) writeWhole(root_ / "src" / name, bytes);
  writeWhole(root_ / "src/q/notes.txt", "not a spectrum");
  fs::create_directory_symlink("..", root_ / "src/q/loop");
  fs::create_directory_symlink("../../src", root_ / "src/many/up");

  std::vector<std::string> arguments = engineArguments();
  arguments.insert(arguments.end(), {"src", "out"});
  TreeRun first = runTree(arguments);
  EXPECT_EQ(first.exitCode, 1) << first.standardError;  // the division by zero failed
  EXPECT_NE(first.standardError.find("137 files: 135 converted (0 of them kept from before), "
                                     "1 refused, 1 failed"),
            std::string::npos)
      << first.standardError;

  std::map<std::string, tree::Outcome> rows = report();
  EXPECT_EQ(rows.size(), sources.size());
  for (const auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    const tree::Outcome& outcome = rows[name];
    std::string prn = name.substr(0, name.size() - 4) + ".prn";
    if (name == "many/f020.spc") {
      EXPECT_EQ(outcome.status, Status::REFUSED);
      EXPECT_EQ(outcome.message, "This file format is not supported");
    } else if (name == "many/f040.spc") {
      EXPECT_EQ(outcome.status, Status::FAILED);
      EXPECT_EQ(outcome.message,
                "run-time error M6103: MATH - floating-point error: divide by zero");
    } else {
      EXPECT_EQ(outcome.status, Status::CONVERTED);
      EXPECT_EQ(readWhole(root_ / "out" / prn), direct(bytes));
      continue;
    }
    EXPECT_FALSE(fs::exists(root_ / "out" / prn));
  }
  EXPECT_EQ(rows["a b/one.spc"].points, "50");
  EXPECT_EQ(rows["a b/one.spc"].firstX, "100.0000");
  EXPECT_EQ(rows["a b/one.spc"].lastX, "200.0000");

  // Nothing is left of the work but the window, and nothing was written beside the output.
  std::vector<std::string> work;
  for (const auto& entry : fs::directory_iterator(root_ / "out/.spc2prn-tree"))
    work.push_back(entry.path().filename().string());
  EXPECT_EQ(work, std::vector<std::string>{"window"});
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(root_)) top.push_back(entry.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"out", "src", "tree.stderr", "tree.stdout"}));

  // A rerun converts nothing new: only the refused and the failed file are tried again.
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

// Sets environment variables for the programs a test starts, and restores them.
class Environment {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first, it->second->c_str(), 1);
      else
        ::unsetenv(it->first);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

using TreeUsageTest = TreeTest;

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
  EXPECT_FALSE(fs::exists(root_ / "out/spc2prn-tree.csv"));
  TreeRun resumed = runTree({"--engine", "serial", "src", "out"});
  EXPECT_EQ(resumed.exitCode, 0);
  EXPECT_NE(resumed.standardError.find("150 converted (75 of them kept from before)"),
            std::string::npos)
      << resumed.standardError;
  EXPECT_EQ(report().size(), 150u);
}

INSTANTIATE_TEST_SUITE_P(Engines, TreeTest, ::testing::Values("serial", "parallel"));

}  // namespace
