// The POSIX backend of the operating-system boundary: the only file that looks at errno.
// A control file's names have their backslashes mapped to "/"; whole paths reach the system as
// given.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace {

int savedArgc = 0;
char** savedArgv = nullptr;

Failure failureFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ENXIO:
    case ENODEV:
      return Failure::NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBADF:  // a handle opened without the access the call needs
    case EROFS:
    case ETXTBSY:
    case EISDIR:
      return Failure::ACCESS_DENIED;
    case EEXIST:
      return Failure::ALREADY_EXISTS;
    case EMFILE:
    case ENFILE:
      return Failure::TOO_MANY_OPEN_FILES;
    case EINVAL:
    case EILSEQ:
      return Failure::INVALID_NAME;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Failure::DISK_FULL;
    default:
      return Failure::OTHER;
  }
}

constexpr std::size_t MAX_NAME = 4096;

// Copies a name with every backslash turned into "/"; false if it cannot be held.
bool mapName(const char* name, char (&out)[MAX_NAME]) {
  std::size_t length = std::strlen(name);
  if (length >= MAX_NAME) return false;
  for (std::size_t i = 0; i < length; ++i) out[i] = name[i] == '\\' ? '/' : name[i];
  out[length] = '\0';
  return true;
}

int accessFlags(Access access) {
  switch (access) {
    case Access::READ_ONLY:
      return O_RDONLY;
    case Access::WRITE_ONLY:
      return O_WRONLY;
    case Access::READ_WRITE:
    default:
      return O_RDWR;
  }
}

OpenResult openPath(const char* path, int flags) {
  int fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return {INVALID_HANDLE, failureFromErrno(errno)};
  // The system's channels are plain files; a folder must not open as one.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return {INVALID_HANDLE, Failure::ACCESS_DENIED};
  }
  return {fd, Failure::NONE};
}

