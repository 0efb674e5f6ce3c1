// Shared by the trace reader's tests: runs of spc2prn-traces and spc2prn on spectrum files in a
// fresh folder, and the .prn records expected of a list of points.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

namespace tracetest {

/// Runs spc2prn-traces with `arguments` in a folder holding `files` and the folder "out".
inline testsupport::ProgramResult runTraces(const std::map<std::string, std::string>& files,
                                            const std::vector<std::string>& arguments) {
  testsupport::ProgramRun run;
  run.files = files;
  run.folders = {"out"};
  run.arguments = arguments;
  return testsupport::runProgram(testsupport::builtProgram("spc2prn-traces"), run);
}

/// The lines of a CSV text without their line ends.
inline std::vector<std::string> csvLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace tracetest
