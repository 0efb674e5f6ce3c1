// The POSIX process services: the PATH lookup element by element, and the portable paths beside
// Linux's quicker calls (a pipe for the console, a marked pipe, the program's own path from its
// first argument), run here on any POSIX system.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/process_fallbacks.h"
#include "platform/process_services.h"

namespace {

// Sets PATH for one test and replaces the executable test with a log of the candidates asked.
class PathLookup : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    if (path) savedPath_ = path;
    asked.clear();
    executable = [](const std::string&) { return false; };
    platform::processCalls.isExecutableFile = [](const std::string& candidate) {
      asked.push_back(candidate);
      return executable(candidate);
    };
  }
  void TearDown() override {
    platform::restoreProcessCalls();
    if (savedPath_)
      ::setenv("PATH", savedPath_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }
  static std::vector<std::string> asked;
  static std::function<bool(const std::string&)> executable;

 private:
  std::optional<std::string> savedPath_;
};
std::vector<std::string> PathLookup::asked;
std::function<bool(const std::string&)> PathLookup::executable;

TEST_F(PathLookup, EachElementIsAskedWholeAndInOrder) {
  // Elements of different lengths, an empty one (the current folder) and one at the end: a
  // wrong length for an element shows in every candidate but the last.
  ::setenv("PATH", "/a:/bb/cc::/ddd/e", 1);
  EXPECT_EQ(platform::processCalls.findProgram("tool"), "");
  EXPECT_EQ(asked, (std::vector<std::string>{"/a/tool", "/bb/cc/tool", "./tool", "/ddd/e/tool"}));

  asked.clear();
  executable = [](const std::string& candidate) { return candidate == "/bb/cc/tool"; };
  EXPECT_EQ(platform::processCalls.findProgram("tool"), "/bb/cc/tool");
  EXPECT_EQ(asked, (std::vector<std::string>{"/a/tool", "/bb/cc/tool"}));

  // A name with a slash is taken as it is, never looked up.
  asked.clear();
  EXPECT_EQ(platform::processCalls.findProgram("bin/tool"), "");
  EXPECT_EQ(asked, std::vector<std::string>{"bin/tool"});
}

// An empty element of PATH is the current folder wherever it stands, as the shell takes it: at
// the start, between two colons, at the end, or as the whole of PATH. The lookup stops there.
TEST_F(PathLookup, AnEmptyElementAnywhereIsTheCurrentFolder) {
  const std::pair<const char*, std::vector<std::string>> CASES[] = {
      {"/a:", {"/a/tool", "./tool"}},
      {":/a", {"./tool"}},
      {"/a::/b", {"/a/tool", "./tool"}},
      {"/a:/b:", {"/a/tool", "/b/tool", "./tool"}},
      {"", {"./tool"}},
  };
  for (const auto& [path, candidates] : CASES) {
    SCOPED_TRACE(path);
    ::setenv("PATH", path, 1);
    asked.clear();
    executable = [](const std::string& candidate) { return candidate == "./tool"; };
    EXPECT_EQ(platform::processCalls.findProgram("tool"), "./tool");
    EXPECT_EQ(asked, candidates);
  }
}

TEST(ProcessFallbacks, TheConsoleComesBackWholeThroughEitherPath) {
  using Capture = platform::ProcessEnd (*)(const platform::ProcessSpec&);
  struct Path {
    const char* name;
    Capture capture;
  };
  const Path paths[] = {{"native", platform::nativeProcessCalls().runProcess},
                        {"pipe", platform::posix::runCapturedThroughPipe}};
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    platform::ProcessSpec spec;
    spec.captureOutput = true;
    // More than a pipe holds, so the reader must drain it while the program writes.
    spec.arguments = {"/bin/sh", "-c", "head -c 300000 /dev/zero; printf end; exit 3"};
    platform::ProcessEnd end = path.capture(spec);
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.exitCode, 3);
    EXPECT_EQ(end.output.size(), 300003u);
    EXPECT_EQ(end.output.substr(300000), "end");

    spec.arguments = {"/bin/sh", "-c", "printf x; kill -9 $$"};
    end = path.capture(spec);
    EXPECT_EQ(end.signal, 9);
    EXPECT_EQ(end.output, "x");

    spec.arguments = {"/nonexistent/program"};
    EXPECT_FALSE(path.capture(spec).started);
  }
}

TEST(ProcessFallbacks, AMarkedPipeIsClosedOnExec) {
  int ends[2];
  ASSERT_TRUE(platform::posix::pipeThenMarked(ends));
  for (int end : ends) {
    EXPECT_NE(::fcntl(end, F_GETFD) & FD_CLOEXEC, 0);
    ::close(end);
  }
}

TEST(ProcessFallbacks, TheOwnPathFromTheFirstArgument) {
  struct Case {
    const char* argument0;
    const char* folder;
    const char* path;
  };
  const Case cases[] = {
      {"/bin/sh", "/tmp", "/bin/sh"},           // absolute: the folder does not matter
      {"../bin/sh", "/usr", "/usr/../bin/sh"},  // relative to where the program started
      {"bin/nothing", "/", ""},
      {"", "/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::posix::executableFromArgument(c.argument0, c.folder), c.path)
        << c.argument0;
  // A bare name was found along PATH.
  EXPECT_EQ(platform::posix::executableFromArgument("sh", "/"),
            platform::processCalls.findProgram("sh"));
  EXPECT_NE(platform::processCalls.findProgram("sh"), "");
}

}  // namespace
#endif
