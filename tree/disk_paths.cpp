// Building paths from UTF-8 text and back, and the two folder operations the standard library
// cannot do on every path: a folder's listing and the removal of a whole tree.
#include "tree/disk_paths.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

void addName(void* names, const char* name) {
  static_cast<std::vector<std::string>*>(names)->emplace_back(name);
}

}  // namespace

const char* failureText(platform::Failure failure) {
  switch (failure) {
    case platform::Failure::NOT_FOUND:
      return "No such file or directory";
    case platform::Failure::ACCESS_DENIED:
      return "Permission denied";
    case platform::Failure::TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case platform::Failure::INVALID_NAME:
      return "Invalid argument";
    case platform::Failure::ALREADY_EXISTS:
      return "File exists";
    case platform::Failure::DISK_FULL:
      return "No space left on device";
    default:
      return "Input/output error";
  }
}

fs::path pathOf(const std::string& text) {
  std::u8string units(text.begin(), text.end());
  fs::path path(units);
  path.make_preferred();  // "/" becomes "\" on Windows; nothing changes elsewhere
  return path;
}

std::string textOf(const fs::path& path) {
  std::u8string units = path.u8string();
  return std::string(units.begin(), units.end());
}

fs::path onDisk(const fs::path& path) {
  return pathOf(platform::wholePathForm(textOf(path)));
}

std::optional<std::vector<std::string>> folderNames(const fs::path& folder, std::string* problem) {
  std::vector<std::string> names;
  platform::Failure failure =
      platform::systemCalls.listFolder(textOf(folder).c_str(), addName, &names);
  if (failure == platform::Failure::NONE) return names;
  if (problem) *problem = failureText(failure);
  return std::nullopt;
}

void removeTree(const fs::path& path) {
  std::error_code error;
  if (fs::symlink_status(onDisk(path), error).type() == fs::file_type::directory)
    for (const std::string& name : folderNames(path).value_or(std::vector<std::string>()))
      removeTree(path / pathOf(name));
  fs::remove(onDisk(path), error);
}

}  // namespace tree
