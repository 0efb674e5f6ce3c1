// The sample loop of the traces: a chunk of values (and of x values) read in one statement, each
// sample's x and y by the converter's rules, the ones inside the window rendered in one call.
#include "traces/sample_stream.h"

#include <algorithm>

#include "textio/channels/binary_read.h"
#include "textio/layouts/prn_write.h"

namespace traces {

using conversion::ValueEncoding;

namespace {

/// Samples read, tested and rendered together.
constexpr std::size_t CHUNK = 4096;
constexpr std::size_t SKIP_SIZE = 65536;

// Static data sized once: one chunk of values, x values and points, and room to skip bytes.
unsigned char valueBytes[CHUNK * 4];
unsigned char xBytes[CHUNK * 4];
double chunkX[CHUNK], chunkY[CHUNK];
unsigned char skipped[SKIP_SIZE];

/// Streams the n samples of one trace: values from `values`, x from `xs` or the axis. Writes
/// those inside the window to OUTPUT_UNIT when `write`.
template <ValueEncoding ENCODING, XSource SOURCE>
Tally streamSamples(Stream& values, Stream& xs, std::uint64_t n, const conversion::EvenAxis axis,
                    const double SCALE, const Window window, const bool write,
                    const textio::UnitNumber output) {
  constexpr std::size_t WIDTH = conversion::valueWidth(ENCODING);
  Tally tally;
  for (std::uint64_t done = 0; done < n;) {
    const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, CHUNK));
    values.read(valueBytes, m * WIDTH);
    if constexpr (SOURCE != XSource::EVEN) xs.read(xBytes, m * 4);
    std::int32_t kept = 0;
    for (std::size_t j = 0; j < m; ++j) {
      double x;
      if constexpr (SOURCE == XSource::EVEN)
        x = conversion::sampleX(axis, static_cast<std::int64_t>(done + j));
      else
        x = static_cast<double>(conversion::loadF32(xBytes + 4 * j));
      // A NaN x lies in no window.
      if (!(window.XLO <= x && x <= window.XHI)) continue;
      chunkX[kept] = x;
      chunkY[kept] = conversion::sampleY<ENCODING>(valueBytes + WIDTH * j, SCALE);
      ++kept;
    }
    if (kept > 0) {
      if (write) textio::writePrnRecords(output, chunkX, chunkY, kept);
      if (tally.points == 0) tally.firstX = chunkX[0];
      tally.lastX = chunkX[kept - 1];
      tally.points += kept;
    }
    done += m;
  }
  return tally;
}

template <XSource SOURCE>
Tally streamByEncoding(ValueEncoding encoding, Stream& values, Stream& xs, std::uint64_t n,
                       const conversion::EvenAxis& axis, double SCALE, Window window, bool write,
                       textio::UnitNumber output) {
  switch (encoding) {
    case ValueEncoding::INT16:
      return streamSamples<ValueEncoding::INT16, SOURCE>(values, xs, n, axis, SCALE, window, write,
                                                         output);
    case ValueEncoding::INT32:
      return streamSamples<ValueEncoding::INT32, SOURCE>(values, xs, n, axis, SCALE, window, write,
                                                         output);
    case ValueEncoding::INT32_SWAPPED_HALVES:
      return streamSamples<ValueEncoding::INT32_SWAPPED_HALVES, SOURCE>(values, xs, n, axis, SCALE,
                                                                        window, write, output);
    case ValueEncoding::SINGLE:
      break;
  }
  return streamSamples<ValueEncoding::SINGLE, SOURCE>(values, xs, n, axis, SCALE, window, write,
                                                      output);
}

}  // namespace

void Stream::moveTo(std::uint64_t offset) {
  if (!open || offset < position) {
    textio::openChannel(unit, file, "OLD", "binary");
    open = true;
    position = 0;
  }
  while (position < offset) {
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset - position, SKIP_SIZE));
    read(skipped, take);
  }
}

void Stream::read(void* target, std::size_t bytes) {
  textio::binaryRead(unit, false, {{target, bytes}});
  position += bytes;
}

void Stream::close() {
  if (open) textio::closeChannel(unit);
  open = false;
}

Tally streamTrace(XSource source, ValueEncoding encoding, Stream& values, Stream& xs,
                  std::uint64_t n, const conversion::EvenAxis& axis, double SCALE, Window window,
                  bool write, textio::UnitNumber output) {
  switch (source) {
    case XSource::EVEN:
      return streamByEncoding<XSource::EVEN>(encoding, values, xs, n, axis, SCALE, window, write,
                                             output);
    case XSource::SHARED_ARRAY:
      return streamByEncoding<XSource::SHARED_ARRAY>(encoding, values, xs, n, axis, SCALE, window,
                                                     write, output);
    case XSource::OWN_ARRAY:
      break;
  }
  return streamByEncoding<XSource::OWN_ARRAY>(encoding, values, xs, n, axis, SCALE, window, write,
                                              output);
}

}  // namespace traces
