// The in-memory backend as a build's only platform: its table is the one in force, there is no
// command line, and the point arrays live in ordinary static storage.
#include "platform/memory/memory_machine.h"

namespace platform {

SystemCalls systemCalls = memory::memorySystemCalls();

const SystemCalls& nativeSystemCalls() {
  return memory::memorySystemCalls();
}

void* largePageBlock(std::size_t) {
  return nullptr;
}

void setCommandLine(int, char**) {}

std::string wholePathForm(const std::string& path) {
  return path;
}

}  // namespace platform
