// spc2prn-tree: converts every spectrum file of a folder tree with spc2prn, in runs of at most
// 100 files handed to an engine, and reports what became of each file.
#pragma once

#include <string>
#include <vector>

namespace tree {

/// The whole program: the arguments after the program name; returns the exit code.
int runTool(const std::vector<std::string>& arguments);

}  // namespace tree
