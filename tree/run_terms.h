// The words of the runs library (what became of a file, how runs are cut, how a run's console
// reads) as the tree tool speaks them, without a namespace before each.
#pragma once

#include "runs/console_parse.h"
#include "runs/outcome.h"
#include "runs/run_plan.h"

namespace tree {

using runs::failedOutcome;
using runs::MAX_RUN_FILES;
using runs::Outcome;
using runs::parseRun;
using runs::planRuns;
using runs::reportMessage;
using runs::Row;
using runs::Status;
using runs::statusFromWord;
using runs::statusWord;
using runs::TraceOutcome;

}  // namespace tree
