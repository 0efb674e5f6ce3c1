// The two kinds of run the page's batch makes: the converter over the files of one control file,
// and the trace reader over one file the converter did not convert.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "web/batch.h"
#include "web/program_run.h"

namespace web {

/// What the runs share: where files come from and outputs go, and how they are made.
struct RunSetting {
  BatchHost& host;
  int& nextKey;
  const BatchOptions& options;
  const std::vector<std::string>& names;
};

struct ConverterRun {
  std::vector<std::size_t> reached;     // the files the run settled, in control-file order
  std::vector<std::size_t> notReached;  // the files after the one it stopped at
  std::vector<RunInput> inputs;         // how the control file named each file of the run
  std::string console;
  int exitCode = 0;
};

/// Runs the converter once over the files `run`, each file's outcome and output (named as the
/// page names it) into `files`; the outputs of files not converted are given up. Each input let
/// go counts as a file done after `doneBefore`.
ConverterRun runConverter(const RunSetting& setting, const std::vector<std::size_t>& run,
                          std::vector<FileResult>& files, std::size_t doneBefore);

/// Reads every trace of file `input.index` in a run of its own: its outcome and outputs become
/// the trace reader's, a row per trace. Returns the console lines spc2prn-traces prints about
/// it; leaves the file as it was when the run's window cannot be read.
std::string runTraceReader(const RunSetting& setting, const RunInput& input, FileResult& file);

}  // namespace web
