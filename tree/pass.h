// One pass of the coordinator over a tree, and its steps: prepare (check the command line, take
// OUTPUT's lock, walk the source), sortFiles (what earlier passes left: keep what stands, record
// what an interrupted pass wrote, keep or prune the rows of sources that have gone), then rounds
// (plan, execute, collect) until no file is pending, and finish. What the steps share is here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "naming/output_claims.h"
#include "tree/claimed_names.h"
#include "tree/engines.h"
#include "tree/ledger.h"
#include "tree/options.h"
#include "tree/plan_file.h"
#include "tree/progress.h"
#include "tree/run_terms.h"
#include "tree/source_walk.h"

namespace tree {

inline constexpr const char* WORK_FOLDER = ".spc2prn-tree";
inline constexpr const char* CSV_NAME = "spc2prn-tree.csv";
// The exit codes of a shell for a program ended by a signal: 128 and the signal's number.
inline constexpr int SIGNAL_EXIT_BASE = 128;

struct Pass {
  Options options;
  EngineSetup setup;
  std::filesystem::path source;
  std::filesystem::path output;
  std::filesystem::path work;
  long lock = -1;
  std::string lockPath;
  std::string lockHolder;  // what the lock file says while this pass holds it
  std::size_t number = 0;  // of this pass among those on OUTPUT
  std::string window;      // the two x lines, as the work folder keeps them
  SourceTree tree;
  // Each file's row; files still to convert are those without one, listed in `pending`.
  std::vector<std::optional<Outcome>> outcomes;
  std::vector<std::size_t> pending;
  std::vector<Row> missing;     // rows of sources that have gone, kept from earlier passes
  std::vector<Row> unreadable;  // rows of sources in folders that could not be read
  // The output name of each source, claimed by its index in the walk; and the same by source
  // path for the workers.
  naming::OutputClaims claims;
  ClaimedNames claimedNames;
  Ledger ledger;
  std::string ledgerOnDisk;              // the ledger's bytes as last read or written
  std::set<std::string> checkedFolders;  // folders of OUTPUT found plain
  std::size_t kept = 0;                  // conversions of an earlier pass that still stand
  std::size_t pruned = 0;
  std::size_t done = 0;  // files with a row since the rounds began
  std::size_t runNumber = 0;
  std::size_t roundNumber = 0;
  int interruption = 0;  // the signal that ended the pass
  bool engineFailed = false;
  std::string reportProblem;       // why the CSV could not be written, when it could not
  std::string bookkeepingProblem;  // a file of the work folder that could not be written ends it
  Progress progress{0};
};

/// A round as planned: its plan files and, for each, the files it holds.
struct PlannedRound {
  Round round;
  std::vector<RunPlan> plans;
  std::vector<std::vector<std::size_t>> files;
};

/// Checks the command line, makes the work folder, takes the lock and walks the source. Returns 0
/// when the pass can go on, else its exit code.
int prepare(const Options& options, Pass& pass);

/// Gives each file its row from an earlier pass when that still stands, or a failed row when its
/// output name is taken; the rest are pending. Returns false when a bookkeeping file could not be
/// written (the pass then ends).
bool sortFiles(Pass& pass);

PlannedRound planRound(Pass& pass);
RoundEnd executePlannedRound(Pass& pass, const PlannedRound& planned);
void collectRound(Pass& pass, const PlannedRound& planned, const RoundEnd& end);

/// Records what a worker did with the source `relative` (file `index` of the walk, if present):
/// removes the outputs the ledger listed for it that it did not write again (unless another
/// source now claims their names), and lists what it wrote. A refused or failed file's message
/// says what was removed.
void recordWork(Pass& pass, const std::string& relative, std::optional<std::size_t> index,
                WorkedFile& work, const std::string& stamp, bool allTraces);

/// Removes the outputs the ledger lists for the source `relative`, but those another source of
/// the pass claims; returns how many were removed.
std::size_t removeListedOutputs(Pass& pass, const std::string& relative,
                                const std::vector<std::string>& outputs,
                                std::optional<std::size_t> index);

/// Writes the ledger when it changed, durably; false (with the pass's bookkeeping problem set)
/// when it could not be written.
bool saveLedger(Pass& pass);

/// Writes the CSV, durably; false when it could not be written (the pass's report problem).
bool writeReport(Pass& pass);

/// `message` without the note of what its pass removed: a row kept by a later pass says only
/// what stands.
std::string withoutRemovalNote(std::string message);

/// Says a warning on standard error.
void warn(const std::string& message);

}  // namespace tree
