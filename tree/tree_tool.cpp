// The coordinator, a pass of named steps: prepare (check the command line, take the OUTPUT's
// lock, walk the source), sort the files (keep what an earlier pass left converted and current,
// keep or prune the rows of sources that have gone), then plan a round and collect it until no
// file is left pending, and finish with the CSV and the totals. An interruption stops the engine,
// keeps what finished and ends the pass.
#include "tree/tree_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "platform/process_services.h"
#include "tree/converter.h"
#include "tree/csv.h"
#include "tree/engines.h"
#include "tree/plan_file.h"
#include "tree/progress.h"
#include "tree/record_file.h"
#include "tree/source_walk.h"
#include "tree/trace_conversion.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr const char* WORK_FOLDER = ".spc2prn-tree";
constexpr const char* CSV_NAME = "spc2prn-tree.csv";
constexpr const char* LOCK_NAME = "lock";
constexpr const char* PASSES_NAME = "passes";  // how many passes began on this OUTPUT
constexpr const char* LOGS_FOLDER = "logs";    // the logs of failed job-array tasks
constexpr const char* MISSING_MESSAGE = "source missing";
// The result files are listed for the progress line at most this often (seconds): on a shared
// file system every listing loads the metadata server.
constexpr double PROGRESS_LISTING_INTERVAL = 1.0;
// The exit codes of a shell for a program ended by a signal: 128 and the signal's number.
constexpr int SIGNAL_EXIT_BASE = 128;

int usageError(const std::string& message) {
  std::fprintf(stderr, "spc2prn-tree: %s\n%s", message.c_str(), USAGE);
  return 2;
}

