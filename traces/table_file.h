// Writing traces.csv: the whole table under a scratch name in its folder, put in place only when
// complete, so a failure leaves the table of an earlier run as it was.
#pragma once

#include <string>
#include <vector>

namespace traces {

/// Writes the header and `lines` (each without its line end) as the file `name`, taken whole.
/// Returns why it could not, naming no scratch file; empty when the table is in place.
std::string writeTableFile(const std::string& name, const std::vector<std::string>& lines);

}  // namespace traces
