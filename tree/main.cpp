// The entry point of spc2prn-tree.
#include <string>
#include <vector>

#include "tree/tree_tool.h"

int main(int argc, char** argv) {
  return tree::runTool(std::vector<std::string>(argv + 1, argv + argc));
}
