// The file and standard-stream entries of the Windows backend's call table.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform::win32 {

OpenResult openFile(const char* name, Access access, Disposition disposition);
OpenResult openDevice(const char* deviceName, Access access);
/// Opens `name`, already in the system's wide form, shared and not inherited as openFile does.
OpenResult openWideFile(const std::wstring& name, Access access, Disposition disposition);
bool fileExists(const char* name);
IoResult readFile(FileHandle handle, void* buffer, std::size_t size);
IoResult writeFile(FileHandle handle, const void* data, std::size_t size);
Failure truncateHere(FileHandle handle);
Failure closeFile(FileHandle handle);
FileHandle standardHandle(StandardStream stream);
bool isTerminal(FileHandle handle);

}  // namespace platform::win32
