// The in-memory machine behind FakePlatform: every system call of the layer, on plain maps.
// Failures come from the machine's failWith hook; the exit throws so a test can look afterwards.
#include "support/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "textio/channels/channels.h"
#include "textio/channels/termination.h"

namespace testsupport {
namespace {

using platform::Failure;
using platform::FileHandle;

// Thrown by fakeExit and caught by runUntilEnd, carrying the exit code.
struct RunEnded {
  int code;
};

// One open handle's state; reads and writes through it share the position.
struct OpenFile {
  std::string name;  // empty for the null device
  std::size_t position = 0;
  platform::Access access = platform::Access::READ_WRITE;
};

// State shared by every fake call; each FakePlatform constructor resets it and points machine at
// its own machine, and the destructor clears machine.
FakeMachine* machine = nullptr;
std::map<FileHandle, OpenFile> handles;
// Handles start at 100 and only increase, so they never meet the standard handles 0 to 2 and a
// closed handle's number is not reused.
FileHandle nextHandle = 100;
// How many bytes of the machine's standard input have been read so far.
std::size_t inputPosition = 0;

constexpr FileHandle STDIN = 0, STDOUT = 1, STDERR = 2;

// Only openFile and fileExists pass names through here: "out\\x.spc" becomes "out/x.spc", while
// the other calls look names up exactly as given.
std::string mapped(const char* name) {
  std::string result = name;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

// Every call is logged as "call(name)" before the hook is asked, so calls made to fail are logged
// too; without a hook nothing fails.
Failure injected(const std::string& call, const std::string& name) {
  machine->calls.push_back(call + "(" + name + ")");
  return machine->failWith ? machine->failWith(call, name) : Failure::NONE;
}

// A name with no slash lies at the top, which always exists; otherwise everything before the last
// slash must be listed among the folders: "a/b/c.spc" needs "a/b".
bool folderExists(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return true;
  std::string folder = name.substr(0, slash);
  return std::find(machine->folders.begin(), machine->folders.end(), folder) !=
         machine->folders.end();
}

// The hook is asked first, even for an empty name. Opening an existing file needs it present and,
// when the file is read-only, READ_ONLY access; any other disposition only creates, failing on an
// existing file or a missing folder, and starts the file empty.
platform::OpenResult openNamed(const std::string& call, const std::string& name,
                               platform::Access access, platform::Disposition disposition) {
  if (Failure f = injected(call, name); f != Failure::NONE) return {-1, f};
  if (name.empty()) return {-1, Failure::NOT_FOUND};
  auto found = machine->files.find(name);
  if (disposition == platform::Disposition::OPEN_EXISTING) {
    if (found == machine->files.end()) return {-1, Failure::NOT_FOUND};
    if (found->second.readOnly && access != platform::Access::READ_ONLY)
      return {-1, Failure::ACCESS_DENIED};
  } else {
    if (found != machine->files.end()) return {-1, Failure::ALREADY_EXISTS};
    if (!folderExists(name)) return {-1, Failure::NOT_FOUND};
    machine->files[name] = FakeFile{};
  }
  handles[nextHandle] = OpenFile{name, 0, access};
  return {nextHandle++, Failure::NONE};
}

// Separators are mapped here but not in fakeOpenPath; both use openNamed under different call
// names, so a hook can fail one and not the other.
platform::OpenResult fakeOpenFile(const char* rawName, platform::Access access,
                                  platform::Disposition disposition) {
  return openNamed("openFile", mapped(rawName), access, disposition);
}

platform::OpenResult fakeOpenPath(const char* path, platform::Access access,
                                  platform::Disposition disposition) {
  return openNamed("openPath", path, access, disposition);
}

// Only "NUL" opens; its handle has an empty name, which the read, write, truncate and size calls
// treat as the null device.
platform::OpenResult fakeOpenDevice(const char* device, platform::Access access) {
  if (Failure f = injected("openDevice", device); f != Failure::NONE) return {-1, f};
  if (std::strcmp(device, "NUL") != 0) return {-1, Failure::NOT_FOUND};
  handles[nextHandle] = OpenFile{"", 0, access};
  return {nextHandle++, Failure::NONE};
}

// Only reported: the machine's maps still compare names case by case.
bool fakeFolderIgnoresCase(const char*) {
  return machine->ignoresCase;
}

// An injected failure reads as a missing file.
bool fakeFileExists(const char* rawName) {
  std::string name = mapped(rawName);
  if (injected("fileExists", name) != Failure::NONE) return false;
  return machine->files.count(name) > 0;
}

// True for a file or a folder of exactly that name.
bool fakePathExists(const char* path) {
  if (injected("pathExists", path) != Failure::NONE) return false;
  return machine->files.count(path) > 0 ||
         std::find(machine->folders.begin(), machine->folders.end(), path) !=
             machine->folders.end();
}

bool openedAnywhere(const std::string& name) {
  for (const auto& [handle, file] : handles)
    if (file.name == name) return true;
  return false;
}

// As on Windows, a file still open can be neither renamed nor removed: a caller that closes
// first works on every system.
Failure fakeRenamePath(const char* from, const char* to) {
  // Only the destination's name goes to the hook. The checks run in order: missing source,
  // destination a folder, destination's folder missing, either name open; a file already at the
  // destination is replaced.
  if (Failure f = injected("renamePath", to); f != Failure::NONE) return f;
  auto found = machine->files.find(from);
  if (found == machine->files.end()) return Failure::NOT_FOUND;
  if (std::find(machine->folders.begin(), machine->folders.end(), to) != machine->folders.end())
    return Failure::ACCESS_DENIED;
  if (!folderExists(to)) return Failure::NOT_FOUND;
  if (openedAnywhere(from) || openedAnywhere(to)) return Failure::ACCESS_DENIED;
  FakeFile moved = std::move(found->second);
  machine->files.erase(found);
  machine->files[to] = std::move(moved);
  return Failure::NONE;
}

// The files directly in `path`; the machine's folders hold only the files made in them.
Failure fakeListFolder(const char* path, void (*each)(void*, const char*), void* context) {
  if (Failure f = injected("listFolder", path); f != Failure::NONE) return f;
  // For "out", "out/a.spc" is listed as "a.spc" and "out/sub/b.spc" is not listed.
  std::string prefix = std::string(path) + "/";
  if (std::find(machine->folders.begin(), machine->folders.end(), path) == machine->folders.end())
    return Failure::NOT_FOUND;
  // Names are gathered before any callback runs, so a callback that changes the files cannot
  // disturb the walk; they come in the map's sorted order.
  std::vector<std::string> names;
  for (const auto& [name, file] : machine->files)
    if (name.rfind(prefix, 0) == 0 && name.find('/', prefix.size()) == std::string::npos)
      names.push_back(name.substr(prefix.size()));
  for (const std::string& name : names) each(context, name.c_str());
  return Failure::NONE;
}

// A copy: the fake machine knows no links.
Failure fakeLinkFile(const char* target, const char* link) {
  if (Failure f = injected("linkFile", link); f != Failure::NONE) return f;
  auto found = machine->files.find(target);
  if (found == machine->files.end()) return Failure::NOT_FOUND;
  if (machine->files.count(link)) return Failure::ALREADY_EXISTS;
  if (!folderExists(link)) return Failure::NOT_FOUND;
  // The copy is taken now, so later writes to either file do not show in the other.
  machine->files[link] = found->second;
  return Failure::NONE;
}

Failure fakeRemovePath(const char* path) {
  if (Failure f = injected("removePath", path); f != Failure::NONE) return f;
  auto found = machine->files.find(path);
  if (found == machine->files.end()) return Failure::NOT_FOUND;
  if (openedAnywhere(path)) return Failure::ACCESS_DENIED;
  machine->files.erase(found);
  return Failure::NONE;
}

platform::IoResult fakeRead(FileHandle handle, void* buffer, std::size_t size) {
  if (handle == STDIN) {
    if (Failure f = injected("readStandard", "stdin"); f != Failure::NONE) return {0, f};
    // Input reads are not counted in readCalls. For "ab\ncd" and a size of 10, a terminal gives
    // "ab\n", then "cd", then 0 bytes; otherwise all five come at once.
    std::size_t n = std::min(size, machine->standardInput.size() - inputPosition);
    if (machine->inputIsTerminal) {
      // A terminal delivers one line at a time.
      std::size_t end = machine->standardInput.find('\n', inputPosition);
      if (end != std::string::npos) n = std::min(n, end + 1 - inputPosition);
    }
    std::memcpy(buffer, machine->standardInput.data() + inputPosition, n);
    inputPosition += n;
    return {n, Failure::NONE};
  }
  OpenFile& file = handles.at(handle);
  // Counted before the hook, so a failed read still counts.
  ++machine->readCalls;
  if (Failure f = injected("readFile", file.name); f != Failure::NONE) return {0, f};
  if (file.name.empty()) return {0, Failure::NONE};
  if (file.access == platform::Access::WRITE_ONLY) return {0, Failure::ACCESS_DENIED};
  const std::string& bytes = machine->files[file.name].bytes;
  std::size_t n = file.position >= bytes.size() ? 0 : std::min(size, bytes.size() - file.position);
  // fileReadLimit caps each read to give short reads; a position at or past the end reads 0 bytes.
  n = std::min(n, machine->fileReadLimit);
  std::memcpy(buffer, bytes.data() + file.position, n);
  file.position += n;
  return {n, Failure::NONE};
}

platform::IoResult fakeWrite(FileHandle handle, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // Standard writes always take every byte and are not counted in writeCalls.
  if (handle == STDOUT || handle == STDERR) {
    if (Failure f = injected("writeStandard", handle == STDOUT ? "stdout" : "stderr");
        f != Failure::NONE)
      return {0, f};
    (handle == STDOUT ? machine->standardOutput : machine->standardError).append(bytes, size);
    return {size, Failure::NONE};
  }
  OpenFile& file = handles.at(handle);
  ++machine->writeCalls;
  if (Failure f = injected("writeFile", file.name); f != Failure::NONE) return {0, f};
  // The null device takes every byte without using disk space.
  if (file.name.empty()) return {size, Failure::NONE};
  if (file.access == platform::Access::READ_ONLY) return {0, Failure::ACCESS_DENIED};
  // Disk space bounds the write: with 3 bytes left a 5-byte write stores 3, leaves 0 and reports
  // DISK_FULL with 3 written. Writing past the end fills the gap with zero bytes.
  std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(machine->diskSpace, size));
  machine->diskSpace -= static_cast<std::int64_t>(n);
  std::string& contents = machine->files[file.name].bytes;
  if (contents.size() < file.position + n) contents.resize(file.position + n);
  contents.replace(file.position, n, bytes, n);
  file.position += n;
  if (n < size) return {n, Failure::DISK_FULL};
  return {n, Failure::NONE};
}

Failure fakeTruncateHere(FileHandle handle) {
  OpenFile& file = handles.at(handle);
  if (Failure f = injected("truncateHere", file.name); f != Failure::NONE) return f;
  if (file.name.empty()) return Failure::NONE;
  std::string& contents = machine->files[file.name].bytes;
  // Nothing past the position means nothing to cut, which succeeds even on a read-only handle;
  // only an actual cut needs write access.
  if (contents.size() <= file.position) return Failure::NONE;
  if (file.access == platform::Access::READ_ONLY) return Failure::ACCESS_DENIED;
  contents.resize(file.position);
  return Failure::NONE;
}

platform::SizeResult fakeFileSize(FileHandle handle) {
  OpenFile& file = handles.at(handle);
  if (Failure f = injected("fileSize", file.name); f != Failure::NONE) return {false, 0, f};
  if (file.name.empty()) return {false, 0, Failure::NONE};  // the null device has no length
  return {true, machine->files[file.name].bytes.size(), Failure::NONE};
}

// An unknown handle fails without being logged; a known one is freed before the hook is asked, so
// an injected close failure still frees it.
Failure fakeClose(FileHandle handle) {
  auto found = handles.find(handle);
  if (found == handles.end()) return Failure::OTHER;
  std::string name = found->second.name;
  handles.erase(found);
  return injected("closeFile", name);
}

FileHandle fakeStandardHandle(platform::StandardStream stream) {
  switch (stream) {
    case platform::StandardStream::INPUT:
      return STDIN;
    case platform::StandardStream::OUTPUT:
      return STDOUT;
    // Any stream other than input and output is standard error.
    default:
      return STDERR;
  }
}

bool fakeIsTerminal(FileHandle handle) {
  // Only standard input can be a terminal.
  return handle == STDIN && machine->inputIsTerminal;
}

int fakeArgumentCount() {
  return static_cast<int>(machine->arguments.size());
}

const char* fakeArgument(int index) {
  // Arguments count from 1, so index 1 is arguments[0]; index 0 and anything past the end give
  // nullptr.
  if (index < 1 || index > fakeArgumentCount()) return nullptr;
  return machine->arguments[index - 1].c_str();
}

const char* fakeEnvironment(const char* name) {
  auto found = machine->environment.find(name);
  // The pointer stays valid only while that map entry is unchanged.
  return found == machine->environment.end() ? nullptr : found->second.c_str();
}

bool fakeRunInterpreter(const char* interpreter, const char* line) {
  // Logged as "interpreter|/c|line"; it fails only for an interpreter whose name starts with
  // "missing".
  machine->commands.push_back(std::string(interpreter) + "|/c|" + line);
  return std::strncmp(interpreter, "missing", 7) != 0;
}

bool fakeRunShellLine(const char* line) {
  // Logged as "sh|line"; it always succeeds.
  machine->commands.push_back(std::string("sh|") + line);
  return true;
}

void fakeExit(int code) {
  // Throws instead of ending the process, so the test goes on; outside runUntilEnd the exception
  // reaches the caller.
  throw RunEnded{code};
}

}  // namespace

FakePlatform::FakePlatform(FakeMachine& installed) {
  // The shared state is reset before the fake calls go in; channels and termination are reset
  // after the calls are in place.
  machine = &installed;
  handles.clear();
  nextHandle = 100;
  inputPosition = 0;
  platform::systemCalls = {
      .openFile = fakeOpenFile,
      .openDevice = fakeOpenDevice,
      .fileExists = fakeFileExists,
      .readFile = fakeRead,
      .writeFile = fakeWrite,
      .truncateHere = fakeTruncateHere,
      .fileSize = fakeFileSize,
      .closeFile = fakeClose,
      .standardHandle = fakeStandardHandle,
      .isTerminal = fakeIsTerminal,
      .argumentCount = fakeArgumentCount,
      .argument = fakeArgument,
      .environmentVariable = fakeEnvironment,
      .runInterpreter = fakeRunInterpreter,
      .runShellLine = fakeRunShellLine,
      .folderIgnoresCase = fakeFolderIgnoresCase,
      .openPath = fakeOpenPath,
      .pathExists = fakePathExists,
      .renamePath = fakeRenamePath,
      .removePath = fakeRemovePath,
      .listFolder = fakeListFolder,
      .linkFile = fakeLinkFile,
      .exitProcess = fakeExit,
  };
  textio::resetChannels();
  textio::resetTermination();
}

FakePlatform::~FakePlatform() {
  // Channels and termination are reset while the fake calls are still installed; the real calls
  // come back only afterwards.
  textio::resetChannels();
  textio::resetTermination();
  platform::restoreSystemCalls();
  machine = nullptr;
}

RunOutcome runUntilEnd(const std::function<void()>& body) {
  // A body ended through exitProcess gives {true, code}; one that returns gives a default
  // RunOutcome; other exceptions pass through.
  try {
    body();
  } catch (const RunEnded& end) {
    return {true, end.code};
  }
  return {};
}

std::string visible(const std::string& bytes) {
  std::string out;
  // For failure messages, CR shows as <CR> and LF as <LF> followed by a real line break, so output
  // reads line by line. Other bytes below 32 or from 127 up show as two hex digits, such as 0x1B
  // as <1B>; UTF-8 shows one <XX> per byte.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>\n";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace testsupport
