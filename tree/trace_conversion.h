// With --all-traces, the files spc2prn refuses for their layout go on to the trace reader: which
// files those are, by their header, and the outcome of reading every trace of one.
#pragma once

#include <string>
#include <vector>

#include "tree/run_terms.h"

namespace tree {

/// True when spc2prn refuses the file for what the trace reader reads: several traces, stored x
/// values, the experiment-type flag or more points than it holds. The most-significant-first
/// layout and a header cut short are left to spc2prn's own word.
bool traceReaderTakes(const std::string& source);

/// What the trace reader wrote for one file.
struct TraceConversion {
  std::vector<TraceOutcome> traces;  // a row per trace reached, in order
  std::vector<std::string> written;  // the output of each trace written, empty for the others
  std::int64_t count = 0;            // traces the file declares
  std::string fault;                 // a fault of the file before its first trace
};

/// Reads every trace of `source` inside the window of the control file's two x lines and writes
/// them as STEM.prn, or STEM.001.prn ... for several (the names naming/ gives them).
TraceConversion convertTraces(const std::string& source, const std::string& lowBound,
                              const std::string& highBound, const std::string& stem);

}  // namespace tree
