// The command line of spc2prn-tree, checked before anything is written.
#pragma once

#include <string>
#include <vector>

namespace tree {

enum class Engine { SERIAL, LOCAL, PARALLEL, SLURM };

struct Options {
  std::string lowBound;  // the window as the two x lines of the control file
  std::string highBound;
  int jobs = 0;  // 0 until chosen
  bool engineGiven = false;
  Engine engine = Engine::SERIAL;
  std::string hostsFile;
  std::string sbatchArguments;
  bool wait = false;       // wait for another pass on OUTPUT to end instead of refusing
  bool prune = false;      // remove the .prn files and rows of sources that have gone
  bool allTraces = false;  // the trace reader converts what spc2prn refuses for its layout
  bool help = false;       // print the usage and what each option does, and end
  bool version = false;    // print the version, and end
  std::string source;
  std::string output;
  // The hidden sub-commands the engines start: plan files, a worker of the local pool on a
  // round's list with its name, or one task of a job array with the number of plans each task
  // takes; and the converter the coordinator found.
  std::vector<std::string> runOne;
  std::string runList;
  std::string worker;
  std::string runArray;
  std::size_t perTask = 0;
  std::string converter;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // empty when the command line is good
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

extern const char* const USAGE;
/// The usage, what the tool does and each option: what --help prints.
extern const char* const HELP;

}  // namespace tree
