// Runs READSC in this process behind a system-call table of its own: files are the machine's (the
// calls in force before), the console and the report stream are captured, and the end of the run
// unwinds back here.
#include "spcinfo/verdict.h"

#include <bit>
#include <cstdint>

#include "conversion/point_buffer.h"
#include "conversion/read_spectrum.h"
#include "conversion/widest_window.h"
#include "platform/platform.h"
#include "textio/channels/channels.h"
#include "textio/channels/termination.h"

namespace spcinfo {
namespace {

// Handles no backend ever gives out: they stand for the captured standard streams.
constexpr platform::FileHandle CAPTURED_INPUT = -1000;
constexpr platform::FileHandle CAPTURED_OUTPUT = -1001;
constexpr platform::FileHandle CAPTURED_ERROR = -1002;

// The pause's answer: one blank line, then the end of the input.
constexpr std::string_view PAUSE_ANSWER = "\n";

struct RunEnded {
  int code;
};

struct Capture {
  std::string output, error;
  std::size_t inputPosition = 0;
};

Capture* capture = nullptr;
platform::SystemCalls outer;  // the calls in force outside a judgement

bool captured(platform::FileHandle handle) {
  return handle == CAPTURED_INPUT || handle == CAPTURED_OUTPUT || handle == CAPTURED_ERROR;
}

platform::FileHandle capturedStandardHandle(platform::StandardStream stream) {
  switch (stream) {
    case platform::StandardStream::INPUT:
      return CAPTURED_INPUT;
    case platform::StandardStream::OUTPUT:
      return CAPTURED_OUTPUT;
    default:
      return CAPTURED_ERROR;
  }
}

platform::IoResult capturedRead(platform::FileHandle handle, void* buffer, std::size_t size) {
  if (handle == CAPTURED_INPUT) {
    std::size_t n =
        PAUSE_ANSWER.substr(capture->inputPosition).copy(static_cast<char*>(buffer), size);
    capture->inputPosition += n;
    return {n, platform::Failure::NONE};
  }
  if (captured(handle)) return {0, platform::Failure::ACCESS_DENIED};
  return outer.readFile(handle, buffer, size);
}

platform::IoResult capturedWrite(platform::FileHandle handle, const void* data, std::size_t size) {
  std::string* target = handle == CAPTURED_OUTPUT  ? &capture->output
                        : handle == CAPTURED_ERROR ? &capture->error
                                                   : nullptr;
  if (target == nullptr) return outer.writeFile(handle, data, size);
  target->append(static_cast<const char*>(data), size);
  return {size, platform::Failure::NONE};
}

platform::Failure capturedClose(platform::FileHandle handle) {
  if (captured(handle)) return platform::Failure::NONE;
  return outer.closeFile(handle);
}

bool capturedIsTerminal(platform::FileHandle handle) {
  return captured(handle) ? false : outer.isTerminal(handle);
}

int noArguments() {
  return 0;
}

bool startNothing(const char*, const char*) {
  return false;
}

bool runNoLine(const char*) {
  return false;
}

[[noreturn]] void unwind(int code) {
  throw RunEnded{code};
}

platform::SystemCalls judgingCalls() {
  platform::SystemCalls calls = outer;
  calls.standardHandle = capturedStandardHandle;
  calls.readFile = capturedRead;
  calls.writeFile = capturedWrite;
  calls.closeFile = capturedClose;
  calls.isTerminal = capturedIsTerminal;
  calls.argumentCount = noArguments;
  calls.runInterpreter = startNothing;
  calls.runShellLine = runNoLine;
  calls.exitProcess = unwind;
  return calls;
}

// Puts the I/O layer back as a fresh process has it, before and after each file.
void freshLayer() {
  textio::resetChannels();
  textio::resetTermination();
}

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
  Capture run;
  capture = &run;
  outer = platform::systemCalls;
  platform::systemCalls = judgingCalls();
  freshLayer();

  Verdict verdict;
  verdict.device = textio::deviceNamed(name);
  double DX = 0, SPARE1 = 0, SPARE2 = 0;
  points.NPTS = 0;
  if (!pointsMarked) markUnwritten(conversion::MAX_POINTS);
  pointsMarked = true;
  try {
    conversion::READSC(name, conversion::WIDEST_LOW, conversion::WIDEST_HIGH,
                       conversion::MAX_POINTS, points.X, points.Y, DX, points.NPTS, SPARE1, SPARE2);
    verdict.outcome = Outcome::CONVERTS;
    verdict.NPTS = points.NPTS;
    if (points.NPTS > 0) {
      verdict.firstX = points.X[0];
      verdict.lastX = points.X[points.NPTS - 1];
    }
  } catch (const RunEnded& end) {
    verdict.outcome = end.code == 0 ? Outcome::STOPPED : Outcome::REPORTED;
    verdict.exitCode = end.code;
  }
  verdict.yPending = endedInY();

  platform::systemCalls = outer;
  freshLayer();
  capture = nullptr;
  verdict.console = std::move(run.output);
  verdict.report = std::move(run.error);
  return verdict;
}

}  // namespace spcinfo
