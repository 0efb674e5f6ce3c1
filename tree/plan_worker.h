// The worker: the hidden sub-command every engine starts (and the serial engine calls in this
// process). It builds each run's control file in a scratch folder, runs spc2prn, moves each
// finished .prn to its place, hands the files spc2prn refuses for their layout to the trace reader
// with --all-traces, and writes the run's result beside its plan. It removes nothing outside its
// scratch folder: only the coordinator knows what earlier passes wrote.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tree {

/// Executes the runs of plan files one after another with `converter` (found as the coordinator
/// finds it when empty). Returns 0, or 1 when a plan could not be worked on (then it has no
/// result). An interruption ends it at once.
int executePlans(const std::vector<std::string>& planFiles, const std::string& converter);

/// Executes, as a worker of the local pool named `worker`, the runs of the round's list
/// `listFile` that no other worker has taken, one after another, each taken as the last ends,
/// until none is left. Returns 0, or 1 when a run could not be taken or worked on.
int executeRunList(const std::string& listFile, const std::string& worker,
                   const std::string& converter);

/// Executes the plans of task SLURM_ARRAY_TASK_ID of a job array, `perTask` of them from the list
/// the slurm engine wrote.
int executeArrayTask(const std::string& listFile, std::size_t perTask,
                     const std::string& converter);

}  // namespace tree
