// The local pool: the coordinator starts the workers itself through the process services, at most
// --jobs at once, and hands the next run to a new worker as soon as one ends. No engine program
// stands between them, so a round costs one start of this program per run and nothing more.
#include <algorithm>
#include <map>

#include "tree/engines.h"

namespace tree {

namespace {

// How long one wait for a worker lasts before the progress line is offered a redraw.
constexpr double WAIT_SECONDS = 0.1;
// After an interruption the workers have this long to end on SIGTERM (each writes what it
// finished) before their groups are killed.
constexpr double STOP_GRACE_SECONDS = 10.0;

// The worker of one run: this program's hidden sub-command, in a group of its own that an
// interruption stops, holding the lock it inherits, and ended by the system should the
// coordinator be killed outright.
platform::ProcessSpec workerSpec(const EngineSetup& setup, const std::string& planFile) {
  platform::ProcessSpec spec;
  spec.arguments = {setup.self, "--converter", setup.converter, "--run-one", planFile};
  spec.inputFile = "/dev/null";
  spec.ownGroup = true;
  spec.dieWithParent = true;
  return spec;
}

// The workers at work, and the run each holds.
struct Pool {
  std::vector<platform::ProcessId> running;
  std::map<platform::ProcessId, std::size_t> runOf;
};

// Takes the end of the worker `id` for its run; the first bad end becomes the round's.
void finishWorker(Pool& pool, platform::ProcessId id, RoundEnd& result) {
  platform::ProcessEnd end = platform::processCalls.waitProcess(id, true);
  platform::ProcessEnd& slot = result.runs[pool.runOf[id]];
  slot = end;
  bool bad = !end.started || end.signal != 0 || end.exitCode != 0;
  const platform::ProcessEnd& first = result.engine;
  if (bad && first.started && first.signal == 0 && first.exitCode == 0) result.engine = end;
  pool.runOf.erase(id);
  pool.running.erase(std::find(pool.running.begin(), pool.running.end(), id));
}

// After an interruption: the signal handler has sent every worker's group SIGTERM; each ends
// once it has written what it finished. What is left after the grace is killed.
void stopWorkers(Pool& pool, RoundEnd& result) {
  const platform::ProcessCalls& calls = platform::processCalls;
  double deadline = calls.monotonicSeconds() + STOP_GRACE_SECONDS;
  while (!pool.running.empty()) {
    double left = deadline - calls.monotonicSeconds();
    if (left <= 0) break;
    platform::ProcessId id = calls.waitAnyProcess(pool.running, std::min(left, WAIT_SECONDS));
    if (id >= 0) finishWorker(pool, id, result);
  }
  for (platform::ProcessId id : pool.running) calls.signalGroup(id, platform::SIGNAL_KILL);
  while (!pool.running.empty()) finishWorker(pool, pool.running.front(), result);
}

}  // namespace

RoundEnd executeLocalRound(const EngineSetup& setup, const Round& round,
                           const std::function<void()>& poll) {
  const platform::ProcessCalls& calls = platform::processCalls;
  RoundEnd result;
  result.engine.exitCode = 0;
  // A run no worker took has no end: "could not be started" until one does.
  platform::ProcessEnd untaken;
  untaken.started = false;
  result.runs.assign(round.plans.size(), untaken);
  Pool pool;
  std::size_t next = 0;
  bool starting = true;
  std::size_t slots = static_cast<std::size_t>(std::max(setup.jobs, 1));
  for (;;) {
    while (starting && next < round.plans.size() && pool.running.size() < slots &&
           calls.interruption() == 0) {
      platform::ProcessId id = calls.startProcess(workerSpec(setup, round.plans[next]));
      if (id < 0) {
        // The system refuses programs now: the runs left wait for another round.
        starting = false;
        if (result.engine.started && result.engine.exitCode == 0) result.engine = untaken;
        break;
      }
      pool.running.push_back(id);
      pool.runOf[id] = next++;
    }
    if (calls.interruption() != 0) {
      stopWorkers(pool, result);
      return result;
    }
    if (pool.running.empty()) return result;
    platform::ProcessId ended = calls.waitAnyProcess(pool.running, WAIT_SECONDS);
    if (ended >= 0) finishWorker(pool, ended, result);
    poll();
  }
}

}  // namespace tree
