// Asks the system whether an open handle goes to the programs this one starts: the handle's
// inherit flag on Windows, the descriptor's close-on-exec flag on POSIX.
#include "support/handle_inheritance.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace testsupport {

bool inheritable(platform::FileHandle handle) {
#ifdef _WIN32
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
#else
  int flags = ::fcntl(static_cast<int>(handle), F_GETFD);
  EXPECT_GE(flags, 0);
  return (flags & FD_CLOEXEC) == 0;
#endif
}

}  // namespace testsupport
