// The POSIX process services: stat identities, posix_spawn with a working folder, redirected
// streams and process groups, interruptions, the PATH lookup, the program's own path, flock and
// fsync. Linux's quicker calls are used where the build found them (HAVE_MEMFD_CREATE,
// HAVE_PIPE2, HAVE_SYNCFS), with portable paths beside them.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/posix/bound_child.h"
#include "platform/posix/process_fallbacks.h"
#include "platform/process_services.h"

extern char** environ;

static_assert(platform::SIGNAL_HANGUP == SIGHUP && platform::SIGNAL_INTERRUPT == SIGINT &&
                  platform::SIGNAL_QUIT == SIGQUIT && platform::SIGNAL_KILL == SIGKILL &&
                  platform::SIGNAL_TERMINATE == SIGTERM,
              "the table's signal numbers are this system's own");

namespace platform {

namespace {

// Where the program started and its first argument, kept for the portable path to its own file.
std::string startFolder;
std::string startArgument;

// How often a wait with a time limit looks whether the program has ended.
constexpr long WAIT_POLL_NANOSECONDS = 10 * 1000 * 1000;

// The groups started with ownGroup and not yet waited for: the signal handler stops them, so
// it may only read plain numbers.
constexpr int GUARDED_SLOTS = 64;
volatile std::sig_atomic_t guardedGroups[GUARDED_SLOTS];
volatile std::sig_atomic_t caughtSignal = 0;

void guardGroup(pid_t group) {
  for (int k = 0; k < GUARDED_SLOTS; ++k)
    if (guardedGroups[k] == 0) {
      guardedGroups[k] = group;
      // A signal caught before the group was listed has not stopped it.
      if (caughtSignal != 0) ::kill(-group, SIGTERM);
      return;
    }
}

void releaseGroup(pid_t group) {
  for (int k = 0; k < GUARDED_SLOTS; ++k)
    if (guardedGroups[k] == group) guardedGroups[k] = 0;
}

extern "C" void onInterruption(int signal) {
  if (caughtSignal == 0) caughtSignal = signal;
  for (int k = 0; k < GUARDED_SLOTS; ++k)
    if (guardedGroups[k] > 0) ::kill(-static_cast<pid_t>(guardedGroups[k]), SIGTERM);
}

void posixCatchInterruptions() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked wait comes back and looks
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

int posixInterruption() {
  return caughtSignal;
}

bool posixSignalGroup(ProcessId group, int signal) {
  return group > 0 && ::kill(-static_cast<pid_t>(group), signal) == 0;
}

std::optional<FileIdentity> posixFileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Starts the program; with `outputTo` or `errorTo` at or above 0 that standard stream is that
// descriptor.
ProcessId spawn(const ProcessSpec& spec, int outputTo, int errorTo) {
  if (spec.arguments.empty()) return -1;
  if (spec.dieWithParent && posix::canBindToParent()) {
    pid_t pid = static_cast<pid_t>(posix::startBoundToParent(spec, outputTo, errorTo));
    if (pid > 0 && spec.ownGroup) guardGroup(pid);
    return pid;
  }
  std::vector<char*> argv;
  for (const std::string& argument : spec.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // posix_spawn shares our memory until the exec instead of copying the page tables as fork
  // does; the tree tool starts one program per run, so that saving counts.
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  bool ready = true;
  if (!spec.workingFolder.empty())
    ready =
        ready && ::posix_spawn_file_actions_addchdir_np(&actions, spec.workingFolder.c_str()) == 0;
  if (!spec.inputFile.empty())
    ready = ready && ::posix_spawn_file_actions_addopen(&actions, 0, spec.inputFile.c_str(),
                                                        O_RDONLY, 0) == 0;
  if (outputTo >= 0)
    ready = ready && ::posix_spawn_file_actions_adddup2(&actions, outputTo, 1) == 0;
  else if (!spec.outputFile.empty())
    ready = ready && ::posix_spawn_file_actions_addopen(&actions, 1, spec.outputFile.c_str(),
                                                        O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
  if (errorTo >= 0)
    ready = ready && ::posix_spawn_file_actions_adddup2(&actions, errorTo, 2) == 0;
  else if (!spec.errorFile.empty())
    ready = ready && ::posix_spawn_file_actions_addopen(&actions, 2, spec.errorFile.c_str(),
                                                        O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  if (spec.ownGroup)
    ready = ready && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0 &&
            ::posix_spawnattr_setpgroup(&attributes, 0) == 0;
  pid_t pid = -1;
  if (ready && ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
    pid = -1;
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (pid > 0 && spec.ownGroup) guardGroup(pid);
  return pid;
}

ProcessId posixStartProcess(const ProcessSpec& spec) {
  return spawn(spec, -1, -1);
}

ProcessEnd posixWaitProcess(ProcessId id, bool block) {
  ProcessEnd end;
  if (id < 0) {
    end.started = false;
    return end;
  }
  int status = 0;
  pid_t got;
  do got = ::waitpid(static_cast<pid_t>(id), &status, block ? 0 : WNOHANG);
  while (got < 0 && errno == EINTR);
  if (got == 0) {
    end.running = true;
    return end;
  }
  releaseGroup(static_cast<pid_t>(id));
  if (got < 0) {
    end.started = false;
    return end;
  }
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

ProcessId posixWaitAnyProcess(const std::vector<ProcessId>& ids, double seconds) {
  // POSIX waits for one child or for any, not for one of a set: each is asked in turn without
  // reaping it, a millisecond apart; a caught signal cuts the sleep short.
  struct timespec start, now;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    for (ProcessId id : ids) {
      siginfo_t info;
      info.si_pid = 0;
      int got = ::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOHANG | WNOWAIT);
      // Ended, or no child of ours: waitProcess says which.
      if ((got == 0 && info.si_pid != 0) || (got != 0 && errno != EINTR)) return id;
    }
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    double waited = static_cast<double>(now.tv_sec - start.tv_sec) +
                    static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
    if (caughtSignal != 0 || (seconds >= 0 && waited >= seconds)) return -1;
    struct timespec step = {0, 1000000};
    ::nanosleep(&step, nullptr);
  }
}

// Everything `descriptor` holds: a file read from its start with pread (our own offset never
// moves), a pipe read until its writers have all closed it.
std::string readAll(int descriptor, bool positioned) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = positioned
                      ? ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))
                      : ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool openPipe(int ends[2]) {
#ifdef HAVE_PIPE2
  return ::pipe2(ends, O_CLOEXEC) == 0;
#else
  return posix::pipeThenMarked(ends);
#endif
}

double posixMonotonicSeconds();

// Waits for a program started for `spec`; past its time limit the program (its group, with
// ownGroup) is killed.
ProcessEnd waitWithin(ProcessId id, const ProcessSpec& spec) {
  if (spec.timeLimit <= 0 || id < 0) return posixWaitProcess(id, true);
  double deadline = posixMonotonicSeconds() + spec.timeLimit;
  for (;;) {
    ProcessEnd end = posixWaitProcess(id, false);
    if (!end.running) return end;
    if (posixMonotonicSeconds() >= deadline) {
      ::kill(spec.ownGroup ? -static_cast<pid_t>(id) : static_cast<pid_t>(id), SIGKILL);
      end = posixWaitProcess(id, true);
      end.timedOut = true;
      return end;
    }
    struct timespec pause = {0, WAIT_POLL_NANOSECONDS};
    ::nanosleep(&pause, nullptr);
  }
}

ProcessEnd posixRunProcess(const ProcessSpec& spec) {
  if (!spec.captureOutput && !spec.captureError) return waitWithin(posixStartProcess(spec), spec);
    // spc2prn writes its console a line at a time. Into a file on disk each line costs a file
    // write; through a pipe each line wakes us. A file in memory costs neither: we read it once
    // the program has ended, and it takes a report even when the disk is full. Where there is
    // none, pipes serve.
#ifdef HAVE_MEMFD_CREATE
  int output = spec.captureOutput ? ::memfd_create("console", MFD_CLOEXEC) : -1;
  int error = spec.captureError ? ::memfd_create("report", MFD_CLOEXEC) : -1;
  if ((output >= 0) == spec.captureOutput && (error >= 0) == spec.captureError) {
    ProcessEnd end = waitWithin(spawn(spec, output, error), spec);
    if (output >= 0) end.output = readAll(output, true);
    if (error >= 0) end.error = readAll(error, true);
    if (output >= 0) ::close(output);
    if (error >= 0) ::close(error);
    return end;
  }
  if (output >= 0) ::close(output);
  if (error >= 0) ::close(error);
#endif
  return posix::runCapturedThroughPipe(spec);
}

std::string posixOwnExecutable() {
  // Linux names it in /proc; elsewhere, or with no /proc mounted, the first argument tells.
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer)
    return std::string(buffer, static_cast<std::size_t>(length));
  return posix::executableFromArgument(startArgument, startFolder);
}

bool posixIsExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string posixFindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos)
    return processCalls.isExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(start, colon - start);
    // An empty element is the current folder, as the shell takes it.
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (processCalls.isExecutableFile(candidate)) return candidate;
    start = colon + 1;
  }
  return {};
}

