// The first step of a pass: the command line checked before anything is written, the work folder
// and OUTPUT's lock, then the walk of the source.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/process_services.h"
#include "tree/converter.h"
#include "tree/disk_paths.h"
#include "tree/earlier_arrays.h"
#include "tree/pass.h"
#include "tree/record_file.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr const char* LOCK_NAME = "lock";
constexpr const char* PASSES_NAME = "passes";  // how many passes began on this OUTPUT
// How often a pass that waits asks the cluster again about an earlier pass's job array.
constexpr double ARRAY_POLL_SECONDS = 5.0;

int usageError(const std::string& message) {
  std::fprintf(stderr, "spc2prn-tree: %s\n%s", message.c_str(), USAGE);
  return 2;
}

struct Check {
  EngineSetup setup;
  std::string error;
};

// Which engine runs the rounds, and its program. Without one named the local pool does, but for
// --hosts, which only GNU parallel serves. Only GNU parallel takes our options: another program of
// that name is refused.
void chooseEngine(const Options& options, Check& check) {
  const platform::ProcessCalls& calls = platform::processCalls;
  EngineSetup& setup = check.setup;
  setup.engine = options.engine;
  if (!options.engineGiven)
    setup.engine = options.hostsFile.empty() ? Engine::LOCAL : Engine::PARALLEL;
  if (!platform::SHELL_WORD_ENGINES &&
      (setup.engine == Engine::PARALLEL || setup.engine == Engine::SLURM)) {
    check.error = "the " + std::string(setup.engine == Engine::PARALLEL ? "parallel" : "slurm") +
                  " engine is not offered on this system: the local one is";
    return;
  }
  if (setup.engine == Engine::PARALLEL) {
    setup.program = calls.findProgram("parallel");
    if (setup.program.empty())
      check.error = "the parallel engine needs GNU parallel on PATH";
    else if (!isGnuParallel(setup.program))
      check.error = "the parallel engine needs GNU parallel, and " + setup.program + " is not it";
  } else if (setup.engine == Engine::SLURM) {
    setup.program = calls.findProgram("sbatch");
    if (setup.program.empty()) check.error = "the slurm engine needs sbatch on PATH";
  }
}

