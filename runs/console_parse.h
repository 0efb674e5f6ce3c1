// Reads what one spc2prn run said (its console, its error report, how it ended) and tells for each
// file of its control file whether it was converted, refused, failed or never reached.
#pragma once

#include <string>
#include <vector>

#include "platform/process_services.h"
#include "runs/outcome.h"

namespace runs {

/// The outcomes of the `count` files of a run, in control-file order. Files after the one at
/// which the run stopped are NOT_REACHED.
std::vector<Outcome> parseRun(std::size_t count, const std::string& console,
                              const std::string& report, const platform::ProcessEnd& end);

/// The report's first line, such as "run-time error F6416: OPEN(convert.dat)".
std::string reportMessage(const std::string& report);

}  // namespace runs
