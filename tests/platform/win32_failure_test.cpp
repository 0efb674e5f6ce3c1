// The Windows backend's error codes in the report categories: a fault gives the report it gives
// on POSIX (a full disk, a used-up quota and a file at its largest size are all a full disk).
#ifdef _WIN32
#include <gtest/gtest.h>

// Before the system's headers, whose macros (CREATE_NEW, OPEN_EXISTING) hide the table's names.
#include "platform/win32/win32_failure.h"

#include <windows.h>

namespace {

using platform::Failure;

TEST(Win32Failure, EachCodeGivesTheCategoryItsPosixTwinGives) {
  struct Case {
    unsigned long code;
    Failure failure;
  };
  for (const Case& c : {
           Case{ERROR_FILE_NOT_FOUND, Failure::NOT_FOUND},                 // ENOENT
           Case{ERROR_PATH_NOT_FOUND, Failure::NOT_FOUND},                 // ENOENT, ENOTDIR
           Case{ERROR_FILENAME_EXCED_RANGE, Failure::NOT_FOUND},           // ENAMETOOLONG
           Case{ERROR_ACCESS_DENIED, Failure::ACCESS_DENIED},              // EACCES, EISDIR
           Case{ERROR_WRITE_PROTECT, Failure::ACCESS_DENIED},              // EROFS
           Case{ERROR_SHARING_VIOLATION, Failure::ACCESS_DENIED},          // ETXTBSY
           Case{ERROR_INVALID_HANDLE, Failure::ACCESS_DENIED},             // EBADF
           Case{ERROR_FILE_EXISTS, Failure::ALREADY_EXISTS},               // EEXIST
           Case{ERROR_TOO_MANY_OPEN_FILES, Failure::TOO_MANY_OPEN_FILES},  // EMFILE
           Case{ERROR_INVALID_NAME, Failure::INVALID_NAME},                // EINVAL, EILSEQ
           Case{ERROR_DISK_FULL, Failure::DISK_FULL},                      // ENOSPC
           Case{ERROR_HANDLE_DISK_FULL, Failure::DISK_FULL},               // ENOSPC
           Case{314, Failure::DISK_FULL},                     // disk resources exhausted: ENOSPC
           Case{1295, Failure::DISK_FULL},                    // storage quota exceeded: EDQUOT
           Case{ERROR_NOT_ENOUGH_QUOTA, Failure::DISK_FULL},  // EDQUOT
           Case{ERROR_FILE_TOO_LARGE, Failure::DISK_FULL},    // EFBIG
           Case{ERROR_CRC, Failure::OTHER},                   // EIO
           Case{ERROR_WRITE_FAULT, Failure::OTHER},           // EIO
           Case{ERROR_NETNAME_DELETED, Failure::OTHER},       // EIO
           Case{ERROR_NOT_ENOUGH_MEMORY, Failure::OTHER},     // ENOMEM
           Case{ERROR_NO_DATA, Failure::OTHER},               // EPIPE
       }) {
    EXPECT_EQ(platform::win32::failureFromError(c.code), c.failure) << c.code;
  }
  EXPECT_EQ(platform::win32::failureFromError(ERROR_SUCCESS), Failure::NONE);
  EXPECT_EQ(platform::win32::failureOf(ERROR_SUCCESS), Failure::OTHER);  // failed, code or none
}

}  // namespace
#endif
