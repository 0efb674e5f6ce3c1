// Starting programs with CreateProcessW: the command line quoted as the C runtime splits it, the
// standard streams from files, from ours or into pipes drained on threads of their own, a working
// folder, the job objects (which also end every program with the process that started it, as
// `dieWithParent` asks); and the waits, for one program, for the first of several, or until a
// time limit.
#include <algorithm>

#include "platform/win32/command_line.h"
#include "platform/win32/win32_process_services.h"

namespace platform::win32 {
namespace {

// A program ended by a signal ends with 128 and its number, as a POSIX shell shows it.
constexpr UINT SIGNAL_EXIT_BASE = 128;

// Handles made for one start, closed however it ends.
struct Handles {
  std::vector<HANDLE> list;
  ~Handles() {
    for (HANDLE handle : list) CloseHandle(handle);
  }
  HANDLE keep(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) list.push_back(handle);
    return handle;
  }
};

// A copy of `handle` that the started program inherits; null when there is none to give.
HANDLE inheritableCopy(HANDLE handle, Handles& made) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return made.keep(copy);
}

// A stream's file named relative to the program's working folder, as POSIX opens it there.
std::string inFolder(const std::string& file, const std::string& folder) {
  bool relative =
      !file.empty() && file[0] != '/' && file[0] != '\\' && !(file.size() >= 2 && file[1] == ':');
  return relative && !folder.empty() ? folder + "\\" + file : file;
}

// One standard stream of the program: the pipe end given, the file named, or ours.
bool streamFor(HANDLE piped, const std::string& file, bool reading, DWORD ours, Handles& made,
               HANDLE& stream) {
  if (piped != nullptr) {
    stream = inheritableCopy(piped, made);
    return stream != nullptr;
  }
  if (file.empty()) {
    stream = inheritableCopy(GetStdHandle(ours), made);
    return true;
  }
  // The null device has one name for the table on every system.
  std::optional<std::wstring> name = file == "/dev/null" ? L"NUL" : systemPath(file);
  if (!name) return false;
  // Others may read, write and rename the file meanwhile, as on POSIX.
  constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  stream = made.keep(processSystemCalls.createFile(
      name->c_str(), reading ? GENERIC_READ : GENERIC_WRITE, SHARE_ALL,
      reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, true));
  return stream != INVALID_HANDLE_VALUE;
}

// A name CreateProcessW takes for a program or a folder: as given while it is short, the long
// form past that for a program; a folder must be shorter (the system keeps the current folder in
// MAX_PATH characters), so a long one goes by its short name where the volume keeps those.
std::optional<std::wstring> startName(const std::string& path, bool folder) {
  std::optional<std::wstring> full = systemPath(path);
  if (!full) return std::nullopt;
  std::wstring plain = full->rfind(L"\\\\?\\UNC\\", 0) == 0 ? L"\\" + full->substr(7)
                       : full->rfind(L"\\\\?\\", 0) == 0    ? full->substr(4)
                                                            : *full;
  if (plain.size() < MAX_PATH - 1) return plain;
  if (!folder) return full;
  std::wstring shortName(32768, L'\0');
  DWORD length = GetShortPathNameW(full->c_str(), shortName.data(), 32768);
  shortName.resize(length < 32768 ? length : 0);
  if (shortName.rfind(L"\\\\?\\", 0) == 0 && shortName.rfind(L"\\\\?\\UNC\\", 0) != 0)
    shortName = shortName.substr(4);
  if (shortName.empty() || shortName.size() >= MAX_PATH - 1) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  return shortName;
}

// The list of handles the program inherits, and nothing else of ours: a pipe made for another
// program at the same time must not stay open in this one.
struct Inheritance {
  std::vector<HANDLE> handles;
  std::vector<char> buffer;
  bool ready(STARTUPINFOEXW& startup) {
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    handles.erase(std::remove(handles.begin(), handles.end(), nullptr), handles.end());
    if (handles.empty()) return true;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    startup.lpAttributeList = list;
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~Inheritance() {
    if (!buffer.empty())
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data()));
  }
};