bool isWorkEntry(const std::string& name) {
  for (const char* prefix : {"run-", "round-", "slurm-", "scratch-"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// "run-0003-0017": the 17th of the 3rd pass on this OUTPUT, so that no two passes share a name.
std::string numbered(const char* prefix, std::size_t pass, std::size_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%04zu-%04zu", prefix, pass, number);
  return name;
}

// What earlier passes recorded: the CSV, overridden by the results of runs an interrupted pass
// left behind. Those runs and their scratch folders are then cleared away.
// `hadTraces` gets the sources whose traces an earlier pass wrote, whatever its window: their
// outputs are cleared away once they are no longer theirs.
std::map<std::string, Outcome> previousOutcomes(const fs::path& output, const fs::path& work,
                                                const std::string& window,
                                                std::set<std::string>& hadTraces) {
  std::map<std::string, Outcome> outcomes;
  std::optional<std::string> oldWindow = readWholeFile((work / "window").string());
  bool sameWindow = !oldWindow || *oldWindow == window;
  if (std::optional<std::string> csv = readWholeFile((output / CSV_NAME).string()))
    for (Row& row : parseCsv(*csv)) {
      if (!row.outcome.traces.empty()) hadTraces.insert(row.relative);
      if (sameWindow) outcomes[row.relative] = std::move(row.outcome);
    }
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator entry(work, error), end; !error && entry != end;
       entry.increment(error))
    if (isWorkEntry(entry->path().filename().string())) leftovers.push_back(entry->path());
  for (const fs::path& entry : leftovers) {
    if (!sameWindow || entry.extension() != ".plan") continue;
    RunPlan plan = readPlan(entry.string());
    std::vector<Outcome> results = readResult(entry.string());
    for (std::size_t k = 0; k < results.size() && k < plan.relatives.size(); ++k) {
      if (!results[k].traces.empty()) hadTraces.insert(plan.relatives[k]);
      if (results[k].status != Status::NOT_REACHED)
        outcomes[plan.relatives[k]] = std::move(results[k]);
    }
  }
  for (const fs::path& entry : leftovers) fs::remove_all(entry, error);
  return outcomes;
}

// An earlier conversion still stands when its .prn files are there and not older than its
// source; the trace reader's only while --all-traces asks for it.
bool stillConverted(const Outcome* previous, const fs::path& output, const std::string& prn,
                    const SourceFile& file, bool allTraces) {
  if (!previous || previous->status != Status::CONVERTED) return false;
  if (!previous->traces.empty() && !allTraces) return false;
  std::vector<fs::path> outputs;
  if (previous->traces.empty()) outputs.push_back(output / prn);
  auto count = static_cast<std::int64_t>(previous->traces.size());
  for (std::int64_t k = 1; k <= count; ++k) outputs.push_back(output / traceOutput(prn, k, count));
  for (const fs::path& path : outputs) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
    fs::file_time_type written = fs::last_write_time(path, error);
    if (error || written < file.modified) return false;
  }
  return true;
}

struct Check {
  Options options;
  EngineSetup setup;
  std::string note;  // said before the pass begins
  std::string error;
};

// Everything that can make a bad command line is found here, before anything is written.
Check checkCommandLine(const Options& options) {
  const platform::ProcessCalls& calls = platform::processCalls;
  Check check;
  check.options = options;
  std::error_code error;
  if (!fs::is_directory(options.source, error)) {
    check.error = "SOURCE is not a folder: " + options.source;
    return check;
  }
  if (fs::exists(fs::symlink_status(options.output, error)) &&
      !fs::is_directory(options.output, error)) {
    check.error = "OUTPUT exists and is not a folder: " + options.output;
    return check;
  }
  EngineSetup& setup = check.setup;
  setup.converter = findConverter();
  if (setup.converter.empty()) {
    check.error = CONVERTER_MISSING;
    return check;
  }
  setup.self = calls.ownExecutable();
  setup.engine = options.engine;
  // Only GNU parallel takes our options: another program of that name is passed over when no
  // engine was asked for, and refused when it was.
  if (!options.engineGiven) {
    setup.program = calls.findProgram("parallel");
    setup.engine = Engine::SERIAL;
    if (!setup.program.empty() && isGnuParallel(setup.program))
      setup.engine = Engine::PARALLEL;
    else if (!setup.program.empty())
      check.note = setup.program + " is not GNU parallel: the runs go one after another";
  } else if (setup.engine == Engine::PARALLEL) {
    setup.program = calls.findProgram("parallel");
    if (setup.program.empty())
      check.error = "the parallel engine needs GNU parallel on PATH";
    else if (!isGnuParallel(setup.program))
      check.error = "the parallel engine needs GNU parallel, and " + setup.program + " is not it";
  } else if (setup.engine == Engine::SLURM) {
    setup.program = calls.findProgram("sbatch");
    if (setup.program.empty()) check.error = "the slurm engine needs sbatch on PATH";
  }
  if (!check.error.empty()) return check;
  if (setup.engine != Engine::SERIAL && setup.self.empty()) {
    check.error = "cannot tell where spc2prn-tree itself is";
    return check;
  }
  if (!options.hostsFile.empty()) {
    if (setup.engine != Engine::PARALLEL) {
      check.error = "--hosts needs the parallel engine";
      return check;
    }
    if (!readWholeFile(options.hostsFile)) {
      check.error = "cannot read the hosts file " + options.hostsFile;
      return check;
    }
    setup.hostsFile = fs::absolute(options.hostsFile, error).string();
  }
  if (!options.sbatchArguments.empty() && setup.engine != Engine::SLURM) {
    check.error = "--sbatch-args needs the slurm engine";
    return check;
  }
  setup.sbatchArguments = options.sbatchArguments;
  if (setup.engine == Engine::SLURM) setup.maxArraySize = slurmMaxArraySize(setup.maxArraySize);
  unsigned cores = std::thread::hardware_concurrency();
  setup.jobs = options.jobs > 0 ? options.jobs : static_cast<int>(cores > 0 ? cores : 1);
  return check;
}

// One pass over the tree: what the steps below share.
struct Pass {
  Options options;
  EngineSetup setup;
  fs::path source;
  fs::path output;
  fs::path work;
  long lock = -1;
  std::size_t number = 0;  // of this pass among those on OUTPUT
  std::string window;      // the two x lines, as the work folder keeps them
  SourceTree tree;
  // Each file's row; files still to convert are those without one, listed in `pending`.
  std::vector<std::optional<Outcome>> outcomes;
  std::vector<std::size_t> pending;
  std::vector<Row> missing;            // rows of sources that have gone, kept from earlier passes
  std::set<std::string> hadTraces;     // sources an earlier pass wrote trace outputs for
  std::set<std::string> ownedOutputs;  // the .prn name of every source, relative to OUTPUT
  std::size_t kept = 0;                // converted by an earlier pass and still current
  std::size_t pruned = 0;
  std::size_t done = 0;  // files with a row since the rounds began
  std::size_t runNumber = 0;
  std::size_t roundNumber = 0;
  int interruption = 0;  // the signal that ended the pass
  bool engineFailed = false;
  std::string reportProblem;  // why the CSV could not be written, when it could not
  Progress progress{0};
};

// A round as planned: its plan files and, for each, the files it holds.
struct PlannedRound {
  Round round;
  std::vector<std::vector<std::size_t>> files;
};

bool writeReport(Pass& pass) {
  std::vector<Row> rows = pass.missing;
  for (std::size_t k = 0; k < pass.tree.files.size(); ++k)
    if (pass.outcomes[k]) rows.push_back(Row{pass.tree.files[k].relative, *pass.outcomes[k]});
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.relative < b.relative; });
  std::string problem;
  if (writeFileAtomically((pass.output / CSV_NAME).string(),
                          formatCsv(rows, pass.options.allTraces), true, &problem))
    return true;
  if (pass.reportProblem.empty()) pass.reportProblem = problem;
  return false;
}

