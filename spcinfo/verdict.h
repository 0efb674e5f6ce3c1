// What spc2prn does with one spectrum file: READSC itself runs on it with the widest window a
// control file can hold, its console and its end caught, so the verdict cannot drift from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace spcinfo {

enum class Outcome {
  CONVERTS,  // READSC returned: the file would be converted
  STOPPED,   // READSC refused the file with a message and the stop (exit code 0)
  REPORTED,  // a run-time error report ended the run (exit code 1)
  UNJUDGED,  // READSC was not run: the file is a device or a pipe, whose bytes may never end
};

struct Verdict {
  Outcome outcome = Outcome::CONVERTS;
  int exitCode = 0;              // the code spc2prn would exit with, had this file ended its run
  std::string console;           // what READSC wrote to standard output, from a fresh console
  std::string report;            // what it wrote to standard error
  std::int32_t NPTS = 0;         // samples kept, when it converts
  double firstX = 0, lastX = 0;  // x of the first and the last kept sample
  bool yPending = false;         // the run ended while a sample's y was made: its x was kept
  std::string device;            // the device READSC opened instead of the file, if any
};

/// Runs READSC on the file `name` (opened as spc2prn opens it, device names included) and
/// captures how it ended. The pause, should a refusal ask for one, is answered with a blank line.
Verdict judgeSpectrum(std::string_view name);

}  // namespace spcinfo
