// The coordinator, a pass of named steps: prepare (check the command line, make the work folder,
// walk the source), sort the files (keep what an earlier pass left converted and current), then
// plan a round and collect it until no file is left pending (a run that stopped at a file passes
// the files after it to a new run), and finish with the CSV and the totals.
#include "tree/tree_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "platform/process_services.h"
#include "tree/csv.h"
#include "tree/engines.h"
#include "tree/plan_file.h"
#include "tree/progress.h"
#include "tree/record_file.h"
#include "tree/source_walk.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr const char* WORK_FOLDER = ".spc2prn-tree";
constexpr const char* CSV_NAME = "spc2prn-tree.csv";
constexpr const char* CONVERTER_VARIABLE = "SPC2PRN_TREE_CONVERTER";

int usageError(const std::string& message) {
  std::fprintf(stderr, "spc2prn-tree: %s\n%s", message.c_str(), USAGE);
  return 2;
}

// spc2prn: named by the environment (for tests), beside this program, or along PATH.
std::string findConverter(const std::string& self) {
  if (const char* named = std::getenv(CONVERTER_VARIABLE); named && *named)
    return platform::processCalls.findProgram(named);
  if (!self.empty()) {
    std::string beside =
        platform::processCalls.findProgram((fs::path(self).parent_path() / "spc2prn").string());
    if (!beside.empty()) return beside;
  }
  return platform::processCalls.findProgram("spc2prn");
}

bool isWorkEntry(const std::string& name) {
  for (const char* prefix : {"run-", "round-", "slurm-", "scratch-"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string numbered(const char* prefix, std::size_t number) {
  char name[48];
  std::snprintf(name, sizeof name, "%s%04zu", prefix, number);
  return name;
}

// What earlier passes recorded: the CSV, overridden by the results of runs an interrupted pass
// left behind. Those runs and their scratch folders are then cleared away.
std::map<std::string, Outcome> previousOutcomes(const fs::path& output, const fs::path& work,
                                                const std::string& window) {
  std::map<std::string, Outcome> outcomes;
  std::optional<std::string> oldWindow = readWholeFile((work / "window").string());
  bool sameWindow = !oldWindow || *oldWindow == window;
  if (sameWindow)
    if (std::optional<std::string> csv = readWholeFile((output / CSV_NAME).string()))
      for (Row& row : parseCsv(*csv)) outcomes[row.relative] = std::move(row.outcome);
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator entry(work, error), end; !error && entry != end;
       entry.increment(error))
    if (isWorkEntry(entry->path().filename().string())) leftovers.push_back(entry->path());
  for (const fs::path& entry : leftovers) {
    if (!sameWindow || entry.extension() != ".plan") continue;
    RunPlan plan = readPlan(entry.string());
    std::vector<Outcome> results = readResult(entry.string());
    for (std::size_t k = 0; k < results.size() && k < plan.relatives.size(); ++k)
      if (results[k].status != Status::NOT_REACHED)
        outcomes[plan.relatives[k]] = std::move(results[k]);
  }
  for (const fs::path& entry : leftovers) fs::remove_all(entry, error);
  return outcomes;
}

// An earlier conversion still stands when its .prn is there and not older than its source.
bool stillConverted(const Outcome* previous, const fs::path& prn, const SourceFile& file) {
  if (!previous || previous->status != Status::CONVERTED) return false;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(prn, error))) return false;
  fs::file_time_type written = fs::last_write_time(prn, error);
  return !error && written >= file.modified;
}

// Cuts the pending files into runs of at most 100, at least `spread` of them when there are
// enough files, of sizes as even as possible.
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

struct Check {
  Options options;
  EngineSetup setup;
  std::string converter;
  std::string error;
};

