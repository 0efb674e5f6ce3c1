// The Windows process services with each system call they handle made to fail through their
// table of system calls: every entry ends in its own failure, and a start that fails once the
// program exists leaves no program behind.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32_process_services.h"

namespace {

namespace fs = std::filesystem;
namespace win32 = platform::win32;
using platform::processCalls;
using win32::processSystemCalls;

// Builds the path from a u8string so std::filesystem reads the bytes as UTF-8, the encoding root_
// and in() produce, and not in the narrow code page a plain std::string would be read in.
fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The helper program always comes first, then the given words: {"exit", "0"} gives
// {PROCESS_HELPER, "exit", "0"}. ownGroup is false unless asked for.
platform::ProcessSpec helperSpec(std::vector<std::string> arguments, bool ownGroup = false) {
  platform::ProcessSpec spec;
  spec.arguments = {PROCESS_HELPER};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.ownGroup = ownGroup;
  return spec;
}

class Win32ProcessFaults : public testing::Test {
 protected:
  void SetUp() override {
    // The folder's name holds a blank, so every path handed to the services in these cases holds
    // one too.
    fs::path folder = fs::temp_directory_path() / "win32 process faults";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::u8string text = folder.u8string();
    root_.assign(text.begin(), text.end());
  }
  void TearDown() override {
    // Both tables go back to their native calls even when a check failed partway, so no faulted
    // call outlives its test.
    win32::restoreProcessSystemCalls();
    platform::restoreProcessCalls();
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(pathOf(root_), ignored);
  }
  // Joins with a backslash, the separator the Windows services are given.
  std::string in(const std::string& name) const { return root_ + "\\" + name; }
  std::string root_;
};

// The last program CreateProcessW started, kept to see that a failed start left it ended.
HANDLE lastStarted = nullptr;
// Passes the start on to the native call. On success it duplicates the new process's handle, with
// SYNCHRONIZE only and not inheritable, into lastStarted. The test can then wait on it whatever
// the services did with their own handle.
BOOL keepingCreateProcess(const wchar_t* program, wchar_t* line, DWORD flags, const wchar_t* folder,
                          STARTUPINFOEXW* startup, PROCESS_INFORMATION* started) {
  BOOL made = win32::nativeProcessSystemCalls().createProcess(program, line, flags, folder, startup,
                                                              started);
  if (made)
    DuplicateHandle(GetCurrentProcess(), started->hProcess, GetCurrentProcess(), &lastStarted,
                    SYNCHRONIZE, FALSE, 0);
  return made;
}
// True only when a program was kept and ended within ten seconds. The kept handle is closed and
// cleared either way, so the next case starts from nullptr.
bool lastStartedEnded() {
  bool ended = lastStarted != nullptr && WaitForSingleObject(lastStarted, 10000) == WAIT_OBJECT_0;
  if (lastStarted != nullptr) CloseHandle(lastStarted);
  lastStarted = nullptr;
  return ended;
}

// Each case's fault installs replacements in processSystemCalls. Its check then drives
// processCalls and expects that entry's own failure. The loop at the end restores the native calls
// between cases.
TEST_F(Win32ProcessFaults, EachFailedSystemCallEndsInItsEntrysFailure) {
  // The job of this process exists before any case fails the making of jobs.
  ASSERT_EQ(processCalls.runProcess(helperSpec({"exit", "0"})).exitCode, 0);
  std::string folder = root_;
  std::string file = in("file");
  // A one-byte file for the cases that create, lock near, or replace it.
  std::ofstream(pathOf(file)) << "x";
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<void()> check;
  };
  // A start that fails once the program exists leaves it ended.
  auto startFailsAndLeavesNothing = [](bool ownGroup) {
    // The start itself is native, so the helper really runs before a later step fails. It sleeps
    // 60000 ms, so only the services' cleanup can end it inside lastStartedEnded's ten-second
    // wait.
    processSystemCalls.createProcess = keepingCreateProcess;
    EXPECT_EQ(processCalls.startProcess(helperSpec({"sleep", "60000"}, ownGroup)), -1);
    EXPECT_TRUE(lastStartedEnded());
  };
  const Case cases[] = {
      {"CreateProcessW",
       [] {
         processSystemCalls.createProcess = [](const wchar_t*, wchar_t*, DWORD, const wchar_t*,
                                               STARTUPINFOEXW*, PROCESS_INFORMATION*) -> BOOL {
           SetLastError(ERROR_ACCESS_DENIED);
           return FALSE;
         };
       },
       [] {
         // Both entries refuse when the very first call fails: startProcess with -1, runProcess
         // with captured streams as not started.
         EXPECT_EQ(processCalls.startProcess(helperSpec({"exit", "0"})), -1);
         platform::ProcessSpec captured = helperSpec({"exit", "0"});
         captured.captureOutput = captured.captureError = true;
         EXPECT_FALSE(processCalls.runProcess(captured).started);
       }},
      {"AssignProcessToJobObject",
       [] {
         // Fails after the program has been created, so the services must end the program they
         // just made.
         processSystemCalls.assignProcessToJobObject = [](HANDLE, HANDLE) -> BOOL {
           SetLastError(ERROR_ACCESS_DENIED);
           return FALSE;
         };
       },
       [&] { startFailsAndLeavesNothing(false); }},
      {"CreateJobObjectW for a group",
       [] {
         // Only a start in its own group makes a job here, so the check passes ownGroup true.
         processSystemCalls.createJobObject = []() -> HANDLE {
           SetLastError(ERROR_NOT_ENOUGH_MEMORY);
           return nullptr;
         };
       },
       [&] { startFailsAndLeavesNothing(true); }},
      {"SetInformationJobObject for a group",
       [] {
         processSystemCalls.setJobKillOnClose = [](HANDLE) -> BOOL {
           SetLastError(ERROR_ACCESS_DENIED);
           return FALSE;
         };
       },
       [&] { startFailsAndLeavesNothing(true); }},
      {"ResumeThread",
       [] { processSystemCalls.resumeThread = [](HANDLE) -> DWORD { return DWORD(-1); }; },
       [&] { startFailsAndLeavesNothing(true); }},
      {"CreatePipe",
       [] {
         processSystemCalls.createPipe = [](HANDLE*, HANDLE*) -> BOOL {
           SetLastError(ERROR_TOO_MANY_OPEN_FILES);
           return FALSE;
         };
         processSystemCalls.createProcess = keepingCreateProcess;
       },
       [] {
         platform::ProcessSpec spec = helperSpec({"exit", "0"});
         spec.captureOutput = true;
         EXPECT_FALSE(processCalls.runProcess(spec).started);
         EXPECT_EQ(lastStarted, nullptr);
       }},
      {"CreateFileW for a stream",
       [] {
         // One replacement covers every CreateFileW user: stream redirection, createFile, lockFile
         // and the opening of a folder for fileIdentity and syncFolder.
         processSystemCalls.createFile = [](const wchar_t*, DWORD, DWORD, DWORD, DWORD,
                                            bool) -> HANDLE {
           SetLastError(ERROR_ACCESS_DENIED);
           return INVALID_HANDLE_VALUE;
         };
         processSystemCalls.createProcess = keepingCreateProcess;
       },
       [&] {
         platform::ProcessSpec spec = helperSpec({"exit", "0"});
         spec.outputFile = in("output");
         EXPECT_EQ(processCalls.startProcess(spec), -1);
         EXPECT_EQ(lastStarted, nullptr);
         // The same call opens the tool's files, the lock and folders for their identity.
         EXPECT_EQ(processCalls.createFile(file).error, "Permission denied");
         EXPECT_EQ(processCalls.lockFile(in("lock"), "h", false).error, "Permission denied");
         EXPECT_FALSE(processCalls.fileIdentity(folder));
         EXPECT_EQ(processCalls.syncFolder(folder), "");  // a folder we may not flush
       }},
      {"TerminateJobObject",
       [] {
         processSystemCalls.terminateJobObject = [](HANDLE, UINT) -> BOOL {
           SetLastError(ERROR_ACCESS_DENIED);
           return FALSE;
         };
       },
       [] {
         // The group is started with native calls, since only TerminateJobObject is faulted.
         platform::ProcessId group =
             processCalls.startProcess(helperSpec({"sleep", "60000"}, true));
         ASSERT_GE(group, 0);
         EXPECT_FALSE(processCalls.signalGroup(group, platform::SIGNAL_KILL));
         // After the failed kill the group still runs. Once the native call is back, the same
         // group can be killed, and waitProcess reports SIGNAL_KILL.
         win32::restoreProcessSystemCalls();
         EXPECT_TRUE(processCalls.signalGroup(group, platform::SIGNAL_KILL));
         EXPECT_EQ(processCalls.waitProcess(group, true).signal, platform::SIGNAL_KILL);
       }},
      {"GetModuleFileNameW",
       [] { processSystemCalls.getModuleFileName = [](wchar_t*, DWORD) -> DWORD { return 0; }; },
       [] { EXPECT_EQ(processCalls.ownExecutable(), ""); }},
      {"GetComputerNameExW",
       [] { processSystemCalls.getComputerName = [](wchar_t*, DWORD*) -> BOOL { return FALSE; }; },
       [] { EXPECT_NE(processCalls.hostName(), ""); }},
      {"GetFileAttributesW",
       [] {
         processSystemCalls.getFileAttributes = [](const wchar_t*) -> DWORD {
           SetLastError(ERROR_PATH_NOT_FOUND);
           return INVALID_FILE_ATTRIBUTES;
         };
       },
       [&] {
         EXPECT_FALSE(processCalls.isExecutableFile(PROCESS_HELPER));
         // A faulted attribute lookup reads as a missing path in both callers.
         EXPECT_EQ(processCalls.syncFileSystem(folder), "No such file or directory");
       }},
      {"GetFileInformationByHandle",
       [] {
         processSystemCalls.getFileInformationByHandle = [](HANDLE,
                                                            BY_HANDLE_FILE_INFORMATION*) -> BOOL {
           SetLastError(ERROR_INVALID_FUNCTION);
           return FALSE;
         };
       },
       [&] { EXPECT_FALSE(processCalls.fileIdentity(folder)); }},
      {"LockFileEx held elsewhere",
       [] {
         processSystemCalls.lockFileEx = [](HANDLE, DWORD, OVERLAPPED*) -> BOOL {
           SetLastError(ERROR_LOCK_VIOLATION);
           return FALSE;
         };
       },
       [&] {
         // ERROR_LOCK_VIOLATION reads as a lock held elsewhere: busy, no lock and no error text.
         platform::LockResult lock = processCalls.lockFile(in("lock"), "h", false);
         EXPECT_TRUE(lock.busy);
         EXPECT_EQ(lock.lock, -1);
         EXPECT_EQ(lock.error, "");
       }},
      {"LockFileEx refused",
       [] {
         processSystemCalls.lockFileEx = [](HANDLE, DWORD, OVERLAPPED*) -> BOOL {
           SetLastError(ERROR_NOT_SUPPORTED);
           return FALSE;
         };
       },
       [&] {
         // Any other refusal is not busy and carries an error text.
         platform::LockResult lock = processCalls.lockFile(in("lock"), "h", true);
         EXPECT_FALSE(lock.busy);
         EXPECT_EQ(lock.lock, -1);
         EXPECT_NE(lock.error, "");
       }},
      {"WriteFile",
       [] {
         processSystemCalls.writeFile = [](HANDLE, const void*, DWORD, DWORD*) -> BOOL {
           SetLastError(ERROR_DISK_FULL);
           return FALSE;
         };
       },
       [&] {
         platform::FileResult made = processCalls.createFile(file);
         EXPECT_EQ(processCalls.writeFile(made.file, "bytes"), "No space left on device");
         // The close is asked for no flush and still succeeds after the failed write.
         EXPECT_EQ(processCalls.closeFile(made.file, false), "");
         // The lock is held though its holder's text could not be written.
         platform::LockResult lock = processCalls.lockFile(in("lock"), "h", false);
         // With WriteFile faulted the lock is still taken, and the test releases it.
         EXPECT_GE(lock.lock, 0);
         processCalls.unlockFile(lock.lock);
       }},
      {"WriteFile writing nothing",
       [] {
         // A call that succeeds but writes nothing gets the same full-disk text as
         // ERROR_DISK_FULL.
         processSystemCalls.writeFile = [](HANDLE, const void*, DWORD, DWORD* written) -> BOOL {
           *written = 0;
           return TRUE;
         };
       },
       [&] {
         platform::FileResult made = processCalls.createFile(file);
         EXPECT_EQ(processCalls.writeFile(made.file, "bytes"), "No space left on device");
         processCalls.closeFile(made.file, false);
       }},
      {"FlushFileBuffers failing",
       [] {
         processSystemCalls.flushFileBuffers = [](HANDLE) -> BOOL {
           SetLastError(ERROR_WRITE_FAULT);
           return FALSE;
         };
       },
       [&] {
         platform::FileResult made = processCalls.createFile(file);
         EXPECT_NE(processCalls.closeFile(made.file, true), "");
         made = processCalls.createFile(file);
         EXPECT_EQ(processCalls.closeFile(made.file, false), "");  // not asked to flush
         // A write fault on flushing a folder is reported.
         EXPECT_NE(processCalls.syncFolder(folder), "");
       }},
      {"FlushFileBuffers refused",
       [] {
         // ERROR_INVALID_FUNCTION, unlike the write fault above, makes syncFolder succeed.
         processSystemCalls.flushFileBuffers = [](HANDLE) -> BOOL {
           SetLastError(ERROR_INVALID_FUNCTION);
           return FALSE;
         };
       },
       [&] {
         // A folder that cannot be flushed holds names a written-through rename put there.
         EXPECT_EQ(processCalls.syncFolder(folder), "");
       }},
      {"CloseHandle",
       [] {
         processSystemCalls.closeHandle = [](HANDLE handle) -> BOOL {
           // Really closes the handle so the file is not left open, then reports a full disk.
           // closeFile passes that on as its text.
           CloseHandle(handle);
           SetLastError(ERROR_DISK_FULL);
           return FALSE;
         };
       },
       [&] {
         platform::FileResult made = processCalls.createFile(file);
         EXPECT_EQ(processCalls.closeFile(made.file, true), "No space left on device");
       }},
      {"MoveFileExW",
       [] {
         processSystemCalls.moveFileEx = [](const wchar_t*, const wchar_t*, DWORD) -> BOOL {
           SetLastError(ERROR_ACCESS_DENIED);
           return FALSE;
         };
       },
       [&] {
         EXPECT_EQ(processCalls.replaceFile(file, in("other")), "Permission denied");
         // The failed replace leaves the source file in place.
         EXPECT_TRUE(fs::exists(pathOf(file)));
       }},
      {"SetConsoleCtrlHandler",
       [] {
         processSystemCalls.setConsoleCtrlHandler = [](PHANDLER_ROUTINE, BOOL) -> BOOL {
           return FALSE;
         };
       },
       [] {
         // The failed handler install must not stop the process, and no interruption is recorded.
         processCalls.catchInterruptions();
         EXPECT_EQ(processCalls.interruption(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so a case that starts nothing can check lastStarted against nullptr.
    lastStarted = nullptr;
    c.fault();
    c.check();
    // Restored before the next case, so faults never pile up from one case to the next.
    win32::restoreProcessSystemCalls();
    // Closes a kept handle that the case's check did not pass to lastStartedEnded.
    if (lastStarted != nullptr) CloseHandle(lastStarted);
  }
}

}  // namespace
#endif
