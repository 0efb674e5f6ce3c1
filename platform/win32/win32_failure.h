// The one place that reads the system's error codes: each becomes a failure category.
#pragma once

#include "platform/platform.h"

namespace platform::win32 {

/// The category of a code from GetLastError.
Failure failureFromError(unsigned long error);

/// The category of a failed call's error code; never NONE, even when the code says success.
Failure failureOf(unsigned long error);

/// The category of the failure the last system call of this thread left behind.
Failure lastFailure();

}  // namespace platform::win32
