// The Windows process services' table, the system calls it makes through a table of its own,
// names between UTF-8 and UTF-16 at the table's edge, the reasons it gives, and the small
// entries: the program's own path, the terminal, the clock, the process and the host.
#include "platform/win32/win32_process_services.h"

#include <cwctype>

#include "platform/win32/command_line.h"
#include "platform/win32/win32_failure.h"
#include "platform/win32/win32_path_form.h"

namespace platform::win32 {
namespace {

// The system's calls behind entries of the default calling convention (see the table).
BOOL nativeCreateProcess(const wchar_t* program, wchar_t* commandLine, DWORD flags,
                         const wchar_t* folder, STARTUPINFOEXW* startup,
                         PROCESS_INFORMATION* started) {
  return CreateProcessW(program, commandLine, nullptr, nullptr, TRUE, flags, nullptr, folder,
                        &startup->StartupInfo, started);
}
HANDLE nativeCreateJobObject() {
  return CreateJobObjectW(nullptr, nullptr);
}
BOOL nativeSetJobKillOnClose(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}
BOOL nativeAssignProcessToJobObject(HANDLE job, HANDLE process) {
  return AssignProcessToJobObject(job, process);
}
DWORD nativeResumeThread(HANDLE thread) {
  return ResumeThread(thread);
}
BOOL nativeTerminateJobObject(HANDLE job, UINT exitCode) {
  return TerminateJobObject(job, exitCode);
}
BOOL nativeCreatePipe(HANDLE* reading, HANDLE* writing) {
  // Our end stays ours; the program's end is made inheritable for it alone when it starts.
  return CreatePipe(reading, writing, nullptr, 65536);
}
HANDLE nativeCreateFile(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags, bool inheritable) {
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, inheritable ? TRUE : FALSE};
  return CreateFileW(name, access, share, &security, disposition, flags, nullptr);
}
BOOL nativeWriteFile(HANDLE file, const void* bytes, DWORD size, DWORD* written) {
  return WriteFile(file, bytes, size, written, nullptr);
}
BOOL nativeFlushFileBuffers(HANDLE file) {
  return FlushFileBuffers(file);
}
BOOL nativeCloseHandle(HANDLE handle) {
  return CloseHandle(handle);
}
BOOL nativeLockFileEx(HANDLE file, DWORD flags, OVERLAPPED* range) {
  return LockFileEx(file, flags, 0, 1, 0, range);
}
BOOL nativeMoveFileEx(const wchar_t* from, const wchar_t* to, DWORD flags) {
  return MoveFileExW(from, to, flags);
}
BOOL nativeGetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  return GetFileInformationByHandle(file, information);
}
DWORD nativeGetModuleFileName(wchar_t* buffer, DWORD size) {
  return GetModuleFileNameW(nullptr, buffer, size);
}
BOOL nativeGetComputerName(wchar_t* buffer, DWORD* size) {
  return GetComputerNameExW(ComputerNameDnsHostname, buffer, size);
}
BOOL nativeSetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  return SetConsoleCtrlHandler(handler, add);
}
DWORD nativeGetFileAttributes(const wchar_t* name) {
  return GetFileAttributesW(name);
}

const ProcessSystemCalls NATIVE_SYSTEM_CALLS = {
    .createProcess = nativeCreateProcess,
    .createJobObject = nativeCreateJobObject,
    .setJobKillOnClose = nativeSetJobKillOnClose,
    .assignProcessToJobObject = nativeAssignProcessToJobObject,
    .resumeThread = nativeResumeThread,
    .terminateJobObject = nativeTerminateJobObject,
    .createPipe = nativeCreatePipe,
    .createFile = nativeCreateFile,
    .writeFile = nativeWriteFile,
    .flushFileBuffers = nativeFlushFileBuffers,
    .closeHandle = nativeCloseHandle,
    .lockFileEx = nativeLockFileEx,
    .moveFileEx = nativeMoveFileEx,
    .getFileInformationByHandle = nativeGetFileInformationByHandle,
    .getModuleFileName = nativeGetModuleFileName,
    .getComputerName = nativeGetComputerName,
    .setConsoleCtrlHandler = nativeSetConsoleCtrlHandler,
    .getFileAttributes = nativeGetFileAttributes,
};

