// The POSIX process services: the PATH lookup element by element, and the portable paths beside
// Linux's quicker calls (a pipe for the console, a marked pipe, the program's own path from its
// first argument), run here on any POSIX system.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/bound_child.h"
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

TEST(ProcessFallbacks, AProgramPastItsTimeLimitIsEndedWithItsGroup) {
  using Capture = platform::ProcessEnd (*)(const platform::ProcessSpec&);
  const std::pair<const char*, Capture> paths[] = {
      {"native", platform::nativeProcessCalls().runProcess},
      {"pipe", platform::posix::runCapturedThroughPipe}};
  for (const auto& [name, capture] : paths) {
    SCOPED_TRACE(name);
    platform::ProcessSpec spec;
    spec.captureOutput = true;
    spec.ownGroup = true;
    spec.timeLimit = 0.3;
    // The shell's child holds the pipe too: only the group's end lets the reads end.
    spec.arguments = {"/bin/sh", "-c", "printf started; sleep 100; echo never"};
    platform::ProcessEnd end = capture(spec);
    EXPECT_TRUE(end.timedOut);
    EXPECT_EQ(end.signal, 9);
    EXPECT_EQ(end.output, "started");
    spec.arguments = {"/bin/sh", "-c", "printf quick"};
    end = capture(spec);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.output, "quick");
  }
}

TEST(BoundChild, AProgramBoundToItsParentEndsWithIt) {
  if (!platform::posix::canBindToParent()) GTEST_SKIP() << "the system cannot bind a child";
  // A parent of our own starts the program, says its number and ends at once.
  int numbers[2];
  ASSERT_EQ(::pipe(numbers), 0);
  pid_t parent = ::fork();
  if (parent == 0) {
    platform::ProcessSpec spec;
    spec.arguments = {"/bin/sleep", "100"};
    spec.dieWithParent = true;
    spec.ownGroup = true;
    platform::ProcessId child = platform::processCalls.startProcess(spec);
    ssize_t put = ::write(numbers[1], &child, sizeof child);
    ::_exit(put == sizeof child ? 0 : 1);
  }
  ::close(numbers[1]);
  platform::ProcessId child = -1;
  ASSERT_EQ(::read(numbers[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(numbers[0]);
  ::waitpid(parent, nullptr, 0);
  ASSERT_GT(child, 0);
  // Gone, or a zombie waiting for whoever inherited it.
  auto alive = [child] {
    std::ifstream file("/proc/" + std::to_string(child) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
  };
  for (int k = 0; k < 100 && alive(); ++k) ::usleep(50000);
  EXPECT_FALSE(alive());
  if (alive()) ::kill(static_cast<pid_t>(child), SIGKILL);

  // A program that cannot be started is said to be so, as posix_spawn says it.
  platform::ProcessSpec missing;
  missing.arguments = {"/nonexistent/program"};
  missing.dieWithParent = true;
  EXPECT_EQ(platform::processCalls.startProcess(missing), -1);
  EXPECT_FALSE(platform::processCalls.runProcess(missing).started);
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
