// The checks of paths inside OUTPUT, through std::filesystem: a symbolic link is looked at, never
// followed.
#include "tree/output_paths.h"

#include "tree/disk_paths.h"

namespace tree {
namespace fs = std::filesystem;

bool plainFolders(const fs::path& root, const std::string& relative, bool make,
                  std::set<std::string>& checked, std::string& problem) {
  // A path with no '/' has no folders to check, so "a.prn" returns true at once.
  std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return true;
  std::string folder = relative.substr(0, slash);
  if (checked.count(folder)) return true;
  fs::path path = root;
  std::size_t start = 0;
  // Walks the folder one name at a time, from the top down. For "a/b": root/a, then root/a/b;
  // start then becomes 4, past the size of 3, and the loop ends.
  while (start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    path /= pathOf(folder.substr(start, end - start));
    std::error_code error;
    // symlink_status does not follow a link, so a link to a folder reports a symlink and is
    // refused as not a plain folder.
    fs::file_status status = fs::symlink_status(onDisk(path), error);
    if (status.type() == fs::file_type::not_found) {
      if (!make) return false;
      fs::create_directory(onDisk(path), error);
      if (error) {
        problem = "cannot make output folder: " + error.message();
        return false;
      }
    } else if (status.type() != fs::file_type::directory) {
      problem = "output folder is not a plain folder: " + textOf(path);
      return false;
    }
    start = end + 1;
  }
  // Only a folder that passed every level is remembered; a false return records nothing, so it is
  // checked again next time.
  checked.insert(folder);
  return true;
}

bool isPlainFile(const fs::path& root, const std::string& relative,
                 std::set<std::string>& checked) {
  std::string problem;
  if (!plainFolders(root, relative, false, checked, problem)) return false;
  std::error_code error;
  // A failed status read reports no regular file, so the answer is false.
  return fs::is_regular_file(fs::symlink_status(onDisk(root / pathOf(relative)), error));
}

Removal removePlainFile(const fs::path& root, const std::string& relative,
                        std::set<std::string>& checked, std::string& problem) {
  if (!plainFolders(root, relative, false, checked, problem))
    return problem.empty() ? Removal::ABSENT : Removal::REFUSED;
  std::error_code error;
  fs::path path = root / pathOf(relative);
  fs::file_status status = fs::symlink_status(onDisk(path), error);
  if (status.type() == fs::file_type::not_found) return Removal::ABSENT;
  if (status.type() != fs::file_type::regular) {
    problem = "not a regular file: " + textOf(path);
    return Removal::REFUSED;
  }
  // Both a false return and a set error count as refused.
  if (!fs::remove(onDisk(path), error) || error) {
    problem = "cannot remove " + textOf(path) + ": " + error.message();
    return Removal::REFUSED;
  }
  return Removal::REMOVED;
}

}  // namespace tree
