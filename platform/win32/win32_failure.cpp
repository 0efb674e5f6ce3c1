// The system's error codes mapped to the categories the I/O layer reports, as errno is in the
// POSIX backend; codes not named here are the "other" category.
#include "platform/win32/win32_failure.h"

#include <windows.h>

namespace platform::win32 {

Failure failureFromError(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return Failure::NONE;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return Failure::NOT_FOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_INVALID_ACCESS:
    case ERROR_NETWORK_ACCESS_DENIED:
      return Failure::ACCESS_DENIED;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure::ALREADY_EXISTS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Failure::TOO_MANY_OPEN_FILES;
    case ERROR_INVALID_NAME:
      return Failure::INVALID_NAME;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Failure::DISK_FULL;
    default:
      return Failure::OTHER;
  }
}

Failure failureOf(unsigned long error) {
  Failure failure = failureFromError(error);
  // A call that says it failed but leaves no code behind still failed.
  return failure == Failure::NONE ? Failure::OTHER : failure;
}

Failure lastFailure() {
  return failureOf(GetLastError());
}

}  // namespace platform::win32
