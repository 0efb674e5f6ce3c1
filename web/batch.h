// A batch of files converted in memory, as spc2prn-tree plans one: runs of at most 100 files,
// each a control file and the converter run once; a file that stops its run costs only itself.
// The batch goes a run at a time, so that its host can save what a run made before the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "naming/output_claims.h"
#include "runs/outcome.h"

namespace web {

/// Which program reads the files: the converter exactly, or the trace reader (every trace).
enum class Reader { CONVERTER, TRACES };

/// Where the batch's files live and where its outputs go; files are named by their index.
class BatchHost {
 public:
  virtual ~BatchHost() = default;
  /// The size of file `index`; -1 when it cannot be read at all.
  virtual std::int64_t sizeOf(std::size_t index) = 0;
  /// Copies up to `size` bytes of file `index` from `offset`; returns how many it copied, or -1
  /// when they cannot be read.
  virtual std::int64_t read(std::size_t index, std::uint64_t offset, void* buffer,
                            std::size_t size) = 0;
  /// The run has done with file `index` for now.
  virtual void release(std::size_t index) = 0;
  /// The next bytes of output `key`, in order; every output gets at least one call, its last
  /// at its close (possibly of no bytes). Whether the output is kept is told after its run:
  /// the results name it, or `discard` gives it up.
  virtual void write(int key, const unsigned char* bytes, std::size_t size) = 0;
  /// An output that is no output after all (its input failed, or it was replaced).
  virtual void discard(int key) = 0;
  /// How many of the files are done.
  virtual void progress(std::size_t done, std::size_t total) = 0;
};

struct OutputFile {
  std::string name;  // NAME.prn, or NAME.001.prn and so on for every trace
  int key;           // as written
  std::int64_t trace = 1;
  std::vector<double> xs, ys;  // the points for the plot, thinned, in the order of the file
};

/// One trace of a file the trace reader read: its row of the table.
struct TraceResult {
  std::int64_t trace = 0;  // 1 for the first; 0 for a fault of the file before any trace
  std::optional<double> z, w;
  std::string points, firstX, lastX;
  std::string output;   // the output's name, empty when none was written
  std::string message;  // what went wrong; empty when the trace was written
};

struct FileResult {
  runs::Outcome outcome;
  std::vector<OutputFile> outputs;
  /// With every trace, for a file the converter refused: a row per trace. Empty otherwise.
  std::vector<TraceResult> traces;
  int xUnits = -1;  // the header's x unit code (1: wavenumbers); -1 when unknown
  int zUnits = -1;  // the header's z unit code; -1 when unknown
};

/// The window as the two x lines of a control file; the default is the widest.
struct Window {
  std::string low;
  std::string high;
};
Window widestWindow();

struct BatchOptions {
  Window window = widestWindow();
  Reader reader = Reader::CONVERTER;
  /// With more than this many output bytes likely (from the inputs' sizes), a run is cut
  /// shorter, so that a host that holds a run's outputs until it saves them holds no more; 0
  /// for runs of the converter's whole limit.
  std::uint64_t runOutputBytes = 0;
  /// The most points kept for the plot of a file of one trace, and of each trace of several;
  /// with 0 none are (nothing plots them), and the text is not read for them at all.
  std::size_t plotPoints = 4000;
  std::size_t plotPointsPerTrace = 1000;
};

class Batch {
 public:
  /// The files named `names` (paths with "/" between folders, as the page has them).
  Batch(std::vector<std::string> names, BatchOptions options, BatchHost& host);

  /// Converts the files of the next run, and with every trace reads again each file the
  /// converter refused or failed on, every trace an output as spc2prn-traces names it. Returns
  /// the files it settled, in order; none once every file is settled.
  std::vector<std::size_t> step();

  bool finished() const { return pending_.empty() && next_.empty() && early_.empty(); }
  /// How many files the next step's run of the converter takes (0 when none is left), so that a
  /// host can make ready for their outputs.
  std::size_t nextRunSize();
  /// Why the batch cannot run at all; empty when it can.
  const std::string& problem() const { return problem_; }
  /// The highest exit code of the runs so far.
  int exitCode() const { return exitCode_; }
  /// Every run's console since the last call: standard output and error as written.
  std::string takeConsole();
  std::size_t size() const { return names_.size(); }
  FileResult& file(std::size_t index) { return files_[index]; }
  const std::string& name(std::size_t index) const { return names_[index]; }

 private:
  void plan(const std::vector<std::size_t>& files);
  std::vector<std::size_t> nextRun();
  void settle(const std::vector<std::size_t>& settled);
  void claimOutputs(std::size_t index);

  std::vector<std::string> names_;
  BatchOptions options_;
  BatchHost& host_;
  std::vector<FileResult> files_;
  std::string problem_;
  std::string console_;
  int exitCode_ = 0;
  int nextKey_ = 1;
  std::size_t done_ = 0;
  std::optional<double> low_, high_;  // the window's bounds as the converter reads them
  naming::OutputClaims claims_;
  std::vector<std::size_t> early_;  // files settled before any run (collisions, bad names)
  std::deque<std::vector<std::size_t>> pending_;  // the runs planned for this round
  std::vector<std::size_t> next_;                 // files a stopped run did not reach
};

struct BatchResult {
  std::string console;            // every run's console, standard output and error as written
  int exitCode = 0;               // the highest of the runs'
  std::vector<FileResult> files;  // in the order given
  std::string problem;            // why the batch could not run at all; empty when it ran
};

/// The whole batch at once.
BatchResult convertBatch(const std::vector<std::string>& names, const Window& window, Reader reader,
                         BatchHost& host);

}  // namespace web
