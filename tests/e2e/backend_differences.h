// What differs between the POSIX and the Windows build by design, in one table. Every other
// end-to-end case gives the same bytes on both; the same test binary runs a Windows build when
// SPC2PRN_E2E_PROGRAMS and SPC2PRN_E2E_LAUNCHER are set (make test-win32).
#pragma once

#include <string>

#include "support/e2e.h"

namespace e2e {

struct BackendDifferences {
  const char* name;
  /// Why cases whose names carry a drive letter are skipped, or nullptr where they run. On
  /// POSIX "C:\out" is a plain folder of the run; on Windows it is a real drive outside it.
  const char* skipDriveLetters;
  /// The line end the command interpreter's echo writes: sh writes LF, cmd.exe CR LF.
  std::string echoLineEnd;
  /// Whether echo keeps the blanks after its first one: "echo  two" shows " two" in cmd.exe.
  bool echoKeepsBlanks;
  /// A COMSPEC program, the pause's answer and what it then shows before its line end. On
  /// Windows the answer holds quotes: the interpreter must get the line exactly as typed.
  std::string echoingComspec, comspecAnswer, comspecShows;
  /// A COMSPEC that names no program, so the system's own interpreter is started instead.
  std::string missingComspec;
};

inline const BackendDifferences& backend() {
  static const BackendDifferences POSIX = {
      .name = "POSIX",
      .skipDriveLetters = nullptr,
      .echoLineEnd = "\n",
      .echoKeepsBlanks = false,
      .echoingComspec = "/bin/echo",
      .comspecAnswer = "dir",
      .comspecShows = "/c dir",
      .missingComspec = "/nonexistent/shell",
  };
  static const BackendDifferences WINDOWS = {
      .name = "Windows",
      .skipDriveLetters = "a drive letter names a real drive on Windows, outside the run's folder",
      .echoLineEnd = "\r\n",
      .echoKeepsBlanks = true,
      .echoingComspec = "C:\\windows\\system32\\cmd.exe",
      .comspecAnswer = "echo \"/c dir\"",
      .comspecShows = "\"/c dir\"",
      .missingComspec = "Z:\\nonexistent\\shell.exe",
  };
  return testsupport::testingWindowsBuild() ? WINDOWS : POSIX;
}

}  // namespace e2e
