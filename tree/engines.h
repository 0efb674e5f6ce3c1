// The three ways to execute a round of runs: one after another in this process, GNU
// parallel (on this host or over ssh), or one Slurm job array. Every engine ends up in the same
// hidden sub-command, so all three run the same worker code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tree/options.h"

namespace tree {

struct Round {
  std::vector<std::string> plans;  // the plan files of its runs, absolute paths
  std::string listFile;            // where the engines find them, NUL-separated
  std::string scriptFile;          // the job array's batch script
};

struct EngineSetup {
  Engine engine = Engine::SERIAL;
  int jobs = 1;
  std::string self;     // this program, as the engines start it
  std::string program;  // parallel or sbatch
  std::string hostsFile;
  std::string sbatchArguments;
  std::string workFolder;
};

/// The GNU parallel command line: every name reaches the workers quoted by parallel itself.
std::vector<std::string> parallelCommand(const EngineSetup& setup, const Round& round);

/// The sbatch command line for one job array of the round, at most `jobs` tasks at once, that
/// returns when the array has ended.
std::vector<std::string> slurmCommand(const EngineSetup& setup, const Round& round);

/// The batch script of the job array: each task executes the plan of its index.
std::string slurmScript(const EngineSetup& setup, const Round& round);

/// A word for a POSIX shell, quoted so that the shell takes it as it is.
std::string shellQuoted(const std::string& word);

/// Executes the round; `poll` is called now and then while it runs (for the progress line).
/// False when the engine itself failed to start.
bool executeRound(const EngineSetup& setup, const Round& round, const std::function<void()>& poll);

}  // namespace tree
