// A batch of files converted in memory, as spc2prn-tree plans one: runs of at most 100 files,
// each a control file and the converter run once; a file that stops its run costs only itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runs/outcome.h"

namespace web {

/// Which program reads the files: the converter exactly, or the trace reader (every trace).
enum class Reader { CONVERTER, TRACES };

/// Where the batch's files live and where its results go; files are named by their index.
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
  /// A file a run wrote, under the key the results will name it by.
  virtual void deliver(int key, const unsigned char* bytes, std::size_t size) = 0;
  /// A delivered file that is no output after all (its input failed).
  virtual void discard(int key) = 0;
  /// How many of the files are done.
  virtual void progress(std::size_t done, std::size_t total) = 0;
};

struct OutputFile {
  std::string name;  // NAME.prn, or NAME.001.prn and so on for every trace
  int key;           // as delivered
};

/// One trace of a file the trace reader read: its row of the table.
struct TraceResult {
  std::int64_t trace = 0;  // 1 for the first; 0 for a fault of the file before any trace
  std::string points, firstX, lastX;
  std::string output;   // the output's name, empty when none was written
  std::string message;  // what went wrong; empty when the trace was written
};

struct FileResult {
  runs::Outcome outcome;
  std::vector<OutputFile> outputs;
  /// With every trace, for a file the converter refused: a row per trace. Empty otherwise.
  std::vector<TraceResult> traces;
  int xUnits = -1;  // a converted file's x unit code from its header (1: wavenumbers)
};

struct BatchResult {
  std::string console;            // every run's console, standard output and error as written
  int exitCode = 0;               // the highest of the runs'
  std::vector<FileResult> files;  // in the order given
  std::string problem;            // why the batch could not run at all; empty when it ran
};

/// The window as the two x lines of a control file; the default is the widest.
struct Window {
  std::string low;
  std::string high;
};
Window widestWindow();

/// Converts the files named `names` (paths with "/" between folders, as the page has them).
/// With every trace, the files the converter takes are still its own; each file it refuses or
/// fails on is read again by the trace reader, every trace an output as spc2prn-traces names it.
BatchResult convertBatch(const std::vector<std::string>& names, const Window& window, Reader reader,
                         BatchHost& host);

/// The output name for a file: its folder, its name without the extension and without blanks
/// (as the converter makes it), then `suffix` and ".prn".
std::string outputName(const std::string& name, const std::string& suffix = "");

}  // namespace web
