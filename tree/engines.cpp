// Starting the engines. Names never pass through a shell we build: parallel gets them from a
// NUL-separated file and quotes them itself; the Slurm script quotes its two paths.
#include "tree/engines.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/process_services.h"
#include "tree/plan_file.h"
#include "tree/record_file.h"

namespace tree {

namespace {

// How often the coordinator looks whether the engine has ended, and updates the progress line.
constexpr std::chrono::milliseconds ENGINE_POLL_INTERVAL{100};
// GNU parallel spends a good part of a second on each job it starts on a busy machine, so each
// job takes several runs: about this many jobs for each slot, enough to even out their ends.
constexpr std::size_t PARALLEL_JOBS_PER_SLOT = 4;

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

std::vector<std::string> parallelCommand(const EngineSetup& setup, const Round& round) {
  std::size_t slots = static_cast<std::size_t>(setup.jobs) * PARALLEL_JOBS_PER_SLOT;
  std::size_t perJob = std::max<std::size_t>((round.plans.size() + slots - 1) / slots, 1);
  std::vector<std::string> command{
      setup.program, "--will-cite",          "--quote", "--jobs",     std::to_string(setup.jobs),
      "--max-args",  std::to_string(perJob), "--null",  "--arg-file", round.listFile};
  if (!setup.hostsFile.empty()) {
    command.push_back("--sshloginfile");
    command.push_back(setup.hostsFile);
  }
  // Without a {} in the command parallel appends the plan files, each quoted, at its end.
  command.insert(command.end(), {setup.self, "--run-one"});
  return command;
}

std::vector<std::string> slurmCommand(const EngineSetup& setup, const Round& round) {
  std::vector<std::string> command{
      setup.program,
      "--wait",
      "--array=0-" + std::to_string(round.plans.size() - 1) + "%" + std::to_string(setup.jobs),
      "--job-name=spc2prn-tree",
      "--chdir=" + setup.workFolder,
      "--output=slurm-%A_%a.out"};
  std::istringstream words(setup.sbatchArguments);
  for (std::string word; words >> word;) command.push_back(word);
  command.push_back(round.scriptFile);
  return command;
}

std::string slurmScript(const EngineSetup& setup, const Round& round) {
  return "#!/bin/sh\n"
         "# One task of spc2prn-tree's job array: the run of this task's index.\n"
         "exec " +
         shellQuoted(setup.self) + " --run-array " + shellQuoted(round.listFile) + "\n";
}

bool executeRound(const EngineSetup& setup, const Round& round, const std::function<void()>& poll) {
  if (setup.engine == Engine::SERIAL) {
    executePlans(round.plans);
    poll();
    return true;
  }
  if (!writeFileAtomically(round.listFile, joinFields(round.plans))) return false;
  platform::ProcessSpec spec;
  if (setup.engine == Engine::PARALLEL) {
    spec.arguments = parallelCommand(setup, round);
  } else {
    if (!writeFileAtomically(round.scriptFile, slurmScript(setup, round))) return false;
    spec.arguments = slurmCommand(setup, round);
    spec.outputFile = round.scriptFile + ".out";  // sbatch's "Submitted batch job" line
  }
  spec.inputFile = "/dev/null";
  platform::ProcessId id = platform::processCalls.startProcess(spec);
  if (id < 0) return false;
  for (;;) {
    platform::ProcessEnd end = platform::processCalls.waitProcess(id, false);
    if (!end.running) return end.started;
    poll();
    std::this_thread::sleep_for(ENGINE_POLL_INTERVAL);
  }
}

}  // namespace tree
