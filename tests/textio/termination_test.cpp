// The end of a run and the console's answers on the in-memory machine: the report texts, which
// pause answers run a command and through which interpreter, and answers from a terminal or a
// standard input that fails.
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/reports.h"
#include "textio/channels/channels.h"
#include "textio/channels/termination.h"

namespace {

using platform::Failure;
using testsupport::FakeMachine;
using testsupport::FakePlatform;
using testsupport::runUntilEnd;
using testsupport::visible;
using namespace textio;

TEST(Termination, EveryIoNumberHasItsOwnDescription) {
  for (const auto& [number, text] : testsupport::IO_DESCRIPTIONS)
    EXPECT_EQ(ioErrorDescription(number), text) << number;
  EXPECT_EQ(ioErrorDescription(6418), "");
}

TEST(Termination, PauseRunsOnlyLinesOfTwoCharactersOrMore) {
  struct Case {
    std::string answer;
    bool terminal;
    std::map<std::string, std::string> environment;
    std::vector<std::string> commands;
  };
  const std::map<std::string, std::string> cmd = {{"COMSPEC", "cmd.exe"}};
  const Case cases[] = {
      {"\n", false, cmd, {}},
      {" \t \r\n", false, cmd, {}},
      {"x\n", false, cmd, {}},
      {"x \t\r\n", true, cmd, {}},
      {"x", false, cmd, {}},
      {"dir\r\nmore\n", false, cmd, {"cmd.exe|/c|dir"}},
      {"  dir  \r\n", true, cmd, {"cmd.exe|/c|  dir"}},
      {"xy\n", false, {}, {"sh|xy"}},
      // An interpreter that cannot be started gives way to the platform's own.
      {"dir\n", false, {{"COMSPEC", "missing.exe"}}, {"missing.exe|/c|dir", "sh|dir"}},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    machine.standardInput = c.answer;
    machine.inputIsTerminal = c.terminal;
    machine.environment = c.environment;
    FakePlatform fake(machine);
    auto outcome = runUntilEnd([] { pauseRun(); });
    EXPECT_FALSE(outcome.ended) << visible(c.answer);
    EXPECT_EQ(machine.commands, c.commands) << visible(c.answer);
    EXPECT_EQ(machine.standardOutput,
              "Pause - Please enter a blank line (to continue) or a DOS command.\r\n");
  }
}

TEST(Termination, TerminalDeliversOneLineAtATime) {
  FakeMachine machine;
  machine.standardInput = "first\r\nsecond\n\nthird";
  machine.inputIsTerminal = true;
  FakePlatform fake(machine);
  char line[8];
  for (const char* expected : {"first", "second", "", "third"}) {
    std::size_t length = readConsoleLine(line, sizeof line);
    EXPECT_EQ(std::string(line, length), expected);
  }
  // The terminal's end of input ends the run instead of asking again for ever.
  auto outcome = runUntilEnd([&] { readConsoleLine(line, sizeof line); });
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(visible(machine.standardError), visible(testsupport::ioReport(6501, "READ", "CON")));
}

TEST(Termination, FailingStandardInputIsAReadError) {
  for (bool terminal : {false, true}) {
    for (const std::string& input : {std::string(), std::string("abc\n")}) {
      FakeMachine machine;
      machine.standardInput = input;
      machine.inputIsTerminal = terminal;
      machine.failWith = [](const std::string& call, const std::string&) {
        return call == "readStandard" ? Failure::OTHER : Failure::NONE;
      };
      FakePlatform fake(machine);
      auto outcome = runUntilEnd([] { pauseRun(); });
      EXPECT_EQ(outcome.exitCode, 1) << terminal;
      EXPECT_EQ(visible(machine.standardError), visible(testsupport::ioReport(6500, "READ", "CON")))
          << terminal;
      EXPECT_TRUE(machine.commands.empty());
    }
  }
}

}  // namespace
