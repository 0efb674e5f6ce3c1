// The pass of spc2prn-traces: outputs named by naming/ and claimed once each, every file through
// the reader with its outputs staged, then the table.
#include "traces/trace_run.h"

#include <optional>

#include "naming/output_claims.h"
#include "naming/output_names.h"
#include "platform/platform.h"
#include "textio/channels/channels.h"
#include "traces/table_file.h"
#include "traces/trace_table.h"

namespace traces {
namespace {

void complain(const std::string& text) {
  textio::writeStandard(platform::StandardStream::ERROR, "spc2prn-traces: " + text + "\n");
}

/// DIR/NAME, NAME being the file's name without its folders and its last extension.
std::string outputStem(const std::string& folder, const std::string& file) {
  return inFolder(folder, naming::stemOf(naming::fileNameOf(file)));
}

/// Each faulty row's line; true when there was one.
bool reportFaults(const std::string& file, const FileTraces& result) {
  bool any = false;
  for (const TraceRow& row : result.rows) {
    if (row.message.empty()) continue;
    any = true;
    const std::string where = row.trace > 0 ? "trace " + std::to_string(row.trace) + ": " : "";
    complain(file + ": " + where + row.message);
  }
  return any;
}

}  // namespace

std::string inFolder(const std::string& folder, std::string_view name) {
  // A backslash is part of a name on POSIX: only "/" ends a folder on every system.
  if (folder.empty()) return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

int runTraces(const std::vector<std::string>& files, const std::string& folder,
              TraceOptions options) {
  // Whether names that differ only in case are one file there: asked once, of the folder itself.
  naming::OutputClaims claims(
      platform::systemCalls.folderIgnoresCase(folder.empty() ? "." : folder.c_str()));
  options.staged = true;
  bool anyFault = false;
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string& file = files[k];
    options.outputStem = outputStem(folder, file);
    // The first file to need a name keeps it: a later one never overwrites it.
    options.claimOutput = [&](const std::string& output) {
      const std::optional<std::size_t> owner = claims.claim(output, k);
      return owner ? naming::collisionMessage(output, files[*owner]) : std::string();
    };
    const FileTraces result = readTraces(file, options);
    anyFault = reportFaults(file, result) || anyFault;
    appendTableRows(lines, file, result);
  }
  const std::string tableName = inFolder(folder, "traces.csv");
  const std::string problem = writeTableFile(tableName, lines);
  if (!problem.empty()) {
    complain(tableName + ": " + problem);
    return 1;
  }
  return anyFault ? 1 : 0;
}

}  // namespace traces
