// The tool's own files on Windows: folder identity by volume serial number and file index, the
// pass lock (LockFileEx, which the system releases when its holder dies), files flushed to the
// disk on close, renames written through, and the flushes Windows allows without administrator
// rights.
#include <algorithm>
#include <climits>

#include "platform/win32/win32_process_services.h"

namespace platform::win32 {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows locks bytes, and no other process may read bytes locked against it. The lock takes one
// byte far past anything the holder's text reaches, so the text stays readable to the pass that
// finds the lock taken.
constexpr DWORD LOCK_OFFSET = 1u << 30;

// How often a wait for the lock tries again: Windows offers no wait on a lock that an
// interruption can end (Wine ignores an overlapped lock's event), so the waiting is ours.
constexpr DWORD LOCK_RETRY_MILLISECONDS = 50;

std::vector<HANDLE> locks;  // held now

HANDLE toHandle(long value) {
  // Handles are 32-bit values on 64-bit Windows too, so that 32-bit programs can share them: a
  // long holds one whole.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
}

long fromHandle(HANDLE handle) {
  return static_cast<long>(reinterpret_cast<std::intptr_t>(handle));
}

// A lock held by another process, in the code Windows gives, or the one Wine gives instead.
bool heldElsewhere(DWORD error) {
  return error == ERROR_LOCK_VIOLATION || error == ERROR_ALREADY_EXISTS;
}

// Takes the lock, waiting with `wait` until it is free or an interruption comes; the system's
// error code when it failed, ERROR_SUCCESS when taken.
DWORD takeLock(HANDLE file, bool wait) {
  for (;;) {
    OVERLAPPED range = {};
    range.Offset = LOCK_OFFSET;
    SetLastError(ERROR_SUCCESS);
    if (processSystemCalls.lockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                      &range))
      return ERROR_SUCCESS;
    DWORD error = GetLastError();
    if (!wait || !heldElsewhere(error)) return error;
    if (WaitForSingleObject(interruptionEvent(), LOCK_RETRY_MILLISECONDS) == WAIT_OBJECT_0)
      return ERROR_OPERATION_ABORTED;
  }
}

// The holder's text replaces the last one's; a reader may meet it half written, no more.
void writeHolder(HANDLE file, const std::string& holder) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return;
  DWORD written = 0;
  processSystemCalls.writeFile(file, holder.data(), static_cast<DWORD>(holder.size()), &written);
}

// Windows refuses to flush a folder or a volume on some file systems and to most users; that is
// a refusal to do more than a rename written through already did, not a failure.
bool flushRefused(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return std::nullopt;
  // Backup semantics open a folder; links on the way, and a link at the end, are followed.
  HANDLE file = processSystemCalls.createFile(name->c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = processSystemCalls.getFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

LockResult lockFile(const std::string& path, const std::string& holder, bool wait) {
  LockResult result;
  // The job of the programs we start is made before the lock's file is opened, so that a system
  // closing a killed process's handles in the order they were made ends those programs first.
  passJob();
  std::optional<std::wstring> name = systemPath(path);
  if (!name) {
    result.error = reasonOf(ERROR_NO_UNICODE_TRANSLATION);
    return result;
  }
  // Inheritable, so that the programs of the pass hold the file too (see heldLocks).
  HANDLE file = processSystemCalls.createFile(name->c_str(), GENERIC_READ | GENERIC_WRITE,
                                              SHARE_ALL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, true);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = reasonOf(GetLastError());
    return result;
  }
  DWORD error = takeLock(file, wait);
  if (error != ERROR_SUCCESS) {
    if (heldElsewhere(error))
      result.busy = true;
    else if (error == ERROR_OPERATION_ABORTED)
      result.error = "Interrupted system call";  // as POSIX says it
    else
      result.error = reasonOf(error);
    CloseHandle(file);
    return result;
  }
  writeHolder(file, holder);
  locks.push_back(file);
  result.lock = fromHandle(file);
  return result;
}

void unlockFile(long lock) {
  if (lock < 0) return;
  HANDLE file = toHandle(lock);
  locks.erase(std::remove(locks.begin(), locks.end(), file), locks.end());
  // Unlocked before the close: the system may take its time over locks a close leaves.
  OVERLAPPED range = {};
  range.Offset = LOCK_OFFSET;
  UnlockFileEx(file, 0, 1, 0, &range);
  CloseHandle(file);
}

std::vector<HANDLE> heldLocks() {
  return locks;
}

FileResult createFile(const std::string& path) {
  FileResult result;
  std::optional<std::wstring> name = systemPath(path);
  if (!name) {
    result.error = reasonOf(ERROR_NO_UNICODE_TRANSLATION);
    return result;
  }
  HANDLE file = processSystemCalls.createFile(name->c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, false);
  if (file == INVALID_HANDLE_VALUE)
    result.error = reasonOf(GetLastError());
  else
    result.file = fromHandle(file);
  return result;
}

std::string writeFile(long file, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    DWORD put = 0;
    if (!processSystemCalls.writeFile(toHandle(file), bytes.data() + at, size, &put))
      return reasonOf(GetLastError());
    if (put == 0) return reasonOf(ERROR_DISK_FULL);
    at += put;
  }
  return {};
}

