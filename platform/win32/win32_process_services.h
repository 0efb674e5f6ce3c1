// What the files of the Windows process services share: the system calls whose failures they
// handle, in a table that tests replace to make any of them fail; names between UTF-8 and the
// system's UTF-16; the reasons they give; and what starting, stopping and locking share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process_services.h"

// After the platform's own headers: the system's macros (CREATE_NEW, OPEN_EXISTING) would hide
// some of their names.
#include <windows.h>

namespace platform::win32 {

/// The system calls that can fail where the services must clean up or say why, each behind an
/// entry of the default calling convention (a test's lambda converts to it on every target).
/// All other calls are made directly.
struct ProcessSystemCalls {
  BOOL(*createProcess)
  (const wchar_t* program, wchar_t* commandLine, DWORD flags, const wchar_t* folder,
   STARTUPINFOEXW* startup, PROCESS_INFORMATION* started);
  HANDLE (*createJobObject)();
  BOOL (*setJobKillOnClose)(HANDLE job);
  BOOL (*assignProcessToJobObject)(HANDLE job, HANDLE process);
  DWORD (*resumeThread)(HANDLE thread);
  BOOL (*terminateJobObject)(HANDLE job, UINT exitCode);
  BOOL (*createPipe)(HANDLE* reading, HANDLE* writing);
  HANDLE(*createFile)
  (const wchar_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags,
   bool inheritable);
  BOOL (*writeFile)(HANDLE file, const void* bytes, DWORD size, DWORD* written);
  BOOL (*flushFileBuffers)(HANDLE file);
  BOOL (*closeHandle)(HANDLE handle);
  BOOL (*lockFileEx)(HANDLE file, DWORD flags, OVERLAPPED* range);
  BOOL (*moveFileEx)(const wchar_t* from, const wchar_t* to, DWORD flags);
  BOOL (*getFileInformationByHandle)(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
  DWORD (*getModuleFileName)(wchar_t* buffer, DWORD size);
  BOOL (*getComputerName)(wchar_t* buffer, DWORD* size);
  BOOL (*setConsoleCtrlHandler)(PHANDLER_ROUTINE handler, BOOL add);
  DWORD (*getFileAttributes)(const wchar_t* name);
};

/// The calls in force; tests replace entries and restore them with restoreProcessSystemCalls.
extern ProcessSystemCalls processSystemCalls;
const ProcessSystemCalls& nativeProcessSystemCalls();
inline void restoreProcessSystemCalls() {
  processSystemCalls = nativeProcessSystemCalls();
}

/// `text` from UTF-8 in UTF-16; empty when it is not UTF-8 (the last error then says so).
std::optional<std::wstring> wideOf(const std::string& text);
/// `text` from UTF-16 in UTF-8; a lone surrogate, which a name may hold, becomes U+FFFD.
std::string utf8Of(const std::wstring& text);

/// The name the system's wide calls take for `path`: the platform's one whole-path rule
/// (win32_path_form.h). Empty when `path` is not UTF-8.
std::optional<std::wstring> systemPath(const std::string& path);

/// The table's text for a system error code: the words the POSIX backend gives for the same
/// category (so a report reads the same on both systems), the system's own message otherwise.
std::string reasonOf(DWORD error);

/// The job object every program this process starts is put in, made at the first call: closing
/// its last handle, as the system does when this process ends however it ends, ends them all.
/// Null when it cannot be made.
HANDLE passJob();

/// The handle of the program `id` started and not yet waited for; null when there is none.
HANDLE startedProcess(ProcessId id);
/// Lists a started program, and the job of the group it leads (null when none), before it runs;
/// the list owns both handles from then on. A group started after an interruption was caught is
/// stopped at once.
void enrol(ProcessId id, HANDLE process, HANDLE group);
/// How the program `id` ended, from its exit code (`running` while it runs); it is then no
/// longer listed, though its group's job stays while members of its group still run.
ProcessEnd finish(ProcessId id, bool block);
/// The event set when an interruption is caught; waits take it beside what they wait for.
HANDLE interruptionEvent();

/// The console-event handler itself, for tests: the system calls it on a thread of its own.
BOOL WINAPI onConsoleEvent(DWORD event);

/// The lock files held now. Every program started inherits them, so that where the system keeps
/// a lock while any process holds its file, the lock lasts as long as the programs of the pass.
std::vector<HANDLE> heldLocks();

// The table's entries, each in the file of its kind: starting and waiting; groups and
// interruptions; files, locks and identities; the PATH lookup.
ProcessId startProcess(const ProcessSpec& spec);
ProcessEnd waitProcess(ProcessId id, bool block);
ProcessId waitAnyProcess(const std::vector<ProcessId>& ids, double seconds);
ProcessEnd runProcess(const ProcessSpec& spec);
bool signalGroup(ProcessId group, int signal);
void catchInterruptions();
int interruption();
std::optional<FileIdentity> fileIdentity(const std::string& path);
LockResult lockFile(const std::string& path, const std::string& holder, bool wait);
void unlockFile(long lock);
FileResult createFile(const std::string& path);
std::string writeFile(long file, const std::string& bytes);
std::string closeFile(long file, bool durable);
std::string replaceFile(const std::string& from, const std::string& to);
std::string syncFolder(const std::string& path);
std::string syncFileSystem(const std::string& path);
std::string readProblem(const std::string& path);
std::string findProgram(const std::string& name);
bool isExecutableFile(const std::string& path);

}  // namespace platform::win32