bool posixErrorIsTerminal() {
  return ::isatty(2) == 1;
}

double posixMonotonicSeconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string reason(int error) {
  return std::strerror(error);
}

LockResult posixLockFile(const std::string& path, const std::string& holder, bool wait) {
  LockResult result;
  // Not closed on exec: every program the pass starts holds the lock with it, as flock locks
  // belong to the open file, so the lock is free only once the last of them has ended.
  int file = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (file < 0) {
    result.error = reason(errno);
    return result;
  }
  int got;
  do got = ::flock(file, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (got != 0 && errno == EINTR && caughtSignal == 0);
  if (got != 0) {
    if (errno == EWOULDBLOCK)
      result.busy = true;
    else
      result.error = reason(errno);
    ::close(file);
    return result;
  }
  // The holder's name replaces the last one's; a reader may meet it half written, no more.
  if (::ftruncate(file, 0) == 0) {
    std::size_t at = 0;
    while (at < holder.size()) {
      ssize_t put = ::pwrite(file, holder.data() + at, holder.size() - at, static_cast<off_t>(at));
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
  }
  result.lock = file;
  return result;
}

void posixUnlockFile(long lock) {
  if (lock >= 0) ::close(static_cast<int>(lock));  // the lock goes with the descriptor
}

long posixProcessId() {
  return static_cast<long>(::getpid());
}

std::string posixHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

FileResult posixCreateFile(const std::string& path) {
  FileResult result;
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0)
    result.error = reason(errno);
  else
    result.file = file;
  return result;
}

std::string posixWriteFile(long file, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t put = ::write(static_cast<int>(file), bytes.data() + at, bytes.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return reason(errno);
    at += static_cast<std::size_t>(put);
  }
  return {};
}

std::string posixCloseFile(long file, bool durable) {
  std::string problem;
  if (durable && ::fsync(static_cast<int>(file)) != 0) problem = reason(errno);
  // Some file systems report a failed write only at the close.
  if (::close(static_cast<int>(file)) != 0 && problem.empty() && errno != EINTR)
    problem = reason(errno);
  return problem;
}

std::string posixSyncFolder(const std::string& path) {
  int folder = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return reason(errno);
  std::string problem;
  // Some systems cannot sync a folder at all (EINVAL); their renames are as durable as they get.
  if (::fsync(folder) != 0 && errno != EINVAL) problem = reason(errno);
  ::close(folder);
  return problem;
}

std::string posixReplaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return reason(errno);
  std::string::size_type slash = to.rfind('/');
  return posixSyncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash));
}

