// Outputs written under a scratch name in their own folder and given their name only when
// complete, so that no final name ever holds a cut file, whatever stopped the writing.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace traces {

/// A scratch name is SCRATCH_PREFIX, a number and SCRATCH_SUFFIX, in the folder of its output;
/// no output or table name ends so.
inline constexpr std::string_view SCRATCH_PREFIX = ".spc2prn-traces-";
inline constexpr std::string_view SCRATCH_SUFFIX = ".tmp";

struct Scratch {
  std::string path;  // empty when none could be made
  platform::Failure failure = platform::Failure::NONE;
};

/// A new empty file in the folder of `output`, under a scratch name that no file had: made by
/// an exclusive creation, so a file of another run or a user's is never taken.
Scratch makeScratchFor(const std::string& output);

/// Gives the complete scratch file its output's name, replacing the file of that name; on a
/// failure removes the scratch file and returns why.
platform::Failure putInPlace(const std::string& scratch, const std::string& output);

/// Removes a scratch file a failure left behind; a failure here changes no message.
void discardScratch(const std::string& scratch);

/// The messages of the two steps' failures, naming no scratch file.
std::string scratchProblem(platform::Failure failure);
std::string placeProblem(platform::Failure failure);

}  // namespace traces
