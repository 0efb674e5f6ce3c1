// The POSIX process services: stat identities, posix_spawn with a working folder and redirected
// streams, the PATH lookup and the program's own path. Linux's quicker calls are used where the
// build found them (HAVE_MEMFD_CREATE, HAVE_PIPE2), with portable paths beside them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/process_fallbacks.h"
#include "platform/process_services.h"

extern char** environ;

namespace platform {

namespace {

// Where the program started and its first argument, kept for the portable path to its own file.
std::string startFolder;
std::string startArgument;

std::optional<FileIdentity> posixFileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Starts the program; with `outputPipe` at or above 0 its standard output is that descriptor.
ProcessId spawn(const ProcessSpec& spec, int outputPipe) {
  if (spec.arguments.empty()) return -1;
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
  if (outputPipe >= 0)
    ready = ready && ::posix_spawn_file_actions_adddup2(&actions, outputPipe, 1) == 0;
  else if (!spec.outputFile.empty())
    ready = ready && ::posix_spawn_file_actions_addopen(&actions, 1, spec.outputFile.c_str(),
                                                        O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
  if (!spec.errorFile.empty())
    ready = ready && ::posix_spawn_file_actions_addopen(&actions, 2, spec.errorFile.c_str(),
                                                        O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
  pid_t pid = -1;
  if (ready && ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

ProcessId posixStartProcess(const ProcessSpec& spec) {
  return spawn(spec, -1);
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
  if (got < 0) {
    end.started = false;
    return end;
  }
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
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

ProcessEnd posixRunProcess(const ProcessSpec& spec) {
  if (!spec.captureOutput) return posixWaitProcess(posixStartProcess(spec), true);
    // spc2prn writes its console a line at a time. Into a file on disk each line costs a file
    // write; through a pipe each line wakes us. A file in memory costs neither: we read it once
    // the program has ended. Where there is none, a pipe serves.
#ifdef HAVE_MEMFD_CREATE
  int memory = ::memfd_create("console", MFD_CLOEXEC);
  if (memory >= 0) {
    ProcessEnd end = posixWaitProcess(spawn(spec, memory), true);
    end.output = readAll(memory, true);
    ::close(memory);
    return end;
  }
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

const ProcessCalls NATIVE = {
    .fileIdentity = posixFileIdentity,
    .startProcess = posixStartProcess,
    .waitProcess = posixWaitProcess,
    .runProcess = posixRunProcess,
    .ownExecutable = posixOwnExecutable,
    .findProgram = posixFindProgram,
    .isExecutableFile = posixIsExecutableFile,
    .errorIsTerminal = posixErrorIsTerminal,
    .monotonicSeconds = posixMonotonicSeconds,
};

}  // namespace

ProcessCalls processCalls = NATIVE;

const ProcessCalls& nativeProcessCalls() {
  return NATIVE;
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
  // The reading end is closed in the child; the writing end is ours to close once the child has
  // it, so that the read ends when the child does.
  int ends[2];
  if (!openPipe(ends)) {
    ProcessEnd failed;
    failed.started = false;
    return failed;
  }
  ProcessId id = spawn(spec, ends[1]);
  ::close(ends[1]);
  std::string output = readAll(ends[0], false);
  ::close(ends[0]);
  ProcessEnd end = posixWaitProcess(id, true);
  end.output = std::move(output);
  return end;
}

std::string executableFromArgument(const std::string& argument0, const std::string& folder) {
  if (argument0.find('/') == std::string::npos) return processCalls.findProgram(argument0);
  std::string path = argument0[0] == '/' || folder.empty() ? argument0 : folder + "/" + argument0;
  return processCalls.isExecutableFile(path) ? path : std::string();
}

}  // namespace posix

}  // namespace platform
