// traces.csv: one row per trace of every file, with the file's name, the trace's z, w, points,
// x range, output and message; numbers in their shortest exact form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "traces/trace_reader.h"

namespace traces {

/// The header line of traces.csv, without its line end.
inline constexpr std::string_view TABLE_HEADER =
    "source,trace,z,w,points,first_x,last_x,output,message";

/// The table's lines of one file's rows, each without its line end, appended to `lines`.
void appendTableRows(std::vector<std::string>& lines, std::string_view source,
                     const FileTraces& traces);

/// The shortest text that reads back as `value`: as a single when it is one, else as a double.
std::string tableNumber(double value);

/// A field quoted when it holds a comma, a quote or a line end.
std::string csvField(std::string_view text);

}  // namespace traces