// Takes OUTPUT's lock, so that one pass at a time works there; with --wait it waits for the
// holder. Returns 0 when held, else the exit code.
int takeLock(Pass& pass) {
  const platform::ProcessCalls& calls = platform::processCalls;
  std::string path = (pass.work / LOCK_NAME).string();
  std::string holder =
      "process " + std::to_string(calls.processId()) + " on host " + calls.hostName();
  platform::LockResult lock = calls.lockFile(path, holder, false);
  if (lock.busy) {
    std::string other = readWholeFile(path).value_or("");
    if (other.empty()) other = "another process";
    if (!pass.options.wait) {
      std::fprintf(stderr, "spc2prn-tree: another pass is at work on %s: %s\n", pass.output.c_str(),
                   other.c_str());
      return 2;
    }
    std::fprintf(stderr, "spc2prn-tree: waiting for the pass of %s to end\n", other.c_str());
    lock = calls.lockFile(path, holder, true);
  }
  if (int signal = calls.interruption(); signal != 0) return SIGNAL_EXIT_BASE + signal;
  if (lock.lock < 0) {
    std::fprintf(stderr, "spc2prn-tree: cannot lock %s: %s\n", path.c_str(),
                 lock.error.empty() ? "held by another process" : lock.error.c_str());
    return 1;
  }
  pass.lock = lock.lock;
  // This pass's number, for names no other pass uses.
  std::string passes = (pass.work / PASSES_NAME).string();
  pass.number = std::strtoul(readWholeFile(passes).value_or("0").c_str(), nullptr, 10) + 1;
  writeFileAtomically(passes, std::to_string(pass.number) + "\n");
  return 0;
}

// Checks the command line, makes the work folder, takes the lock and walks the source. Returns 0
// when the pass can go on, else its exit code.
int prepare(const Options& options, Pass& pass) {
  Check check = checkCommandLine(options);
  if (!check.error.empty()) return usageError(check.error);
  if (!check.note.empty()) std::fprintf(stderr, "spc2prn-tree: %s\n", check.note.c_str());
  pass.options = options;
  pass.setup = check.setup;
  platform::processCalls.catchInterruptions();

  std::error_code error;
  // The source as a path without links or "..", so that the workers can name its files by
  // relative paths that climb out of the output folder.
  pass.source = fs::canonical(options.source, error);
  pass.output = fs::absolute(options.output, error).lexically_normal();
  pass.work = pass.output / WORK_FOLDER;
  fs::create_directories(pass.work, error);
  if (error) {
    std::fprintf(stderr, "spc2prn-tree: cannot make %s: %s\n", pass.work.c_str(),
                 error.message().c_str());
    return 1;
  }
  if (int code = takeLock(pass); code != 0) return code;
  pass.setup.workFolder = pass.work.string();
  pass.window = options.lowBound + "\n" + options.highBound + "\n";
  // Only the work folder is left out: OUTPUT may be SOURCE itself, or lie inside it.
  pass.tree = walkSource(pass.source.string(), pass.work.string());
  for (const std::string& problem : pass.tree.problems)
    std::fprintf(stderr, "spc2prn-tree: %s\n", problem.c_str());
  return 0;
}