OpenResult posixOpenPath(const char* path, Access access, Disposition disposition) {
  int flags = accessFlags(access);
  if (disposition == Disposition::CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (access != Access::READ_ONLY) return openPath(path, flags);
  // A pipe without a writer would hold a plain open for reading until one comes: opening takes
  // no wait, and the reads that follow wait as they always did.
  OpenResult opened = openPath(path, flags | O_NONBLOCK);
  if (opened.failure == Failure::NONE) {
    int fd = static_cast<int>(opened.handle);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return opened;
}

OpenResult posixOpenFile(const char* name, Access access, Disposition disposition) {
  char path[MAX_NAME];
  if (!mapName(name, path)) return {INVALID_HANDLE, Failure::NOT_FOUND};
  return posixOpenPath(path, access, disposition);
}

// The old devices, where this machine has a counterpart; the rest are not found.
const char* devicePath(const char* device) {
  if (std::strcmp(device, "NUL") == 0) return "/dev/null";
  if (std::strcmp(device, "PRN") == 0 || std::strcmp(device, "LPT1") == 0) return "/dev/lp0";
  if (std::strcmp(device, "LPT2") == 0) return "/dev/lp1";
  if (std::strcmp(device, "LPT3") == 0) return "/dev/lp2";
  if (std::strcmp(device, "LPT4") == 0) return "/dev/lp3";
  if (std::strcmp(device, "COM1") == 0) return "/dev/ttyS0";
  if (std::strcmp(device, "COM2") == 0) return "/dev/ttyS1";
  if (std::strcmp(device, "COM3") == 0) return "/dev/ttyS2";
  if (std::strcmp(device, "COM4") == 0) return "/dev/ttyS3";
  return nullptr;
}

OpenResult posixOpenDevice(const char* device, Access access) {
  const char* path = devicePath(device);
  if (path == nullptr) return {INVALID_HANDLE, Failure::NOT_FOUND};
  return openPath(path, accessFlags(access) | O_NOCTTY | O_NONBLOCK);
}

bool posixFileExists(const char* name) {
  char path[MAX_NAME];
  if (!mapName(name, path)) return false;
  struct stat info;
  return ::stat(path, &info) == 0;
}

bool posixPathExists(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0;
}

Failure posixRenamePath(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? Failure::NONE : failureFromErrno(errno);
}

Failure posixRemovePath(const char* path) {
  return ::unlink(path) == 0 ? Failure::NONE : failureFromErrno(errno);
}

Failure posixListFolder(const char* path, void (*each)(void*, const char*), void* context) {
  DIR* folder = ::opendir(path);
  if (folder == nullptr) return failureFromErrno(errno);
  // The names are gathered first, so that `each` may change the folder as it likes.
  std::vector<std::string> names;
  errno = 0;
  for (const dirent* entry; (entry = ::readdir(folder)) != nullptr; errno = 0)
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  int error = errno;
  ::closedir(folder);
  if (error != 0) return failureFromErrno(error);
  for (const std::string& name : names) each(context, name.c_str());
  return Failure::NONE;
}

// The link names the target by its full path, so that it reads the file the caller meant (a
// relative target would be taken from the link's own folder), and only a file that is there.
Failure posixLinkFile(const char* target, const char* link) {
  struct stat info;
  if (::stat(target, &info) != 0) return failureFromErrno(errno);
  std::string full = target;
  if (full.empty() || full[0] != '/') {
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr) return failureFromErrno(errno);
    full = std::string(folder) + "/" + full;
  }
  return ::symlink(full.c_str(), link) == 0 ? Failure::NONE : failureFromErrno(errno);
}

IoResult posixRead(FileHandle handle, void* buffer, std::size_t size) {
  int fd = static_cast<int>(handle);
  struct stat info;
  // A terminal or pipe delivers what it has; one delivery is one answer.
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t got = ::read(fd, bytes + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {done, failureFromErrno(errno)};
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    if (!regular) break;
  }
  return {done, Failure::NONE};
}

IoResult posixWrite(FileHandle handle, const void* data, std::size_t size) {
  std::size_t done = 0;
  const auto* bytes = static_cast<const char*>(data);
  while (done < size) {
    ssize_t put = ::write(static_cast<int>(handle), bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return {done, failureFromErrno(errno)};
    }
    if (put == 0) return {done, Failure::DISK_FULL};
    done += static_cast<std::size_t>(put);
  }
  return {done, Failure::NONE};
}

Failure posixTruncateHere(FileHandle handle) {
  int fd = static_cast<int>(handle);
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return Failure::NONE;  // not seekable: a device has nothing to cut
  struct stat info;
  if (::fstat(fd, &info) != 0) return failureFromErrno(errno);
  if (!S_ISREG(info.st_mode) || info.st_size <= here) return Failure::NONE;
  if (::ftruncate(fd, here) != 0) {
    // A descriptor opened without write access refuses with EBADF or EINVAL: that is access.
    if (errno == EBADF || errno == EINVAL) return Failure::ACCESS_DENIED;
    return failureFromErrno(errno);
  }
  return Failure::NONE;
}

SizeResult posixFileSize(FileHandle handle) {
  struct stat info;
  if (::fstat(static_cast<int>(handle), &info) != 0) return {false, 0, failureFromErrno(errno)};
  if (!S_ISREG(info.st_mode)) return {false, 0, Failure::NONE};
  return {true, static_cast<std::uint64_t>(info.st_size), Failure::NONE};
}

Failure posixClose(FileHandle handle) {
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return failureFromErrno(errno);
  return Failure::NONE;
}

FileHandle posixStandardHandle(StandardStream stream) {
  switch (stream) {
    case StandardStream::INPUT:
      return STDIN_FILENO;
    case StandardStream::OUTPUT:
      return STDOUT_FILENO;
    case StandardStream::ERROR:
    default:
      return STDERR_FILENO;
  }
}

bool posixIsTerminal(FileHandle handle) {
  return ::isatty(static_cast<int>(handle)) == 1;
}

int posixArgumentCount() {
  return savedArgc > 0 ? savedArgc - 1 : 0;
}

const char* posixArgument(int index) {
  if (index < 1 || index >= savedArgc) return nullptr;
  return savedArgv[index];
}

const char* posixEnvironmentVariable(const char* name) {
  return std::getenv(name);
}

bool posixRunProgram(const char* program, const char* const* argv) {
  char path[MAX_NAME];
  if (!mapName(program, path)) return false;
  pid_t child;
  // The child inherits the standard handles; our own files are close-on-exec.
  if (::posix_spawnp(&child, path, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // The program did start; without its status there is nothing more to learn of it.
    if (errno != EINTR) return true;
  }
  // A program the system could not find or run comes back as 127 from the spawn helper.
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

bool posixRunInterpreter(const char* interpreter, const char* line) {
  const char* argv[] = {interpreter, "/c", line, nullptr};
  return posixRunProgram(interpreter, argv);
}

bool posixRunShellLine(const char* line) {
  const char* argv[] = {"sh", "-c", line, nullptr};
  return posixRunProgram("/bin/sh", argv);
}

// A probe named in lower case, asked for in upper case: one answer holds for the whole folder.
bool posixFolderIgnoresCase(const char* folder) {
  static unsigned probes = 0;
  std::string lower = std::string(folder) + "/.spc2prn-case-probe-" + std::to_string(::getpid()) +
                      "-" + std::to_string(++probes);
  std::string upper = std::string(folder) + "/.SPC2PRN-CASE-PROBE-" + std::to_string(::getpid()) +
                      "-" + std::to_string(probes);
  int fd = ::open(lower.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  struct stat info;
  bool same = ::lstat(upper.c_str(), &info) == 0;
  ::unlink(lower.c_str());
  return same;
}

void posixExit(int code) {
  ::_exit(code);
}

const SystemCalls NATIVE = {
    .openFile = posixOpenFile,
    .openDevice = posixOpenDevice,
    .fileExists = posixFileExists,
    .readFile = posixRead,
    .writeFile = posixWrite,
    .truncateHere = posixTruncateHere,
    .fileSize = posixFileSize,
    .closeFile = posixClose,
    .standardHandle = posixStandardHandle,
    .isTerminal = posixIsTerminal,
    .argumentCount = posixArgumentCount,
    .argument = posixArgument,
    .environmentVariable = posixEnvironmentVariable,
    .runInterpreter = posixRunInterpreter,
    .runShellLine = posixRunShellLine,
    .folderIgnoresCase = posixFolderIgnoresCase,
    .openPath = posixOpenPath,
    .pathExists = posixPathExists,
    .renamePath = posixRenamePath,
    .removePath = posixRemovePath,
    .listFolder = posixListFolder,
    .linkFile = posixLinkFile,
    .exitProcess = posixExit,
};

}  // namespace

SystemCalls systemCalls = NATIVE;

const SystemCalls& nativeSystemCalls() {
  return NATIVE;
}

std::string wholePathForm(const std::string& path) {
  return path;
}

void* largePageBlock(std::size_t size) {
  // Mapped with a large page's worth to spare, then cut so the block starts on a large-page
  // boundary: only then can its first touch bring in one large page.
  constexpr std::size_t LARGE_PAGE = std::size_t{1} << 21;
  std::size_t length = (size + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
  if (length == 0 || length > SIZE_MAX - LARGE_PAGE) return nullptr;
  void* mapped = ::mmap(nullptr, length + LARGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(mapped);
  std::uintptr_t end = start + length + LARGE_PAGE;
  std::uintptr_t aligned = (start + LARGE_PAGE - 1) & ~(std::uintptr_t{LARGE_PAGE} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (end > aligned + length)
    ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  auto* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint: small pages serve when it is declined
#endif
  return block;
}

void setCommandLine(int argc, char** argv) {
  savedArgc = argc;
  savedArgv = argv;
  // A closed pipe on standard output must come back as a failed write, not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
