// Starting the engines, and stopping them. Names never pass through a shell we build unquoted:
// parallel gets them from a NUL-separated file and quotes them itself; sbatch's script quotes
// its paths. Each engine leads a process group of its own, so that an interruption stops it with
// every worker it started.
#include "tree/engines.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "tree/plan_worker.h"
#include "tree/record_file.h"

namespace tree {

namespace {

// How often the coordinator looks whether the engine has ended, and offers to update progress.
constexpr std::chrono::milliseconds ENGINE_POLL_INTERVAL{100};
// GNU parallel spends a good part of a second on each job it starts on a busy machine, so each
// job takes several runs: about this many jobs for each slot, enough to even out their ends.
// Slurm tasks are packed alike.
constexpr std::size_t JOBS_PER_SLOT = 4;
// After an interruption the engine's group has this long to end on SIGTERM before SIGKILL.
constexpr double STOP_GRACE_SECONDS = 10.0;
constexpr double STOP_REPEAT_SECONDS = 0.5;

constexpr const char* GNU_PARALLEL = "GNU parallel";
// A program on PATH that does not say its version within this many seconds is not GNU parallel.
constexpr double VERSION_TIME_LIMIT = 5.0;

// The first line a program writes for these arguments; empty when it cannot be run, or has not
// ended within the time limit (with everything it started).
std::string firstLine(const std::vector<std::string>& arguments) {
  platform::ProcessSpec spec;
  spec.arguments = arguments;
  spec.inputFile = "/dev/null";
  spec.captureOutput = true;
  spec.captureError = true;
  spec.ownGroup = true;
  spec.timeLimit = VERSION_TIME_LIMIT;
  platform::ProcessEnd end = platform::processCalls.runProcess(spec);
  if (end.timedOut) return {};
  return end.output.substr(0, end.output.find('\n'));
}

// The job numbers sbatch said it submitted ("--parsable": the number, then ";cluster").
std::vector<std::string> submittedJobs(const Round& round) {
  std::vector<std::string> jobs;
  std::istringstream lines(readWholeFile(round.submitted).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    std::string job = line.substr(0, line.find(';'));
    if (!job.empty() && job.find_first_not_of("0123456789") == std::string::npos)
      jobs.push_back(job);
  }
  return jobs;
}

// Stops the engine after an interruption: the signal handler has sent its group SIGTERM; a job
// array is cancelled; what is left of the group after a grace is killed.
platform::ProcessEnd stopEngine(const EngineSetup& setup, const Round& round,
                                platform::ProcessId id) {
  const platform::ProcessCalls& calls = platform::processCalls;
  if (setup.engine == Engine::SLURM) {
    std::string scancel = calls.findProgram("scancel");
    std::vector<std::string> jobs = submittedJobs(round);
    if (!scancel.empty() && !jobs.empty()) {
      platform::ProcessSpec spec;
      spec.arguments = {scancel};
      spec.arguments.insert(spec.arguments.end(), jobs.begin(), jobs.end());
      spec.inputFile = "/dev/null";
      calls.runProcess(spec);
    }
  }
  // GNU parallel passes over SIGTERM until its first jobs have started, so the signal is sent
  // again now and then until it ends.
  double now = calls.monotonicSeconds();
  double deadline = now + STOP_GRACE_SECONDS, again = now + STOP_REPEAT_SECONDS;
  platform::ProcessEnd end = calls.waitProcess(id, false);
  while (end.running && (now = calls.monotonicSeconds()) < deadline) {
    if (now >= again) {
      calls.signalGroup(id, platform::SIGNAL_TERMINATE);
      again = now + STOP_REPEAT_SECONDS;
    }
    std::this_thread::sleep_for(ENGINE_POLL_INTERVAL);
    end = calls.waitProcess(id, false);
  }
  // Workers that outlived their engine are still in its group.
  calls.signalGroup(id, platform::SIGNAL_KILL);
  if (end.running) end = calls.waitProcess(id, true);
  return end;
}

}  // namespace

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool isGnuParallel(const std::string& program) {
  return firstLine({program, "--version"}).rfind(GNU_PARALLEL, 0) == 0;
}

std::size_t slurmMaxArraySize(std::size_t fallback) {
  std::string scontrol = platform::processCalls.findProgram("scontrol");
  if (scontrol.empty()) return fallback;
  platform::ProcessSpec spec;
  spec.arguments = {scontrol, "show", "config"};
  spec.inputFile = "/dev/null";
  spec.captureOutput = true;
  spec.captureError = true;
  std::istringstream lines(platform::processCalls.runProcess(spec).output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key, equals;
    std::size_t value = 0;
    if (words >> key >> equals >> value && key == "MaxArraySize" && equals == "=" && value > 0)
      return value;
  }
  return fallback;
}

std::string engineName(const EngineSetup& setup) {
  switch (setup.engine) {
    case Engine::PARALLEL:
      return GNU_PARALLEL;
    case Engine::SLURM:
      return "sbatch";
    case Engine::LOCAL:
      return "the local pool";
    case Engine::SERIAL:
      break;
  }
  return "the serial engine";
}

std::string badEndMessage(const EngineSetup& setup, const platform::ProcessEnd& end,
                          bool ofItsRun) {
  std::string who = setup.engine != Engine::LOCAL ? engineName(setup)
                    : ofItsRun                    ? "its worker"
                                                  : "a worker of the local pool";
  return who + (end.started ? " ended with " + describeEnd(end) : " could not be started");
}

std::string describeEnd(const platform::ProcessEnd& end) {
  if (end.signal != 0) return "signal " + std::to_string(end.signal);
  return "exit code " + std::to_string(end.exitCode);
}

std::vector<std::string> parallelCommand(const EngineSetup& setup, const Round& round) {
  std::size_t slots = static_cast<std::size_t>(setup.jobs) * JOBS_PER_SLOT;
  std::size_t perJob = std::max<std::size_t>((round.plans.size() + slots - 1) / slots, 1);
  std::vector<std::string> command{
      setup.program, "--will-cite",          "--quote", "--jobs",     std::to_string(setup.jobs),
      "--max-args",  std::to_string(perJob), "--null",  "--arg-file", round.listFile};
  if (!setup.hostsFile.empty()) {
    command.push_back("--sshloginfile");
    command.push_back(setup.hostsFile);
  }
  // Without a {} in the command parallel appends the plan files, each quoted, at its end.
  command.insert(command.end(), {setup.self, "--converter", setup.converter, "--run-one"});
  return command;
}

std::size_t plansPerTask(const EngineSetup& setup, std::size_t plans) {
  std::size_t slots = static_cast<std::size_t>(setup.jobs) * JOBS_PER_SLOT;
  std::size_t perTask = std::max<std::size_t>((plans + slots - 1) / slots, 1);
  std::size_t limit = std::max<std::size_t>(setup.maxArraySize, 1);
  return std::max(perTask, (plans + limit - 1) / limit);
}

std::vector<std::string> slurmCommand(const EngineSetup& setup, const Round& round) {
  std::size_t perTask = plansPerTask(setup, round.plans.size());
  std::size_t tasks = (round.plans.size() + perTask - 1) / perTask;
  std::vector<std::string> command{
      setup.program,
      "--wait",
      "--parsable",
      "--array=0-" + std::to_string(tasks - 1) + "%" + std::to_string(setup.jobs),
      "--job-name=spc2prn-tree",
      "--chdir=" + setup.workFolder,
      "--output=slurm-%A_%a.out"};
  std::istringstream words(setup.sbatchArguments);
  for (std::string word; words >> word;) command.push_back(word);
  command.push_back("--wrap=exec " + shellQuoted(setup.self) + " --converter " +
                    shellQuoted(setup.converter) + " --run-array " + shellQuoted(round.listFile) +
                    " " + std::to_string(perTask));
  return command;
}

RoundEnd executeRound(const EngineSetup& setup, const Round& round,
                      const std::function<void()>& poll) {
  const platform::ProcessCalls& calls = platform::processCalls;
  RoundEnd result;
  platform::ProcessEnd& end = result.engine;
  end.exitCode = 0;
  if (setup.engine == Engine::SERIAL) {
    executePlans(round.plans, setup.converter);
    poll();
    return result;
  }
  if (setup.engine == Engine::LOCAL) return executeLocalRound(setup, round, poll);
  end.started = false;
  if (!writeFileAtomically(round.listFile, joinFields(round.plans))) return result;
  platform::ProcessSpec spec;
  if (setup.engine == Engine::PARALLEL) {
    spec.arguments = parallelCommand(setup, round);
  } else {
    spec.arguments = slurmCommand(setup, round);
    spec.outputFile = round.submitted;
  }
  spec.inputFile = "/dev/null";
  spec.ownGroup = true;
  // Should the coordinator be killed outright, the engine starts no further run.
  spec.dieWithParent = true;
  platform::ProcessId id = calls.startProcess(spec);
  if (id < 0) return result;
  for (;;) {
    if (calls.interruption() != 0) {
      end = stopEngine(setup, round, id);
      return result;
    }
    end = calls.waitProcess(id, false);
    if (!end.running) return result;
    poll();
    std::this_thread::sleep_for(ENGINE_POLL_INTERVAL);
  }
}

}  // namespace tree
