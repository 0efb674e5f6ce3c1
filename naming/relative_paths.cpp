// The check of a relative path read back from a file a program keeps.
#include "naming/relative_paths.h"

namespace naming {

// Checks the whole path first, then walks its names split at either separator and returns the
// first problem met, so "/a/.." reports the absolute path, not the "..".
std::string relativePathProblem(std::string_view path) {
  if (path.empty()) return "an empty path";
  if (path.find('\0') != std::string_view::npos) return "a NUL in the path";
  if (path.front() == '/' || path.front() == '\\') return "an absolute path";
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return "a drive in the path";
  std::size_t start = 0;
  // The "<=" lets a trailing separator yield a final empty name: "a/" fails, while "a/b" reads
  // "a", then "b", and start reaching 4 ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (name.empty()) return "an empty name in the path";
    if (name == "." || name == "..") return "a \"" + std::string(name) + "\" in the path";
    start = end + 1;
  }
  return {};
}

}  // namespace naming
