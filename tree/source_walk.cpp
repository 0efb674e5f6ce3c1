// The walk of the source tree. std::filesystem's own recursion would follow a link loop forever
// or not follow links at all, so folders are entered by hand, checked by device and file number.
#include "tree/source_walk.h"

#include <algorithm>
#include <set>

#include "platform/process_services.h"

namespace tree {
namespace fs = std::filesystem;

bool isSpectrumName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".spc";
}

std::string outputRelative(const std::string& relative) {
  return relative.substr(0, relative.size() - 4) + ".prn";
}

namespace {

struct Walk {
  SourceTree tree;
  std::set<platform::FileIdentity> entered;
  std::optional<platform::FileIdentity> skip;
};

void walkFolder(Walk& walk, const std::string& folder, const std::string& prefix) {
  std::optional<platform::FileIdentity> identity = platform::processCalls.fileIdentity(folder);
  if (!identity || (walk.skip && *identity == *walk.skip)) return;
  if (!walk.entered.insert(*identity).second) return;  // met before: a loop or a second link

  std::error_code error;
  std::vector<std::string> names;
  fs::directory_iterator entries(folder, error);
  if (error) {
    walk.tree.problems.push_back("cannot read folder " + (prefix.empty() ? "." : prefix) + ": " +
                                 error.message());
    return;
  }
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    names.push_back(entries->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    std::string relative = prefix.empty() ? name : prefix + "/" + name;
    fs::file_status status = fs::status(path, error);  // links followed
    if (error) continue;                               // a dangling link is no file
    if (fs::is_directory(status)) {
      walkFolder(walk, path, relative);
    } else if (fs::is_regular_file(status) && isSpectrumName(name)) {
      SourceFile file;
      file.relative = relative;
      file.modified = fs::last_write_time(path, error);
      if (!error) walk.tree.files.push_back(std::move(file));
    }
  }
}

}  // namespace

SourceTree walkSource(const std::string& source, const std::string& skip) {
  Walk walk;
  walk.skip = platform::processCalls.fileIdentity(skip);
  walkFolder(walk, source, "");
  std::sort(walk.tree.files.begin(), walk.tree.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  return walk.tree;
}

}  // namespace tree
