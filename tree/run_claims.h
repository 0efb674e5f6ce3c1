// How the workers of the local pool share a round: each takes the next run of the round's list
// that no other worker has taken, by making the run's claim file beside its plan. Only one maker
// of a file can succeed, so no run is taken twice, and a worker started once serves run after run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tree {

/// Takes for the worker `worker` the first run of `planFiles` from `from` on that no worker has
/// taken; `from` moves past it. An empty name when every run is taken; nothing when a claim
/// could not be made for another reason (it is said on stderr).
std::optional<std::string> claimNextRun(const std::vector<std::string>& planFiles,
                                        std::size_t& from, const std::string& worker);

/// True when some run of `planFiles` has not been taken.
bool anyRunUnclaimed(const std::vector<std::string>& planFiles);

/// The worker that took the run of `planFile`, as it wrote its name; nothing when no worker did
/// or its name never reached the claim.
std::optional<std::string> claimantOf(const std::string& planFile);

}  // namespace tree
