// Whole-file reads and writes for the tool's own bookkeeping files. Writes go through the process
// services, so that tests can fail them as a full disk does.
#include "tree/record_file.h"

#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform/process_services.h"
#include "tree/disk_paths.h"

namespace tree {

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(onDisk(pathOf(path)), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, bool durable,
                         std::string* problem) {
  const platform::ProcessCalls& calls = platform::processCalls;
  std::string temporary = path + ".new";
  platform::FileResult made = calls.createFile(temporary);
  std::string failure = made.error;
  if (failure.empty()) {
    failure = calls.writeFile(made.file, bytes);
    std::string closed = calls.closeFile(made.file, durable && failure.empty());
    if (failure.empty()) failure = closed;
  }
  // The durable rename brings the new name to stable storage too.
  if (failure.empty() && durable) {
    failure = calls.replaceFile(temporary, path);
  } else if (failure.empty()) {
    platform::Failure renamed = platform::systemCalls.renamePath(temporary.c_str(), path.c_str());
    if (renamed != platform::Failure::NONE) failure = failureText(renamed);
  }
  if (failure.empty()) return true;
  platform::systemCalls.removePath(temporary.c_str());  // a half-written file helps no one
  if (problem) *problem = failure;
  return false;
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  const platform::ProcessCalls& calls = platform::processCalls;
  platform::FileResult made = calls.createFile(path);
  if (!made.error.empty()) return false;
  bool written = calls.writeFile(made.file, bytes).empty();
  return calls.closeFile(made.file, false).empty() && written;
}

std::string joinFields(const std::vector<std::string>& fields) {
  std::string bytes;
  for (const std::string& field : fields) {
    bytes += field;
    bytes += '\0';
  }
  return bytes;
}

std::vector<std::string> splitFields(const std::string& bytes) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    fields.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace tree