std::string posixReadProblem(const std::string& path) {
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file < 0) return reason(errno);
  ::close(file);
  return {};
}

std::string posixSyncFileSystem(const std::string& path) {
#ifdef HAVE_SYNCFS
  int any = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (any < 0) return reason(errno);
  std::string problem;
  if (::syncfs(any) != 0) problem = reason(errno);
  ::close(any);
  return problem;
#else
  (void)path;
  ::sync();  // every file system: more than asked, never less
  return {};
#endif
}

const ProcessCalls NATIVE = {
    .fileIdentity = posixFileIdentity,
    .startProcess = posixStartProcess,
    .waitProcess = posixWaitProcess,
    .waitAnyProcess = posixWaitAnyProcess,
    .runProcess = posixRunProcess,
    .ownExecutable = posixOwnExecutable,
    .findProgram = posixFindProgram,
    .isExecutableFile = posixIsExecutableFile,
    .errorIsTerminal = posixErrorIsTerminal,
    .monotonicSeconds = posixMonotonicSeconds,
    .signalGroup = posixSignalGroup,
    .catchInterruptions = posixCatchInterruptions,
    .interruption = posixInterruption,
    .lockFile = posixLockFile,
    .unlockFile = posixUnlockFile,
    .processId = posixProcessId,
    .hostName = posixHostName,
    .createFile = posixCreateFile,
    .writeFile = posixWriteFile,
    .closeFile = posixCloseFile,
    .replaceFile = posixReplaceFile,
    .syncFolder = posixSyncFolder,
    .syncFileSystem = posixSyncFileSystem,
    .readProblem = posixReadProblem,
};

}  // namespace

