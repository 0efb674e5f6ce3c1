// Runs a built program in a fresh temporary folder and collects everything it left behind:
// standard output and error bytes, the exit code and every file of the folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
  std::map<std::string, std::string> files;  // relative path -> bytes, written before the run
  std::vector<std::string> folders;  // relative folders to create (read-only if "!" ends it)
  std::vector<std::string> arguments;
  std::string standardInput;
  std::map<std::string, std::string> environment;  // added to (or, with empty value, removed from)
  /// Where standard output goes: a file whose bytes come back, a file the program may only read,
  /// a pipe whose reader has gone, or a device that is always full (/dev/full).
  enum class Output { FILE, READ_ONLY, CLOSED_PIPE, FULL_DEVICE };
  Output output = Output::FILE;
  /// Started as by a parent that ignores SIGPIPE (the program inherits that), not as by a shell.
  bool pipeSignalIgnored = false;
  /// When not 0, the program is ended by SIGALRM after this many seconds (a hang fails quickly).
  unsigned secondsAllowed = 0;
  /// Run as the user "nobody" when the tests run as root, so that file permissions hold.
  bool unprivileged = false;
};

struct ProgramResult {
  std::string standardOutput;
  std::string standardError;
  int exitCode = -1;                         // -1000 - signal number when killed by a signal
  std::map<std::string, std::string> files;  // every regular file left in the folder
};

/// A file's bytes; empty when it cannot be read.
std::string readWhole(const std::filesystem::path& path);

/// Writes `bytes` as the whole file, making its folders first.
void writeWhole(const std::filesystem::path& path, const std::string& bytes);

/// True when the programs under test are a Windows build, started through a launcher.
bool testingWindowsBuild();

/// A program built by this project, by target name (e.g. "spc2prn").
std::string builtProgram(const std::string& name);

/// Runs `program` (a path) in a new temporary folder that holds `run.files`.
ProgramResult runProgram(const std::string& program, const ProgramRun& run);

}  // namespace testsupport
