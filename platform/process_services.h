// Services the tree tool needs beyond std::filesystem: folder identity for loop checks, starting
// programs, waiting for them and stopping them, interruptions, the PATH lookup, where we run from,
// the terminal, the clock, a lock, and its own files written to stable storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// The device and file number of a folder: the same pair means the same folder, whatever path
/// (symbolic links included) reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : number < other.number;
  }
  bool operator==(const FileIdentity& other) const {
    return device == other.device && number == other.number;
  }
};

/// How a started program ended.
struct ProcessEnd {
  bool running = false;   // only from a wait that does not block
  bool started = true;    // false when the program could not be started at all
  bool timedOut = false;  // runProcess stopped it at its time limit
  int exitCode = -1;      // when it exited
  int signal = 0;         // the signal that ended it, 0 when it exited
  std::string output;     // its standard output, when captureOutput asked for it
  std::string error;      // its standard error, when captureError asked for it
};

/// What a started program gets: its argument vector (program path first), the folder it starts
/// in (empty: ours) and the files for its standard streams (empty: ours; relative: in its folder;
/// "/dev/null" is the null device on every system). With `captureOutput`
/// and `captureError` runProcess gathers those streams in memory instead of the files. With
/// `ownGroup` the program leads a process group of its own, which an interruption stops. With
/// `dieWithParent` the system ends the program when the process that started it ends, however
/// that ends, where the system offers it (Linux; a job object on Windows). With a `timeLimit`
/// (seconds) runProcess ends the program (its group, with `ownGroup`) once the time is up and
/// says so in `timedOut`.
struct ProcessSpec {
  std::vector<std::string> arguments;
  std::string workingFolder;
  std::string inputFile;
  std::string outputFile;
  std::string errorFile;
  bool captureOutput = false;
  bool captureError = false;
  bool ownGroup = false;
  bool dieWithParent = false;
  double timeLimit = 0;
};

/// A lock taken, or why not.
struct LockResult {
  long lock = -1;     // the lock's handle when taken
  bool busy = false;  // another process holds it
  std::string error;  // the system's reason when it could not be tried
};

/// A file made for writing, or the system's reason why not.
struct FileResult {
  long file = -1;
  std::string error;
};

using ProcessId = long;

/// The signals the table speaks of, by their POSIX numbers on every system, so that exit codes
/// (128 and the number) and messages read the same everywhere; Windows has no numbers of its own
/// for most of them.
inline constexpr int SIGNAL_HANGUP = 1;
inline constexpr int SIGNAL_INTERRUPT = 2;
inline constexpr int SIGNAL_QUIT = 3;
inline constexpr int SIGNAL_KILL = 9;
inline constexpr int SIGNAL_TERMINATE = 15;

/// The table of process services. Like the system calls, tests replace entries and restore them
/// with `restoreProcessCalls`.
struct ProcessCalls {
  /// The identity of what `path` names, symbolic links followed; empty when it cannot be reached.
  std::optional<FileIdentity> (*fileIdentity)(const std::string& path);
  /// Starts a program without a shell; the names are passed as they are. -1 when it failed.
  ProcessId (*startProcess)(const ProcessSpec& spec);
  /// Waits for a started program; with `block` false it returns `running` while it still runs.
  ProcessEnd (*waitProcess)(ProcessId id, bool block);
  /// Waits until one of the started programs `ids` has ended, an interruption is caught, or
  /// `seconds` have passed (negative: no limit). Returns one that has ended, not yet waited for
  /// (waitProcess tells how it ended), or -1 when none has.
  ProcessId (*waitAnyProcess)(const std::vector<ProcessId>& ids, double seconds);
  /// Starts a program and waits for it, gathering its standard output when asked to.
  ProcessEnd (*runProcess)(const ProcessSpec& spec);
  /// The path of the running program's own executable; empty when unknown.
  std::string (*ownExecutable)();
  /// The executable `name` as found along PATH (or `name` itself if it holds a "/"); empty when
  /// there is none. The native lookup asks `isExecutableFile` of each candidate.
  std::string (*findProgram)(const std::string& name);
  /// True when `path` is a regular file we may execute.
  bool (*isExecutableFile)(const std::string& path);
  /// True when standard error is a terminal.
  bool (*errorIsTerminal)();
  /// Seconds on a clock that only moves forward.
  double (*monotonicSeconds)();
  /// Sends `signal` to the process group a program started with `ownGroup` leads: the program
  /// and everything it started that stayed in its group. False when there is no such group. On
  /// Windows every signal ends the group at once, as SIGKILL does.
  bool (*signalGroup)(ProcessId group, int signal);
  /// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught (on Windows: Ctrl+C, Ctrl+Break
  /// and the closing of the console): the first one sends SIGTERM at once to every group started
  /// with `ownGroup` that has not been waited for, and is kept for `interruption`.
  void (*catchInterruptions)();
  /// The signal caught since `catchInterruptions`, 0 when none.
  int (*interruption)();
  /// Locks `path` (made when missing) for this process until `unlockFile` or its end, when the
  /// system releases it even if the process was killed; then writes `holder` into it. With
  /// `wait` it waits for another holder to let go, unless interrupted. Where the system lets a
  /// lock be shared, every program started afterwards holds it too (it inherits it), so that the
  /// lock is free only once the last of them has ended.
  LockResult (*lockFile)(const std::string& path, const std::string& holder, bool wait);
  void (*unlockFile)(long lock);
  /// This process's number and the host's name, to name the holder of a lock.
  long (*processId)();
  std::string (*hostName)();
  /// The tool's own files: a new file (replacing one of that name), all its bytes, and its
  /// close, after which, with `durable`, its bytes are on stable storage. Each returns the
  /// system's reason when it fails, empty when it succeeds.
  FileResult (*createFile)(const std::string& path);
  std::string (*writeFile)(long file, const std::string& bytes);
  std::string (*closeFile)(long file, bool durable);
  /// Gives the file `from` the name `to`, replacing a file of that name, and brings the new name
  /// to stable storage; the reason when it failed.
  std::string (*replaceFile)(const std::string& from, const std::string& to);
  /// Brings to stable storage the names in a folder, or everything written to the file system
  /// that holds `path`; the reason when it failed.
  std::string (*syncFolder)(const std::string& path);
  std::string (*syncFileSystem)(const std::string& path);
  /// Why the file `path` cannot be opened for reading, in the system's words (on Windows, that
  /// another program holds it open without sharing it); empty when it can be.
  std::string (*readProblem)(const std::string& path);
};

/// The services in force.
extern ProcessCalls processCalls;

/// The backend's own table.
const ProcessCalls& nativeProcessCalls();
inline void restoreProcessCalls() {
  processCalls = nativeProcessCalls();
}

/// Hands over the program's first argument, the path it was started by; called once by main. The
/// program's own path is found from it where the system cannot tell it directly.
void setProgramArgument(const char* argument0);

/// The program's arguments after its name, in UTF-8: on Windows from the system's own wide
/// command line (`argv` holds them in the code page of the day, which loses other characters);
/// elsewhere `argv` as it is.
std::vector<std::string> programArguments(int argc, char** argv);

/// Whether programs that take their command lines as POSIX shell words (GNU parallel, sbatch)
/// can serve as engines here: not on Windows.
#ifdef _WIN32
inline constexpr bool SHELL_WORD_ENGINES = false;
#else
inline constexpr bool SHELL_WORD_ENGINES = true;
#endif

}  // namespace platform
