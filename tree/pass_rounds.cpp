// The rounds of a pass: the pending files cut into runs with a plan file each, the round handed
// to the engine, and its results collected: what each worker wrote recorded in the ledger, the
// files of a run that did not finish tried again while rounds make progress.
#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/platform.h"
#include "platform/process_services.h"
#include "tree/disk_paths.h"
#include "tree/pass.h"
#include "tree/record_file.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr const char* LOGS_FOLDER = "logs";  // the logs of failed job-array tasks
// The result files are listed for the progress line at most this often (seconds): on a shared
// file system every listing loads the metadata server.
constexpr double PROGRESS_LISTING_INTERVAL = 1.0;

// "run-0003-0017": the 17th of the 3rd pass on this OUTPUT, so that no two passes share a name.
std::string numbered(const char* prefix, std::size_t pass, std::size_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%04zu-%04zu", prefix, pass, number);
  return name;
}

// Where the log of the job-array task that held run `r` is kept once its run failed; empty when
// there is none.
std::string keepTaskLog(Pass& pass, const PlannedRound& planned, std::size_t r) {
  if (pass.setup.engine != Engine::SLURM) return {};
  std::optional<std::string> submitted = readWholeFile(planned.round.submitted);
  if (!submitted) return {};
  std::string job = submitted->substr(0, submitted->find_first_of(";\n"));
  if (job.empty() || job.find_first_not_of("0123456789") != std::string::npos) return {};
  std::size_t task = r / plansPerTask(pass.setup, planned.round.plans.size());
  std::string name = "slurm-" + job + "_" + std::to_string(task) + ".out";
  std::error_code error;
  fs::create_directories(onDisk(pass.work / LOGS_FOLDER), error);
  fs::path kept = pass.work / LOGS_FOLDER / pathOf(name);
  if (!fs::exists(onDisk(kept), error))
    platform::systemCalls.renamePath(textOf(pass.work / pathOf(name)).c_str(),
                                     textOf(kept).c_str());
  return fs::exists(onDisk(kept), error) ? textOf(kept) : std::string();
}

// What became of a round, file by file, as its collection goes.
struct Collection {
  std::vector<std::size_t> next;        // files for another round
  std::vector<std::size_t> unfinished;  // files of runs without a result
  std::size_t unfinishedRuns = 0;
  bool progress = false;   // some run finished
  bool converted = false;  // some file was converted: the output goes to stable storage
  bool engineEndedBadly = false;
};

// The files of run `r`, which has no result (its worker died), fail for now, saying how the
// engine (or, in the local pool, the run's own worker) ended and where the task's log is kept.
void failUnfinishedRun(Pass& pass, const PlannedRound& planned, std::size_t r, const RoundEnd& end,
                       Collection& collection) {
  ++collection.unfinishedRuns;
  bool local = pass.setup.engine == Engine::LOCAL;
  const platform::ProcessEnd& how = local ? end.runs[r] : end.engine;
  bool bad =
      local ? !how.started || how.signal != 0 || how.exitCode != 0 : collection.engineEndedBadly;
  std::string log = keepTaskLog(pass, planned, r);
  std::string message = "its run did not finish";
  if (bad) message += "; " + badEndMessage(pass.setup, how, true);
  if (!log.empty()) message += "; its log is " + log;
  for (std::size_t k : planned.files[r]) {
    pass.outcomes[k] = failedOutcome(message);
    collection.unfinished.push_back(k);
  }
}

// Takes each file's outcome from the result of run `r`, recording what its worker wrote.
void takeResults(Pass& pass, const PlannedRound& planned, std::size_t r,
                 std::vector<WorkedFile>& results, Collection& collection) {
  collection.progress = true;
  const RunPlan& plan = planned.plans[r];
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::size_t k = planned.files[r][i];
    if (results[i].outcome.status == Status::NOT_REACHED) {
      collection.next.push_back(k);
      continue;
    }
    collection.converted = collection.converted || !results[i].written.empty();
    recordWork(pass, pass.tree.files[k].relative, k, results[i], plan.stamps[i], plan.allTraces);
    pass.outcomes[k] = std::move(results[i].outcome);
    ++pass.done;
  }
}

// Says how the engine ended when it ended badly, and which runs did not finish. A worker that died
// while others finished gets its files another round; with no progress at all they stay failed.
void judgeEngine(Pass& pass, const PlannedRound& planned, const platform::ProcessEnd& end,
                 Collection& collection) {
  std::string engine = engineName(pass.setup);
  if (collection.engineEndedBadly && pass.interruption == 0) {
    pass.engineFailed = true;
    pass.progress.finish();
    std::fprintf(stderr, "spc2prn-tree: %s\n", badEndMessage(pass.setup, end, false).c_str());
  }
  if (collection.unfinishedRuns == 0) return;
  if (!collection.engineEndedBadly)
    std::fprintf(stderr, "spc2prn-tree: %s ended, and %zu of its %zu runs did not finish\n",
                 engine.c_str(), collection.unfinishedRuns, planned.round.plans.size());
  if (collection.progress) {
    for (std::size_t k : collection.unfinished) pass.outcomes[k].reset();
    collection.next.insert(collection.next.end(), collection.unfinished.begin(),
                           collection.unfinished.end());
  } else {
    pass.done += collection.unfinished.size();
  }
}