// Removes the trace outputs NAME.001.prn ... of the source `relative` but those of the traces
// `now` wrote: its traces changed, or it is no longer converted by the trace reader. A name that
// is another source's own output, or lies behind a link, is left alone.
void removeStaleTraceOutputs(const Pass& pass, const std::string& relative, const Outcome* now) {
  std::string prn = outputRelative(relative);
  fs::path folder = (pass.output / prn).parent_path();
  std::string base = fs::path(prn).filename().string();
  std::string inside = fs::path(prn).parent_path().string();
  std::error_code error;
  for (fs::path step = folder; step != pass.output && step.has_relative_path();
       step = step.parent_path())
    if (fs::is_symlink(fs::symlink_status(step, error))) return;
  std::set<long long> written;
  // A single trace is written as NAME.prn: then no numbered name is current.
  if (now && now->traces.size() > 1)
    for (const TraceOutcome& trace : now->traces)
      if (trace.message.empty()) written.insert(std::atoll(trace.trace.c_str()));
  std::vector<fs::path> stale;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (!isTraceOutputOf(name, base)) continue;
    if (pass.ownedOutputs.count(inside.empty() ? name : inside + "/" + name)) continue;
    // The digits follow "NAME.", which is NAME.prn without its "prn".
    long long number = std::atoll(name.c_str() + base.size() - 3);
    if (written.count(number)) continue;
    if (fs::is_regular_file(fs::symlink_status(entry->path(), error)))
      stale.push_back(entry->path());
  }
  for (const fs::path& path : stale) fs::remove(path, error);
}

// The rows of sources that have gone: kept, saying so, since an unmounted share must never empty
// the output; with --prune their .prn files and rows go, unless the walk missed folders.
void sortMissing(Pass& pass, std::map<std::string, Outcome>& previous) {
  std::set<std::string> present;
  for (const SourceFile& file : pass.tree.files) present.insert(file.relative);
  bool prune = pass.options.prune && pass.tree.problems.empty();
  if (pass.options.prune && !prune)
    std::fprintf(stderr,
                 "spc2prn-tree: nothing is pruned while folders of SOURCE cannot be read\n");
  for (auto& [relative, outcome] : previous) {
    if (present.count(relative)) continue;
    if (prune) {
      std::error_code error;
      fs::path prn = pass.output / outputRelative(relative);
      if (fs::is_regular_file(fs::symlink_status(prn, error))) fs::remove(prn, error);
      if (pass.hadTraces.count(relative)) removeStaleTraceOutputs(pass, relative, nullptr);
      ++pass.pruned;
      continue;
    }
    outcome.status = Status::MISSING;
    outcome.message = MISSING_MESSAGE;
    pass.missing.push_back(Row{relative, outcome});
  }
}

// Gives each file its row from an earlier pass when that still stands, or a failed row when its
// output name is taken; the rest are pending. The CSV then holds only what stands, so a pass
// interrupted from here on (perhaps after a change of window) never passes off an earlier
// output as current.
void sortFiles(Pass& pass) {
  std::map<std::string, Outcome> previous =
      previousOutcomes(pass.output, pass.work, pass.window, pass.hadTraces);
  writeFileAtomically((pass.work / "window").string(), pass.window);
  const std::vector<SourceFile>& files = pass.tree.files;
  for (const SourceFile& file : files) pass.ownedOutputs.insert(outputRelative(file.relative));
  if (pass.options.allTraces)
    writeFileAtomically(sourceOutputsFile(pass.output.string()),
                        joinFields({pass.ownedOutputs.begin(), pass.ownedOutputs.end()}));
  sortMissing(pass, previous);
  pass.outcomes.assign(files.size(), std::nullopt);
  std::map<std::string, std::size_t> outputOwner;
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::string prn = outputRelative(files[k].relative);
    auto [owner, fresh] = outputOwner.emplace(prn, k);
    if (!fresh) {
      pass.outcomes[k] = failedOutcome("same output name as " + files[owner->second].relative);
      continue;
    }
    auto found = previous.find(files[k].relative);
    if (stillConverted(found == previous.end() ? nullptr : &found->second, pass.output, prn,
                       files[k], pass.options.allTraces)) {
      pass.outcomes[k] = found->second;
      ++pass.kept;
    } else {
      pass.pending.push_back(k);
    }
  }
  writeReport(pass);
  pass.progress = Progress(pass.pending.size());
}

// Cuts the pending files into runs and writes a plan file for each. A run whose plan cannot be
// written fails at once.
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
      const std::string& relative = pass.tree.files[k].relative;
      plan.sources.push_back((pass.source / relative).string());
      plan.outputs.push_back(outputRelative(relative));
      plan.relatives.push_back(relative);
    }
    std::string name = numbered("run-", pass.number, ++pass.runNumber) + ".plan";
    std::string planFile = (pass.work / name).string();
    if (!writePlan(planFile, plan)) {
      for (std::size_t k : run)
        pass.outcomes[k] = failedOutcome("cannot write the plan of its run");
      pass.done += run.size();
      continue;
    }
    round.plans.push_back(planFile);
    planned.files.push_back(std::move(run));
  }
  ++pass.roundNumber;
  std::string name = numbered("round-", pass.number, pass.roundNumber);
  round.listFile = (pass.work / (name + ".list")).string();
  round.submitted = (pass.work / (name + ".jobs")).string();
  pass.setup.workFolder = pass.work.string();
  return planned;
}

