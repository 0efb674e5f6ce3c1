// Output names: a source's stem and the numbering of its traces, and the converter's own naming
// of what its control file names.
#include "naming/output_names.h"

#include <algorithm>

namespace naming {
namespace {

std::size_t folderEnd(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Where the last extension of the last name starts; the path's size when it has none.
std::size_t extensionStart(std::string_view path) {
  std::size_t start = folderEnd(path);
  std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos || dot <= start ? path.size() : dot;
}

}  // namespace

std::string_view fileNameOf(std::string_view path) {
  return path.substr(folderEnd(path));
}

std::string stemOf(std::string_view path) {
  return std::string(path.substr(0, extensionStart(path)));
}

std::string traceOutputName(std::string_view stem, std::int64_t trace, std::int64_t count) {
  std::string name(stem);
  if (count > 1) {
    std::string digits = std::to_string(trace);
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    name.append(".").append(digits);
  }
  return name.append(PRN_EXTENSION);
}

std::vector<std::string> outputNamesOf(std::string_view path, std::int64_t count) {
  std::string stem = stemOf(path);
  std::vector<std::string> names;
  for (std::int64_t k = 1; k <= std::max<std::int64_t>(count, 1); ++k)
    names.push_back(traceOutputName(stem, k, count));
  return names;
}

std::string converterOutputName(std::string_view path, bool keepFolders) {
  std::size_t start = folderEnd(path);
  std::string name(keepFolders ? path.substr(0, start) : std::string_view());
  for (char c : path.substr(start, extensionStart(path) - start))
    if (c != ' ') name += c;
  return name.append(PRN_EXTENSION);
}

}  // namespace naming
