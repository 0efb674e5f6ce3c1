// Console answers: a line typed at a Windows console ends with CR LF, at a POSIX terminal with
// LF, and a piped answer with either; the prompt and the pause must see the same line in all.
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "textio/channels/channels.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakePlatform;

TEST(ConsoleInput, EveryLineEndGivesTheSameAnswer) {
  struct Case {
    bool terminal;
    std::string input;
  };
  for (const Case& c : std::vector<Case>{{true, " A.SPC \n next\n"},
                                         {true, " A.SPC \r\n next\r\n"},
                                         {false, " A.SPC \n next\n"},
                                         {false, " A.SPC \r\n next\r\n"},
                                         {false, " A.SPC \r\n next"}}) {
    FakeMachine machine;
    machine.inputIsTerminal = c.terminal;
    machine.standardInput = c.input;
    FakePlatform fake(machine);
    char line[128];
    std::size_t length = textio::readConsoleLine(line, sizeof line);
    EXPECT_EQ(std::string(line, length), " A.SPC ") << c.terminal << testsupport::visible(c.input);
    length = textio::readConsoleLine(line, sizeof line);
    EXPECT_EQ(std::string(line, length), " next") << c.terminal << testsupport::visible(c.input);
  }
}

}  // namespace