// Hands the round to the engine, with the progress line drawn from one listing of the work
// folder at most every second. Returns how the engine ended.
platform::ProcessEnd executePlannedRound(Pass& pass, const PlannedRound& planned) {
  const Round& round = planned.round;
  std::map<std::string, std::size_t> sizes;  // result file names -> files of their runs
  for (std::size_t r = 0; r < round.plans.size(); ++r)
    sizes[fs::path(resultFile(round.plans[r])).filename().string()] = planned.files[r].size();
  double lastListing = -PROGRESS_LISTING_INTERVAL;
  auto poll = [&]() {
    if (!pass.progress.shown()) return;
    double now = platform::processCalls.monotonicSeconds();
    if (now - lastListing < PROGRESS_LISTING_INTERVAL) return;
    lastListing = now;
    std::size_t finished = pass.done;
    std::error_code error;
    for (fs::directory_iterator entry(pass.work, error), end; !error && entry != end;
         entry.increment(error)) {
      auto found = sizes.find(entry->path().filename().string());
      if (found != sizes.end()) finished += found->second;
    }
    pass.progress.update(finished);
  };
  if (round.plans.empty()) {
    platform::ProcessEnd nothing;
    nothing.exitCode = 0;
    return nothing;
  }
  return executeRound(pass.setup, round, poll);
}

// Where the log of the job-array task that held run `r` is kept once its run failed; empty when
// there is none.
std::string keepTaskLog(Pass& pass, const PlannedRound& planned, std::size_t r) {
  if (pass.setup.engine != Engine::SLURM) return {};
  std::optional<std::string> submitted = readWholeFile(planned.round.submitted);
  if (!submitted) return {};
  std::string job = submitted->substr(0, submitted->find_first_of(";\n"));
  std::size_t task = r / plansPerTask(pass.setup, planned.round.plans.size());
  std::string name = "slurm-" + job + "_" + std::to_string(task) + ".out";
  std::error_code error;
  fs::create_directories(pass.work / LOGS_FOLDER, error);
  fs::path kept = pass.work / LOGS_FOLDER / name;
  if (!fs::exists(kept, error)) fs::rename(pass.work / name, kept, error);
  return fs::exists(kept, error) ? kept.string() : std::string();
}

