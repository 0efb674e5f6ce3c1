// The report table: one row per source file, RFC 4180 (CR LF line ends, fields quoted when they
// hold a comma, a quote, CR or LF). Names are written as their bytes, whatever the encoding.
#pragma once

#include <string>
#include <vector>

#include "tree/outcome.h"

namespace tree {

/// The whole CSV, with a header line, rows in the order given.
std::string formatCsv(const std::vector<Row>& rows);

/// The rows of a CSV written by `formatCsv`; the header and malformed rows are skipped.
std::vector<Row> parseCsv(const std::string& text);

}  // namespace tree
