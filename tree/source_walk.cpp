// The walk of the source tree. std::filesystem's own recursion would follow a link loop forever
// or not follow links at all, so folders are entered by hand, checked by device and file number.
#include "tree/source_walk.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/process_services.h"
#include "tree/disk_paths.h"

namespace tree {
namespace fs = std::filesystem;

bool isSpectrumName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".spc";
}

bool SourceTree::unknown(const std::string& relative) const {
  for (const std::string& folder : unreadable)
    if (folder.empty() || relative == folder ||
        (relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
         relative[folder.size()] == '/'))
      return true;
  return false;
}

namespace {

struct Walk {
  SourceTree tree;
  std::set<platform::FileIdentity> entered;
  std::optional<platform::FileIdentity> skip;
};

void cannotRead(Walk& walk, const std::string& relative, const std::string& reason,
                const char* what = "read folder") {
  walk.tree.problems.push_back(std::string("cannot ") + what + " " +
                               (relative.empty() ? "." : relative) + ": " + reason);
  walk.tree.unreadable.push_back(relative);
}

void walkFolder(Walk& walk, const fs::path& folder, const std::string& prefix) {
  std::optional<platform::FileIdentity> identity =
      platform::processCalls.fileIdentity(textOf(folder));
  if (!identity || (walk.skip && *identity == *walk.skip)) return;
  if (!walk.entered.insert(*identity).second) return;  // met before: a loop or a second link

  std::string problem;
  std::optional<std::vector<std::string>> names = folderNames(folder, &problem);
  if (!names) {
    cannotRead(walk, prefix, problem);
    return;
  }
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    fs::path path = folder / pathOf(name);
    std::string relative = prefix.empty() ? name : prefix + "/" + name;
    std::error_code error;
    // A source is looked at twice, not three times: only a regular file has a size (links
    // followed), so its size tells what it is. On a tree of many files each look weighs.
    if (isSpectrumName(name)) {
      auto size = fs::file_size(onDisk(path), error);
      if (!error) {
        auto modified = fs::last_write_time(onDisk(path), error);
        if (!error)
          walk.tree.files.push_back(SourceFile{
              relative,
              std::to_string(size) + " " + std::to_string(modified.time_since_epoch().count())});
        continue;
      }
      // No regular file, or none there: told apart below as any other name is.
    }
    fs::file_status status = fs::status(onDisk(path), error);  // links followed
    if (error) {
      // A dangling link is no file; a name that cannot be looked at may be one.
      if (error != std::errc::no_such_file_or_directory &&
          error != std::errc::too_many_symbolic_link_levels)
        cannotRead(walk, relative, error.message(), "look at");
      continue;
    }
    if (fs::is_directory(status)) walkFolder(walk, path, relative);
  }
}

}  // namespace

SourceTree walkSource(const std::string& source, const std::string& skip) {
  Walk walk;
  walk.skip = platform::processCalls.fileIdentity(skip);
  walkFolder(walk, pathOf(source), "");
  std::sort(walk.tree.files.begin(), walk.tree.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  return walk.tree;
}

}  // namespace tree
