// Finds the spectrum files of a tree: regular files named *.spc in any case, through subfolders
// and symbolic links, each folder entered once so that link loops end.
#pragma once

#include <string>
#include <vector>

namespace tree {

struct SourceFile {
  std::string relative;  // from SOURCE, "/" between names
  std::string stamp;     // its size and modification time: a change of either is a new file
};

struct SourceTree {
  std::vector<SourceFile> files;      // sorted by relative path, byte by byte
  std::vector<std::string> problems;  // folders that could not be read, said for the user
  // Those folders (and names that could not be looked at), relative to SOURCE, "" for SOURCE
  // itself: what lay below them is unknown, not gone.
  std::vector<std::string> unreadable;

  /// True when `relative` lies in, or is, a folder that could not be read.
  bool unknown(const std::string& relative) const;
};

/// Walks `source`, leaving out the folder `skip` (the output, when it lies inside the source).
SourceTree walkSource(const std::string& source, const std::string& skip);

/// True for a name ending in ".spc" in any case.
bool isSpectrumName(const std::string& name);

}  // namespace tree
