// Finding spc2prn through the process services, so that tests can move it or hide it.
#include "tree/converter.h"

#include <cstdlib>
#include <filesystem>

#include "platform/process_services.h"
#include "tree/disk_paths.h"

namespace tree {
namespace fs = std::filesystem;

const char* const CONVERTER_MISSING =
    "spc2prn not found (beside spc2prn-tree, on PATH or in SPC2PRN_TREE_CONVERTER)";

// A set, non-empty SPC2PRN_TREE_CONVERTER is the only place looked at, so a variable that names
// nothing found gives an empty result instead of falling back; otherwise spc2prn beside this
// executable comes first, then along PATH.
std::string findConverter() {
  const platform::ProcessCalls& calls = platform::processCalls;
  std::string found;
  if (const char* named = std::getenv(CONVERTER_VARIABLE); named && *named) {
    found = calls.findProgram(named);
  } else {
    std::string self = calls.ownExecutable();
    if (!self.empty()) found = calls.findProgram(textOf(pathOf(self).parent_path() / "spc2prn"));
    if (found.empty()) found = calls.findProgram("spc2prn");
  }
  std::error_code error;
  // The error_code overload of absolute reports a failure through `error` instead of throwing.
  return found.empty() ? found : textOf(fs::absolute(pathOf(found), error));
}

}  // namespace tree
