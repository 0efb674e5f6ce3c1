// The programs this process started, the job objects that hold them, and interruptions: every
// program goes in one job that dies with this process; one started with `ownGroup` leads a group
// of its own, a job inside that one, which a signal or an interruption ends as a whole.
#include <map>

#include "platform/win32/win32_process_services.h"

namespace platform::win32 {
namespace {

// A started program: its handle (which keeps its number from going to another program) and the
// job of the group it leads, or null. A group outlives the wait for its leader while programs
// it started still run in it, as a POSIX process group does.
struct Started {
  HANDLE process = nullptr;
  HANDLE group = nullptr;
  int signalled = 0;  // the signal this process sent the group
  bool waited = false;
};

// The list, shared with the console handler's thread.
SRWLOCK listLock = SRWLOCK_INIT;
std::map<ProcessId, Started> started;
HANDLE theJob = nullptr;
volatile LONG caughtSignal = 0;
bool catching = false;

// Windows ends a process that a signal ends with an exit code; ours are those a POSIX shell
// shows for it, 128 and the number, so that the program's end reads the same.
constexpr UINT SIGNAL_EXIT_BASE = 128;

// The ends of programs that crashed, in the POSIX signal numbers that tell of the same crash;
// CONTROL_C_EXIT is the end a console event gives a program that does not catch it.
int signalOfStatus(DWORD status) {
  switch (status) {
    case CONTROL_C_EXIT:
      return SIGNAL_INTERRUPT;
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
      return 11;  // SIGSEGV
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return 4;  // SIGILL
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
      return 8;       // SIGFPE
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN: the runtime's fast failure, abort()
      return 6;       // SIGABRT
    default:
      return 0;
  }
}

bool groupIsEmpty(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
  return !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                    sizeof accounting, nullptr) ||
         accounting.ActiveProcesses == 0;
}

// Ends a group now; with the list locked.
bool stopGroup(Started& program, int signal) {
  if (!processSystemCalls.terminateJobObject(program.group, SIGNAL_EXIT_BASE + signal))
    return false;
  if (!program.waited && program.signalled == 0) program.signalled = signal;
  return true;
}

void closeProgram(Started& program) {
  CloseHandle(program.process);
  if (program.group != nullptr) CloseHandle(program.group);  // kills what still runs in it
}

// Drops the waited-for programs whose groups have emptied; with the list locked.
void sweep() {
  for (auto at = started.begin(); at != started.end();) {
    if (at->second.waited && (at->second.group == nullptr || groupIsEmpty(at->second.group))) {
      closeProgram(at->second);
      at = started.erase(at);
    } else {
      ++at;
    }
  }
}

// The POSIX signal for each console event: Ctrl+C is SIGINT; Ctrl+Break, the key that stops a
// program outright, and the end of the session are SIGTERM; a closed console window is SIGHUP,
// as a terminal gone is on POSIX.
int signalOfEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGNAL_INTERRUPT;
    case CTRL_CLOSE_EVENT:
      return SIGNAL_HANGUP;
    default:
      return SIGNAL_TERMINATE;
  }
}

}  // namespace

HANDLE passJob() {
  AcquireSRWLockExclusive(&listLock);
  if (theJob == nullptr) {
    HANDLE job = processSystemCalls.createJobObject();
    if (job != nullptr && !processSystemCalls.setJobKillOnClose(job)) {
      DWORD error = GetLastError();
      CloseHandle(job);
      SetLastError(error);
      job = nullptr;
    }
    theJob = job;
  }
  HANDLE job = theJob;
  ReleaseSRWLockExclusive(&listLock);
  return job;
}

HANDLE interruptionEvent() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void enrol(ProcessId id, HANDLE process, HANDLE group) {
  AcquireSRWLockExclusive(&listLock);
  sweep();
  Started& program = started[id];
  program = Started{process, group, 0, false};
  // An interruption caught before the group was listed has not stopped it.
  if (group != nullptr && caughtSignal != 0) stopGroup(program, SIGNAL_TERMINATE);
  ReleaseSRWLockExclusive(&listLock);
}

HANDLE startedProcess(ProcessId id) {
  AcquireSRWLockShared(&listLock);
  auto at = started.find(id);
  HANDLE process = at == started.end() || at->second.waited ? nullptr : at->second.process;
  ReleaseSRWLockShared(&listLock);
  return process;
}

ProcessEnd finish(ProcessId id, bool block) {
  ProcessEnd end;
  HANDLE process = startedProcess(id);
  if (process == nullptr) {
    end.started = false;
    return end;
  }
  // Only this thread lets go of the handle, so it stays valid through the wait.
  if (WaitForSingleObject(process, block ? INFINITE : 0) == WAIT_TIMEOUT) {
    end.running = true;
    return end;
  }
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  AcquireSRWLockExclusive(&listLock);
  Started& program = started[id];
  program.waited = true;
  if (program.signalled != 0 && status == SIGNAL_EXIT_BASE + program.signalled)
    end.signal = program.signalled;
  else
    end.signal = signalOfStatus(status);
  if (end.signal == 0) end.exitCode = static_cast<int>(status);
  sweep();
  ReleaseSRWLockExclusive(&listLock);
  return end;
}

bool signalGroup(ProcessId group, int signal) {
  // Windows has no polite signal for a program that shares no console with us (and Wine
  // delivers no console event at all): every signal ends the group at once, as SIGKILL does.
  AcquireSRWLockExclusive(&listLock);
  auto at = started.find(group);
  bool sent = at != started.end() && at->second.group != nullptr &&
              !(at->second.waited && groupIsEmpty(at->second.group)) &&
              stopGroup(at->second, signal);
  ReleaseSRWLockExclusive(&listLock);
  return sent;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  InterlockedCompareExchange(&caughtSignal, signalOfEvent(event), 0);
  AcquireSRWLockExclusive(&listLock);
  for (auto& [id, program] : started)
    if (program.group != nullptr && !program.waited) stopGroup(program, SIGNAL_TERMINATE);
  ReleaseSRWLockExclusive(&listLock);
  SetEvent(interruptionEvent());
  // The system ends the process as soon as the handler of a closed console or an ended session
  // returns: this thread waits instead, so that the pass can finish its report meanwhile (the
  // system allows some seconds).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

void catchInterruptions() {
  interruptionEvent();  // made before the handler can need it
  if (!catching) catching = processSystemCalls.setConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

int interruption() {
  return static_cast<int>(caughtSignal);
}

}  // namespace platform::win32
