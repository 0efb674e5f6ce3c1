// The entry point of spc2prn-tree.
#include <string>
#include <vector>

#include "platform/process_services.h"
#include "tree/tree_tool.h"

int main(int argc, char** argv) {
  // Hands argv[0] over before the tool runs; an empty argv hands over null.
  platform::setProgramArgument(argc > 0 ? argv[0] : nullptr);
  return tree::runTool(platform::programArguments(argc, argv));
}
