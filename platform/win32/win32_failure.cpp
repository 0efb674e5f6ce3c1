// The system's error codes mapped to the categories the I/O layer reports, so that a fault gives
// the report errno gives it in the POSIX backend; codes not named here are the "other" category.
#include "platform/win32/win32_failure.h"

#include <windows.h>

namespace platform::win32 {
namespace {

// Codes newer than the cross-compiler's headers, with the numbers the system gives them.
constexpr unsigned long DISK_RESOURCES_EXHAUSTED = 314;  // ERROR_DISK_RESOURCES_EXHAUSTED
constexpr unsigned long DISK_QUOTA_EXCEEDED = 1295;      // ERROR_DISK_QUOTA_EXCEEDED

}  // namespace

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
    // No handle at all, as for a standard stream the program was started without: EBADF there.
    case ERROR_INVALID_HANDLE:
      return Failure::ACCESS_DENIED;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure::ALREADY_EXISTS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Failure::TOO_MANY_OPEN_FILES;
    case ERROR_INVALID_NAME:
      return Failure::INVALID_NAME;
    // ENOSPC, EDQUOT and EFBIG there: the disk, the user's quota or the largest file is used up.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DISK_RESOURCES_EXHAUSTED:
    case DISK_QUOTA_EXCEEDED:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_FILE_TOO_LARGE:
      return Failure::DISK_FULL;
    // Everything else is "other", as its POSIX counterpart is: a failing device or medium
    // (ERROR_CRC, ERROR_READ_FAULT, ERROR_WRITE_FAULT, ERROR_GEN_FAILURE, ERROR_IO_DEVICE: EIO),
    // a lost network share (ERROR_NETNAME_DELETED, ERROR_UNEXP_NET_ERR: EIO, ENETDOWN), memory
    // (ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY: ENOMEM), a pipe whose reader has gone
    // (ERROR_NO_DATA, ERROR_BROKEN_PIPE on a write: EPIPE), and a malformed call
    // (ERROR_INVALID_PARAMETER: EFAULT). None of these is one of the refusals the reports name,
    // and a category of their own would give a report the other system lacks.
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
