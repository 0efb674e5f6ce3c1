// The report table: one row per source file, RFC 4180 (CR LF line ends, fields quoted when they
// hold a comma, a quote, CR or LF). Names are written as their bytes, whatever the encoding.
#pragma once

#include <string>
#include <vector>

#include "tree/run_terms.h"

namespace tree {

/// The whole CSV, with a header line, rows in the order given. With `allTraces` it has the
/// columns trace, z and w at the end, and a file the trace reader converted has a row per trace.
std::string formatCsv(const std::vector<Row>& rows, bool allTraces = false);

/// The rows of a CSV written by `formatCsv`, either form; the rows of one file's traces make one
/// row with its traces. The header and malformed rows are skipped.
std::vector<Row> parseCsv(const std::string& text);

}  // namespace tree