// The converted files reach stable storage, then the ledger lists them, then the CSV vouches for
// them. A ledger that cannot be written ends the pass.
void persistRound(Pass& pass, const Collection& collection) {
  if (collection.converted) {
    std::string problem = platform::processCalls.syncFileSystem(textOf(pass.output));
    if (!problem.empty() && pass.reportProblem.empty())
      pass.reportProblem = "cannot bring the output to stable storage: " + problem;
  }
  saveLedger(pass);
  writeReport(pass);
}

// The round's plans and results go once the ledger holds them; a job array's number stays while
// the array may still run (after an interruption), for the next pass to ask the cluster.
void clearRound(Pass& pass, const PlannedRound& planned) {
  if (!pass.bookkeepingProblem.empty()) return;  // they are the only record of the round
  const platform::SystemCalls& calls = platform::systemCalls;
  for (const std::string& planFile : planned.round.plans) {
    calls.removePath(planFile.c_str());
    calls.removePath(resultFile(planFile).c_str());
    calls.removePath(claimFile(planFile).c_str());
  }
  calls.removePath(planned.round.listFile.c_str());
  if (pass.interruption == 0) calls.removePath(planned.round.submitted.c_str());
}

}  // namespace

PlannedRound planRound(Pass& pass) {
  PlannedRound planned;
  Round& round = planned.round;
  std::vector<std::vector<std::size_t>> runs =
      planRuns(pass.pending,
               pass.setup.engine == Engine::SERIAL ? 1 : static_cast<std::size_t>(pass.setup.jobs));
  for (std::vector<std::size_t>& run : runs) {
    RunPlan plan;
    plan.lowBound = pass.options.lowBound;
    plan.highBound = pass.options.highBound;
    plan.allTraces = pass.options.allTraces;
    for (std::size_t k : run) {
      const SourceFile& file = pass.tree.files[k];
      plan.sources.push_back(textOf(pass.source / pathOf(file.relative)));
      plan.relatives.push_back(file.relative);
      plan.stamps.push_back(file.stamp);
    }
    std::string name = numbered("run-", pass.number, ++pass.runNumber) + ".plan";
    std::string planFile = textOf(pass.work / name);
    if (!writePlan(planFile, plan)) {
      for (std::size_t k : run)
        pass.outcomes[k] = failedOutcome("cannot write the plan of its run");
      pass.done += run.size();
      continue;
    }
    round.plans.push_back(planFile);
    planned.plans.push_back(std::move(plan));
    planned.files.push_back(std::move(run));
  }
  ++pass.roundNumber;
  std::string name = numbered("round-", pass.number, pass.roundNumber);
  round.listFile = textOf(pass.work / (name + ".list"));
  round.submitted = textOf(pass.work / (name + ".jobs"));
  pass.setup.workFolder = textOf(pass.work);
  return planned;
}

RoundEnd executePlannedRound(Pass& pass, const PlannedRound& planned) {
  const Round& round = planned.round;
  std::map<std::string, std::size_t> sizes;  // result file names -> files of their runs
  for (std::size_t r = 0; r < round.plans.size(); ++r)
    sizes[textOf(pathOf(resultFile(round.plans[r])).filename())] = planned.files[r].size();
  double lastListing = -PROGRESS_LISTING_INTERVAL;
  auto poll = [&]() {
    if (!pass.progress.shown()) return;
    double now = platform::processCalls.monotonicSeconds();
    if (now - lastListing < PROGRESS_LISTING_INTERVAL) return;
    lastListing = now;
    std::size_t finished = pass.done;
    for (const std::string& name : folderNames(pass.work).value_or(std::vector<std::string>())) {
      auto found = sizes.find(name);
      if (found != sizes.end()) finished += found->second;
    }
    pass.progress.update(finished);
  };
  if (round.plans.empty()) {
    RoundEnd nothing;
    nothing.engine.exitCode = 0;
    return nothing;
  }
  return executeRound(pass.setup, round, poll);
}

void collectRound(Pass& pass, const PlannedRound& planned, const RoundEnd& ended) {
  pass.interruption = platform::processCalls.interruption();
  const platform::ProcessEnd& end = ended.engine;
  Collection collection;
  collection.engineEndedBadly = !end.started || end.signal != 0 || end.exitCode != 0;
  for (std::size_t r = 0; r < planned.round.plans.size(); ++r) {
    std::vector<WorkedFile> results = readResult(planned.round.plans[r]);
    if (results.size() == planned.files[r].size())
      takeResults(pass, planned, r, results, collection);
    else if (pass.interruption == 0)
      failUnfinishedRun(pass, planned, r, ended, collection);
  }
  judgeEngine(pass, planned, end, collection);
  pass.progress.update(pass.done);
  persistRound(pass, collection);
  clearRound(pass, planned);
  // After an interruption the rest stay pending, without a row, for the next pass.
  pass.pending = pass.interruption != 0 ? std::vector<std::size_t>() : std::move(collection.next);
  std::sort(pass.pending.begin(), pass.pending.end());
}

}  // namespace tree
