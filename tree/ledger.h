// The ledger: what passes of this tool wrote in OUTPUT, kept in the work folder. For each source,
// the outputs a pass wrote for it and the stamp (size and time) of the source they were made
// from. The tool removes or replaces as its own only what the ledger lists, and keeps a row of an
// earlier pass only when the ledger vouches for it; a .prn it does not list is the user's.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tree {

struct LedgerEntry {
  std::string stamp;                 // the source's size and time when its pass planned it
  bool allTraces = false;            // planned by a pass with --all-traces
  std::vector<std::string> outputs;  // written for it, relative to OUTPUT
};

/// The entries by source, relative to SOURCE.
using Ledger = std::map<std::string, LedgerEntry>;

/// The ledger file's name in the work folder.
inline constexpr const char* LEDGER_NAME = "ledger";

/// Why `output` cannot be an output of the source `relative`: a path that could name something
/// outside OUTPUT, or a name that naming/ never gives that source (NAME.prn, NAME.001.prn, ...);
/// empty when it can be.
std::string ledgerOutputProblem(const std::string& relative, const std::string& output);

/// The ledger file's bytes.
std::string formatLedger(const Ledger& ledger);

/// The entries of a ledger file's bytes. An entry whose source or outputs fail the checks of
/// relative paths (or `ledgerOutputProblem`) is left out, with a warning in `warnings`; bytes
/// that are no ledger at all give no entry and one warning.
Ledger parseLedger(const std::string& bytes, std::vector<std::string>& warnings);

}  // namespace tree
