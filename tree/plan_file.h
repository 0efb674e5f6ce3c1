// A run: one spc2prn run of at most 100 files, known by its plan file "run-0007.plan" in the work
// folder, and the result its worker writes beside it ("run-0007.result"). Both are data only, in
// NUL-separated fields, and every path read back from them is checked before use.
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
  std::vector<std::string> relatives;  // relative to the source folder: the report's and the
                                       // outputs' names
  std::vector<std::string> stamps;     // each source's size and time when it was planned
};

/// What a worker did with one file: its outcome, and the outputs it wrote (relative to OUTPUT).
struct WorkedFile {
  Outcome outcome;
  std::vector<std::string> written;
};

/// Writes a plan file (its name ends in ".plan"); false when it could not be written.
bool writePlan(const std::string& planFile, const RunPlan& plan);

/// The plan a plan file holds; no sources when it cannot be read or a relative path in it could
/// name something outside its folder.
RunPlan readPlan(const std::string& planFile);

/// The file a worker writes the outcomes of a plan's run to.
std::string resultFile(const std::string& planFile);

/// The file that says which worker of the local pool took the run ("run-0007.taken").
std::string claimFile(const std::string& planFile);

bool writeResult(const std::string& planFile, const std::vector<WorkedFile>& files);

/// What a worker recorded, one per file of the plan; empty when there is no result.
std::vector<WorkedFile> readResult(const std::string& planFile);

}  // namespace tree
