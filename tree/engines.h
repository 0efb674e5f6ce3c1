// The four ways to execute a round of runs: one after another in this process, a pool of workers
// this process starts itself, GNU parallel (on this host or over ssh), or one Slurm job array.
// Every engine ends up in the same worker code, the last three through the same hidden
// sub-command.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/process_services.h"
#include "tree/options.h"

namespace tree {

struct Round {
  std::vector<std::string> plans;  // the plan files of its runs, absolute paths
  std::string listFile;            // where the engines find them, NUL-separated
  std::string submitted;           // where sbatch says which job it submitted
};

struct EngineSetup {
  Engine engine = Engine::SERIAL;
  int jobs = 1;
  std::string self;       // this program, as the engines start it
  std::string converter;  // spc2prn, handed to every worker on its command line
  std::string program;    // parallel or sbatch
  std::string hostsFile;
  std::string sbatchArguments;
  std::string workFolder;
  std::size_t maxArraySize = 1001;  // the cluster's limit on a job array's indices
};

/// True when `program` says it is GNU parallel (another program of that name takes other
/// options).
bool isGnuParallel(const std::string& program);

/// The cluster's MaxArraySize as `scontrol show config` gives it; `fallback` when it cannot tell.
std::size_t slurmMaxArraySize(std::size_t fallback);

/// The GNU parallel command line: every name reaches the workers quoted by parallel itself.
std::vector<std::string> parallelCommand(const EngineSetup& setup, const Round& round);

/// How many plans each task of the job array takes: as parallel packs them, and never so few
/// that the array would need more indices than the cluster allows.
std::size_t plansPerTask(const EngineSetup& setup, std::size_t plans);

/// The sbatch command line for the job array of the round, at most `jobs` tasks at once, that
/// returns when the array has ended. sbatch writes the script itself: the work folder holds no
/// program that anyone who can write there could change.
std::vector<std::string> slurmCommand(const EngineSetup& setup, const Round& round);

/// A word for a POSIX shell, quoted so that the shell takes it as it is.
std::string shellQuoted(const std::string& word);

/// The engine's name in messages: "GNU parallel", "sbatch".
std::string engineName(const EngineSetup& setup);

/// "exit code 255", "signal 9": how a program ended.
std::string describeEnd(const platform::ProcessEnd& end);

/// How a round's engine ended: `started` false when it could not be started; for the serial
/// engine an exit code of 0; for the local pool the end of its first worker that ended badly (or
/// could not be started), else an exit code of 0. `runs` holds, for the local pool, how the
/// worker of each run ended (`started` false for a run no worker took).
struct RoundEnd {
  platform::ProcessEnd engine;
  std::vector<platform::ProcessEnd> runs;
};

/// Executes the round; `poll` is called now and then while it runs (for the progress line). An
/// interruption stops the engine with everything it started (the job array is cancelled).
RoundEnd executeRound(const EngineSetup& setup, const Round& round,
                      const std::function<void()>& poll);

/// The local pool: at most `jobs` workers at once (never more than runs), each taking the next
/// run no other has taken as its last ends; a worker that ends while runs wait untaken is
/// followed by another, never more workers in all than runs. A worker that cannot be started
/// leaves the runs not yet taken for another round; an interruption stops every worker (each
/// leads a group of its own).
RoundEnd executeLocalRound(const EngineSetup& setup, const Round& round,
                           const std::function<void()>& poll);

/// How an engine that ended badly is named: "GNU parallel ended with exit code 1", "sbatch could
/// not be started"; in the local pool "its worker ended with signal 9" for a run's row
/// (`ofItsRun`), "a worker of the local pool ..." for the pass's message.
std::string badEndMessage(const EngineSetup& setup, const platform::ProcessEnd& end, bool ofItsRun);

}  // namespace tree