ProcessCalls processCalls = NATIVE;

const ProcessCalls& nativeProcessCalls() {
  return NATIVE;
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void setProgramArgument(const char* argument0) {
  startArgument = argument0 ? argument0 : "";
  char folder[PATH_MAX];
  startFolder = ::getcwd(folder, sizeof folder) ? folder : "";
}

namespace posix {

bool pipeThenMarked(int ends[2]) {
  if (::pipe(ends) != 0) return false;
  for (int k = 0; k < 2; ++k) {
    int flags = ::fcntl(ends[k], F_GETFD);
    if (flags < 0 || ::fcntl(ends[k], F_SETFD, flags | FD_CLOEXEC) != 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
  }
  return true;
}

ProcessEnd runCapturedThroughPipe(const ProcessSpec& spec) {
  // The reading ends are closed in the child; the writing ends are ours to close once the child
  // has them, so that the reads end when the child does. Both pipes are drained together, lest
  // the child wait on a full one while we wait on the other.
  int output[2] = {-1, -1}, error[2] = {-1, -1};
  if ((spec.captureOutput && !openPipe(output)) || (spec.captureError && !openPipe(error))) {
    for (int end : {output[0], output[1], error[0], error[1]})
      if (end >= 0) ::close(end);
    ProcessEnd failed;
    failed.started = false;
    return failed;
  }
  ProcessId id = spawn(spec, output[1], error[1]);
  std::string gathered[2];
  pollfd reading[2];
  int open = 0;
  for (int k = 0; k < 2; ++k) {
    int* ends = k == 0 ? output : error;
    if (ends[1] >= 0) ::close(ends[1]);
    reading[k] = pollfd{ends[0], POLLIN, 0};
    open += ends[0] >= 0;
  }
  // Past the time limit the program is killed, and its pipes then close.
  bool timedOut = false;
  double deadline = posixMonotonicSeconds() + spec.timeLimit;
  while (open > 0) {
    int wait = -1;
    if (spec.timeLimit > 0 && !timedOut)
      wait = static_cast<int>(std::max(0.0, deadline - posixMonotonicSeconds()) * 1000) + 1;
    int ready = ::poll(reading, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (id > 0) ::kill(spec.ownGroup ? -static_cast<pid_t>(id) : static_cast<pid_t>(id), SIGKILL);
      timedOut = true;
      continue;
    }
    for (pollfd& pipe : reading) {
      if (pipe.fd < 0 || pipe.revents == 0) continue;
      char buffer[65536];
      ssize_t got = ::read(pipe.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        gathered[&pipe - reading].append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      ::close(pipe.fd);
      pipe.fd = -1;  // poll passes over negative descriptors
      --open;
    }
  }
  for (const pollfd& left : reading)
    if (left.fd >= 0) ::close(left.fd);
  ProcessEnd end = posixWaitProcess(id, true);
  end.timedOut = timedOut;
  end.output = std::move(gathered[0]);
  end.error = std::move(gathered[1]);
  return end;
}

std::string executableFromArgument(const std::string& argument0, const std::string& folder) {
  if (argument0.find('/') == std::string::npos) return processCalls.findProgram(argument0);
  std::string path = argument0[0] == '/' || folder.empty() ? argument0 : folder + "/" + argument0;
  return processCalls.isExecutableFile(path) ? path : std::string();
}

}  // namespace posix

}  // namespace platform
