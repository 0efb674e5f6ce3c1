// The fork-and-exec path for programs that die with their parent. Between the fork and the exec
// the child makes only async-signal-safe calls on what was prepared before the fork; a failure to
// start reaches the parent through a pipe closed on exec, so "could not be started" means the same
// as for posix_spawn.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef HAVE_PRCTL
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <vector>

#include "platform/posix/bound_child.h"
#include "platform/posix/process_fallbacks.h"

extern char** environ;

namespace platform::posix {

namespace {

// Opens `path` as descriptor `target` in the child; false when it cannot.
bool openAs(const char* path, int flags, int target) {
  int file = ::open(path, flags, 0644);
  if (file < 0) return false;
  if (file == target) return true;
  bool moved = ::dup2(file, target) == target;
  ::close(file);
  return moved;
}

[[noreturn]] void failInChild(int report) {
  int error = errno;
  ssize_t written = ::write(report, &error, sizeof error);
  (void)written;
  ::_exit(127);
}

}  // namespace

bool canBindToParent() {
#ifdef HAVE_PRCTL
  return true;
#else
  return false;
#endif
}

ProcessId startBoundToParent(const ProcessSpec& spec, int outputTo, int errorTo) {
  if (spec.arguments.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& argument : spec.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (!pipeThenMarked(report)) return -1;
  // No handler of ours may run in the child before the exec (it would stop our groups): signals
  // wait until the child has set them back to their defaults.
  sigset_t all, before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action;
      if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
          action.sa_handler != SIG_DFL) {
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
      }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (spec.ownGroup && ::setpgid(0, 0) != 0) failInChild(report[1]);
#ifdef HAVE_PRCTL
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(report[1]);
#endif
    // The parent may have ended before the binding took hold.
    if (::getppid() != parent) ::_exit(127);
    if (!spec.workingFolder.empty() && ::chdir(spec.workingFolder.c_str()) != 0)
      failInChild(report[1]);
    if (!spec.inputFile.empty() && !openAs(spec.inputFile.c_str(), O_RDONLY, 0))
      failInChild(report[1]);
    if (outputTo >= 0 ? ::dup2(outputTo, 1) != 1
                      : !spec.outputFile.empty() &&
                            !openAs(spec.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1))
      failInChild(report[1]);
    if (errorTo >= 0 ? ::dup2(errorTo, 2) != 2
                     : !spec.errorFile.empty() &&
                           !openAs(spec.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2))
      failInChild(report[1]);
    ::execve(argv[0], argv.data(), environ);
    failInChild(report[1]);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return -1;
  }
  // Set from both sides, so the group exists whichever runs first.
  if (spec.ownGroup) ::setpgid(pid, pid);
  int error = 0;
  ssize_t got;
  do got = ::read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got > 0) {  // it never became the program: reap what is left of it
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

}  // namespace platform::posix
