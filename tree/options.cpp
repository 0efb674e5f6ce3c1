// Parsing the command line and writing the window so the control file reads it back exactly.
#include "tree/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "conversion/widest_window.h"
#include "runs/window_bounds.h"

namespace tree {

const char* const USAGE =
    "usage: spc2prn-tree [--window X1 X2] [--jobs N] [--engine serial|local|parallel|slurm]\n"
    "                    [--hosts FILE] [--sbatch-args ARGS] [--wait] [--prune]\n"
    "                    [--all-traces] SOURCE OUTPUT\n";

const char* const HELP =
    "Converts every *.spc file under SOURCE with spc2prn into the same path under OUTPUT with\n"
    "the extension .prn, and reports each file in OUTPUT/spc2prn-tree.csv. A rerun converts\n"
    "only what changed. Only outputs this tool wrote are ever removed; a conversion replaces a\n"
    "file of its output's name.\n"
    "  --window X1 X2      the x window (the widest spc2prn takes by default)\n"
    "  --jobs N            runs at once (the number of processors by default)\n"
    "  --engine E          serial, local (workers started by the tool itself, the default),\n"
    "                      parallel (GNU parallel) or slurm (one job array)\n"
    "  --hosts FILE        the hosts GNU parallel runs on, in its --sshlogin form\n"
    "  --sbatch-args ARGS  more arguments for sbatch, as one word split at blanks\n"
    "  --wait              wait for another pass on OUTPUT to end instead of exiting with 2\n"
    "  --prune             remove the rows of sources that have gone, with their outputs\n"
    "  --all-traces        convert what spc2prn refuses for its layout through the trace reader\n"
    "  --version           show the version\n"
    "  --help              show this text\n";

namespace {

// The whole text must be one finite number. The empty check comes first because strtod on ""
// consumes nothing and leaves end at the terminator, which would pass as 0. For "1.5x", end stops
// at 'x' and the call fails. For "inf" or "nan", strtod succeeds but isfinite rejects the value.
bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value);
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  std::vector<std::string> operands;
  // Sets the error and returns a copy of `parsed`, so each check can end the parse with `return
  // fail(...)`. Options set before the failure stay in the copy.
  auto fail = [&parsed](const std::string& message) {
    parsed.error = message;
    return parsed;
  };
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    // True when `count` more arguments follow position k. For example, with four arguments and k =
    // 2, value(1) is true and value(2) is false.
    auto value = [&](std::size_t count) { return k + count < arguments.size(); };
    // After "--", every remaining argument is an operand, even one starting with '-'.
    if (argument == "--") {
      operands.insert(operands.end(), arguments.begin() + static_cast<long>(k) + 1,
                      arguments.end());
      break;
    }
    // A lone "-" is an operand as well, not an option, so it can name SOURCE or OUTPUT.
    if (argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--window") {
      if (!value(2)) return fail("--window needs two numbers");
      double low, high;
      if (!parseNumber(arguments[k + 1], low) || !parseNumber(arguments[k + 2], high))
        return fail("--window needs two numbers");
      // Both bounds are kept as the converter's field text, not as doubles, so that the control
      // file later holds exactly this text. An empty field means the value cannot be written in
      // the field's width.
      options.lowBound = runs::boundField(low);
      options.highBound = runs::boundField(high);
      if (options.lowBound.empty() || options.highBound.empty())
        return fail("--window: a bound does not fit the converter's 10-column field");
      // Skips the two numbers just read.
      k += 2;
    } else if (argument == "--jobs") {
      if (!value(1)) return fail("--jobs needs a number");
      const std::string& text = arguments[++k];
      int jobs = 0;
      // from_chars rejects leading blanks and a '+' sign. The end check refuses trailing text such
      // as "4x", an overflow sets the error, and "0" fails the lower limit.
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
      if (error != std::errc() || end != text.data() + text.size() || jobs < 1)
        return fail("--jobs needs a whole number of at least 1");
      options.jobs = jobs;
    } else if (argument == "--engine") {
      if (!value(1)) return fail("--engine needs serial, local, parallel or slurm");
      const std::string& name = arguments[++k];
      if (name == "serial")
        options.engine = Engine::SERIAL;
      else if (name == "local")
        options.engine = Engine::LOCAL;
      else if (name == "parallel")
        options.engine = Engine::PARALLEL;
      else if (name == "slurm")
        options.engine = Engine::SLURM;
      else
        return fail("unknown engine: " + name);
      // Engine already defaults to SERIAL, so this flag is the only way to tell an explicit
      // "--engine serial" from no choice at all.
      options.engineGiven = true;
    } else if (argument == "--hosts") {
      if (!value(1)) return fail("--hosts needs a file");
      options.hostsFile = arguments[++k];
    } else if (argument == "--sbatch-args") {
      if (!value(1)) return fail("--sbatch-args needs its arguments as one word");
      options.sbatchArguments = arguments[++k];
    } else if (argument == "--wait") {
      options.wait = true;
    } else if (argument == "--prune") {
      options.prune = true;
    } else if (argument == "--all-traces") {
      options.allTraces = true;
    } else if (argument == "--help") {
      options.help = true;
      // --help and --version return at once: later arguments, even unknown ones, and the missing
      // operands are never checked.
      return parsed;
    } else if (argument == "--version") {
      options.version = true;
      return parsed;
    } else if (argument == "--converter") {
      if (!value(1)) return fail("--converter needs a program");
      options.converter = arguments[++k];
    } else if (argument == "--run-one") {
      // Every argument after it is a plan file: an engine may hand over several at once.
      if (!value(1)) return fail("--run-one needs a plan file");
      options.runOne.assign(arguments.begin() + static_cast<long>(k) + 1, arguments.end());
      break;
    } else if (argument == "--run-list") {
      if (!value(2)) return fail("--run-list needs a list of plan files and a worker's name");
      options.runList = arguments[++k];
      // Both words are taken in order: the plan list first, then the worker's name.
      options.worker = arguments[++k];
    } else if (argument == "--run-array") {
      if (!value(2)) return fail("--run-array needs a list of plan files and a count");
      options.runArray = arguments[++k];
      // No end check here: text that is not a number gives 0, and "3x" gives 3.
      options.perTask = std::strtoul(arguments[++k].c_str(), nullptr, 10);
    } else {
      return fail("unknown option: " + argument);
    }
  }
  // The hidden sub-commands need no SOURCE or OUTPUT and get no default window, so they return
  // before those checks.
  if (!options.runOne.empty() || !options.runList.empty() || !options.runArray.empty())
    return parsed;
  if (operands.empty()) return fail("missing SOURCE and OUTPUT");
  if (operands.size() == 1) return fail("missing OUTPUT");
  // Exactly two operands are accepted; the first extra one is named in the error.
  if (operands.size() > 2) return fail("unexpected argument: " + operands[2]);
  options.source = operands[0];
  options.output = operands[1];
  // --window always sets both bounds together, so an empty low bound means no window was given;
  // both then take the widest texts.
  if (options.lowBound.empty()) {
    options.lowBound = conversion::WIDEST_LOW_TEXT;
    options.highBound = conversion::WIDEST_HIGH_TEXT;
  }
  return parsed;
}

}  // namespace tree