// The words the POSIX backend's strerror gives for each category.
const char* posixWords(Failure failure) {
  switch (failure) {
    case Failure::NOT_FOUND:
      return "No such file or directory";
    case Failure::ACCESS_DENIED:
      return "Permission denied";
    case Failure::ALREADY_EXISTS:
      return "File exists";
    case Failure::TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case Failure::INVALID_NAME:
      return "Invalid argument";
    case Failure::DISK_FULL:
      return "No space left on device";
    default:
      return nullptr;
  }
}

std::string ownExecutable() {
  // The path may be as long as the system allows; the call cuts it silently to the buffer.
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::wstring buffer(size, L'\0');
    DWORD length = processSystemCalls.getModuleFileName(buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return utf8Of(buffer.substr(0, length));
    if (size >= 32768) return {};
  }
}

bool errorIsTerminal() {
  // The null device is a character device too, but has no console mode.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  return GetFileType(error) == FILE_TYPE_CHAR && GetConsoleMode(error, &mode);
}

double monotonicSeconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

long processId() {
  return static_cast<long>(GetCurrentProcessId());
}

std::string hostName() {
  wchar_t name[256];
  DWORD size = 256;
  if (processSystemCalls.getComputerName(name, &size) && size > 0)
    return utf8Of(std::wstring(name, size));
  // The network name may be unset (Wine leaves it empty); the machine's own name is there.
  size = 256;
  if (GetComputerNameW(name, &size) && size > 0) return utf8Of(std::wstring(name, size));
  return "unknown";
}

const ProcessCalls NATIVE = {
    .fileIdentity = win32::fileIdentity,
    .startProcess = win32::startProcess,
    .waitProcess = win32::waitProcess,
    .waitAnyProcess = win32::waitAnyProcess,
    .runProcess = win32::runProcess,
    .ownExecutable = ownExecutable,
    .findProgram = win32::findProgram,
    .isExecutableFile = win32::isExecutableFile,
    .errorIsTerminal = errorIsTerminal,
    .monotonicSeconds = monotonicSeconds,
    .signalGroup = win32::signalGroup,
    .catchInterruptions = win32::catchInterruptions,
    .interruption = win32::interruption,
    .lockFile = win32::lockFile,
    .unlockFile = win32::unlockFile,
    .processId = processId,
    .hostName = hostName,
    .createFile = win32::createFile,
    .writeFile = win32::writeFile,
    .closeFile = win32::closeFile,
    .replaceFile = win32::replaceFile,
    .syncFolder = win32::syncFolder,
    .syncFileSystem = win32::syncFileSystem,
    .readProblem = win32::readProblem,
};

}  // namespace

ProcessSystemCalls processSystemCalls = NATIVE_SYSTEM_CALLS;

const ProcessSystemCalls& nativeProcessSystemCalls() {
  return NATIVE_SYSTEM_CALLS;
}

std::optional<std::wstring> wideOf(const std::string& text) {
  return wideText(text);
}

std::string utf8Of(const std::wstring& text) {
  return utf8Text(text);
}

std::optional<std::wstring> systemPath(const std::string& path) {
  return wholePath(path);
}

std::string reasonOf(DWORD error) {
  // A file another program holds open says so in the system's words; POSIX has no such case.
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
    if (const char* words = posixWords(failureOf(error))) return words;
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) text = utf8Of(std::wstring(message, length));
  if (message != nullptr) LocalFree(message);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "system error " + std::to_string(error) : text;
}

}  // namespace platform::win32

namespace platform {

ProcessCalls processCalls = win32::NATIVE;

const ProcessCalls& nativeProcessCalls() {
  return win32::NATIVE;
}

void setProgramArgument(const char*) {
  // The system names the running program itself (GetModuleFileNameW).
}

std::vector<std::string> programArguments(int, char**) {
  // The runtime's rules split UTF-8 as they split the code page: quotes, blanks and backslashes
  // are the same bytes, and no byte of a longer character is one of them.
  std::vector<std::string> words =
      win32::splitCommandLine(win32::utf8Of(GetCommandLineW()).c_str());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

}  // namespace platform
