// Extraction of the samples of one spectrum file: header checks, the x axis in the precision of
// each format, the window and capacity checks, and the sample loop. Every failure ends the run.
#include "conversion/read_spectrum.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "conversion/sample_rules.h"
#include "conversion/spc_layout.h"
#include "textio/channels/binary_read.h"
#include "textio/channels/channels.h"
#include "textio/channels/checked_math.h"
#include "textio/channels/termination.h"
#include "textio/layouts/formatted_write.h"

namespace conversion {

namespace {

using textio::checkedDivide;
using textio::checkedLessEqual;
using textio::checkedMax;
using textio::checkedMin;
using textio::checkedNarrow;
using textio::checkedSubtract;
using textio::checkedTruncate;
using textio::checkedWiden;

constexpr textio::UnitNumber SPECTRUM_UNIT = 10;

constexpr std::string_view UNSUPPORTED_FLAGS_LAYOUT = "(' This file format is not supported')";
constexpr std::string_view MSB_FIRST_LAYOUT =
    "(' new format(GRAMS) with MSB first',/,"
    "' this format is not presently supported in this program',/,"
    "' execution is terminating')";
constexpr std::string_view CAPACITY_LAYOUT =
    "(/,/,' Error in READSC --- Data requested exceeds array size',/,"
    "' Array size = ',I8,/,' Required size = ',I8)";

/// What the sample loop needs of the header, in the precisions it works in.
struct Trace {
  ValueEncoding encoding;
  EvenAxis axis;
  float SCALE;
  float FLO, FHI;
};

[[noreturn]] void refuseCapacity(std::int32_t NMAX, std::int64_t NREQ) {
  // A count beyond the 32-bit range shows as asterisks in the I8 field, as the largest one does.
  auto shown = static_cast<std::int32_t>(std::min<std::int64_t>(NREQ, INT32_MAX));
  textio::formattedWrite(textio::CONSOLE_UNIT, CAPACITY_LAYOUT, {NMAX, shown});
  textio::stopRun("Program Terminated");
}

/// What both generations do alike at the start of their header: the first two spares are handed
/// on, never computed with (whatever they hold ends no run), and the y scale is 2^(exponent - 32).
template <typename Header>
Trace startTrace(const Header& header, double& SPARE1, double& SPARE2) {
  SPARE1 = static_cast<double>(header.spare[0]);
  SPARE2 = static_cast<double>(header.spare[1]);
  Trace trace;
  trace.SCALE = yScale(header.exponent);
  return trace;
}

/// The file's x range in single precision, after the step (so its traps come second).
void setRange(Trace& trace, double firstX, double lastX) {
  trace.FLO = checkedNarrow(checkedMin(firstX, lastX));
  trace.FHI = checkedNarrow(checkedMax(firstX, lastX));
}

Trace readOldHeader(textio::Channel& channel, unsigned char* bytes, double& DX, double& SPARE1,
                    double& SPARE2) {
  textio::binaryRead(channel, false, {{bytes + 2, SpcOldHeader::SIZE - 2}});
  const SpcOldHeader header = decodeOldHeader(bytes);
  Trace trace = startTrace(header, SPARE1, SPARE2);
  trace.axis = oldAxis(header.firstX, header.lastX, header.pointCount, DX);
  setRange(trace, trace.axis.firstX, checkedWiden(header.lastX));
  trace.encoding = oldValueEncoding(header.flags);
  return trace;
}

Trace readNewHeader(textio::Channel& channel, unsigned char* bytes, double& DX, double& SPARE1,
                    double& SPARE2) {
  textio::binaryRead(
      channel, false,
      {{bytes + 2, SpcNewHeader::SIZE - 2}, {bytes + SpcNewHeader::SIZE, SpcSubheader::SIZE}});
  const SpcNewHeader header = decodeNewHeader(bytes);
  Trace trace = startTrace(header, SPARE1, SPARE2);
  trace.axis = newAxis(header.firstX, header.lastX, header.pointCount, DX);
  setRange(trace, header.firstX, header.lastX);
  trace.encoding = newValueEncoding(header.flags, header.exponent);
  return trace;
}

/// What the sample loop needs of the trace and the window, as values of its own: stores into X
/// and Y could otherwise alias them and reload them on every sample.
struct SampleWindow {
  EvenAxis axis;
  double SCALE;
  float WLO, WHI;
  std::int32_t NMAX;
};

/// Reads the samples up to the end of the file or of the window into X and Y; returns their
/// count. One copy per encoding, so that no sample tests the encoding; FINITE_AXIS when the
/// first x, the step and the window's bounds are all numbers: every x is then a number too (a
/// sum or product of numbers that overflows ends the run), and its comparisons need no test
/// for NaN.
template <ValueEncoding ENCODING, bool FINITE_AXIS>
std::int32_t readSamples(textio::Channel& channel, const SampleWindow window, double* X,
                         double* Y) {
  constexpr std::size_t WIDTH = valueWidth(ENCODING);
  std::int32_t count = 0;
  std::int64_t before = 0;  // samples before the next one
  // The next sample's x, made before its value is read: its traps come first.
  auto nextX = [&] {
    const double x = sampleX(window.axis, before);
    ++before;
    return x;
  };
  // Takes the sample at x with its value's bytes; false once the window lies behind.
  auto take = [&](double x, const unsigned char* bytes) {
    bool inside = FINITE_AXIS ? window.WLO <= x && x <= window.WHI
                              : checkedLessEqual(window.WLO, x) && checkedLessEqual(x, window.WHI);
    if (!inside) return count == 0;
    // Rounding of the x values can let one sample more into the window than NREQ counted.
    if (count == window.NMAX) refuseCapacity(window.NMAX, std::int64_t{window.NMAX} + 1);
    X[count] = x;
    // The value before its store: so the compiler forms the element's address only at the
    // store, one instruction less a sample than with the call on the right of the assignment.
    const double y = sampleY<ENCODING>(bytes, window.SCALE);
    Y[count] = y;
    ++count;
    return true;
  };
  for (;;) {
    // The values wholly in the block, straight from it.
    const textio::InputReady ready = textio::inputReady(channel);
    const unsigned char* bytes = ready.start;
    const std::size_t whole = ready.size / WIDTH;
    for (std::size_t k = 0; k < whole; ++k, bytes += WIDTH) {
      if (!take(nextX(), bytes)) {
        textio::inputTaken(channel, (k + 1) * WIDTH);
        return count;
      }
    }
    textio::inputTaken(channel, whole * WIDTH);
    // A value across two blocks, or the end of the file.
    const double x = nextX();
    unsigned char value[WIDTH];
    if (textio::binaryReadItem(channel, true, value, WIDTH) == textio::ReadOutcome::END_OF_FILE)
      return count;
    if (!take(x, value)) return count;
  }
}

template <ValueEncoding ENCODING>
std::int32_t readSamples(textio::Channel& channel, const SampleWindow window, double* X,
                         double* Y) {
  const bool finite = std::isfinite(window.axis.firstX) && std::isfinite(window.axis.step) &&
                      !std::isnan(window.WLO) && !std::isnan(window.WHI);
  return finite ? readSamples<ENCODING, true>(channel, window, X, Y)
                : readSamples<ENCODING, false>(channel, window, X, Y);
}

}  // namespace

void READSC(std::string_view NAME, double X1, double X2, std::int32_t NMAX, double* X, double* Y,
            double& DX, std::int32_t& NPTS, double& SPARE1, double& SPARE2) {
  // Only the rounded bounds are used from here on.
  const float XR1 = checkedNarrow(X1);
  const float XR2 = checkedNarrow(X2);

  textio::openChannel(SPECTRUM_UNIT, NAME, "OLD", "binary");
  textio::Channel& channel = textio::channelOf(SPECTRUM_UNIT);

  unsigned char header[NEW_DATA_OFFSET];
  textio::binaryRead(channel, false, {{&header[0], 1}, {&header[1], 1}});
  const std::uint8_t flags = header[0];
  const std::uint8_t version = header[1];
  if (flags & UNSUPPORTED_FLAGS) {
    textio::formattedWrite(textio::CONSOLE_UNIT, UNSUPPORTED_FLAGS_LAYOUT, {});
    textio::pauseRun();
    textio::stopRun("Program terminating");
  }
  if (version == VERSION_NEW_MSB) {
    textio::formattedWrite(textio::CONSOLE_UNIT, MSB_FIRST_LAYOUT, {});
    textio::stopRun("Hu-Oh &#&$!#^*");
  }
  const Trace trace = version == VERSION_OLD ? readOldHeader(channel, header, DX, SPARE1, SPARE2)
                                             : readNewHeader(channel, header, DX, SPARE1, SPARE2);

  const float XLO = static_cast<float>(checkedMin(XR1, XR2));
  const float XHI = static_cast<float>(checkedMax(XR1, XR2));
  const auto WLO = static_cast<float>(checkedMax(XLO, trace.FLO));
  const auto WHI = static_cast<float>(checkedMin(XHI, trace.FHI));

  const double quotient =
      checkedDivide(std::fabs(checkedSubtract(WHI, WLO)), std::fabs(trace.axis.step));
  const std::int64_t NREQ = std::int64_t{checkedTruncate(quotient)} + 1;
  if (NMAX < NREQ) refuseCapacity(NMAX, NREQ);

  NPTS = 0;
  const SampleWindow window{trace.axis, trace.SCALE, WLO, WHI, NMAX};
  switch (trace.encoding) {
    case ValueEncoding::INT16:
      NPTS = readSamples<ValueEncoding::INT16>(channel, window, X, Y);
      break;
    case ValueEncoding::INT32:
      NPTS = readSamples<ValueEncoding::INT32>(channel, window, X, Y);
      break;
    case ValueEncoding::INT32_SWAPPED_HALVES:
      NPTS = readSamples<ValueEncoding::INT32_SWAPPED_HALVES>(channel, window, X, Y);
      break;
    case ValueEncoding::SINGLE:
      NPTS = readSamples<ValueEncoding::SINGLE>(channel, window, X, Y);
      break;
  }
  textio::closeChannel(SPECTRUM_UNIT);
}

}  // namespace conversion
