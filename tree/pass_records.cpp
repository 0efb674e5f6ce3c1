// What a pass keeps: the ledger of what it wrote, with the removals it allows, and the CSV. Each is
// written through a temporary name and brought to stable storage before the pass goes on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tree/csv.h"
#include "tree/disk_paths.h"
#include "tree/output_paths.h"
#include "tree/pass.h"
#include "tree/record_file.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

// What a row says of the outputs its pass removed: "; its earlier .prn was removed", or "; its 3
// earlier .prn files were removed".
constexpr const char* REMOVED_NOTE = "; its earlier .prn was removed";
constexpr const char* REMOVED_NOTE_END = " were removed";

}  // namespace

std::string withoutRemovalNote(std::string message) {
  std::size_t at = message.rfind("; its ");
  if (at == std::string::npos) return message;
  std::string_view note(message.c_str() + at);
  if (note == REMOVED_NOTE ||
      (note.size() > std::strlen(REMOVED_NOTE_END) &&
       note.substr(note.size() - std::strlen(REMOVED_NOTE_END)) == REMOVED_NOTE_END &&
       note.find(" earlier .prn files") != std::string_view::npos))
    message.resize(at);
  return message;
}

void warn(const std::string& message) {
  std::fprintf(stderr, "spc2prn-tree: %s\n", message.c_str());
}

std::size_t removeListedOutputs(Pass& pass, const std::string& relative,
                                const std::vector<std::string>& outputs,
                                std::optional<std::size_t> index) {
  std::size_t removed = 0;
  for (const std::string& output : outputs) {
    // A name another source now claims is that source's output, written or about to be.
    std::optional<std::size_t> owner = pass.claims.ownerOf(output);
    if (owner && owner != index) continue;
    std::string problem;
    switch (removePlainFile(pass.output, output, pass.checkedFolders, problem)) {
      case Removal::REMOVED:
        ++removed;
        break;
      case Removal::REFUSED:
        warn("not removing the earlier output " + output + " of " + relative + ": " + problem);
        break;
      case Removal::ABSENT:
        break;
    }
  }
  return removed;
}

void recordWork(Pass& pass, const std::string& relative, std::optional<std::size_t> index,
                WorkedFile& work, const std::string& stamp, bool allTraces) {
  // What a worker says it wrote is a path read back from the work folder: checked as any.
  std::vector<std::string> written;
  for (const std::string& output : work.written) {
    std::string problem = ledgerOutputProblem(relative, output);
    if (problem.empty())
      written.push_back(output);
    else
      warn("ignoring an output of a run's result (" + problem + "): " + output);
  }
  std::vector<std::string> stale;
  if (auto found = pass.ledger.find(relative); found != pass.ledger.end())
    for (const std::string& output : found->second.outputs)
      if (std::find(written.begin(), written.end(), output) == written.end())
        stale.push_back(output);
  std::size_t removed = removeListedOutputs(pass, relative, stale, index);
  Outcome& outcome = work.outcome;
  if (removed > 0 && outcome.status != Status::CONVERTED)
    outcome.message += removed == 1 ? REMOVED_NOTE
                                    : "; its " + std::to_string(removed) + " earlier .prn files" +
                                          REMOVED_NOTE_END;
  pass.ledger[relative] = LedgerEntry{stamp, allTraces, std::move(written)};
}

bool saveLedger(Pass& pass) {
  std::string bytes = formatLedger(pass.ledger);
  if (bytes == pass.ledgerOnDisk) return true;
  std::string path = textOf(pass.work / LEDGER_NAME), problem;
  if (!writeFileAtomically(path, bytes, true, &problem)) {
    if (pass.bookkeepingProblem.empty())
      pass.bookkeepingProblem = "cannot write " + path + ": " + problem;
    return false;
  }
  pass.ledgerOnDisk = std::move(bytes);
  return true;
}

bool writeReport(Pass& pass) {
  std::vector<Row> rows = pass.missing;
  rows.insert(rows.end(), pass.unreadable.begin(), pass.unreadable.end());
  for (std::size_t k = 0; k < pass.tree.files.size(); ++k)
    if (pass.outcomes[k]) rows.push_back(Row{pass.tree.files[k].relative, *pass.outcomes[k]});
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.relative < b.relative; });
  std::string problem;
  if (writeFileAtomically(textOf(pass.output / CSV_NAME), formatCsv(rows, pass.options.allTraces),
                          true, &problem))
    return true;
  if (pass.reportProblem.empty()) pass.reportProblem = problem;
  return false;
}

}  // namespace tree