// Everything that can make a bad command line is found here, before anything is written.
Check checkCommandLine(const Options& options) {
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
  std::string self = platform::processCalls.ownExecutable();
  check.converter = findConverter(self);
  if (check.converter.empty()) {
    check.error = "spc2prn not found (beside spc2prn-tree, on PATH or in " +
                  std::string(CONVERTER_VARIABLE) + ")";
    return check;
  }
  check.converter = fs::absolute(check.converter, error).string();
  EngineSetup& setup = check.setup;
  setup.self = self;
  setup.engine = options.engine;
  if (!options.engineGiven)
    setup.engine =
        platform::processCalls.findProgram("parallel").empty() ? Engine::SERIAL : Engine::PARALLEL;
  if (setup.engine == Engine::PARALLEL) {
    setup.program = platform::processCalls.findProgram("parallel");
    if (setup.program.empty()) check.error = "the parallel engine needs GNU parallel on PATH";
  } else if (setup.engine == Engine::SLURM) {
    setup.program = platform::processCalls.findProgram("sbatch");
    if (setup.program.empty()) check.error = "the slurm engine needs sbatch on PATH";
  }
  if (!check.error.empty()) return check;
  if (setup.engine != Engine::SERIAL && self.empty()) {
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
  unsigned cores = std::thread::hardware_concurrency();
  setup.jobs = options.jobs > 0 ? options.jobs : static_cast<int>(cores > 0 ? cores : 1);
  return check;
}

// One pass over the tree: what the steps below share.
struct Pass {
  Options options;
  EngineSetup setup;
  std::string converter;
  fs::path source;
  fs::path output;
  fs::path work;
  std::string window;  // the two x lines, as the work folder keeps them
  SourceTree tree;
  // Each file's row; files still to convert are those without one, listed in `pending`.
  std::vector<std::optional<Outcome>> outcomes;
  std::vector<std::size_t> pending;
  std::size_t kept = 0;  // converted by an earlier pass and still current
  std::size_t done = 0;  // files with a row since the rounds began
  std::size_t runNumber = 0;
  std::size_t roundNumber = 0;
  bool reported = true;  // the last writing of the CSV succeeded
  Progress progress{0};
};

// A round as planned: its plan files and, for each, the files it holds.
struct PlannedRound {
  Round round;
  std::vector<std::vector<std::size_t>> files;
};

bool writeReport(Pass& pass) {
  std::vector<Row> rows;
  for (std::size_t k = 0; k < pass.tree.files.size(); ++k)
    if (pass.outcomes[k]) rows.push_back(Row{pass.tree.files[k].relative, *pass.outcomes[k]});
  pass.reported = writeFileAtomically((pass.output / CSV_NAME).string(), formatCsv(rows));
  return pass.reported;
}

// Checks the command line, makes the work folder and walks the source. Returns 0 when the pass
// can go on, else its exit code.
int prepare(const Options& options, Pass& pass) {
  Check check = checkCommandLine(options);
  if (!check.error.empty()) return usageError(check.error);
  pass.options = options;
  pass.setup = check.setup;
  pass.converter = check.converter;

  std::error_code error;
  // The source as a path without links or "..", so that the workers can name its files by
  // relative paths that climb out of the output folder.
  pass.source = fs::canonical(options.source, error);
  pass.output = fs::absolute(options.output, error);
  pass.work = pass.output / WORK_FOLDER;
  fs::create_directories(pass.work, error);
  if (error) {
    std::fprintf(stderr, "spc2prn-tree: cannot make %s: %s\n", pass.work.c_str(),
                 error.message().c_str());
    return 1;
  }
  pass.setup.workFolder = pass.work.string();
  pass.window = options.lowBound + "\n" + options.highBound + "\n";
  pass.tree = walkSource(pass.source.string(), pass.output.string());
  for (const std::string& problem : pass.tree.problems)
    std::fprintf(stderr, "spc2prn-tree: %s\n", problem.c_str());
  return 0;
}

// Gives each file its row from an earlier pass when that still stands, or a failed row when its
// output name is taken; the rest are pending. The CSV then holds only what stands, so a pass
// interrupted from here on (perhaps after a change of window) never passes off an earlier
// output as current.
void sortFiles(Pass& pass) {
  std::map<std::string, Outcome> previous = previousOutcomes(pass.output, pass.work, pass.window);
  writeFileAtomically((pass.work / "window").string(), pass.window);
  const std::vector<SourceFile>& files = pass.tree.files;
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
    if (stillConverted(found == previous.end() ? nullptr : &found->second, pass.output / prn,
                       files[k])) {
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
    plan.converter = pass.converter;
    plan.lowBound = pass.options.lowBound;
    plan.highBound = pass.options.highBound;
    for (std::size_t k : run) {
      const std::string& relative = pass.tree.files[k].relative;
      plan.sources.push_back((pass.source / relative).string());
      plan.outputs.push_back(outputRelative(relative));
      plan.relatives.push_back(relative);
    }
    std::string planFile = (pass.work / (numbered("run-", ++pass.runNumber) + ".plan")).string();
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
  round.listFile = (pass.work / (numbered("round-", pass.roundNumber) + ".list")).string();
  round.scriptFile = (pass.work / (numbered("round-", pass.roundNumber) + ".sh")).string();
  return planned;
}

// Hands the round to the engine, with the progress line drawn from the results as they appear.
void executePlannedRound(Pass& pass, const PlannedRound& planned) {
  const Round& round = planned.round;
  auto poll = [&]() {
    if (!pass.progress.shown()) return;
    std::size_t finished = pass.done;
    std::error_code error;
    for (std::size_t r = 0; r < round.plans.size(); ++r)
      if (fs::exists(resultFile(round.plans[r]), error)) finished += planned.files[r].size();
    pass.progress.update(finished);
  };
  if (!round.plans.empty() && !executeRound(pass.setup, round, poll)) {
    pass.progress.finish();
    std::fprintf(stderr, "spc2prn-tree: the engine could not be started\n");
  }
}

// Takes each file's outcome from its run's result; the files its run did not reach are pending
// again. The CSV then holds this round, before its plans and results go.
void collectRound(Pass& pass, const PlannedRound& planned) {
  const Round& round = planned.round;
  std::vector<std::size_t> next;
  for (std::size_t r = 0; r < round.plans.size(); ++r) {
    std::vector<Outcome> results = readResult(round.plans[r]);
    const std::vector<std::size_t>& files = planned.files[r];
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::size_t k = files[i];
      if (results.size() != files.size()) {
        pass.outcomes[k] = failedOutcome("its run did not finish");
      } else if (results[i].status == Status::NOT_REACHED) {
        next.push_back(k);
        continue;
      } else {
        pass.outcomes[k] = results[i];
      }
      ++pass.done;
    }
  }
  pass.progress.update(pass.done);
  writeReport(pass);
  std::error_code error;
  for (const std::string& planFile : round.plans) {
    fs::remove(planFile, error);
    fs::remove(resultFile(planFile), error);
  }
  fs::remove(round.listFile, error);
  fs::remove(round.scriptFile, error);
  fs::remove(round.scriptFile + ".out", error);
  pass.pending = std::move(next);
}

// Clears the work folder of what the rounds left (the job array's task logs) and gives the
// totals and the exit code.
int finish(Pass& pass) {
  pass.progress.finish();
  std::error_code error;
  std::vector<fs::path> logs;
  for (fs::directory_iterator entry(pass.work, error), end; !error && entry != end;
       entry.increment(error))
    if (isWorkEntry(entry->path().filename().string())) logs.push_back(entry->path());
  for (const fs::path& log : logs) fs::remove_all(log, error);

  std::size_t converted = 0, refused = 0, failed = 0;
  for (const std::optional<Outcome>& outcome : pass.outcomes) {
    if (!outcome) continue;
    converted += outcome->status == Status::CONVERTED;
    refused += outcome->status == Status::REFUSED;
    failed += outcome->status == Status::FAILED;
  }
  std::fprintf(stderr,
               "spc2prn-tree: %zu files: %zu converted (%zu of them kept from before), "
               "%zu refused, %zu failed\n",
               pass.tree.files.size(), converted, pass.kept, refused, failed);
  if (!pass.reported) std::fprintf(stderr, "spc2prn-tree: cannot write %s\n", CSV_NAME);
  return failed > 0 || !pass.tree.problems.empty() || !pass.reported ? 1 : 0;
}

}  // namespace

int runTool(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed = parseCommandLine(arguments);
  if (!parsed.error.empty()) return usageError(parsed.error);
  const Options& options = parsed.options;
  if (!options.runOne.empty()) return executePlans(options.runOne);
  if (!options.runArray.empty()) return executeArrayTask(options.runArray);

  Pass pass;
  if (int code = prepare(options, pass); code != 0) return code;
  sortFiles(pass);
  while (!pass.pending.empty()) {
    PlannedRound planned = planRound(pass);
    executePlannedRound(pass, planned);
    collectRound(pass, planned);
  }
  return finish(pass);
}

}  // namespace tree
