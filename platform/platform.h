// The operating-system boundary: files, standard streams, arguments, environment, commands, exit.
// Every call goes through one replaceable table so tests can fake the machine or make any call
// fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// An open file or device; opaque to everything above this layer.
using FileHandle = std::intptr_t;
inline constexpr FileHandle INVALID_HANDLE = -1;

/// Why the operating system refused a call; the I/O layer turns these into report numbers.
enum class Failure {
  NONE,
  NOT_FOUND,
  ACCESS_DENIED,
  ALREADY_EXISTS,
  TOO_MANY_OPEN_FILES,
  INVALID_NAME,
  DISK_FULL,
  OTHER,
};

enum class Access { READ_WRITE, READ_ONLY, WRITE_ONLY };
enum class Disposition { OPEN_EXISTING, CREATE_NEW };
enum class StandardStream { INPUT, OUTPUT, ERROR };

struct OpenResult {
  FileHandle handle;  // INVALID_HANDLE when refused
  Failure failure;
};

/// Bytes moved by one read or write. End of file is fewer bytes than asked and no failure.
struct IoResult {
  std::size_t bytes;
  Failure failure;
};

/// The length of an open file as the system keeps it. A device, a pipe or a terminal has none:
/// `known` is false and nothing was read.
struct SizeResult {
  bool known;
  std::uint64_t bytes;
  Failure failure;
};

/// The table of operating-system calls. The names of openFile and fileExists are a control
/// file's, plain (no backslash mapping is needed by callers: the backend maps every backslash to
/// "/" before the system sees a name); the whole-path entries below take paths as given.
struct SystemCalls {
  OpenResult (*openFile)(const char* name, Access access, Disposition disposition);
  /// Opens a device by its upper-case device name ("NUL", "PRN", "COM1", "LPT2", ...).
  OpenResult (*openDevice)(const char* deviceName, Access access);
  bool (*fileExists)(const char* name);
  IoResult (*readFile)(FileHandle handle, void* buffer, std::size_t size);
  IoResult (*writeFile)(FileHandle handle, const void* data, std::size_t size);
  /// Cuts the file at its current position if it is longer; the position stays where it was.
  Failure (*truncateHere)(FileHandle handle);
  /// Asks the system for the file's length, without reading it.
  SizeResult (*fileSize)(FileHandle handle);
  Failure (*closeFile)(FileHandle handle);
  FileHandle (*standardHandle)(StandardStream stream);
  bool (*isTerminal)(FileHandle handle);
  /// Command-line arguments after the program name: count, and the i-th from 1.
  int (*argumentCount)();
  const char* (*argument)(int index);
  /// nullptr when the variable is not set.
  const char* (*environmentVariable)(const char* name);
  /// Starts the command interpreter `interpreter` with "/c" and `line` (its command line: the
  /// interpreter, a blank, "/c", a blank, the line as typed), inheriting the standard handles,
  /// and waits for it. False if it could not be started.
  bool (*runInterpreter)(const char* interpreter, const char* line);
  /// Runs a line through the platform's own command interpreter and waits; false if not started.
  bool (*runShellLine)(const char* line);
  /// True when the folder `folder` (its path taken whole) takes names that differ only in case for
  /// one file: always on Windows; found out on POSIX by a probe file made and removed there.
  bool (*folderIgnoresCase)(const char* folder);
  /// The whole-path calls: `path` reaches the system as the user or a walk gave it, at any length
  /// the system accepts, with no blank trimmed, no device name and no separator mapped (on
  /// Windows it is UTF-8, handed over as wide characters, in the long "\\?\" form when long).
  /// The names above are a control file's; these are for paths typed or found.
  OpenResult (*openPath)(const char* path, Access access, Disposition disposition);
  bool (*pathExists)(const char* path);
  /// Gives the file `from` the name `to`, replacing a file of that name in one step.
  Failure (*renamePath)(const char* from, const char* to);
  Failure (*removePath)(const char* path);
  /// Calls `each` with the name of every entry of the folder `path`, "." and ".." aside, in the
  /// system's order; the failure when the folder cannot be read (nothing was listed then).
  Failure (*listFolder)(const char* path, void (*each)(void* context, const char* name),
                        void* context);
  /// Makes `link` a new name to read the file `target` by (a relative `target` is taken from the
  /// current folder, as every path is): a symbolic link on POSIX; on Windows, where a symbolic
  /// link needs a privilege, a hard link, or a copy where the volume allows no link to that file
  /// (another volume, a file system without links). NOT_FOUND when there is no such file.
  Failure (*linkFile)(const char* target, const char* link);
  /// Ends the process; a test's replacement may throw instead of returning.
  void (*exitProcess)(int code);
};

/// The calls in force; tests replace entries and restore them with `restoreSystemCalls`.
extern SystemCalls systemCalls;

/// The backend's own table.
const SystemCalls& nativeSystemCalls();
inline void restoreSystemCalls() {
  systemCalls = nativeSystemCalls();
}

/// A zero-filled block of at least size bytes, obtained once, placed and advised for large pages
/// where the system offers them; nullptr when the system gives none (the caller then uses ordinary
/// static storage).
void* largePageBlock(std::size_t size);

/// `path` in the form in which the system takes it whole, for a program's own calls of the
/// standard library's file system functions: on Windows the full path in the "\\?\" form, by
/// the rule every whole-path call above follows (UTF-8); elsewhere `path` itself.
std::string wholePathForm(const std::string& path);

/// Hands the process's command line to the backend; called once by main.
void setCommandLine(int argc, char** argv);

}  // namespace platform
