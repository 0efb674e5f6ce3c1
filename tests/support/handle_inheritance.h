// Asks the system whether an open handle goes to the programs this one starts; apart from the
// tests, because the Windows headers' macros (CREATE_NEW, OPEN_EXISTING) hide the table's names.
#pragma once

#include "platform/platform.h"

namespace testsupport {

/// Whether a program started now (at the pause) would be handed this open file.
bool inheritable(platform::FileHandle handle);

}  // namespace testsupport
