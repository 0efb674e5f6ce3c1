// The trace reader: every trace of a spectrum file, of any layout, written as .prn records or
// listed. Files the converter takes come out through READSC's own loop, byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/widest_window.h"
#include "naming/output_names.h"

namespace traces {

struct TraceOptions {
  /// The x window, either order; each bound is rounded to single precision, as the converter
  /// rounds the bounds of its control file.
  double X1 = conversion::WIDEST_LOW;
  double X2 = conversion::WIDEST_HIGH;
  /// Outputs are STEM.prn for a file of one trace, STEM.001.prn ... for several, as
  /// naming::traceOutputName makes them; taken whole, as the file's path is.
  std::string outputStem;
  /// False: the traces are read and described, nothing is written.
  bool write = true;
  /// True: each output is written under a scratch name in its folder and renamed onto its name
  /// when complete, so no final name holds a cut file; a trace that fails leaves no output.
  /// False: each is written at its name (a host that takes files whole at their close).
  bool staged = false;
  /// Asked before each output is written, with its name: a non-empty answer (why the name is not
  /// this file's to write) fails that trace with it, nothing written, and ends the file's walk.
  std::function<std::string(const std::string& output)> claimOutput;
};

struct TraceRow {
  std::int64_t trace = 0;  // 1 for the first; 0 for a fault of the file before any trace
  std::optional<double> z, w;
  std::int64_t points = 0;  // samples written (inside the window)
  std::optional<double> firstX, lastX;
  std::string output;   // the .prn written, empty when none
  std::string message;  // what went wrong; empty when the trace was written
};

struct FileTraces {
  std::int64_t traceCount = 0;    // traces the file declares (0 when its header is unreadable)
  bool throughConverter = false;  // written by READSC's loop, as the converter writes it
  std::vector<TraceRow> rows;     // in trace order

  /// True when some trace, or the file, could not be read.
  bool failed() const;
};

/// Reads every trace of `file` through the I/O layer (channels 10, 11 and 20) and writes each
/// inside the window, or lists it. The file and the outputs are opened by their paths whole: no
/// rule of a control file's names (a length cut, trimmed blanks, device names) applies, and every
/// message names them as given. Never ends the run: each fault becomes a row's message, the
/// traces before it kept. Memory does not grow with any count the file states.
FileTraces readTraces(std::string_view file, const TraceOptions& options);

/// The output of trace k (1-based) of `count`, for callers that ask the reader: naming's own.
inline std::string traceOutputName(const std::string& stem, std::int64_t k, std::int64_t count) {
  return naming::traceOutputName(stem, k, count);
}

}  // namespace traces
