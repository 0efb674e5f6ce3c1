// One run of a program inside the page's batch (the converter over a control file, or the trace
// reader over one file): its inputs served from the host, the files it writes passed on piece by
// piece under keys of their own and thinned for the plot as they pass, its console kept.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "web/thinned_points.h"

namespace web {

class BatchHost;

inline constexpr const char* CONTROL_NAME = "convert.dat";
inline constexpr const char* OUTPUT_FOLDER = "out";

/// How one run's control file names a file of the batch, and the base of the output name the
/// converter derives from it.
struct RunInput {
  std::size_t index;
  std::string control;  // with "\" between folders
  std::string base;
};

/// The control names of the files `run` (indexes into `names`): a file's own name where the
/// converter reads it back whole and makes an output name of its own from it, "007.link.spc"
/// (served with that file's bytes) for any other.
std::vector<RunInput> runInputs(const std::vector<std::string>& names,
                                const std::vector<std::size_t>& run);

/// A file a run wrote, under the name the run gave it ("out/BASE.prn").
struct WrittenFile {
  int key = 0;
  bool closed = false;  // whole: the run closed it
  ThinnedPoints points;
  explicit WrittenFile(int key, std::size_t plotPoints) : key(key), points(plotPoints) {}
};

struct RunEnd {
  int exitCode = -1;
  std::string output, error, console;
};

class ProgramRun {
 public:
  /// Outputs get keys from `nextKey` on; each is thinned to `plotPoints` for the plot (none kept
  /// with 0).
  ProgramRun(BatchHost& host, int& nextKey, std::size_t plotPoints);
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  /// The text served as convert.dat.
  std::string control;

  /// Serves file `index` of the batch under `name` ("/" between folders).
  void serve(const std::string& name, std::size_t index);

  /// Tells the host of a file done each time an input is let go, after `before` of `total`.
  void countDone(std::size_t before, std::size_t total);

  /// Runs `program` over fresh state, as a new process would start it, until its end unwinds
  /// back here.
  RunEnd run(const std::function<void()>& program);

  /// The files the run wrote, by the name it gave them. A name written again has replaced its
  /// earlier file, which was given up.
  std::map<std::string, WrittenFile>& written() { return written_; }

  /// Gives up every written file whose key is not in `kept`.
  void discardAllBut(const std::set<int>& kept);

 private:
  friend struct ProgramRunCalls;
  WrittenFile& writing(const std::string& name);

  BatchHost& host_;
  int& nextKey_;
  std::size_t plotPoints_;
  std::map<std::string, std::size_t> inputs_;
  std::map<std::string, WrittenFile> written_;
  std::size_t done_ = 0, before_ = 0, total_ = 0;
};

/// A run-time error report on one line: "run-time error M6103: MATH - floating-point error: ...".
std::string wholeReport(const std::string& report);

/// Puts the names a run used for file `name` in `message` back to the names the user knows.
std::string realNames(std::string message, const RunInput& input, const std::string& name);

}  // namespace web
