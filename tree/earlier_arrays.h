// The Slurm job arrays of earlier passes. A coordinator killed outright leaves its array running on
// the cluster, where no lock of ours reaches: the number sbatch gave it stays in the work folder,
// and a new pass asks the cluster about it before it begins.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tree {

/// What the cluster says of the arrays an earlier pass left in `work`.
struct EarlierArrays {
  std::vector<std::string> running;  // still queued or running, or the cluster cannot tell
  std::string problem;               // why the cluster could not tell, when it could not
};

/// Asks squeue about each array numbered in the work folder's "round-*.jobs" files. Without
/// squeue on PATH nothing can be running there: none is.
EarlierArrays earlierArrays(const std::filesystem::path& work);

}  // namespace tree
