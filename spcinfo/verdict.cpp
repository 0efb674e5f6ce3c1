// Runs READSC in this process through the trace reader's caught run: files are the machine's, the
// console and the report stream are captured, the pause is answered, and the end of the run
// unwinds back here.
#include "spcinfo/verdict.h"

#include <bit>
#include <cstdint>

#include "conversion/point_buffer.h"
#include "conversion/read_spectrum.h"
#include "conversion/widest_window.h"
#include "textio/channels/channels.h"
#include "traces/caught_run.h"

namespace spcinfo {
namespace {

// The pause's answer: one blank line, then the end of the input.
constexpr std::string_view PAUSE_ANSWER = "\n";

conversion::PointBuffer points;

// Every slot of `points` READSC has not written holds this NaN, whose payload no arithmetic
// makes: where the written x and y end tells in which of the two a run ended.
constexpr std::uint64_t UNWRITTEN = 0x7FF4'5350'4349'4E46;
bool pointsMarked = false;

bool unwritten(double value) {
  return std::bit_cast<std::uint64_t>(value) == UNWRITTEN;
}

void markUnwritten(std::int32_t end) {
  for (std::int32_t k = 0; k < end; ++k)
    points.X[k] = points.Y[k] = std::bit_cast<double>(UNWRITTEN);
}

/// True when the last sample written has its x but not its y; puts the marks back over what
/// the run wrote.
bool endedInY() {
  std::int32_t count = 0;
  while (count < conversion::MAX_POINTS && !unwritten(points.Y[count])) ++count;
  const bool yPending = count < conversion::MAX_POINTS && !unwritten(points.X[count]);
  markUnwritten(count < conversion::MAX_POINTS ? count + 1 : count);
  return yPending;
}

}  // namespace

Verdict judgeSpectrum(std::string_view name) {
  Verdict verdict;
  verdict.device = textio::deviceNamed(name);
  double DX = 0, SPARE1 = 0, SPARE2 = 0;
  points.NPTS = 0;
  if (!pointsMarked) markUnwritten(conversion::MAX_POINTS);
  pointsMarked = true;
  const traces::CaughtRun run = traces::runCaught(
      [&] {
        conversion::READSC(name, conversion::WIDEST_LOW, conversion::WIDEST_HIGH,
                           conversion::MAX_POINTS, points.X, points.Y, DX, points.NPTS, SPARE1,
                           SPARE2);
      },
      PAUSE_ANSWER);
  if (!run.ended) {
    verdict.outcome = Outcome::CONVERTS;
    verdict.NPTS = points.NPTS;
    if (points.NPTS > 0) {
      verdict.firstX = points.X[0];
      verdict.lastX = points.X[points.NPTS - 1];
    }
  } else {
    verdict.outcome = run.exitCode == 0 ? Outcome::STOPPED : Outcome::REPORTED;
    verdict.exitCode = run.exitCode;
  }
  verdict.yPending = endedInY();
  verdict.console = run.console;
  verdict.report = run.report;
  return verdict;
}

}  // namespace spcinfo
