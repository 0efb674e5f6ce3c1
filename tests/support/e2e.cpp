// The end-to-end harness: a temporary folder per run, the program started there with its
// standard streams captured, and the folder read back afterwards.
#include "support/e2e.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing file and an empty one look the
// same to callers.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The parent folders are made first, so a run's files may name nested paths such as "sub/x.spc"
// without listing "sub" among its folders.
void writeWhole(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An empty SPC2PRN_E2E_PROGRAMS counts as unset, so the native build is tested.
bool testingWindowsBuild() {
  const char* programs = std::getenv("SPC2PRN_E2E_PROGRAMS");
  return programs != nullptr && *programs != '\0';
}

// The root is searched first, then its tests and then its tools subfolders, and the first existing
// file wins; on a Windows build "spc2prn" is looked for as "spc2prn.exe".
std::string builtProgram(const std::string& name) {
  // SPC2PRN_E2E_PROGRAMS names the build folder of a Windows build to test instead.
  bool windows = testingWindowsBuild();
  std::string root = windows ? std::getenv("SPC2PRN_E2E_PROGRAMS") : SPC2PRN_BINARY_DIR;
  std::string file = windows ? name + ".exe" : name;
  for (const char* folder : {"", "/tests", "/tools"}) {
    fs::path candidate = fs::path(root + folder) / file;
    if (fs::exists(candidate)) return fs::absolute(candidate).string();
  }
  throw std::runtime_error("program not built: " + (fs::path(root) / file).string());
}

ProgramResult runProgram(const std::string& program, const ProgramRun& run) {
  // mkdtemp replaces the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/spc2prn-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  fs::path folder = pattern;
  for (const auto& [name, bytes] : run.files) writeWhole(folder / name, bytes);
  std::vector<fs::path> readOnly;
  for (std::string name : run.folders) {
    // A trailing "!" marks a read-only folder: "out!" makes "out", which is later left with only
    // owner read and search permission.
    bool locked = !name.empty() && name.back() == '!';
    if (locked) name.pop_back();
    fs::create_directories(folder / name);
    if (locked) readOnly.push_back(folder / name);
  }
  // Folders are locked only after every file and folder exists, so one listed inside a locked
  // folder can still be made.
  for (const fs::path& path : readOnly)
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
  writeWhole(folder / ".stdin", run.standardInput);

  // A user without privileges needs the folder and a copy of the program it can reach.
  std::string started = program;
  const passwd* nobody = nullptr;
  // Only root switches to "nobody". mkdtemp makes the folder for its owner alone, so the folder is
  // opened to others for reading and searching, and the program is copied into it where that user
  // can reach it.
  if (run.unprivileged && ::geteuid() == 0) {
    nobody = ::getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    fs::permissions(folder, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    started = (folder / ".program").string();
    fs::copy_file(program, started);
  }

  fs::path outPath = folder / ".stdout", errPath = folder / ".stderr";
  // In the child, exit codes 200 to 203 mark a failed setup step (chdir, exec, pipe, dropping the
  // user) and come back as the run's exit code.
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(200);
    int in = ::open(".stdin", O_RDONLY);
    int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Each choice replaces descriptor 1: a read-only descriptor makes writes fail, a pipe with its
    // read end closed raises SIGPIPE or EPIPE, and /dev/full makes writes fail for lack of space.
    if (run.output == ProgramRun::Output::READ_ONLY) {
      ::close(out);
      out = ::open(".stdout", O_RDONLY);
    } else if (run.output == ProgramRun::Output::CLOSED_PIPE) {
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(202);
      ::close(ends[0]);
      ::close(out);
      out = ends[1];
    } else if (run.output == ProgramRun::Output::FULL_DEVICE) {
      ::close(out);
      out = ::open("/dev/full", O_WRONLY);
    }
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    // As a shell would start it: a closed pipe kills unless the program itself says otherwise.
    ::signal(SIGPIPE, run.pipeSignalIgnored ? SIG_IGN : SIG_DFL);
    if (run.secondsAllowed != 0) ::alarm(run.secondsAllowed);  // the alarm outlives exec
    // Groups and the group id are dropped before the user id, since after setuid the process may
    // no longer change them.
    if (nobody != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                              ::setuid(nobody->pw_uid) != 0))
      ::_exit(203);
    // An empty value removes the variable, so this cannot set a variable to the empty string.
    for (const auto& [key, value] : run.environment) {
      if (value.empty())
        ::unsetenv(key.c_str());
      else
        ::setenv(key.c_str(), value.c_str(), 1);
    }
    // execv takes argv[0] as a path and does not search PATH, so a launcher must be named by its
    // path.
    std::vector<char*> argv;
    // SPC2PRN_E2E_LAUNCHER starts the program for us (a Windows build under Wine).
    const char* launcher = std::getenv("SPC2PRN_E2E_LAUNCHER");
    if (launcher != nullptr && *launcher != '\0') argv.push_back(const_cast<char*>(launcher));
    argv.push_back(const_cast<char*>(started.c_str()));
    for (const std::string& argument : run.arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(201);
  }
  int status = 0;
  ::waitpid(child, &status, 0);

  ProgramResult result;
  // A killed program maps below -1000: ended by SIGKILL (9) it reads -1009.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  result.standardOutput = readWhole(outPath);
  result.standardError = readWhole(errPath);
  // Locked folders are opened again so the walk below and remove_all can enter them.
  for (const fs::path& path : readOnly) fs::permissions(path, fs::perms::owner_all);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), folder).string();
    // The harness's own files are left out; the other names are relative, like "sub/x.spc".
    if (name == ".stdin" || name == ".stdout" || name == ".stderr" || name == ".program") continue;
    result.files[name] = readWhole(entry.path());
  }
  fs::remove_all(folder);
  return result;
}

}  // namespace testsupport
