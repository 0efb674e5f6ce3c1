// What the tests of spc2prn-tree share: a fresh folder per test, the built tool run there, the
// bytes spc2prn alone writes for one file, and a tree of hostile names with its expected outcome.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion/widest_window.h"
#include "platform/process_services.h"
#include "runs/outcome.h"
#include "support/e2e.h"
#include "tools/lib/spc_writer.h"

namespace treetest {

using testsupport::readWhole;
using testsupport::writeWhole;
std::string spectrum(int points, double first, double last, std::uint8_t flags = 0,
                     spctools::SpcFormat format = spctools::SpcFormat::NEW);

/// A file of `count` traces sharing evenly spaced x, trace k at z = 10 k and w = k / 2: spc2prn
/// refuses it, the trace reader writes a .prn per trace.
std::string severalTraces(int count);

/// Every file of `folder` below it but the work folder, with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder);

/// The processes whose environment holds SPC2PRN_TREE_TEST_MARK=mark, this one aside (programs
/// under Wine carry their environment too).
std::vector<long> markedProcesses(const std::string& mark);

/// Waits until `path` exists; false after a minute.
bool waitFor(const std::filesystem::path& path);

/// What spc2prn writes for this one file alone with the widest window, or with the two x lines.
std::string direct(const std::string& bytes, const std::string& low = conversion::WIDEST_LOW_TEXT,
                   const std::string& high = conversion::WIDEST_HIGH_TEXT);

struct TreeRun {
  int exitCode = -1;
  std::string standardError;
};

/// A fresh folder for each test, removed afterwards.
class TreeFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Runs the built spc2prn-tree in the folder (the Windows build under its launcher when the
  /// tests are given one); it must write nothing on standard output.
  TreeRun runTree(std::vector<std::string> arguments);
  /// Starts it without waiting, its streams going to files named after `name`; then waits.
  platform::ProcessId startTree(std::vector<std::string> arguments,
                                const std::string& name = "tree");
  TreeRun finishTree(platform::ProcessId id, const std::string& name = "tree");
  /// Writes an executable shell script.
  void writeScript(const std::filesystem::path& path, const std::string& body);
  /// The rows of OUTPUT/spc2prn-tree.csv by source path.
  std::map<std::string, runs::Outcome> report(const std::string& output = "out");
  /// The report's converted rows, and those of sources gone since, are exactly the .prn files in
  /// OUTPUT, but for the user's own (`theirs`, without ".prn").
  void expectReportMatchesDisk(const std::string& output = "out",
                               const std::set<std::string>& theirs = {});
  /// Writes src/ with nested folders, names with blanks, quotes, a newline, a leading dash and
  /// non-UTF-8 bytes, paths far beyond 50 characters, both cases of the extension, two link
  /// loops, and 130 files in one folder among which one is refused and one ends in a run-time
  /// error. Returns every spectrum file by its path.
  std::map<std::string, std::string> writeHostileTree();
  /// Checks the first conversion of that tree into out/: the run's exit code and totals, each
  /// file's row, and each .prn against spc2prn alone.
  void expectHostileTreeConverted(const TreeRun& run,
                                  const std::map<std::string, std::string>& sources);

  std::filesystem::path root_;
};

/// Sets environment variables for the programs a test starts, and restores them.
class Environment {
 public:
  void set(const char* name, const std::string& value);
  ~Environment();

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace treetest