// Puts the program, still suspended, in this process's job and, with `ownGroup`, in a job of its
// own inside that one; the group's job, or null. False when either failed.
bool placeInJobs(HANDLE process, bool ownGroup, HANDLE& group) {
  group = nullptr;
  HANDLE job = passJob();
  if (job == nullptr || !processSystemCalls.assignProcessToJobObject(job, process)) return false;
  if (!ownGroup) return true;
  group = processSystemCalls.createJobObject();
  if (group != nullptr && processSystemCalls.setJobKillOnClose(group) &&
      processSystemCalls.assignProcessToJobObject(group, process))
    return true;
  DWORD error = GetLastError();
  if (group != nullptr) CloseHandle(group);
  SetLastError(error);
  return false;
}

// Starts the program with the given ends of pipes as its standard output and error (null: the
// spec's files or ours).
ProcessId start(const ProcessSpec& spec, HANDLE output, HANDLE error) {
  if (spec.arguments.empty()) return -1;
  std::vector<const char*> argv;
  for (const std::string& argument : spec.arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::optional<std::wstring> line = wideOf(quoteCommandLine(argv.data()));
  std::optional<std::wstring> program = startName(spec.arguments[0], false);
  std::optional<std::wstring> folder;
  if (!spec.workingFolder.empty()) folder = startName(spec.workingFolder, true);
  if (!line || !program || (!spec.workingFolder.empty() && !folder)) return -1;

  Handles made;
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  STARTUPINFOW& streams = startup.StartupInfo;
  const std::string& where = spec.workingFolder;
  if (!streamFor(nullptr, inFolder(spec.inputFile, where), true, STD_INPUT_HANDLE, made,
                 streams.hStdInput) ||
      !streamFor(output, inFolder(spec.outputFile, where), false, STD_OUTPUT_HANDLE, made,
                 streams.hStdOutput) ||
      !streamFor(error, inFolder(spec.errorFile, where), false, STD_ERROR_HANDLE, made,
                 streams.hStdError))
    return -1;
  Inheritance inheritance;
  inheritance.handles = {streams.hStdInput, streams.hStdOutput, streams.hStdError};
  for (HANDLE lock : heldLocks()) inheritance.handles.push_back(lock);
  if (!inheritance.ready(startup)) return -1;

  // Suspended until it is in its jobs, so that nothing it starts escapes them. Without a console
  // of ours, a console program would open a window of its own for every run.
  DWORD flags = CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  if (spec.ownGroup) flags |= CREATE_NEW_PROCESS_GROUP;
  if (GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION info = {};
  if (!processSystemCalls.createProcess(program->c_str(), line->data(), flags,
                                        folder ? folder->c_str() : nullptr, &startup, &info))
    return -1;
  HANDLE group = nullptr;
  if (!placeInJobs(info.hProcess, spec.ownGroup, group)) {
    TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return -1;
  }
  ProcessId id = static_cast<ProcessId>(info.dwProcessId);
  enrol(id, info.hProcess, group);
  if (processSystemCalls.resumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    TerminateProcess(info.hProcess, 1);
    finish(id, true);
    id = -1;
  }
  CloseHandle(info.hThread);
  return id;
}

// Reads a pipe to its end on a thread of its own, so that a program filling one pipe never
// waits for us while we wait on the other.
struct Drain {
  HANDLE pipe = nullptr;
  std::string bytes;
  HANDLE thread = nullptr;
};

DWORD WINAPI drain(void* argument) {
  auto* into = static_cast<Drain*>(argument);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(into->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    into->bytes.append(buffer, got);
  return 0;  // the last writer has gone (ERROR_BROKEN_PIPE), or the pipe failed
}

// Waits for the program `id` started for `spec`; past its time limit the program is ended, with
// its group when it leads one, and the end says so.
ProcessEnd finishWithin(ProcessId id, const ProcessSpec& spec) {
  HANDLE process = startedProcess(id);
  if (spec.timeLimit <= 0 || process == nullptr) return finish(id, true);
  double limit = spec.timeLimit * 1000 + 0.5;
  DWORD milliseconds = limit >= 4.0e9 ? INFINITE - 1 : static_cast<DWORD>(limit);
  if (WaitForSingleObject(process, milliseconds) != WAIT_TIMEOUT) return finish(id, true);
  if (!spec.ownGroup || !signalGroup(id, SIGNAL_KILL))
    TerminateProcess(process, SIGNAL_EXIT_BASE + SIGNAL_KILL);
  ProcessEnd end = finish(id, true);
  end.timedOut = true;
  end.signal = SIGNAL_KILL;  // as POSIX tells a program ended so
  end.exitCode = -1;
  return end;
}

}  // namespace

ProcessId startProcess(const ProcessSpec& spec) {
  return start(spec, nullptr, nullptr);
}

ProcessEnd waitProcess(ProcessId id, bool block) {
  return finish(id, block);
}

ProcessId waitAnyProcess(const std::vector<ProcessId>& ids, double seconds) {
  std::vector<HANDLE> processes;
  for (ProcessId id : ids) {
    HANDLE process = startedProcess(id);
    if (process == nullptr) return id;  // no program of ours: waitProcess says so
    processes.push_back(process);
  }
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000 + 0.5);
  // One wait takes 63 programs and the interruption's event; more are looked at in turns, with
  // a short sleep between the rounds.
  constexpr std::size_t TURN = MAXIMUM_WAIT_OBJECTS - 1;
  bool turns = processes.size() > TURN;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    DWORD left = seconds < 0 ? INFINITE
                 : now >= deadline
                     ? 0
                     : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 1u << 30));
    for (std::size_t first = 0; first < processes.size() || first == 0; first += TURN) {
      std::size_t count = std::min(TURN, processes.size() - first);
      std::vector<HANDLE> some(processes.begin() + first, processes.begin() + first + count);
      some.push_back(interruptionEvent());
      DWORD got = WaitForMultipleObjects(static_cast<DWORD>(some.size()), some.data(), FALSE,
                                         turns ? 0 : left);
      if (got < WAIT_OBJECT_0 + count) return ids[first + (got - WAIT_OBJECT_0)];
      if (got != WAIT_TIMEOUT || !turns) return -1;  // interrupted, failed, or the time is up
    }
    if (left == 0) return -1;
    WaitForSingleObject(interruptionEvent(), std::min<DWORD>(left, 5));
  }
}

