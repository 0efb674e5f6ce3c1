// The caught run: a system-call table of its own whose standard streams are strings, whose exit
// throws and whose served names open whole paths; every other call goes to the table in force
// before (the machine, or a test's).
#include "traces/caught_run.h"

#include <map>
#include <string_view>

#include "platform/platform.h"
#include "textio/channels/channels.h"
#include "textio/channels/termination.h"

namespace traces {
namespace {

// Handles no backend ever gives out: they stand for the captured standard streams.
constexpr platform::FileHandle CAPTURED_INPUT = -2000;
// These values lie outside the handles any backend returns, so captured() can tell them apart from
// real files.
constexpr platform::FileHandle CAPTURED_OUTPUT = -2001;
constexpr platform::FileHandle CAPTURED_ERROR = -2002;

// Thrown by unwind in place of process exit and caught only in runCaught.
struct RunEnded {
  int code;
};

// The input view is consumed from the front, so the text passed to runCaught must outlive the run.
struct Capture {
  std::string output, error;
  std::string_view input;  // what standard input still holds
};

// Null outside any run; the outermost run points it at its own Capture, and `outer` keeps the
// table that was in force before that run.
Capture* capture = nullptr;
platform::SystemCalls outer;

struct Served {
  std::string path, shown;
};

// Few names at a time (the reader's input, its output, its table), each served again as it moves
// on.
std::map<std::string, Served, std::less<>> served;

// The transparent std::less<> comparator lets a string_view be looked up without building a
// string.
const Served* servedAs(const char* name) {
  const auto found = served.find(std::string_view(name));
  return found == served.end() ? nullptr : &found->second;
}

bool captured(platform::FileHandle handle) {
  return handle == CAPTURED_INPUT || handle == CAPTURED_OUTPUT || handle == CAPTURED_ERROR;
}

platform::FileHandle capturedStandardHandle(platform::StandardStream stream) {
  switch (stream) {
    case platform::StandardStream::INPUT:
      return CAPTURED_INPUT;
    case platform::StandardStream::OUTPUT:
      return CAPTURED_OUTPUT;
    default:
      return CAPTURED_ERROR;
  }
}

// Once the input is used up, a read returns 0 bytes with no failure, which readers take as end of
// input. Reading from captured output or error is refused.
platform::IoResult capturedRead(platform::FileHandle handle, void* buffer, std::size_t size) {
  if (handle == CAPTURED_INPUT) {
    const std::size_t n = capture->input.copy(static_cast<char*>(buffer), size);
    capture->input.remove_prefix(n);
    return {n, platform::Failure::NONE};
  }
  if (captured(handle)) return {0, platform::Failure::ACCESS_DENIED};
  return outer.readFile(handle, buffer, size);
}

platform::IoResult capturedWrite(platform::FileHandle handle, const void* data, std::size_t size) {
  std::string* target = handle == CAPTURED_OUTPUT  ? &capture->output
                        : handle == CAPTURED_ERROR ? &capture->error
                                                   : nullptr;
  if (target == nullptr) return outer.writeFile(handle, data, size);
  target->append(static_cast<const char*>(data), size);
  return {size, platform::Failure::NONE};
}

// Closing a captured stream always succeeds and does nothing, so the streams stay usable
// afterwards.
platform::Failure capturedClose(platform::FileHandle handle) {
  return captured(handle) ? platform::Failure::NONE : outer.closeFile(handle);
}

bool capturedIsTerminal(platform::FileHandle handle) {
  return captured(handle) ? false : outer.isTerminal(handle);
}

// A served name opens its stored whole path through openPath; any other name passes unchanged to
// the outer openFile.
platform::OpenResult servedOpen(const char* name, platform::Access access,
                                platform::Disposition disposition) {
  const Served* whole = servedAs(name);
  return whole != nullptr ? outer.openPath(whole->path.c_str(), access, disposition)
                          : outer.openFile(name, access, disposition);
}

bool servedExists(const char* name) {
  const Served* whole = servedAs(name);
  return whole != nullptr ? outer.pathExists(whole->path.c_str()) : outer.fileExists(name);
}

int noArguments() {
  return 0;
}

bool startNothing(const char*, const char*) {
  return false;
}

bool runNoLine(const char*) {
  return false;
}

// Throwing instead of exiting returns control to runCaught with the exit code.
[[noreturn]] void unwind(int code) {
  throw RunEnded{code};
}

// The table starts as a copy of the outer one, so every entry not replaced here keeps its previous
// behaviour.
platform::SystemCalls caughtCalls() {
  platform::SystemCalls calls = outer;
  calls.openFile = servedOpen;
  calls.fileExists = servedExists;
  calls.standardHandle = capturedStandardHandle;
  calls.readFile = capturedRead;
  calls.writeFile = capturedWrite;
  calls.closeFile = capturedClose;
  calls.isTerminal = capturedIsTerminal;
  calls.argumentCount = noArguments;
  calls.runInterpreter = startNothing;
  calls.runShellLine = runNoLine;
  calls.exitProcess = unwind;
  return calls;
}

void freshLayer() {
  textio::resetChannels();
  textio::resetTermination();
}

}  // namespace

CaughtRun runCaught(const std::function<void()>& body, std::string_view input) {
  CaughtRun run;
  const bool outermost = capture == nullptr;
  Capture own;
  own.input = input;
  Capture* previous = capture;
  // A nested run records how much was already captured; its own text is what follows these marks,
  // and restore cuts the text back to them so the outer run does not see it.
  std::size_t outputMark = 0, errorMark = 0;
  if (outermost) {
    capture = &own;
    served.clear();
    // The outer table must be saved before the swap, since caughtCalls copies it.
    outer = platform::systemCalls;
    platform::systemCalls = caughtCalls();
    freshLayer();
  } else {
    outputMark = capture->output.size();
    errorMark = capture->error.size();
  }
  auto restore = [&] {
    if (outermost) {
      platform::systemCalls = outer;
      freshLayer();
      capture = previous;
    } else {
      capture->output.resize(outputMark);
      capture->error.resize(errorMark);
    }
  };
  try {
    body();
  } catch (const RunEnded& end) {
    run.ended = true;
    run.exitCode = end.code;
    // The end closed every channel: the layer starts afresh for whatever follows.
    freshLayer();
  } catch (...) {
    restore();
    throw;
  }
  run.console = capture->output.substr(outputMark);
  run.report = capture->error.substr(errorMark);
  restore();
  return run;
}

void serveWholePath(std::string_view name, std::string_view path, std::string_view shown) {
  Served& entry = served[std::string(name)];
  entry.path = path;
  entry.shown = shown.empty() ? path : shown;
}

// The search resumes after each inserted text, so a shown path that contains the name is not
// replaced again.
std::string shownPaths(std::string text) {
  for (const auto& [name, whole] : served) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + whole.shown.size()))
      text.replace(at, name.size(), whole.shown);
  }
  return text;
}

// Each byte at or below a space becomes one space: "  a\n\tb " gives "a b", because leading blanks
// never start the line and a trailing one is dropped.
std::string oneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool blank = static_cast<unsigned char>(c) <= ' ';
    if (blank) {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace traces
