// The portable paths of the POSIX process services, taken where a system lacks the quicker call
// (a file in memory, pipe2, /proc/self/exe). Declared here so that tests run them on any system.
#pragma once

#include <string>

#include "platform/process_services.h"

namespace platform::posix {

/// runProcess gathering the standard output through a pipe instead of a file in memory.
ProcessEnd runCapturedThroughPipe(const ProcessSpec& spec);

/// A pipe whose two ends are closed on exec, made by pipe() and then marked; false when refused.
bool pipeThenMarked(int ends[2]);

/// The executable a program's first argument names: taken from `folder` (where the program
/// started) when it holds a "/", looked up along PATH otherwise; empty when it is none.
std::string executableFromArgument(const std::string& argument0, const std::string& folder);

}  // namespace platform::posix
