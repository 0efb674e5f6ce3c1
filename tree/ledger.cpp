// The ledger's format: NUL-separated fields, its mark, then for each source its path, its stamp,
// the mode of the pass and the count of its outputs, then each output. Read back, every path is
// checked as any path from a file the tool keeps, and each output must be one naming/ gives the
// source: a ledger changed by hand cannot make the tool remove anything else.
#include "tree/ledger.h"

#include <cstdlib>

#include "naming/output_names.h"
#include "naming/relative_paths.h"
#include "tree/record_file.h"

namespace tree {

namespace {

constexpr const char* MARK = "spc2prn-tree ledger 1";
constexpr const char* ALL_TRACES = "all-traces";
constexpr const char* PLAIN = "plain";
constexpr std::size_t ENTRY_FIELDS = 4;  // source, stamp, mode, count of outputs
constexpr std::size_t MAX_COUNT_DIGITS = 9;

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string ledgerOutputProblem(const std::string& relative, const std::string& output) {
  if (std::string problem = naming::relativePathProblem(output); !problem.empty()) return problem;
  // NAME.prn, or NAME. digits .prn: the names of a source's traces.
  std::string stem = naming::stemOf(relative);
  std::string_view extension = naming::PRN_EXTENSION;
  if (output == stem + std::string(extension)) return {};
  std::string_view name(output);
  if (name.size() > stem.size() + 1 + extension.size() && name.substr(0, stem.size()) == stem &&
      name[stem.size()] == '.' && name.substr(name.size() - extension.size()) == extension &&
      allDigits(name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size())))
    return {};
  return "not an output name of " + relative;
}

std::string formatLedger(const Ledger& ledger) {
  std::vector<std::string> fields{MARK};
  for (const auto& [source, entry] : ledger) {
    fields.insert(fields.end(), {source, entry.stamp, entry.allTraces ? ALL_TRACES : PLAIN,
                                 std::to_string(entry.outputs.size())});
    fields.insert(fields.end(), entry.outputs.begin(), entry.outputs.end());
  }
  return joinFields(fields);
}

Ledger parseLedger(const std::string& bytes, std::vector<std::string>& warnings) {
  Ledger ledger;
  std::vector<std::string> fields = splitFields(bytes);
  if (fields.empty() || fields[0] != MARK) {
    warnings.push_back(
        "the ledger is not one this version writes: no earlier output is removed "
        "or kept from it");
    return ledger;
  }
  for (std::size_t k = 1; k < fields.size();) {
    if (fields.size() - k < ENTRY_FIELDS || !allDigits(fields[k + 3]) ||
        fields[k + 3].size() > MAX_COUNT_DIGITS ||
        (fields[k + 2] != ALL_TRACES && fields[k + 2] != PLAIN)) {
      warnings.push_back("the ledger ends in a broken entry: the rest of it is ignored");
      break;
    }
    const std::string& source = fields[k];
    std::size_t count = std::strtoul(fields[k + 3].c_str(), nullptr, 10);
    if (fields.size() - k - ENTRY_FIELDS < count) {
      warnings.push_back("the ledger ends in a broken entry: the rest of it is ignored");
      break;
    }
    LedgerEntry entry;
    entry.stamp = fields[k + 1];
    entry.allTraces = fields[k + 2] == ALL_TRACES;
    entry.outputs.assign(fields.begin() + static_cast<long>(k + ENTRY_FIELDS),
                         fields.begin() + static_cast<long>(k + ENTRY_FIELDS + count));
    k += ENTRY_FIELDS + count;
    std::string problem = naming::relativePathProblem(source);
    for (std::size_t o = 0; o < entry.outputs.size() && problem.empty(); ++o)
      if (std::string bad = ledgerOutputProblem(source, entry.outputs[o]); !bad.empty())
        problem = bad + ": " + entry.outputs[o];
    if (!problem.empty()) {
      warnings.push_back("ignoring an entry of the ledger (" + problem + "): " + source);
      continue;
    }
    ledger[source] = std::move(entry);
  }
  return ledger;
}

}  // namespace tree
