// Starting a program that the system ends when its parent ends (Linux's PR_SET_PDEATHSIG), which
// posix_spawn cannot ask for: a fork and exec of our own, with the same streams, folder and group.
#pragma once

#include "platform/process_services.h"

namespace platform::posix {

/// True where the system can end a program with its parent.
bool canBindToParent();

/// Starts `spec` bound to this process; with `outputTo` or `errorTo` at or above 0 that standard
/// stream is that descriptor. -1 when it could not be started (the program was not run).
ProcessId startBoundToParent(const ProcessSpec& spec, int outputTo, int errorTo);

}  // namespace platform::posix