std::string closeFile(long file, bool durable) {
  std::string problem;
  if (durable && !processSystemCalls.flushFileBuffers(toHandle(file)))
    problem = reasonOf(GetLastError());
  // A network share may report a failed write only at the close.
  if (!processSystemCalls.closeHandle(toHandle(file)) && problem.empty())
    problem = reasonOf(GetLastError());
  return problem;
}

std::string replaceFile(const std::string& from, const std::string& to) {
  std::optional<std::wstring> source = systemPath(from), target = systemPath(to);
  if (!source || !target) return reasonOf(ERROR_NO_UNICODE_TRANSLATION);
  // Written through: the call returns once the new name is on the disk.
  if (!processSystemCalls.moveFileEx(source->c_str(), target->c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return reasonOf(GetLastError());
  return {};
}

std::string syncFolder(const std::string& path) {
  std::optional<std::wstring> name = systemPath(path.empty() ? "." : path);
  if (!name) return reasonOf(ERROR_NO_UNICODE_TRANSLATION);
  // A folder opened for writing can be flushed where the file system allows it (NTFS does).
  HANDLE folder =
      processSystemCalls.createFile(name->c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  if (folder == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? std::string() : reasonOf(error);
  }
  std::string problem;
  if (!processSystemCalls.flushFileBuffers(folder) && !flushRefused(GetLastError()))
    problem = reasonOf(GetLastError());
  CloseHandle(folder);
  return problem;
}

std::string syncFileSystem(const std::string& path) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return reasonOf(ERROR_NO_UNICODE_TRANSLATION);
  if (processSystemCalls.getFileAttributes(name->c_str()) == INVALID_FILE_ATTRIBUTES)
    return reasonOf(GetLastError());
  // A whole volume is flushed through a handle to it, which only administrators may open for
  // writing. Anyone else gets what the system gives: its lazy writer takes every written file to
  // the disk within seconds, and the tool's own files and renames were written through.
  wchar_t volume[MAX_PATH];
  if (!GetVolumePathNameW(name->c_str(), volume, MAX_PATH)) return {};
  std::wstring device = volume;
  if (device.rfind(L"\\\\?\\", 0) == 0) device = device.substr(4);
  if (device.size() < 2 || device[1] != L':') return {};  // a share: its server flushes
  device = L"\\\\.\\" + device.substr(0, 2);
  HANDLE handle =
      processSystemCalls.createFile(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0, false);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string problem;
  if (!processSystemCalls.flushFileBuffers(handle) && !flushRefused(GetLastError()))
    problem = reasonOf(GetLastError());
  CloseHandle(handle);
  return problem;
}

std::string readProblem(const std::string& path) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return reasonOf(ERROR_NO_UNICODE_TRANSLATION);
  // Shared as widely as any reader shares: only a holder that shares nothing keeps us out.
  HANDLE file = processSystemCalls.createFile(name->c_str(), GENERIC_READ, SHARE_ALL, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, false);
  if (file == INVALID_HANDLE_VALUE) return reasonOf(GetLastError());
  CloseHandle(file);
  return {};
}

}  // namespace platform::win32
