// A run folder: one spc2prn run of at most 100 files. The planner writes its plan; the worker
// (in this process or started by an engine) builds the control file, runs spc2prn, moves each
// finished .prn to its place and writes the result.
#pragma once

#include <string>
#include <vector>

#include "tree/outcome.h"

namespace tree {

inline constexpr std::size_t MAX_RUN_FILES = 100;

struct RunPlan {
  std::string converter;  // the spc2prn program
  std::string lowBound;   // the two x lines of the control file
  std::string highBound;
  std::vector<std::string> sources;    // absolute paths
  std::vector<std::string> outputs;    // relative to the output folder
  std::vector<std::string> relatives;  // relative to the source folder, for the report
};

/// Writes the plan of a new run folder; false when the folder could not be made.
bool writePlan(const std::string& runFolder, const RunPlan& plan);

/// Executes a run folder: the whole job of the hidden sub-command. Returns 0, or 1 when the
/// folder could not be worked in (then it holds no result).
int executeRun(const std::string& runFolder);

/// The outcomes a worker recorded, one per file of the plan; empty when there is no result.
std::vector<Outcome> readResult(const std::string& runFolder);

/// The plan a run folder holds; no sources when it cannot be read.
RunPlan readPlan(const std::string& runFolder);

/// The run folder that task SLURM_ARRAY_TASK_ID of a job array executes, from a list written
/// by the slurm engine.
int executeArrayTask(const std::string& listFile);

}  // namespace tree
