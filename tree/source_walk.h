// Finds the spectrum files of a tree: regular files named *.spc in any case, through subfolders
// and symbolic links, each folder entered once so that link loops end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tree {

struct SourceFile {
  std::string relative;  // from SOURCE, "/" between names
  std::filesystem::file_time_type modified;
};

struct SourceTree {
  std::vector<SourceFile> files;      // sorted by relative path, byte by byte
  std::vector<std::string> problems;  // folders that could not be read
};

/// Walks `source`, leaving out the folder `skip` (the output, when it lies inside the source).
SourceTree walkSource(const std::string& source, const std::string& skip);

/// True for a name ending in ".spc" in any case.
bool isSpectrumName(const std::string& name);

/// The output path of a source file: its extension replaced by ".prn".
std::string outputRelative(const std::string& relative);

}  // namespace tree
