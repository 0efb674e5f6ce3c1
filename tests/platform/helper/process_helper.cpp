// A program for the process-services tests to start, on POSIX and on Windows alike: it shows
// what it received (its arguments as the C runtime split them, its streams, its folder, its own
// identity), holds locks and files, starts programs of its own and catches interruptions, each
// through the process-services table of the system it runs on.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_services.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <optional>

#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_process_services.h"
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

using platform::processCalls;

void pause(const std::string& milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(milliseconds.c_str())));
}

void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Starts this program again with `arguments`.
platform::ProcessId startAgain(std::vector<std::string> arguments, bool ownGroup) {
  platform::ProcessSpec spec;
  spec.arguments = {processCalls.ownExecutable()};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.ownGroup = ownGroup;
  return processCalls.startProcess(spec);
}

// The interruption as the system delivers it: on POSIX the signal; on Windows the console
// event's handler on a thread of its own, which Wine cannot be made to call from inside (a
// closed console's handler never returns, as the system would end us when it did).
void interruptSelf(const std::string& event) {
#ifdef _WIN32
  DWORD type = event == "break"   ? CTRL_BREAK_EVENT
               : event == "close" ? CTRL_CLOSE_EVENT
                                  : CTRL_C_EVENT;
  std::thread([type] { platform::win32::onConsoleEvent(type); }).detach();
#else
  std::raise(event == "break" ? SIGTERM : event == "close" ? SIGHUP : SIGINT);
#endif
}

// Ctrl+C after `milliseconds`, while this thread waits for something else; on POSIX the signal
// goes to the process and so to the waiting thread, the only one that does not block it.
void interruptLater(int milliseconds) {
  std::thread([milliseconds] {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(milliseconds));
    platform::win32::onConsoleEvent(CTRL_C_EVENT);
#else
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    ::kill(::getpid(), SIGINT);
#endif
  }).detach();
}

// Catches interruptions and starts a group that only one can end; says "ready", interrupts
// itself with `event` when given one, and tells how the group ended.
int interrupted(const std::string& event) {
  processCalls.catchInterruptions();
  platform::ProcessId group = startAgain({"sleep", "60000"}, true);
  say("ready\n");
  if (!event.empty()) interruptSelf(event);
  platform::ProcessEnd end = processCalls.waitProcess(group, true);
  int signal = processCalls.interruption();
  say("interruption " + std::to_string(signal) + " group " + std::to_string(end.signal) + "\n");
  return 128 + signal;
}

int run(const std::vector<std::string>& arguments) {
  const std::string mode = arguments.size() > 1 ? arguments[1] : "";
  auto argument = [&](std::size_t k) { return k < arguments.size() ? arguments[k] : ""; };
  if (mode == "args") {
    for (std::size_t k = 2; k < arguments.size(); ++k) say(arguments[k] + "\n");
    return 0;
  }
  if (mode == "exit") return std::atoi(argument(2).c_str());
  if (mode == "sleep") {
    pause(argument(2));
    return 0;
  }
  if (mode == "echo") {
    // Standard input back, then as much to each stream, in turns, as no pipe holds at once.
    std::string input;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
      input.append(buffer, got);
    say(input);
    long size = std::atol(argument(2).c_str());
    std::string outChunk(4096, 'o'), errorChunk(4096, 'e');
    for (long done = 0; done < size; done += 4096) {
      std::size_t n = static_cast<std::size_t>(std::min<long>(4096, size - done));
      std::fwrite(outChunk.data(), 1, n, stdout);
      std::fwrite(errorChunk.data(), 1, n, stderr);
    }
    std::fputs("end", stdout);
    std::fputs("end", stderr);
    return 3;
  }
  if (mode == "crash") {
#ifdef _WIN32
    std::fflush(nullptr);
    ExitProcess(EXCEPTION_ACCESS_VIOLATION);  // the end a wild pointer gives, without the report
#else
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#endif
    return 1;
  }
  if (mode == "whoami") {
    std::u8string folder = std::filesystem::current_path().u8string();
    say(std::to_string(processCalls.processId()) + "\n" + processCalls.ownExecutable() + "\n" +
        (processCalls.errorIsTerminal() ? "terminal" : "not a terminal") + "\n" +
        std::string(folder.begin(), folder.end()) + "\n");
    return 0;
  }
  if (mode == "lock") {
    platform::LockResult lock = processCalls.lockFile(argument(2), argument(3), false);
    say(lock.lock >= 0 ? "locked\n" : lock.busy ? "busy\n" : "failed: " + lock.error + "\n");
    pause(argument(4));
    return 0;  // the system lets go of the lock
  }
  if (mode == "wait-lock") {
    // Waits for a lock that another holds until an interruption ends the wait.
    processCalls.catchInterruptions();
    interruptLater(300);
    platform::LockResult lock = processCalls.lockFile(argument(2), "waiter", true);
    say((lock.lock >= 0 ? "locked"
         : lock.busy    ? "busy"
                        : "failed: " + lock.error) +
        "\ninterruption " + std::to_string(processCalls.interruption()) + "\n");
    return 0;
  }
  if (mode == "spawn") {
    // A program of ours that holds the lock `argument(2)` while it lives; with `argument(4)`, a
    // lock of our own beside it.
    if (!argument(4).empty() && processCalls.lockFile(argument(4), "child", false).lock < 0)
      return 2;
    if (startAgain({"lock", argument(2), "grandchild", "60000"}, false) < 0) return 2;
    pause(argument(3));
    return 0;
  }
  if (mode == "hold") {
    // Holds a file open as some programs do, sharing it with no one (Windows only).
#ifdef _WIN32
    std::optional<std::wstring> name = platform::win32::systemPath(argument(2));
    HANDLE held = name ? CreateFileW(name->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)
                       : INVALID_HANDLE_VALUE;
    if (held == INVALID_HANDLE_VALUE) return 2;
    say("held\n");
    pause(argument(3));
    CloseHandle(held);
    return 0;
#else
    return 2;
#endif
  }
  if (mode == "interruptible") return interrupted("");
  if (mode == "interrupt") return interrupted(argument(2));
  std::fprintf(stderr, "process_helper: unknown mode %s\n", mode.c_str());
  return 64;
}

}  // namespace

#ifdef _WIN32
// The arguments as the C runtime splits the wide command line, in UTF-8: what a program started
// with a quoted command line receives.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<std::string> arguments;
  for (int k = 0; k < argc; ++k) arguments.push_back(platform::win32::utf8Of(argv[k]));
  return run(arguments);
}
#else
int main(int argc, char** argv) {
  platform::setProgramArgument(argv[0]);
  return run(std::vector<std::string>(argv, argv + argc));
}
#endif
