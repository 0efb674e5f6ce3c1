// Arguments from the process's own command line, environment variables, the command escape of
// the pause (a started program inherits the standard handles; files are opened uninheritable),
// exit.
#include "platform/win32/win32_process.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/command_line.h"

namespace platform::win32 {
namespace {

std::vector<std::string> arguments;  // the program name first
bool argumentsTaken = false;

// The longest value an environment variable can have, and its end.
constexpr DWORD MAX_VARIABLE = 32767 + 1;

// The value of `name` in `buffer`, or nullptr when it is not set or does not fit.
const char* variableInto(const char* name, char* buffer) {
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableA(name, buffer, MAX_VARIABLE);
  if (length >= MAX_VARIABLE) return nullptr;
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
  buffer[length] = '\0';
  return buffer;
}

bool startAndWait(const char* program, std::string commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started))
    return false;
  WaitForSingleObject(started.hProcess, INFINITE);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace

void takeCommandLine() {
  if (argumentsTaken) return;
  arguments = splitCommandLine(GetCommandLineA());
  argumentsTaken = true;
}

int argumentCount() {
  takeCommandLine();
  return arguments.empty() ? 0 : static_cast<int>(arguments.size()) - 1;
}

const char* argument(int index) {
  takeCommandLine();
  if (index < 1 || index >= static_cast<int>(arguments.size())) return nullptr;
  return arguments[static_cast<std::size_t>(index)].c_str();
}

const char* environmentVariable(const char* name) {
  static char value[MAX_VARIABLE];
  return variableInto(name, value);
}

bool runInterpreter(const char* interpreter, const char* line) {
  // The interpreter's own name is quoted so that a name with blanks reaches it whole; all that
  // follows "/c" it takes as one command by rules of its own (it drops a first and a last quote),
  // not as the runtime splits words, so the line goes as typed.
  const char* name[] = {interpreter, nullptr};
  return startAndWait(interpreter, quoteCommandLine(name) + " /c " + line);
}

bool runShellLine(const char* line) {
  // Every system this program loads on is of the family that has cmd.exe (it imports calls that
  // came with Vista); command.com belonged to the older family, which cannot start it.
  static char path[MAX_VARIABLE];
  const char* folders = variableInto("PATH", path);
  if (folders == nullptr) return false;
  char found[MAX_PATH];
  DWORD length = SearchPathA(folders, "cmd.exe", nullptr, MAX_PATH, found, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  return runInterpreter(found, line);
}

void exitProcess(int code) {
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform::win32
