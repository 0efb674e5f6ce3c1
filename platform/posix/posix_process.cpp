// The POSIX side of the tree tool's services: stat identities, fork and exec with a working
// folder and redirected streams, and the program's own path.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process_services.h"

namespace platform {
namespace {

// In the child after fork: only async-signal-safe calls until exec.
void redirect(const std::string& path, int target, int flags) {
  if (path.empty()) return;
  // An empty path leaves the inherited stream as it is, and a failed open or dup2 ends the child
  // at once with status 127; the 0644 mode matters only when O_CREAT makes a new file.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(127);
  ::close(fd);
}

}  // namespace

// Device and inode numbers together tell whether two paths reach the same file; nullopt whenever
// stat fails, for example on a missing file.
std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Returns the child's id, or -1 for no arguments, no pipe, a failed fork or a failed execv; a
// child that ends at chdir or a redirect writes no byte, so its id is still returned.
ProcessId startProcess(const ProcessSpec& spec) {
  if (spec.arguments.empty()) return -1;
  // Everything the child needs is prepared before the fork.
  std::vector<char*> argv;
  for (const std::string& argument : spec.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];  // the child reports a failed exec through this pipe
  // Both ends close on exec, so a successful execv closes the child's writing end and the parent's
  // read below sees end of file.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(pipeEnds[0]);
    if (!spec.workingFolder.empty() && ::chdir(spec.workingFolder.c_str()) != 0) ::_exit(127);
    redirect(spec.inputFile, 0, O_RDONLY);
    redirect(spec.outputFile, 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(spec.errorFile, 2, O_WRONLY | O_CREAT | O_TRUNC);
    ::execv(argv[0], argv.data());
    char failed = 1;
    (void)!::write(pipeEnds[1], &failed, 1);
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  char failed = 0;
  ssize_t got;
  // Blocks until the child either execs (end of file, got 0) or writes its one byte (got 1); an
  // interrupted read is retried.
  do got = ::read(pipeEnds[0], &failed, 1);
  while (got < 0 && errno == EINTR);
  ::close(pipeEnds[0]);
  // The caller gets -1 and no id to wait for, so the failed child is reaped here.
  if (got == 1) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

// With block false, WNOHANG makes waitpid return 0 for a live child, reported as running; a
// negative id or a waitpid error reports not started.
ProcessEnd waitProcess(ProcessId id, bool block) {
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

ProcessEnd runProcess(const ProcessSpec& spec) {
  return waitProcess(startProcess(spec), true);
}

std::string ownExecutable() {
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminating zero and cuts long targets silently, so a length that fills the
  // buffer counts as failure and gives an empty string.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  // A name with a slash is used as given, not searched for in PATH.
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The `<=` lets the element after the last colon be tried: "/bin:" tries "/bin/name", then the
  // empty element as "./name", then start is 6 and the loop stops.
  while (start <= folders.size()) {
    std::size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(start, colon - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat info;
    // stat follows symbolic links, and S_ISREG keeps out a folder that has execute permission.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return {};
}

bool errorIsTerminal() {
  return ::isatty(2) == 1;
}

double monotonicSeconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // CLOCK_MONOTONIC does not move when the clock is set, so only differences between two readings
  // have meaning.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace platform
