// A run: one spc2prn run of at most 100 files, known by its plan file "run-0007.plan" in the work
// folder. The planner writes the plan; a worker (in this process or started by an engine) builds
// the control file in a scratch folder, runs spc2prn, moves each finished .prn to its place and
// writes the result beside the plan ("run-0007.result").
#pragma once

#include <string>
#include <vector>

#include "tree/run_terms.h"

namespace tree {

struct RunPlan {
  std::string lowBound;  // the two x lines of the control file
  std::string highBound;
  bool allTraces = false;  // the trace reader converts what spc2prn refuses for its layout
  std::vector<std::string> sources;    // absolute paths
  std::vector<std::string> outputs;    // relative to the output folder
  std::vector<std::string> relatives;  // relative to the source folder, for the report
};

/// Writes a plan file (its name ends in ".plan"); false when it could not be written.
bool writePlan(const std::string& planFile, const RunPlan& plan);

/// The file of the output folder `output` that names the .prn of every source (NUL-separated),
/// written by the coordinator for --all-traces: a trace output never takes one of those names.
std::string sourceOutputsFile(const std::string& output);

/// The file a worker writes the outcomes of a plan's run to.
std::string resultFile(const std::string& planFile);

/// Executes the runs of plan files one after another with `converter` (found as the coordinator
/// finds it when empty): the whole job of the hidden sub-command. Returns 0, or 1 when a plan
/// could not be worked on (then it has no result). An interruption ends it at once.
int executePlans(const std::vector<std::string>& planFiles, const std::string& converter);

/// The outcomes a worker recorded, one per file of the plan; empty when there is no result.
std::vector<Outcome> readResult(const std::string& planFile);

/// The plan a plan file holds; no sources when it cannot be read.
RunPlan readPlan(const std::string& planFile);

/// Executes the plans of task SLURM_ARRAY_TASK_ID of a job array, `perTask` of them from the list
/// the slurm engine wrote.
int executeArrayTask(const std::string& listFile, std::size_t perTask,
                     const std::string& converter);

}  // namespace tree
