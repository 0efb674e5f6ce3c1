// The coordinator, a pass of named steps: prepare, sort the files, then plan a round, execute it
// and collect it until no file is left pending, and finish with the totals and the exit code. An
// interruption stops the engine, keeps what finished and ends the pass. The hidden sub-commands
// the engines start go to the worker instead.
#include "tree/tree_tool.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/process_services.h"
#include "tree/disk_paths.h"
#include "tree/pass.h"
#include "tree/plan_worker.h"
#include "tree/record_file.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

// How long the end of a pass waits for its last processes to let go of the lock, and how often it
// looks.
constexpr double LOCK_RELEASE_SECONDS = 15.0;
constexpr std::chrono::milliseconds LOCK_RELEASE_POLL{50};

// Lets go of the lock once every process of the pass has ended. They hold it too (they inherited
// it), so it can be taken again, through a file description of its own, only when the last one
// has ended; or another pass took it after them, and says so in the lock file. Gives up after a
// grace, saying so.
void releaseLock(Pass& pass) {
  const platform::ProcessCalls& calls = platform::processCalls;
  calls.unlockFile(pass.lock);
  pass.lock = -1;
  double deadline = calls.monotonicSeconds() + LOCK_RELEASE_SECONDS;
  for (;;) {
    platform::LockResult again = calls.lockFile(pass.lockPath, pass.lockHolder, false);
    if (!again.busy) {
      calls.unlockFile(again.lock);
      return;
    }
    if (readWholeFile(pass.lockPath).value_or("") != pass.lockHolder) return;
    if (calls.monotonicSeconds() >= deadline) {
      std::fprintf(stderr, "spc2prn-tree: processes of this pass still hold the lock of %s\n",
                   textOf(pass.output).c_str());
      return;
    }
    std::this_thread::sleep_for(LOCK_RELEASE_POLL);
  }
}

// Clears the work folder of what the rounds left (the job array's task logs), gives the totals
// and the exit code, and lets go of the lock.
int finish(Pass& pass) {
  pass.progress.finish();
  for (const std::string& name : folderNames(pass.work).value_or(std::vector<std::string>()))
    if (name.rfind("slurm-", 0) == 0 || name.rfind("scratch-", 0) == 0)
      removeTree(pass.work / pathOf(name));

  std::size_t converted = 0, refused = 0, failed = 0, unfinished = 0;
  for (const std::optional<Outcome>& outcome : pass.outcomes) {
    if (!outcome) {
      ++unfinished;
      continue;
    }
    converted += outcome->status == Status::CONVERTED;
    refused += outcome->status == Status::REFUSED;
    failed += outcome->status == Status::FAILED;
  }
  std::fprintf(stderr,
               "spc2prn-tree: %zu files: %zu converted (%zu of them kept from before), "
               "%zu refused, %zu failed",
               pass.tree.files.size(), converted, pass.kept, refused, failed);
  if (!pass.missing.empty()) std::fprintf(stderr, "; %zu sources missing", pass.missing.size());
  if (!pass.unreadable.empty())
    std::fprintf(stderr, "; %zu in folders that could not be read", pass.unreadable.size());
  if (pass.pruned > 0) std::fprintf(stderr, "; %zu pruned", pass.pruned);
  std::fputc('\n', stderr);
  if (!pass.reportProblem.empty())
    std::fprintf(stderr, "spc2prn-tree: cannot write %s: %s\n", CSV_NAME,
                 pass.reportProblem.c_str());
  if (!pass.bookkeepingProblem.empty())
    std::fprintf(stderr, "spc2prn-tree: %s\n", pass.bookkeepingProblem.c_str());
  releaseLock(pass);
  if (pass.interruption != 0) {
    std::fprintf(stderr,
                 "spc2prn-tree: interrupted by signal %d; %zu files are left for the next "
                 "pass\n",
                 pass.interruption, unfinished);
    return SIGNAL_EXIT_BASE + pass.interruption;
  }
  bool bad = failed > 0 || !pass.tree.problems.empty() || !pass.reportProblem.empty() ||
             !pass.bookkeepingProblem.empty() || pass.engineFailed;
  return bad ? 1 : 0;
}

}  // namespace

int runTool(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed = parseCommandLine(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "spc2prn-tree: %s\n%s", parsed.error.c_str(), USAGE);
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help || options.version) {
    if (options.help)
      std::fprintf(stdout, "%s%s", USAGE, HELP);
    else
      std::fprintf(stdout, "spc2prn-tree %s\n", SPC2PRN_VERSION);
    // A text that did not reach its reader is no success.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (!options.runOne.empty() || !options.runList.empty() || !options.runArray.empty()) {
    // A worker stopped by its engine stops its converter too: that runs in a group of its own.
    platform::processCalls.catchInterruptions();
    int code = !options.runOne.empty() ? executePlans(options.runOne, options.converter)
               : !options.runList.empty()
                   ? executeRunList(options.runList, options.worker, options.converter)
                   : executeArrayTask(options.runArray, options.perTask, options.converter);
    int signal = platform::processCalls.interruption();
    return signal != 0 ? SIGNAL_EXIT_BASE + signal : code;
  }

  Pass pass;
  if (int code = prepare(options, pass); code != 0) {
    platform::processCalls.unlockFile(pass.lock);
    return code;
  }
  if (sortFiles(pass)) {
    while (!pass.pending.empty() && pass.interruption == 0 && pass.bookkeepingProblem.empty()) {
      PlannedRound planned = planRound(pass);
      RoundEnd end = executePlannedRound(pass, planned);
      collectRound(pass, planned, end);
    }
  }
  pass.interruption = platform::processCalls.interruption();
  return finish(pass);
}

}  // namespace tree
