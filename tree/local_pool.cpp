// The local pool: the coordinator starts the workers itself through the process services, at most
// --jobs at once, each on the round's list: a worker takes the next run no other has taken as its
// last ends, so a round costs one start of this program per worker, not per run. A worker that
// ends while runs wait untaken is followed by another.
#include <algorithm>
#include <map>

#include "tree/engines.h"
#include "tree/record_file.h"
#include "tree/run_claims.h"

namespace tree {

namespace {

// How long one wait for a worker lasts before the progress line is offered a redraw.
constexpr double WAIT_SECONDS = 0.1;
// After an interruption the workers have this long to end on SIGTERM (each writes what it
// finished) before their groups are killed.
constexpr double STOP_GRACE_SECONDS = 10.0;

// The worker named `worker`: this program's hidden sub-command, in a group of its own that an
// interruption stops, holding the lock it inherits, and ended by the system should the
// coordinator be killed outright.
platform::ProcessSpec workerSpec(const EngineSetup& setup, const Round& round, std::size_t worker) {
  platform::ProcessSpec spec;
  spec.arguments = {setup.self,   "--converter",  setup.converter,
                    "--run-list", round.listFile, std::to_string(worker)};
  spec.inputFile = "/dev/null";
  spec.ownGroup = true;
  spec.dieWithParent = true;
  return spec;
}

// The workers at work with the name each was given, and how those that ended ended, by name.
struct Pool {
  std::vector<platform::ProcessId> running;
  std::map<platform::ProcessId, std::size_t> nameOf;
  std::vector<platform::ProcessEnd> ends;
};

bool endedBadly(const platform::ProcessEnd& end) {
  return !end.started || end.signal != 0 || end.exitCode != 0;
}

// Takes the end of the worker `id`; the first bad end becomes the round's.
void finishWorker(Pool& pool, platform::ProcessId id, RoundEnd& result) {
  platform::ProcessEnd end = platform::processCalls.waitProcess(id, true);
  pool.ends[pool.nameOf[id]] = end;
  if (endedBadly(end) && !endedBadly(result.engine)) result.engine = end;
  pool.nameOf.erase(id);
  pool.running.erase(std::find(pool.running.begin(), pool.running.end(), id));
}

// Each run gets the end of the worker that took it. A run no worker took, or whose worker's name
// never reached its claim, gets the round's first bad end: the pool could not start a worker for
// it, or its worker died.
void endsOfRuns(const Pool& pool, const Round& round, RoundEnd& result) {
  for (std::size_t r = 0; r < round.plans.size(); ++r) {
    std::optional<std::string> worker = claimantOf(round.plans[r]);
    std::size_t name = pool.ends.size();
    if (worker && worker->size() < 10 &&
        worker->find_first_not_of("0123456789") == std::string::npos)
      name = std::stoul(*worker);
    if (name < pool.ends.size())
      result.runs[r] = pool.ends[name];
    else if (endedBadly(result.engine))
      result.runs[r] = result.engine;
  }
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
  if (!writeFileAtomically(round.listFile, joinFields(round.plans))) {
    result.engine = untaken;
    return result;
  }
  Pool pool;
  std::size_t slots =
      std::min(static_cast<std::size_t>(std::max(setup.jobs, 1)), round.plans.size());
  // Never more workers than runs: each start is owed to a run still waiting.
  std::size_t wanted = slots;
  bool starting = true;
  for (;;) {
    while (starting && wanted > 0 && pool.ends.size() < round.plans.size() &&
           calls.interruption() == 0) {
      platform::ProcessId id = calls.startProcess(workerSpec(setup, round, pool.ends.size()));
      if (id < 0) {
        // The system refuses programs now: the runs left wait for another round.
        starting = false;
        if (!endedBadly(result.engine)) result.engine = untaken;
        break;
      }
      pool.running.push_back(id);
      pool.nameOf[id] = pool.ends.size();
      pool.ends.push_back(untaken);
      --wanted;
    }
    if (calls.interruption() != 0) {
      stopWorkers(pool, result);
      return result;
    }
    if (pool.running.empty()) break;
    platform::ProcessId ended = calls.waitAnyProcess(pool.running, WAIT_SECONDS);
    if (ended >= 0) {
      finishWorker(pool, ended, result);
      // A worker ends when no run is left to take, unless it died or failed: then runs may wait.
      if (starting && anyRunUnclaimed(round.plans)) ++wanted;
    }
    poll();
  }
  endsOfRuns(pool, round, result);
  return result;
}

}  // namespace tree
