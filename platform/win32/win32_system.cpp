// The Windows backend's table of system calls, and the calls made once at the start.
#include "platform/platform.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_process.h"

namespace platform {
namespace {

const SystemCalls NATIVE = {
    .openFile = win32::openFile,
    .openDevice = win32::openDevice,
    .fileExists = win32::fileExists,
    .readFile = win32::readFile,
    .writeFile = win32::writeFile,
    .truncateHere = win32::truncateHere,
    .closeFile = win32::closeFile,
    .standardHandle = win32::standardHandle,
    .isTerminal = win32::isTerminal,
    .argumentCount = win32::argumentCount,
    .argument = win32::argument,
    .environmentVariable = win32::environmentVariable,
    .runProgram = win32::runProgram,
    .runShellLine = win32::runShellLine,
    .exitProcess = win32::exitProcess,
};

}  // namespace

SystemCalls systemCalls = NATIVE;

const SystemCalls& nativeSystemCalls() {
  return NATIVE;
}

void adviseLargePages(void*, std::size_t) {}

void setCommandLine(int, char**) {
  // The runtime's own argv may have been decoded by other rules; the line itself is the truth.
  win32::takeCommandLine();
}

}  // namespace platform