// Takes each file's outcome from its run's result. The files of a run without a result (its
// worker died) go to a new round while rounds make progress; after an interruption they stay
// pending, without a row. The converted files reach stable storage, then the CSV holds this
// round, before its plans and results go.
void collectRound(Pass& pass, const PlannedRound& planned, const platform::ProcessEnd& end) {
  const Round& round = planned.round;
  pass.interruption = platform::processCalls.interruption();
  std::string engine = engineName(pass.setup);
  bool engineEndedBadly = !end.started || end.signal != 0 || end.exitCode != 0;
  std::vector<std::size_t> next, unfinished;
  std::size_t unfinishedRuns = 0;
  bool progress = false, converted = false;
  for (std::size_t r = 0; r < round.plans.size(); ++r) {
    std::vector<Outcome> results = readResult(round.plans[r]);
    const std::vector<std::size_t>& files = planned.files[r];
    if (results.size() != files.size()) {
      if (pass.interruption != 0) continue;
      ++unfinishedRuns;
      std::string log = keepTaskLog(pass, planned, r);
      std::string message = "its run did not finish";
      if (!end.started)
        message += "; " + engine + " could not be started";
      else if (engineEndedBadly)
        message += "; " + engine + " ended with " + describeEnd(end);
      if (!log.empty()) message += "; its log is " + log;
      for (std::size_t k : files) {
        pass.outcomes[k] = failedOutcome(message);
        unfinished.push_back(k);
      }
      continue;
    }
    progress = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::size_t k = files[i];
      if (results[i].status == Status::NOT_REACHED) {
        next.push_back(k);
        continue;
      }
      converted = converted || results[i].status == Status::CONVERTED;
      const std::string& relative = pass.tree.files[k].relative;
      if (pass.hadTraces.count(relative) || !results[i].traces.empty())
        removeStaleTraceOutputs(pass, relative, &results[i]);
      pass.outcomes[k] = results[i];
      ++pass.done;
    }
  }
  if (engineEndedBadly && pass.interruption == 0) {
    pass.engineFailed = true;
    pass.progress.finish();
    if (!end.started)
      std::fprintf(stderr, "spc2prn-tree: %s could not be started\n", engine.c_str());
    else
      std::fprintf(stderr, "spc2prn-tree: %s ended with %s\n", engine.c_str(),
                   describeEnd(end).c_str());
  }
  if (unfinishedRuns > 0) {
    if (!engineEndedBadly)
      std::fprintf(stderr, "spc2prn-tree: %s ended, and %zu of its %zu runs did not finish\n",
                   engine.c_str(), unfinishedRuns, round.plans.size());
    if (progress) {  // a worker died while others finished: its files get another round
      for (std::size_t k : unfinished) pass.outcomes[k].reset();
      next.insert(next.end(), unfinished.begin(), unfinished.end());
    } else {
      pass.done += unfinished.size();
    }
  }
  pass.progress.update(pass.done);
  // The CSV vouches for the .prn files only once they are on stable storage.
  if (converted) {
    std::string problem = platform::processCalls.syncFileSystem(pass.output.string());
    if (!problem.empty() && pass.reportProblem.empty())
      pass.reportProblem = "cannot bring the output to stable storage: " + problem;
  }
  writeReport(pass);
  std::error_code error;
  for (const std::string& planFile : round.plans) {
    fs::remove(planFile, error);
    fs::remove(resultFile(planFile), error);
  }
  fs::remove(round.listFile, error);
  fs::remove(round.submitted, error);
  pass.pending = pass.interruption != 0 ? std::vector<std::size_t>() : std::move(next);
  std::sort(pass.pending.begin(), pass.pending.end());
}

// Clears the work folder of what the rounds left (the job array's task logs), gives the totals
// and the exit code, and lets go of the lock.
int finish(Pass& pass) {
  pass.progress.finish();
  std::error_code error;
  std::vector<fs::path> logs;
  for (fs::directory_iterator entry(pass.work, error), end; !error && entry != end;
       entry.increment(error))
    if (isWorkEntry(entry->path().filename().string())) logs.push_back(entry->path());
  for (const fs::path& log : logs) fs::remove_all(log, error);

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
  if (pass.pruned > 0) std::fprintf(stderr, "; %zu pruned", pass.pruned);
  std::fputc('\n', stderr);
  if (!pass.reportProblem.empty())
    std::fprintf(stderr, "spc2prn-tree: cannot write %s: %s\n", CSV_NAME,
                 pass.reportProblem.c_str());
  platform::processCalls.unlockFile(pass.lock);
  if (pass.interruption != 0) {
    std::fprintf(stderr,
                 "spc2prn-tree: interrupted by signal %d; %zu files are left for the next "
                 "pass\n",
                 pass.interruption, unfinished);
    return SIGNAL_EXIT_BASE + pass.interruption;
  }
  bool bad =
      failed > 0 || !pass.tree.problems.empty() || !pass.reportProblem.empty() || pass.engineFailed;
  return bad ? 1 : 0;
}

}  // namespace

int runTool(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed = parseCommandLine(arguments);
  if (!parsed.error.empty()) return usageError(parsed.error);
  const Options& options = parsed.options;
  if (!options.runOne.empty() || !options.runArray.empty()) {
    // A worker stopped by its engine stops its converter too: that runs in a group of its own.
    platform::processCalls.catchInterruptions();
    int code = !options.runOne.empty()
                   ? executePlans(options.runOne, options.converter)
                   : executeArrayTask(options.runArray, options.perTask, options.converter);
    int signal = platform::processCalls.interruption();
    return signal != 0 ? SIGNAL_EXIT_BASE + signal : code;
  }

  Pass pass;
  if (int code = prepare(options, pass); code != 0) {
    platform::processCalls.unlockFile(pass.lock);
    return code;
  }
  sortFiles(pass);
  while (!pass.pending.empty() && pass.interruption == 0) {
    PlannedRound planned = planRound(pass);
    platform::ProcessEnd end = executePlannedRound(pass, planned);
    collectRound(pass, planned, end);
  }
  pass.interruption = platform::processCalls.interruption();
  return finish(pass);
}

}  // namespace tree
