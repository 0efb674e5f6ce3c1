// The trace reader: every trace of a spectrum file, of any layout, written as .prn records or
// listed. Files the converter takes come out through READSC's own loop, byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/widest_window.h"

namespace traces {

struct TraceOptions {
  /// The x window, either order; each bound is rounded to single precision, as the converter
  /// rounds the bounds of its control file.
  double X1 = conversion::WIDEST_LOW;
  double X2 = conversion::WIDEST_HIGH;
  /// Outputs are STEM.prn for a file of one trace, STEM.001.prn ... for several.
  std::string outputStem;
  /// False: the traces are read and described, nothing is written.
  bool write = true;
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
/// inside the window, or lists it. Never ends the run: each fault becomes a row's message, the
/// traces before it kept. Memory does not grow with any count the file states.
FileTraces readTraces(std::string_view file, const TraceOptions& options);

/// The output of trace k (1-based) of `count`: STEM.prn for one trace, else STEM.k.prn with k
/// zero-padded to the digits of `count`, at least three.
std::string traceOutputName(const std::string& stem, std::int64_t k, std::int64_t count);

}  // namespace traces
