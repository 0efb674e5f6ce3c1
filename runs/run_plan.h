// How the files still to convert are cut into runs of spc2prn: shared by spc2prn-tree and the web
// page's batch, so both plan the same runs.
#pragma once

#include <cstddef>
#include <vector>

namespace runs {

/// The most files one control file names: the converter's own limit on a batch.
inline constexpr std::size_t MAX_RUN_FILES = 100;

/// Cuts `pending` into runs of at most MAX_RUN_FILES, at least `spread` of them when there are
/// enough files, of sizes as even as possible, in their order.
std::vector<std::vector<std::size_t>> planRuns(const std::vector<std::size_t>& pending,
                                               std::size_t spread = 1);

}  // namespace runs
