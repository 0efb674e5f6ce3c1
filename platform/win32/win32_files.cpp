// Files, devices and the standard streams over the system's own file services. Names reach
// CreateFileA unchanged: drive letters, backslashes and device names mean what Windows makes
// of them.
#include "platform/win32/win32_files.h"

namespace {
// Decided before the system's headers, whose macros CREATE_NEW and OPEN_EXISTING hide these names.
constexpr bool createsNewFile(platform::Disposition disposition) {
  return disposition == platform::Disposition::CREATE_NEW;
}
}  // namespace

#include <windows.h>

#include "platform/win32/win32_failure.h"

namespace platform::win32 {
namespace {

HANDLE toHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

FileHandle fromHandle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

DWORD desiredAccess(Access access) {
  switch (access) {
    case Access::READ_ONLY:
      return GENERIC_READ;
    case Access::WRITE_ONLY:
      return GENERIC_WRITE;
    case Access::READ_WRITE:
    default:
      return GENERIC_READ | GENERIC_WRITE;
  }
}

// Others may read and write the file while it is open. The handle is not inheritable: a program
// started at the pause that outlives this one would otherwise keep the file open.
OpenResult opened(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return {INVALID_HANDLE, lastFailure()};
  return {fromHandle(handle), Failure::NONE};
}

OpenResult create(const char* name, Access access, DWORD disposition) {
  return opened(CreateFileA(name, desiredAccess(access), FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

OpenResult openWideFile(const std::wstring& name, Access access, Disposition disposition) {
  return opened(CreateFileW(name.c_str(), desiredAccess(access), FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, createsNewFile(disposition) ? CREATE_NEW : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

OpenResult openFile(const char* name, Access access, Disposition disposition) {
  return create(name, access, createsNewFile(disposition) ? CREATE_NEW : OPEN_EXISTING);
}

OpenResult openDevice(const char* deviceName, Access access) {
  return create(deviceName, access, OPEN_EXISTING);
}

bool fileExists(const char* name) {
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

IoResult readFile(FileHandle handle, void* buffer, std::size_t size) {
  // A disk file delivers all it has; a console or pipe one delivery, which is one answer.
  DWORD got = 0;
  if (!ReadFile(toHandle(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    DWORD error = GetLastError();
    // A pipe whose writer has gone is at its end, not broken.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {got, Failure::NONE};
    return {got, failureOf(error)};
  }
  return {got, Failure::NONE};
}

IoResult writeFile(FileHandle handle, const void* data, std::size_t size) {
  std::size_t done = 0;
  const auto* bytes = static_cast<const char*>(data);
  while (done < size) {
    DWORD put = 0;
    if (!WriteFile(toHandle(handle), bytes + done, static_cast<DWORD>(size - done), &put, nullptr))
      return {done + put, lastFailure()};
    if (put == 0) return {done, Failure::DISK_FULL};
    done += put;
  }
  return {done, Failure::NONE};
}

Failure truncateHere(FileHandle handle) {
  HANDLE file = toHandle(handle);
  if (GetFileType(file) != FILE_TYPE_DISK) return Failure::NONE;  // a device has nothing to cut
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return lastFailure();
  LARGE_INTEGER here, length;
  here.LowPart = low;
  here.HighPart = high;
  if (!GetFileSizeEx(file, &length)) return lastFailure();
  if (length.QuadPart <= here.QuadPart) return Failure::NONE;
  // The end moves to the current position; the position itself stays where it is.
  if (SetEndOfFile(file)) return Failure::NONE;
  DWORD error = GetLastError();
  // A handle opened for reading only is refused as an invalid parameter by some systems (Wine):
  // that is still a lack of access, as Windows itself says.
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_HANDLE)
    return Failure::ACCESS_DENIED;
  return failureOf(error);
}

Failure closeFile(FileHandle handle) {
  if (!CloseHandle(toHandle(handle))) return lastFailure();
  return Failure::NONE;
}

FileHandle standardHandle(StandardStream stream) {
  switch (stream) {
    case StandardStream::INPUT:
      return fromHandle(GetStdHandle(STD_INPUT_HANDLE));
    case StandardStream::OUTPUT:
      return fromHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    case StandardStream::ERROR:
    default:
      return fromHandle(GetStdHandle(STD_ERROR_HANDLE));
  }
}

bool isTerminal(FileHandle handle) {
  // The null device is a character device too, but has no console mode.
  DWORD mode;
  return GetFileType(toHandle(handle)) == FILE_TYPE_CHAR && GetConsoleMode(toHandle(handle), &mode);
}

}  // namespace platform::win32
