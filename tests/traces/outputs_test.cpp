// What spc2prn-traces may write: each output by its own name, put in place whole, never over an
// output of another file of the run; traces.csv replaced only by a complete table. A full disk is
// a small tmpfs of the test's own (as root; skipped elsewhere).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "support/e2e.h"
#include "tools/lib/spc_writer.h"
#include "traces/scratch_file.h"
#include "traces_support.h"

namespace {

namespace fs = std::filesystem;

/// A file of `traces` traces of `points` points, trace k's values starting at `first` + k.
std::string spectrum(int traces, double first, std::size_t points = 3) {
  spctools::SpcFileSpec spec;
  spec.firstX = 0;
  spec.lastX = static_cast<double>(points - 1);
  if (traces == 1) {
    spec.values = spctools::rampValues(points, first, 1);
    return spctools::encodeSpcFile(spec);
  }
  spec.flags = 0x04;
  for (int k = 0; k < traces; ++k) {
    spctools::SpcTraceSpec trace;
    trace.values = spctools::rampValues(points, first + k, 1);
    spec.traces.push_back(trace);
  }
  return spctools::encodeSpcFile(spec);
}

std::string firstY(const std::string& prn) {
  const std::string record = prn.substr(0, prn.find("\r\n"));
  return record.substr(record.find_last_of(' ') + 1);
}

bool anyScratch(const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files)
    if (name.find(traces::SCRATCH_PREFIX) != std::string::npos) return true;
  return false;
}

// Two files of one name in two folders, and a file's trace output that another file's output is:
// the first file keeps the name, the later one fails naming both, nothing is overwritten.
TEST(TraceOutputs, NoFileOfTheRunOverwritesAnothersOutput) {
  testsupport::ProgramRun run;
  run.files = {{"a/x.spc", spectrum(1, 10)},
               {"b/x.spc", spectrum(1, 20)},
               {"m.spc", spectrum(2, 30)},
               {"m.001.spc", spectrum(1, 40)}};
  run.folders = {"o"};
  run.arguments = {"--output", "o", "a/x.spc", "b/x.spc", "m.spc", "m.001.spc"};
  testsupport::ProgramResult result =
      testsupport::runProgram(testsupport::builtProgram("spc2prn-traces"), run);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError,
            "spc2prn-traces: b/x.spc: trace 1: same output name o/x.prn as a/x.spc\n"
            "spc2prn-traces: m.001.spc: trace 1: same output name o/m.001.prn as m.spc\n");
  EXPECT_EQ(firstY(result.files["o/x.prn"]), "1.0000000E+01");
  EXPECT_EQ(firstY(result.files["o/m.001.prn"]), "3.0000000E+01");
  EXPECT_EQ(firstY(result.files["o/m.002.prn"]), "3.1000000E+01");
  const std::vector<std::string> table = tracetest::csvLines(result.files["o/traces.csv"]);
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[2], "b/x.spc,1,,,0,,,,same output name o/x.prn as a/x.spc");
  EXPECT_EQ(table[5], "m.001.spc,1,,,0,,,,same output name o/m.001.prn as m.spc");
}

// A name whose only "." is its first character has no extension to drop.
TEST(TraceOutputs, AFileNamedAsAnExtensionKeepsItsWholeName) {
  const testsupport::ProgramResult result =
      tracetest::runTraces({{".spc", spectrum(2, 1)}}, {"--output", "out", ".spc"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.files.count("out/.spc.001.prn"), 1u);
  EXPECT_EQ(result.files.count("out/.spc.002.prn"), 1u);
  EXPECT_EQ(result.files.count("out/.001.prn"), 0u);
}

// A table that cannot be put in place is a failure of the run, however well the traces went.
TEST(TraceOutputs, ATableThatCannotBeWrittenFailsTheRun) {
  testsupport::ProgramRun run;
  run.files = {{"f.spc", spectrum(1, 1)}};
  run.folders = {"out/traces.csv"};
  run.arguments = {"--output", "out", "f.spc"};
  const testsupport::ProgramResult result =
      testsupport::runProgram(testsupport::builtProgram("spc2prn-traces"), run);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError.rfind("spc2prn-traces: out/traces.csv: ", 0), 0u)
      << result.standardError;
  EXPECT_EQ(result.files.count("out/f.prn"), 1u);
  EXPECT_FALSE(anyScratch(result.files));
}

/// A tmpfs of `bytes` mounted on a folder of its own for the test's life.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    char pattern[] = "/tmp/spc2prn-small-disk-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount(folder_.c_str());
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  bool mounted() const { return mounted_; }
  const fs::path& folder() const { return folder_; }

  /// Fills what is left with a file of its own.
  void fill() const {
    std::FILE* filler = std::fopen((folder_ / "filler").c_str(), "wb");
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
    }
    std::fclose(filler);
  }

  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found[entry.path().filename().string()] = testsupport::readWhole(entry.path());
    return found;
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// When the disk fills, the trace being written fails and leaves nothing at its name; a trace
// written before stays whole, and traces.csv is the earlier one until a complete one replaces it.
TEST(TraceOutputs, AFullDiskLeavesNoCutFileAtAFinalName) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  if (testsupport::testingWindowsBuild()) GTEST_SKIP() << "the full disk is tested on POSIX";
  // Three traces of about 70 KB each, on a disk of 128 KiB.
  SmallDisk disk(128 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here";
  const std::string out = disk.folder().string();
  const std::map<std::string, std::string> source = {{"t.spc", spectrum(3, 1, 2500)}};
  const testsupport::ProgramResult whole =
      tracetest::runTraces(source, {"--output", "out", "t.spc"});
  ASSERT_EQ(whole.exitCode, 0);

  // The first trace fits, the second does not; the table, small, does once its scratch is gone.
  const testsupport::ProgramResult filling =
      tracetest::runTraces(source, {"--output", out, "t.spc"});
  EXPECT_EQ(filling.exitCode, 1);
  EXPECT_EQ(
      filling.standardError.rfind("spc2prn-traces: t.spc: trace 2: run-time error F6422: ", 0), 0u)
      << filling.standardError;
  EXPECT_NE(filling.standardError.find("(" + out + "/t.002.prn)"), std::string::npos);
  std::map<std::string, std::string> left = disk.files();
  EXPECT_FALSE(anyScratch(left));
  EXPECT_EQ(left.count("t.002.prn"), 0u);
  EXPECT_EQ(left.count("t.003.prn"), 0u);
  EXPECT_TRUE(left["t.001.prn"] == whole.files.at("out/t.001.prn"));
  const std::vector<std::string> table = tracetest::csvLines(left["traces.csv"]);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_NE(table[2].find("F6422"), std::string::npos) << table[2];

  // A full disk: nothing is written, and the earlier files stay as they were.
  disk.fill();
  const std::map<std::string, std::string> before = disk.files();
  const testsupport::ProgramResult full = tracetest::runTraces(source, {"--output", out, "t.spc"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.standardError.find("spc2prn-traces: t.spc: trace 1: run-time error F6422: "),
            std::string::npos)
      << full.standardError;
  EXPECT_NE(full.standardError.find("spc2prn-traces: " + out + "/traces.csv: "), std::string::npos)
      << full.standardError;
  EXPECT_TRUE(disk.files() == before);
}

}  // namespace
