// Streaming the samples of one trace: read positions in the file on channels of their own, and
// the loop that turns values and x into .prn records a chunk at a time, whatever the count.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion/sample_rules.h"
#include "textio/channels/channels.h"
#include "traces/trace_plan.h"

namespace traces {

/// A read position in the file, on a channel of its own. Going back means opening again.
struct Stream {
  textio::UnitNumber unit;
  std::string_view file;
  std::uint64_t position = 0;
  bool open = false;

  /// Opens the channel, or again when `offset` lies behind, and skips to `offset`.
  void moveTo(std::uint64_t offset);
  /// The next `bytes` of the file; the file ending first ends the run.
  void read(void* target, std::size_t bytes);
  void close();
};

/// The window, each bound rounded to single precision.
struct Window {
  float XLO, XHI;
};

/// What a trace wrote: its samples inside the window, the first and the last x.
struct Tally {
  std::int64_t points = 0;
  double firstX = 0, lastX = 0;
};

/// Streams the n samples of one trace: values from `values`, x from `xs` or the axis. Writes
/// those inside the window to `output` when `write`.
Tally streamTrace(XSource source, conversion::ValueEncoding encoding, Stream& values, Stream& xs,
                  std::uint64_t n, const conversion::EvenAxis& axis, double SCALE, Window window,
                  bool write, textio::UnitNumber output);

}  // namespace traces
