// Cutting the files still to convert into runs of spc2prn, as evenly as the run limit allows.
#include "runs/run_plan.h"

#include <algorithm>

namespace runs {

std::vector<std::vector<std::size_t>> planRuns(const std::vector<std::size_t>& pending,
                                               std::size_t spread) {
  std::size_t count = (pending.size() + MAX_RUN_FILES - 1) / MAX_RUN_FILES;
  count = std::max(count, std::min(spread, pending.size()));
  std::vector<std::vector<std::size_t>> runs(count);
  std::size_t start = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t size = pending.size() / count + (k < pending.size() % count ? 1 : 0);
    runs[k].assign(pending.begin() + static_cast<long>(start),
                   pending.begin() + static_cast<long>(start + size));
    start += size;
  }
  return runs;
}

}  // namespace runs
