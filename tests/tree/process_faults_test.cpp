// spc2prn-tree in this process with process services made to fail through their table: what
// the real machine will not do on demand (a converter that cannot start, an engine that cannot
// start, a program that cannot tell its own path) ends in the right rows and exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_services.h"
#include "support/e2e.h"
#include "tree/support/tree_fixture.h"
#include "tree/tree_tool.h"

namespace {
namespace fs = std::filesystem;
using namespace treetest;

class ProcessFaults : public TreeFolder {
 protected:
  void TearDown() override {
    platform::restoreProcessCalls();
    TreeFolder::TearDown();
  }
};

platform::ProcessEnd notStarted(const platform::ProcessSpec&) {
  platform::ProcessEnd end;
  end.started = false;
  return end;
}

// GNU parallel is "found" whether or not this machine has it: the engine is never started.
std::string parallelFound(const std::string& name) {
  if (name == "parallel") return "/usr/bin/parallel";
  return platform::nativeProcessCalls().findProgram(name);
}

TEST_F(ProcessFaults, EachFailedServiceEndsInItsRowsAndExitCode) {
  struct Case {
    const char* name;
    const char* engine;
    std::function<void()> fault;
    int exitCode;
    const char* message;  // every file's row; empty when no file gets one
  };
  const Case cases[] = {
      {"converter cannot start", "serial", [] { platform::processCalls.runProcess = notStarted; },
       1, "spc2prn could not be started"},
      {"engine cannot start", "parallel",
       [] {
         platform::processCalls.findProgram = parallelFound;
         platform::processCalls.startProcess = [](const platform::ProcessSpec&) {
           return platform::ProcessId{-1};
         };
       },
       1, "its run did not finish"},
      {"own path unknown", "parallel",
       [] {
         platform::processCalls.findProgram = parallelFound;
         platform::processCalls.ownExecutable = [] { return std::string(); };
       },
       2, ""},
  };
  Environment environment;
  environment.set("SPC2PRN_TREE_CONVERTER", testsupport::builtProgram("spc2prn"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "out");
    for (int k = 0; k < 3; ++k)
      writeWhole(root_ / "src" / ("f" + std::to_string(k) + ".spc"), spectrum(5, 0, 1));
    c.fault();
    int code =
        tree::runTool({"--engine", c.engine, (root_ / "src").string(), (root_ / "out").string()});
    platform::restoreProcessCalls();
    EXPECT_EQ(code, c.exitCode);
    std::map<std::string, tree::Outcome> rows = report();
    if (*c.message == '\0') {
      EXPECT_FALSE(fs::exists(root_ / "out"));
      continue;
    }
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& [name, outcome] : rows) {
      EXPECT_EQ(outcome.status, tree::Status::FAILED) << name;
      EXPECT_EQ(outcome.message, c.message) << name;
    }
  }
}

}  // namespace
