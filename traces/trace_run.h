// spc2prn-traces's pass over its files: each file's outputs named in the output folder and claimed
// against the other files', the reader, a message per fault, and traces.csv put in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "traces/trace_reader.h"

namespace traces {

/// The path of `name` in `folder` ("/" between them; an empty folder is the current one, the
/// name then alone).
std::string inFolder(const std::string& folder, std::string_view name);

/// Writes every trace of each of `files` into `folder`, with the window of `options`, and the
/// folder's traces.csv; each fault is a line on standard error. A name two files need is the
/// first one's, and the later one fails naming both; in a folder that ignores case, names that
/// differ only in case are one. Returns 0 when everything was written, else 1.
int runTraces(const std::vector<std::string>& files, const std::string& folder,
              TraceOptions options);

}  // namespace traces
