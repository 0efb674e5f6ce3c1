// Whole paths on Windows: UTF-8 from the layers above, wide characters to the system, and the long
// "\\?\" form for a path past what the short form takes.
#pragma once

#include "platform/platform.h"

namespace platform::win32 {

OpenResult openPath(const char* path, Access access, Disposition disposition);
bool pathExists(const char* path);
Failure renamePath(const char* from, const char* to);
Failure removePath(const char* path);

}  // namespace platform::win32
