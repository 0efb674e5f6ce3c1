// The output name each source of a pass claims, handed by the coordinator to the workers in a file
// of the work folder: a trace output never takes the name of another source's output.
#pragma once

#include <map>
#include <string>

namespace tree {

struct ClaimedNames {
  bool ignoreCase = false;  // OUTPUT takes names that differ only in case for one file
  std::map<std::string, std::string> owners;  // output name (folded so) -> its source

  /// Records that `source` owns the output `name`.
  void claim(const std::string& name, const std::string& source);
  /// The source that owns `name`; empty when none does.
  std::string ownerOf(const std::string& name) const;
};

/// Where the claims of the pass are kept for its workers.
std::string claimedNamesFile(const std::string& workFolder);

/// Writes the claims through a temporary name; false with `problem` when it could not.
bool writeClaimedNames(const std::string& path, const ClaimedNames& names, std::string& problem);

/// The claims the file holds; none when it cannot be read.
ClaimedNames readClaimedNames(const std::string& path);

}  // namespace tree
