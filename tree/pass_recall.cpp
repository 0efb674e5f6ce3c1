// The second step of a pass: what earlier passes left. Each source claims its output name; the
// ledger, the CSV and the runs an interrupted pass left are read back, every path in them checked;
// a row of an earlier pass stands when the ledger vouches for it; the rows of sources that have
// gone are kept, or pruned with the outputs the ledger lists for them.
#include <cstdio>
#include <map>

#include "naming/output_names.h"
#include "naming/relative_paths.h"
#include "platform/platform.h"
#include "tree/csv.h"
#include "tree/disk_paths.h"
#include "tree/output_paths.h"
#include "tree/pass.h"
#include "tree/record_file.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr const char* WINDOW_NAME = "window";
constexpr const char* MISSING_MESSAGE = "source missing";
constexpr const char* UNREADABLE_MESSAGE =
    "its folder could not be read; its earlier outputs are kept";

bool isWorkEntry(const std::string& name) {
  for (const char* prefix : {"run-", "round-", "slurm-", "scratch-"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// What earlier passes recorded, and whether it was made with this pass's window.
struct Earlier {
  std::map<std::string, Outcome> rows;
  bool sameWindow = true;
  std::vector<fs::path> leftovers;  // what an interrupted pass left in the work folder
};

// Each source claims its output name, in the walk's order: a later source whose name is taken
// fails, naming the first. Whether OUTPUT takes names that differ only in case for one file is
// asked once, of OUTPUT itself.
void claimOutputs(Pass& pass) {
  bool ignoreCase = platform::systemCalls.folderIgnoresCase(textOf(pass.output).c_str());
  pass.claims = naming::OutputClaims(ignoreCase);
  pass.claimedNames = ClaimedNames();
  pass.claimedNames.ignoreCase = ignoreCase;
  pass.outcomes.assign(pass.tree.files.size(), std::nullopt);
  for (std::size_t k = 0; k < pass.tree.files.size(); ++k) {
    const std::string& relative = pass.tree.files[k].relative;
    std::string name = naming::outputNamesOf(relative, 1).front();
    if (std::optional<std::size_t> owner = pass.claims.claim(name, k)) {
      pass.outcomes[k] =
          failedOutcome(naming::collisionMessage(name, pass.tree.files[*owner].relative));
      continue;
    }
    pass.claimedNames.claim(name, relative);
  }
}

// The ledger as the work folder holds it; an OUTPUT without one (new, or of an earlier version)
// proves nothing about its files.
void readLedger(Pass& pass) {
  std::optional<std::string> bytes = readWholeFile(textOf(pass.work / LEDGER_NAME));
  pass.ledgerOnDisk = bytes.value_or("");
  std::vector<std::string> warnings;
  pass.ledger = bytes ? parseLedger(*bytes, warnings) : Ledger();
  for (const std::string& warning : warnings) warn(warning);
}

// The index of each source in the walk, by its path.
std::map<std::string, std::size_t> sourceIndex(const Pass& pass) {
  std::map<std::string, std::size_t> index;
  for (std::size_t k = 0; k < pass.tree.files.size(); ++k)
    index.emplace(pass.tree.files[k].relative, k);
  return index;
}

// The CSV's rows, each checked: a path that could name something outside its folder, or whose
// outputs lie behind a link in OUTPUT while its source is gone, is ignored with a warning.
void readReport(Pass& pass, const std::map<std::string, std::size_t>& index, Earlier& earlier) {
  std::optional<std::string> csv = readWholeFile(textOf(pass.output / CSV_NAME));
  if (!csv) return;
  for (Row& row : parseCsv(*csv)) {
    std::string problem = naming::relativePathProblem(row.relative);
    // A folder that is not there is no link: plainFolders then says no problem.
    if (problem.empty() && !index.count(row.relative))
      plainFolders(pass.output, row.relative, false, pass.checkedFolders, problem);
    if (!problem.empty()) {
      warn("ignoring a row of " + std::string(CSV_NAME) + " (" + problem + "): " + row.relative);
      continue;
    }
    if (earlier.sameWindow) earlier.rows[row.relative] = std::move(row.outcome);
  }
}

// The runs an interrupted pass left: what their workers wrote is recorded in the ledger (and
// their rows taken, when the window is the same); the runs themselves go once the ledger holds
// them.
void readLeftovers(Pass& pass, const std::map<std::string, std::size_t>& index, Earlier& earlier) {
  for (const std::string& name : folderNames(pass.work).value_or(std::vector<std::string>()))
    if (isWorkEntry(name)) earlier.leftovers.push_back(pass.work / pathOf(name));
  for (const fs::path& entry : earlier.leftovers) {
    if (entry.extension() != ".plan") continue;
    RunPlan plan = readPlan(textOf(entry));
    std::vector<WorkedFile> results = readResult(textOf(entry));
    for (std::size_t k = 0; k < results.size() && k < plan.relatives.size(); ++k) {
      if (results[k].outcome.status == Status::NOT_REACHED) continue;
      const std::string& relative = plan.relatives[k];
      auto found = index.find(relative);
      recordWork(pass, relative,
                 found == index.end() ? std::nullopt : std::optional<std::size_t>(found->second),
                 results[k], plan.stamps[k], plan.allTraces);
      if (earlier.sameWindow) earlier.rows[relative] = std::move(results[k].outcome);
    }
  }
}

// The rows of sources no longer found. A source in a folder that could not be read is not gone:
// its row says so and its outputs stay. A gone one keeps its row, saying so, since an unmounted
// share must never empty the output; with --prune its row goes, with the outputs the ledger
// lists for it, unless the walk missed folders.
void sortMissing(Pass& pass, const std::map<std::string, std::size_t>& index,
                 std::map<std::string, Outcome>& rows) {
  bool prune = pass.options.prune && pass.tree.problems.empty();
  if (pass.options.prune && !prune)
    std::fprintf(stderr,
                 "spc2prn-tree: nothing is pruned while folders of SOURCE cannot be read\n");
  for (auto& [relative, outcome] : rows) {
    if (index.count(relative)) continue;
    if (pass.tree.unknown(relative)) {
      pass.unreadable.push_back(Row{relative, failedOutcome(UNREADABLE_MESSAGE)});
    } else if (!prune) {
      outcome.status = Status::MISSING;
      outcome.message = MISSING_MESSAGE;
      pass.missing.push_back(Row{relative, outcome});
    } else if (!pass.ledger.count(relative)) {
      ++pass.pruned;  // its row goes; nothing proves its .prn is ours
    }
  }
  if (!prune) return;
  for (auto entry = pass.ledger.begin(); entry != pass.ledger.end();) {
    if (index.count(entry->first)) {
      ++entry;
      continue;
    }
    removeListedOutputs(pass, entry->first, entry->second.outputs, std::nullopt);
    pass.pruned += rows.count(entry->first);
    entry = pass.ledger.erase(entry);
  }
}

// An earlier row stands when the ledger vouches for it: made from this very source (its size and
// time) with this window; for a conversion, every output it lists is there, through plain
// folders, and no other source claims it; for a refusal, it was made in this mode (with or
// without --all-traces). A failed row is tried again.
bool stillStands(Pass& pass, std::size_t k, const Outcome& row, bool sameWindow) {
  const SourceFile& file = pass.tree.files[k];
  auto found = pass.ledger.find(file.relative);
  if (!sameWindow || found == pass.ledger.end() || found->second.stamp != file.stamp) return false;
  const LedgerEntry& entry = found->second;
  if (row.status == Status::REFUSED) return entry.allTraces == pass.options.allTraces;
  if (row.status != Status::CONVERTED) return false;
  // The trace reader's outputs stand only while --all-traces asks for them.
  if (!row.traces.empty() && !pass.options.allTraces) return false;
  std::size_t expected = row.traces.empty() ? 1 : row.traces.size();
  if (entry.outputs.size() != expected) return false;
  if (row.traces.empty() && entry.outputs.front() != naming::outputNamesOf(file.relative, 1)[0])
    return false;
  for (const std::string& output : entry.outputs) {
    std::optional<std::size_t> owner = pass.claims.ownerOf(output);
    if (owner && *owner != k) return false;
    if (!isPlainFile(pass.output, output, pass.checkedFolders)) return false;
  }
  return true;
}

}  // namespace

bool sortFiles(Pass& pass) {
  claimOutputs(pass);
  Earlier earlier;
  std::optional<std::string> oldWindow = readWholeFile(textOf(pass.work / WINDOW_NAME));
  earlier.sameWindow = !oldWindow || *oldWindow == pass.window;
  readLedger(pass);
  std::map<std::string, std::size_t> index = sourceIndex(pass);
  readReport(pass, index, earlier);
  readLeftovers(pass, index, earlier);
  sortMissing(pass, index, earlier.rows);
  // The ledger holds what the leftovers say before they go.
  if (!saveLedger(pass)) return false;
  for (const fs::path& entry : earlier.leftovers) removeTree(entry);

  std::string problem;
  std::string window = textOf(pass.work / WINDOW_NAME);
  if (!writeFileAtomically(window, pass.window, false, &problem)) {
    pass.bookkeepingProblem = "cannot write " + window + ": " + problem;
    return false;
  }
  std::string claims = claimedNamesFile(textOf(pass.work));
  if (pass.options.allTraces && !writeClaimedNames(claims, pass.claimedNames, problem)) {
    pass.bookkeepingProblem = "cannot write " + claims + ": " + problem;
    return false;
  }
  for (std::size_t k = 0; k < pass.tree.files.size(); ++k) {
    if (pass.outcomes[k]) continue;  // its output name is taken
    auto found = earlier.rows.find(pass.tree.files[k].relative);
    if (found != earlier.rows.end() && stillStands(pass, k, found->second, earlier.sameWindow)) {
      pass.outcomes[k] = found->second;
      pass.outcomes[k]->message = withoutRemovalNote(found->second.message);
      pass.kept += found->second.status == Status::CONVERTED;
    } else {
      pass.pending.push_back(k);
    }
  }
  // The CSV now holds only what stands, so a pass interrupted from here on (perhaps after a
  // change of window) never passes off an earlier output as current.
  writeReport(pass);
  pass.progress = Progress(pass.pending.size());
  return true;
}

}  // namespace tree
