// The claim files of the local pool's runs: made new or not at all, then given the name of the
// worker that made it, which the coordinator reads back to tell whose end a run shared.
#include "tree/run_claims.h"

#include <cstdio>

#include "platform/platform.h"
#include "tree/disk_paths.h"
#include "tree/plan_file.h"
#include "tree/record_file.h"

namespace tree {

std::optional<std::string> claimNextRun(const std::vector<std::string>& planFiles,
                                        std::size_t& from, const std::string& worker) {
  const platform::SystemCalls& calls = platform::systemCalls;
  for (; from < planFiles.size(); ++from) {
    std::string claim = claimFile(planFiles[from]);
    platform::OpenResult made = calls.openPath(claim.c_str(), platform::Access::WRITE_ONLY,
                                               platform::Disposition::CREATE_NEW);
    if (made.failure == platform::Failure::ALREADY_EXISTS) continue;
    if (made.handle == platform::INVALID_HANDLE) {
      std::fprintf(stderr, "spc2prn-tree: cannot make %s: %s\n", claim.c_str(),
                   failureText(made.failure));
      return std::nullopt;
    }
    // The run is ours from here on; a name that does not reach the file only leaves the
    // coordinator to tell our end from the others' another way.
    calls.writeFile(made.handle, worker.data(), worker.size());
    calls.closeFile(made.handle);
    return planFiles[from++];
  }
  return std::string();
}

bool anyRunUnclaimed(const std::vector<std::string>& planFiles) {
  for (const std::string& planFile : planFiles)
    if (!platform::systemCalls.pathExists(claimFile(planFile).c_str())) return true;
  return false;
}

std::optional<std::string> claimantOf(const std::string& planFile) {
  std::optional<std::string> worker = readWholeFile(claimFile(planFile));
  if (worker && worker->empty()) return std::nullopt;
  return worker;
}

}  // namespace tree