ProcessEnd runProcess(const ProcessSpec& spec) {
  if (!spec.captureOutput && !spec.captureError) return finishWithin(startProcess(spec), spec);
  Drain drains[2];
  HANDLE writing[2] = {nullptr, nullptr};
  bool ready = true;
  for (int k = 0; k < 2; ++k)
    if (k == 0 ? spec.captureOutput : spec.captureError)
      ready = ready && processSystemCalls.createPipe(&drains[k].pipe, &writing[k]);
  ProcessId id = ready ? start(spec, writing[0], writing[1]) : -1;
  // Our copies of the writing ends go now, so that each read ends when the program's do.
  for (HANDLE end : writing)
    if (end != nullptr) CloseHandle(end);
  bool drained = true;
  for (Drain& pipe : drains)
    if (pipe.pipe != nullptr && id >= 0) {
      pipe.thread = CreateThread(nullptr, 0, drain, &pipe, 0, nullptr);
      drained = drained && pipe.thread != nullptr;
    }
  // Without a reader for each pipe the program could wait for us forever: it is stopped, and
  // what it wrote is read here.
  if (!drained) {
    TerminateProcess(startedProcess(id), 1);
    for (Drain& pipe : drains)
      if (pipe.pipe != nullptr && pipe.thread == nullptr) drain(&pipe);
  }
  ProcessEnd end = finishWithin(id, spec);
  for (Drain& pipe : drains) {
    if (pipe.thread != nullptr) {
      WaitForSingleObject(pipe.thread, INFINITE);
      CloseHandle(pipe.thread);
    }
    if (pipe.pipe != nullptr) CloseHandle(pipe.pipe);
  }
  end.output = std::move(drains[0].bytes);
  end.error = std::move(drains[1].bytes);
  return end;
}

}  // namespace platform::win32