// Everything that can make a bad command line is found here, before anything is written.
Check checkCommandLine(const Options& options) {
  const platform::ProcessCalls& calls = platform::processCalls;
  Check check;
  std::error_code error;
  if (!fs::is_directory(onDisk(pathOf(options.source)), error)) {
    check.error = "SOURCE is not a folder: " + options.source;
    return check;
  }
  fs::path output = onDisk(pathOf(options.output));
  if (fs::exists(fs::symlink_status(output, error)) && !fs::is_directory(output, error)) {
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
  chooseEngine(options, check);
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
    setup.hostsFile = textOf(fs::absolute(pathOf(options.hostsFile), error));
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

// Takes OUTPUT's lock, so that one pass at a time works there; with --wait it waits for the
// holder. Then counts this pass among those on OUTPUT. Returns 0 when held, else the exit code.
int takeLock(Pass& pass) {
  const platform::ProcessCalls& calls = platform::processCalls;
  std::string& path = pass.lockPath = textOf(pass.work / LOCK_NAME);
  std::string& holder = pass.lockHolder =
      "process " + std::to_string(calls.processId()) + " on host " + calls.hostName();
  platform::LockResult lock = calls.lockFile(path, holder, false);
  if (lock.busy) {
    std::string other = readWholeFile(path).value_or("");
    if (other.empty()) other = "another process";
    if (!pass.options.wait) {
      std::fprintf(stderr, "spc2prn-tree: another pass is at work on %s: %s\n",
                   textOf(pass.output).c_str(), other.c_str());
      return 2;
    }
    std::fprintf(stderr, "spc2prn-tree: waiting for the pass of %s to end\n", other.c_str());
    lock = calls.lockFile(path, holder, true);
  }
  if (int signal = calls.interruption(); signal != 0) {
    calls.unlockFile(lock.lock);
    return SIGNAL_EXIT_BASE + signal;
  }
  if (lock.lock < 0) {
    std::fprintf(stderr, "spc2prn-tree: cannot lock %s: %s\n", path.c_str(),
                 lock.error.empty() ? "held by another process" : lock.error.c_str());
    return 1;
  }
  pass.lock = lock.lock;
  // This pass's number, for names no other pass uses.
  std::string passes = textOf(pass.work / PASSES_NAME);
  pass.number = std::strtoul(readWholeFile(passes).value_or("0").c_str(), nullptr, 10) + 1;
  std::string problem;
  if (!writeFileAtomically(passes, std::to_string(pass.number) + "\n", false, &problem)) {
    std::fprintf(stderr, "spc2prn-tree: cannot write %s: %s\n", passes.c_str(), problem.c_str());
    return 1;
  }
  return 0;
}

// Joins job numbers for a message: "77" or "77, 78".
std::string jobList(const std::vector<std::string>& jobs) {
  std::string list;
  for (const std::string& job : jobs) list += (list.empty() ? "" : ", ") + job;
  return list;
}

// A job array an earlier pass left queued or running on the cluster would write beside this pass:
// the pass refuses, or with --wait waits for the array's end. Returns 0 when none is left, else
// the exit code.
int awaitEarlierArrays(Pass& pass) {
  const platform::ProcessCalls& calls = platform::processCalls;
  bool said = false;
  for (;;) {
    EarlierArrays arrays = earlierArrays(pass.work);
    if (arrays.running.empty()) return 0;
    std::string which = (arrays.running.size() == 1 ? "the job array " : "the job arrays ") +
                        jobList(arrays.running) + " of an earlier pass on " + textOf(pass.output);
    std::string why = arrays.problem.empty() ? "" : " (" + arrays.problem + ")";
    if (!pass.options.wait) {
      std::fprintf(stderr, "spc2prn-tree: %s may still be queued or running%s\n", which.c_str(),
                   why.c_str());
      return 2;
    }
    if (!said)
      std::fprintf(stderr, "spc2prn-tree: waiting for %s to end%s\n", which.c_str(), why.c_str());
    said = true;
    double until = calls.monotonicSeconds() + ARRAY_POLL_SECONDS;
    while (calls.monotonicSeconds() < until) {
      if (int signal = calls.interruption(); signal != 0) return SIGNAL_EXIT_BASE + signal;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace

int prepare(const Options& options, Pass& pass) {
  Check check = checkCommandLine(options);
  if (!check.error.empty()) return usageError(check.error);
  pass.options = options;
  pass.setup = check.setup;
  platform::processCalls.catchInterruptions();

  std::error_code error;
  // The source as a path without links or "..", so that the workers can name its files by
  // relative paths that climb out of the output folder.
  // (The standard library cannot make a path canonical in the system's long form: its plain
  // form is asked, and where even that is too long, the path as given made absolute.)
  pass.source = fs::canonical(pathOf(options.source), error);
  if (error) pass.source = fs::absolute(pathOf(options.source), error).lexically_normal();
  pass.output = fs::absolute(pathOf(options.output), error).lexically_normal();
  pass.work = pass.output / WORK_FOLDER;
  fs::create_directories(onDisk(pass.work), error);
  if (error) {
    std::fprintf(stderr, "spc2prn-tree: cannot make %s: %s\n", textOf(pass.work).c_str(),
                 error.message().c_str());
    return 1;
  }
  if (int code = takeLock(pass); code != 0) return code;
  if (int code = awaitEarlierArrays(pass); code != 0) return code;
  pass.setup.workFolder = textOf(pass.work);
  pass.window = options.lowBound + "\n" + options.highBound + "\n";
  // Only the work folder is left out: OUTPUT may be SOURCE itself, or lie inside it.
  pass.tree = walkSource(textOf(pass.source), textOf(pass.work));
  for (const std::string& problem : pass.tree.problems)
    std::fprintf(stderr, "spc2prn-tree: %s\n", problem.c_str());
  return 0;
}

}  // namespace tree
