// The coordinator: checks the command line, walks the source, keeps what an earlier pass left
// converted and current, plans the rest into runs, hands rounds of runs to the engine until no
// file is left pending (a run that stopped at a file passes the files after it to a new run),
// then writes the CSV and the totals.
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
#include "tree/progress.h"
#include "tree/record_file.h"
#include "tree/run_folder.h"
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
    return platform::findProgram(named);
  if (!self.empty()) {
    std::string beside = platform::findProgram((fs::path(self).parent_path() / "spc2prn").string());
    if (!beside.empty()) return beside;
  }
  return platform::findProgram("spc2prn");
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
  std::string self = platform::ownExecutable();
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
    setup.engine = platform::findProgram("parallel").empty() ? Engine::SERIAL : Engine::PARALLEL;
  if (setup.engine == Engine::PARALLEL) {
    setup.program = platform::findProgram("parallel");
    if (setup.program.empty()) check.error = "the parallel engine needs GNU parallel on PATH";
  } else if (setup.engine == Engine::SLURM) {
    setup.program = platform::findProgram("sbatch");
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

}  // namespace

int runTool(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed = parseCommandLine(arguments);
  if (!parsed.error.empty()) return usageError(parsed.error);
  const Options& options = parsed.options;
  if (!options.runOne.empty()) return executeRuns(options.runOne);
  if (!options.runArray.empty()) return executeArrayTask(options.runArray);

  Check check = checkCommandLine(options);
  if (!check.error.empty()) return usageError(check.error);
  EngineSetup& setup = check.setup;

  std::error_code error;
  // The source as a path without links or "..", so that the workers can name its files by
  // relative paths that climb out of the output folder.
  fs::path source = fs::canonical(options.source, error);
  fs::path output = fs::absolute(options.output, error);
  fs::path work = output / WORK_FOLDER;
  fs::create_directories(work, error);
  if (error) {
    std::fprintf(stderr, "spc2prn-tree: cannot make %s: %s\n", work.c_str(),
                 error.message().c_str());
    return 1;
  }
  setup.workFolder = work.string();
  std::string window = options.lowBound + "\n" + options.highBound + "\n";

  SourceTree tree = walkSource(source.string(), output.string());
  for (const std::string& problem : tree.problems)
    std::fprintf(stderr, "spc2prn-tree: %s\n", problem.c_str());
  std::map<std::string, Outcome> previous = previousOutcomes(output, work, window);
  writeFileAtomically((work / "window").string(), window);

  // Each file's row; files still to convert are those without one.
  std::vector<std::optional<Outcome>> outcomes(tree.files.size());
  std::vector<std::size_t> pending;
  std::map<std::string, std::size_t> outputOwner;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < tree.files.size(); ++k) {
    const SourceFile& file = tree.files[k];
    std::string prn = outputRelative(file.relative);
    auto [owner, fresh] = outputOwner.emplace(prn, k);
    if (!fresh) {
      outcomes[k] = Outcome{Status::FAILED, "", "", "",
                            "same output name as " + tree.files[owner->second].relative};
      continue;
    }
    auto found = previous.find(file.relative);
    if (stillConverted(found == previous.end() ? nullptr : &found->second, output / prn, file)) {
      outcomes[k] = found->second;
      ++kept;
    } else {
      pending.push_back(k);
    }
  }

  auto writeReport = [&]() {
    std::vector<Row> rows;
    for (std::size_t k = 0; k < tree.files.size(); ++k)
      if (outcomes[k]) rows.push_back(Row{tree.files[k].relative, *outcomes[k]});
    return writeFileAtomically((output / CSV_NAME).string(), formatCsv(rows));
  };

  // The report now holds only what stands, so a pass interrupted from here on (perhaps after a
  // change of window) never passes off an earlier output as current.
  bool reported = writeReport();
  Progress progress(pending.size());
  std::size_t done = 0;
  std::size_t runNumber = 0, roundNumber = 0;
  while (!pending.empty()) {
    Round round;
    std::vector<std::vector<std::size_t>> runs = planRuns(
        pending, setup.engine == Engine::SERIAL ? 1 : static_cast<std::size_t>(setup.jobs));
    std::vector<std::vector<std::size_t>> planned;
    for (std::vector<std::size_t>& run : runs) {
      RunPlan plan;
      plan.converter = check.converter;
      plan.lowBound = options.lowBound;
      plan.highBound = options.highBound;
      for (std::size_t k : run) {
        plan.sources.push_back((source / tree.files[k].relative).string());
        plan.outputs.push_back(outputRelative(tree.files[k].relative));
        plan.relatives.push_back(tree.files[k].relative);
      }
      std::string folder = (work / (numbered("run-", ++runNumber) + ".plan")).string();
      if (!writePlan(folder, plan)) {
        for (std::size_t k : run)
          outcomes[k] = Outcome{Status::FAILED, "", "", "", "cannot write the plan of its run"};
        done += run.size();
        continue;
      }
      round.runs.push_back(folder);
      planned.push_back(std::move(run));
    }
    ++roundNumber;
    round.listFile = (work / (numbered("round-", roundNumber) + ".list")).string();
    round.scriptFile = (work / (numbered("round-", roundNumber) + ".sh")).string();

    auto poll = [&]() {
      if (!progress.shown()) return;
      std::size_t finished = done;
      for (std::size_t r = 0; r < round.runs.size(); ++r)
        if (fs::exists(resultFile(round.runs[r]), error)) finished += planned[r].size();
      progress.update(finished);
    };
    if (!round.runs.empty() && !executeRound(setup, round, poll)) {
      progress.finish();
      std::fprintf(stderr, "spc2prn-tree: the engine could not be started\n");
    }

    std::vector<std::size_t> next;
    for (std::size_t r = 0; r < round.runs.size(); ++r) {
      std::vector<Outcome> results = readResult(round.runs[r]);
      for (std::size_t i = 0; i < planned[r].size(); ++i) {
        std::size_t k = planned[r][i];
        if (results.size() != planned[r].size()) {
          outcomes[k] = Outcome{Status::FAILED, "", "", "", "its run did not finish"};
        } else if (results[i].status == Status::NOT_REACHED) {
          next.push_back(k);
          continue;
        } else {
          outcomes[k] = results[i];
        }
        ++done;
      }
    }
    progress.update(done);
    // The report holds this round before its plans and results go; after the last round it is
    // the final report.
    reported = writeReport();
    for (const std::string& run : round.runs) {
      fs::remove(run, error);
      fs::remove(resultFile(run), error);
    }
    fs::remove(round.listFile, error);
    fs::remove(round.scriptFile, error);
    fs::remove(round.scriptFile + ".out", error);
    pending = std::move(next);
  }
  progress.finish();
  std::vector<fs::path> logs;  // the job array's task logs
  for (fs::directory_iterator entry(work, error), end; !error && entry != end;
       entry.increment(error))
    if (isWorkEntry(entry->path().filename().string())) logs.push_back(entry->path());
  for (const fs::path& log : logs) fs::remove_all(log, error);

  std::size_t converted = 0, refused = 0, failed = 0;
  for (const std::optional<Outcome>& outcome : outcomes) {
    if (!outcome) continue;
    converted += outcome->status == Status::CONVERTED;
    refused += outcome->status == Status::REFUSED;
    failed += outcome->status == Status::FAILED;
  }
  std::fprintf(stderr,
               "spc2prn-tree: %zu files: %zu converted (%zu of them kept from before), "
               "%zu refused, %zu failed\n",
               tree.files.size(), converted, kept, refused, failed);
  if (!reported) std::fprintf(stderr, "spc2prn-tree: cannot write %s\n", CSV_NAME);
  return failed > 0 || !tree.problems.empty() || !reported ? 1 : 0;
}

}  // namespace tree
