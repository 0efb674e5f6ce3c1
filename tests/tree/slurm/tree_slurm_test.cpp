// The hostile tree converted as a Slurm job array on a running cluster (SLURM_CONF names it;
// make test-slurm brings one up). Without a cluster the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tree/support/tree_fixture.h"

namespace {
using namespace treetest;

using SlurmTreeTest = TreeFolder;

TEST_F(SlurmTreeTest, HostileTreeConvertsAsAJobArray) {
  if (!std::getenv("SLURM_CONF")) GTEST_SKIP() << "no cluster: SLURM_CONF is not set";
  std::map<std::string, std::string> sources = writeHostileTree();
  expectHostileTreeConverted(runTree({"--engine", "slurm", "--jobs", "2", "src", "out"}), sources);
}

}  // namespace
