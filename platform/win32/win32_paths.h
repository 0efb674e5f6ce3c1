// Whole paths on Windows: UTF-8 from the layers above, wide characters to the system, in the long
// "\\?\" form by the one rule of win32_path_form.h.
#pragma once

#include "platform/platform.h"

namespace platform::win32 {

OpenResult openPath(const char* path, Access access, Disposition disposition);
bool pathExists(const char* path);
Failure renamePath(const char* from, const char* to);
Failure removePath(const char* path);
Failure listFolder(const char* path, void (*each)(void*, const char*), void* context);
Failure linkFile(const char* target, const char* link);

}  // namespace platform::win32
