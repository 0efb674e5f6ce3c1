// traces.csv through the I/O layer in a caught run: its records written to a scratch file that the
// caught run opens whole, then renamed onto the table's name.
#include "traces/table_file.h"

#include "textio/channels/channels.h"
#include "traces/caught_run.h"
#include "traces/scratch_file.h"
#include "traces/trace_table.h"

namespace traces {
namespace {

constexpr textio::UnitNumber TABLE_UNIT = 30;
constexpr std::string_view TABLE_NAME = "{table}";

}  // namespace

std::string writeTableFile(const std::string& name, const std::vector<std::string>& lines) {
  const Scratch scratch = makeScratchFor(name);
  if (scratch.path.empty()) return scratchProblem(scratch.failure);
  const CaughtRun run = runCaught([&] {
    serveWholePath(TABLE_NAME, scratch.path, name);
    textio::openChannel(TABLE_UNIT, TABLE_NAME, "OLD");
    textio::writeRecord(TABLE_UNIT, TABLE_HEADER);
    for (const std::string& line : lines) textio::writeRecord(TABLE_UNIT, line);
    textio::closeChannel(TABLE_UNIT);
  });
  if (run.ended) {
    discardScratch(scratch.path);
    return shownPaths(oneLine(run.report));
  }
  const platform::Failure failure = putInPlace(scratch.path, name);
  return failure == platform::Failure::NONE ? std::string() : placeProblem(failure);
}

}  // namespace traces
