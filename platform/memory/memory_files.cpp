// The in-memory backend's calls: given files are read through the host, written files grow in
// memory until the host takes a piece of them or their close hands them over; the standard
// streams are captured.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/memory/memory_machine.h"

namespace platform::memory {
namespace {

enum class Kind { FREE, GIVEN, WRITTEN, NUL };

struct Handle {
  Kind kind = Kind::FREE;
  std::string name;
  std::uint64_t position = 0;
  std::uint64_t size = 0;  // a given file's
  bool canRead = false;
  bool canWrite = false;
  std::string bytes;             // a written file's, from byte `handedOver` on
  std::uint64_t handedOver = 0;  // a written file's bytes the host has taken as pieces
};

// The standard streams have fixed handles; files and devices take the ones after them.
constexpr FileHandle STANDARD_INPUT = 0;
constexpr FileHandle STANDARD_OUTPUT = 1;
constexpr FileHandle STANDARD_ERROR = 2;
constexpr std::size_t FIRST_FILE = 3;
// A run opens a few channels at a time; far more open handles mean a leak in a caller.
constexpr std::size_t MAX_HANDLES = 64;

// The answer to the pause, as spcinfo gives it: a blank line, then the end of the input.
constexpr char PAUSE_ANSWER[] = "\n";

struct Machine {
  FileHost host;
  std::vector<Handle> handles = std::vector<Handle>(FIRST_FILE);
  std::set<std::string> written;  // names written in this run, handed over or not
  // The bytes of the last file handed over, kept for the next one to write into: a batch's
  // outputs are of like size, so after the first no output grows by copying.
  std::string spare;
  std::size_t inputPosition = 0;
  std::string console, output, error;
};

Machine machine;

// Names reach the host with "/" between folders, whichever separator the converter used.
std::string mapName(const char* name) {
  std::string mapped(name);
  for (char& c : mapped)
    if (c == '\\') c = '/';
  return mapped;
}

Handle* handleOf(FileHandle handle) {
  if (handle < static_cast<FileHandle>(FIRST_FILE) ||
      static_cast<std::size_t>(handle) >= machine.handles.size())
    return nullptr;
  Handle& entry = machine.handles[static_cast<std::size_t>(handle)];
  return entry.kind == Kind::FREE ? nullptr : &entry;
}

std::int64_t givenSize(const std::string& name) {
  return machine.host.sizeOf ? machine.host.sizeOf(machine.host.context, name.c_str()) : -1;
}

bool isWrittenOpen(const std::string& name) {
  for (const Handle& entry : machine.handles)
    if (entry.kind == Kind::WRITTEN && entry.name == name) return true;
  return false;
}

OpenResult addHandle(Handle entry) {
  for (std::size_t k = FIRST_FILE; k < machine.handles.size(); ++k) {
    if (machine.handles[k].kind != Kind::FREE) continue;
    machine.handles[k] = std::move(entry);
    return {static_cast<FileHandle>(k), Failure::NONE};
  }
  if (machine.handles.size() >= MAX_HANDLES) return {INVALID_HANDLE, Failure::TOO_MANY_OPEN_FILES};
  machine.handles.push_back(std::move(entry));
  return {static_cast<FileHandle>(machine.handles.size() - 1), Failure::NONE};
}

OpenResult openNamed(std::string name, Access access, Disposition disposition) {
  if (name.empty() || name.back() == '/') return {INVALID_HANDLE, Failure::NOT_FOUND};
  bool reads = access != Access::WRITE_ONLY;
  bool writes = access != Access::READ_ONLY;
  bool writtenBefore = machine.written.count(name) > 0;
  std::int64_t size = writtenBefore ? -1 : givenSize(name);
  bool exists = writtenBefore || size >= 0;
  if (disposition == Disposition::CREATE_NEW && exists)
    return {INVALID_HANDLE, Failure::ALREADY_EXISTS};
  if (disposition == Disposition::OPEN_EXISTING && !exists)
    return {INVALID_HANDLE, Failure::NOT_FOUND};
  Handle entry;
  entry.name = name;
  if (size >= 0) {
    // The files handed over are for reading: the converter never writes into its inputs.
    if (writes) return {INVALID_HANDLE, Failure::ACCESS_DENIED};
    entry.kind = Kind::GIVEN;
    entry.size = static_cast<std::uint64_t>(size);
    entry.canRead = true;
    return addHandle(std::move(entry));
  }
  // A written file went to the host at its close; opened again, it starts out empty, which is
  // what the converter makes of it anyway (it cuts a file at its first record).
  if (isWrittenOpen(name)) return {INVALID_HANDLE, Failure::ACCESS_DENIED};
  entry.kind = Kind::WRITTEN;
  entry.bytes = std::move(machine.spare);
  entry.bytes.clear();
  entry.canRead = reads;
  entry.canWrite = writes;
  machine.written.insert(name);
  return addHandle(std::move(entry));
}

OpenResult memoryOpenFile(const char* rawName, Access access, Disposition disposition) {
  return openNamed(mapName(rawName), access, disposition);
}

OpenResult memoryOpenPath(const char* path, Access access, Disposition disposition) {
  return openNamed(path, access, disposition);
}

// The browser has no printers or serial lines; NUL swallows what is written and reads empty.
OpenResult memoryOpenDevice(const char* deviceName, Access access) {
  if (std::strcmp(deviceName, "NUL") != 0) return {INVALID_HANDLE, Failure::NOT_FOUND};
  Handle entry;
  entry.kind = Kind::NUL;
  entry.name = deviceName;
  entry.canRead = access != Access::WRITE_ONLY;
  entry.canWrite = access != Access::READ_ONLY;
  return addHandle(std::move(entry));
}

bool exists(const std::string& name) {
  return machine.written.count(name) > 0 || givenSize(name) >= 0;
}

bool memoryFileExists(const char* rawName) {
  return exists(mapName(rawName));
}

bool memoryPathExists(const char* path) {
  return exists(path);
}

// A written file is the host's from its close, and a given one was never the run's: no file here
// can be renamed or removed.
Failure memoryRenamePath(const char* from, const char*) {
  return exists(from) ? Failure::ACCESS_DENIED : Failure::NOT_FOUND;
}

Failure memoryRemovePath(const char* path) {
  return exists(path) ? Failure::ACCESS_DENIED : Failure::NOT_FOUND;
}

// The page's files are handed over one by one: there are no folders to list or to link in.
Failure memoryListFolder(const char*, void (*)(void*, const char*), void*) {
  return Failure::NOT_FOUND;
}

Failure memoryLinkFile(const char*, const char*) {
  return Failure::ACCESS_DENIED;
}

IoResult readInput(void* buffer, std::size_t size) {
  std::size_t left = sizeof PAUSE_ANSWER - 1 - machine.inputPosition;
  std::size_t n = size < left ? size : left;
  std::memcpy(buffer, PAUSE_ANSWER + machine.inputPosition, n);
  machine.inputPosition += n;
  return {n, Failure::NONE};
}

IoResult memoryReadFile(FileHandle handle, void* buffer, std::size_t size) {
  if (handle == STANDARD_INPUT) return readInput(buffer, size);
  Handle* entry = handleOf(handle);
  if (entry == nullptr || !entry->canRead) return {0, Failure::ACCESS_DENIED};
  if (entry->kind == Kind::NUL) return {0, Failure::NONE};
  if (entry->kind == Kind::WRITTEN) {
    if (entry->position < entry->handedOver) return {0, Failure::OTHER};
    std::uint64_t at = entry->position - entry->handedOver;
    std::size_t left = at < entry->bytes.size() ? entry->bytes.size() - at : 0;
    std::size_t n = size < left ? size : left;
    std::memcpy(buffer, entry->bytes.data() + at, n);
    entry->position += n;
    return {n, Failure::NONE};
  }
  std::uint64_t left = entry->position < entry->size ? entry->size - entry->position : 0;
  std::size_t n = size < left ? size : static_cast<std::size_t>(left);
  std::int64_t got = n == 0 ? 0
                            : machine.host.read(machine.host.context, entry->name.c_str(),
                                                entry->position, buffer, n);
  if (got < 0) return {0, Failure::OTHER};
  entry->position += static_cast<std::uint64_t>(got);
  return {static_cast<std::size_t>(got), Failure::NONE};
}

void capture(std::string& stream, const void* data, std::size_t size) {
  stream.append(static_cast<const char*>(data), size);
  machine.console.append(static_cast<const char*>(data), size);
}

IoResult memoryWriteFile(FileHandle handle, const void* data, std::size_t size) {
  if (handle == STANDARD_OUTPUT) {
    capture(machine.output, data, size);
    return {size, Failure::NONE};
  }
  if (handle == STANDARD_ERROR) {
    capture(machine.error, data, size);
    return {size, Failure::NONE};
  }
  Handle* entry = handleOf(handle);
  if (entry == nullptr || !entry->canWrite) return {0, Failure::ACCESS_DENIED};
  if (entry->kind == Kind::NUL) return {size, Failure::NONE};
  std::string& bytes = entry->bytes;
  if (entry->position < entry->handedOver) return {0, Failure::OTHER};
  std::size_t at = static_cast<std::size_t>(entry->position - entry->handedOver);
  if (at > bytes.size()) bytes.resize(at, '\0');
  std::size_t overlap = std::min<std::size_t>(size, bytes.size() - at);
  bytes.replace(at, overlap, static_cast<const char*>(data), size);
  entry->position += size;
  // Bytes behind the position are never written again: the host may have them now.
  if (machine.host.piece && bytes.size() >= PIECE_SIZE &&
      entry->position == entry->handedOver + bytes.size()) {
    machine.host.piece(machine.host.context, entry->name.c_str(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    entry->handedOver += bytes.size();
    bytes.clear();
  }
  return {size, Failure::NONE};
}

Failure memoryTruncateHere(FileHandle handle) {
  Handle* entry = handleOf(handle);
  if (entry == nullptr || !entry->canWrite) return Failure::ACCESS_DENIED;
  if (entry->kind == Kind::WRITTEN) {
    if (entry->position < entry->handedOver) return Failure::OTHER;
    std::uint64_t at = entry->position - entry->handedOver;
    if (at < entry->bytes.size()) entry->bytes.resize(static_cast<std::size_t>(at));
  }
  return Failure::NONE;
}

SizeResult memoryFileSize(FileHandle handle) {
  Handle* entry = handleOf(handle);
  if (entry == nullptr) return {false, 0, Failure::ACCESS_DENIED};
  if (entry->kind == Kind::GIVEN) return {true, entry->size, Failure::NONE};
  if (entry->kind == Kind::WRITTEN)
    return {true, entry->handedOver + entry->bytes.size(), Failure::NONE};
  return {false, 0, Failure::NONE};  // NUL, like any device, has no length
}

bool givenStillOpen(const std::string& name) {
  for (const Handle& entry : machine.handles)
    if (entry.kind == Kind::GIVEN && entry.name == name) return true;
  return false;
}

Failure memoryCloseFile(FileHandle handle) {
  if (handle >= STANDARD_INPUT && handle <= STANDARD_ERROR) return Failure::NONE;
  Handle* entry = handleOf(handle);
  if (entry == nullptr) return Failure::OTHER;
  Handle closed = std::move(*entry);
  *entry = Handle{};
  if (closed.kind == Kind::WRITTEN && machine.host.collect)
    machine.host.collect(machine.host.context, closed.name.c_str(),
                         reinterpret_cast<const unsigned char*>(closed.bytes.data()),
                         closed.bytes.size());
  if (closed.kind == Kind::WRITTEN) machine.spare = std::move(closed.bytes);
  if (closed.kind == Kind::GIVEN && machine.host.release && !givenStillOpen(closed.name))
    machine.host.release(machine.host.context, closed.name.c_str());
  return Failure::NONE;
}

FileHandle memoryStandardHandle(StandardStream stream) {
  switch (stream) {
    case StandardStream::INPUT:
      return STANDARD_INPUT;
    case StandardStream::OUTPUT:
      return STANDARD_OUTPUT;
    case StandardStream::ERROR:
    default:
      return STANDARD_ERROR;
  }
}

bool memoryIsTerminal(FileHandle) {
  return false;
}

int memoryArgumentCount() {
  return 0;
}

const char* memoryArgument(int) {
  return nullptr;
}

const char* memoryEnvironmentVariable(const char*) {
  return nullptr;
}

// A page has no programs or command interpreter to start.
bool memoryRunInterpreter(const char*, const char*) {
  return false;
}

bool memoryRunShellLine(const char*) {
  return false;
}

[[noreturn]] void memoryExit(int code) {
  throw RunEnded{code};
}

// The outputs land on a person's computer, whose folders mostly ignore case.
bool memoryFolderIgnoresCase(const char*) {
  return true;
}

constexpr SystemCalls MEMORY = {
    .openFile = memoryOpenFile,
    .openDevice = memoryOpenDevice,
    .fileExists = memoryFileExists,
    .readFile = memoryReadFile,
    .writeFile = memoryWriteFile,
    .truncateHere = memoryTruncateHere,
    .fileSize = memoryFileSize,
    .closeFile = memoryCloseFile,
    .standardHandle = memoryStandardHandle,
    .isTerminal = memoryIsTerminal,
    .argumentCount = memoryArgumentCount,
    .argument = memoryArgument,
    .environmentVariable = memoryEnvironmentVariable,
    .runInterpreter = memoryRunInterpreter,
    .runShellLine = memoryRunShellLine,
    .folderIgnoresCase = memoryFolderIgnoresCase,
    .openPath = memoryOpenPath,
    .pathExists = memoryPathExists,
    .renamePath = memoryRenamePath,
    .removePath = memoryRemovePath,
    .listFolder = memoryListFolder,
    .linkFile = memoryLinkFile,
    .exitProcess = memoryExit,
};

}  // namespace

const SystemCalls& memorySystemCalls() {
  return MEMORY;
}

void useHost(const FileHost& host) {
  machine.host = host;
}

void beginRun() {
  // Handles a run left open (an end closes every channel, so there should be none) are dropped
  // without handing anything over.
  machine.handles.assign(FIRST_FILE, Handle{});
  machine.written.clear();
  machine.inputPosition = 0;
  machine.console.clear();
  machine.output.clear();
  machine.error.clear();
}

const std::string& console() {
  return machine.console;
}

const std::string& standardOutput() {
  return machine.output;
}

const std::string& standardError() {
  return machine.error;
}

}  // namespace platform::memory
