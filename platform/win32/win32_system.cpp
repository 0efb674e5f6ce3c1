// The Windows backend's table of system calls, and the calls made once at the start.
#include "platform/platform.h"

#include <windows.h>

#include "platform/win32/win32_failure.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_process.h"

namespace platform {
namespace {

SizeResult fileSize(FileHandle handle) {
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  // A console, a pipe or a device such as NUL has no length to give.
  if (GetFileType(file) != FILE_TYPE_DISK) return {false, 0, Failure::NONE};
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) return {false, 0, win32::lastFailure()};
  return {true, static_cast<std::uint64_t>(length.QuadPart), Failure::NONE};
}

// Windows compares names without case in every folder it offers.
bool folderIgnoresCase(const char*) {
  return true;
}

const SystemCalls NATIVE = {
    .openFile = win32::openFile,
    .openDevice = win32::openDevice,
    .fileExists = win32::fileExists,
    .readFile = win32::readFile,
    .writeFile = win32::writeFile,
    .truncateHere = win32::truncateHere,
    .fileSize = fileSize,
    .closeFile = win32::closeFile,
    .standardHandle = win32::standardHandle,
    .isTerminal = win32::isTerminal,
    .argumentCount = win32::argumentCount,
    .argument = win32::argument,
    .environmentVariable = win32::environmentVariable,
    .runInterpreter = win32::runInterpreter,
    .runShellLine = win32::runShellLine,
    .folderIgnoresCase = folderIgnoresCase,
    .openPath = win32::openPath,
    .pathExists = win32::pathExists,
    .renamePath = win32::renamePath,
    .removePath = win32::removePath,
    .listFolder = win32::listFolder,
    .linkFile = win32::linkFile,
    .exitProcess = win32::exitProcess,
};

}  // namespace

SystemCalls systemCalls = NATIVE;

const SystemCalls& nativeSystemCalls() {
  return NATIVE;
}

void* largePageBlock(std::size_t size) {
  // Large pages need a privilege few accounts hold; without it the system's ordinary pages
  // still give a zero-filled block, committed on first touch.
  SIZE_T large = GetLargePageMinimum();
  if (large != 0) {
    SIZE_T length = (size + large - 1) / large * large;
    void* block =
        VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
    if (block != nullptr) return block;
  }
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void setCommandLine(int, char**) {
  // The runtime's own argv may have been decoded by other rules; the line itself is the truth.
  win32::takeCommandLine();
}

}  // namespace platform
