// The converter on a pseudo-terminal, answered as a person types: each prompt must show before
// its answer is read, and an answer ends with the CR of the Enter key. Echo and output
// processing are off so the bytes read back are the program's own.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::visible;

const std::string STOP = "Stop - Program terminated.\r\n";

class TerminalSession {
 public:
  /// Starts spc2prn in a new folder holding `files`, on a new pseudo-terminal.
  explicit TerminalSession(const std::map<std::string, std::string>& files) {
    char pattern[] = "/tmp/spc2prn-tty-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    for (const auto& [name, bytes] : files) testsupport::writeWhole(folder_ / name, bytes);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    std::string slave = ::ptsname(master_);
    std::string program = testsupport::builtProgram("spc2prn");
    child_ = ::fork();
    if (child_ == 0) {
      ::setsid();
      int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      termios mode;
      ::tcgetattr(tty, &mode);
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(tty, TCSANOW, &mode);
      ::dup2(tty, 0), ::dup2(tty, 1), ::dup2(tty, 2);
      ::close(master_);
      if (::chdir(folder_.c_str()) != 0) ::_exit(200);
      ::unsetenv("COMSPEC");
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(201);
    }
  }

  ~TerminalSession() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  bool started() const { return child_ > 0; }

  /// Reads until `text` has appeared at the end of what was shown, or for at most ten seconds.
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!endsWith(text)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  void type(const std::string& keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  /// Everything shown until the program ends, and its exit code.
  int finish() {
    while (readSome(10000)) {
    }
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& shown() const { return shown_; }
  std::string file(const std::string& name) const { return testsupport::readWhole(folder_ / name); }

 private:
  bool endsWith(const std::string& text) const {
    return shown_.size() >= text.size() &&
           shown_.compare(shown_.size() - text.size(), text.size(), text) == 0;
  }
  // False at the end of the program's output (the terminal's other side closed) or a timeout.
  bool readSome(int milliseconds) {
    pollfd wait{master_, POLLIN, 0};
    if (::poll(&wait, 1, milliseconds) <= 0) return false;
    char bytes[4096];
    ssize_t got = ::read(master_, bytes, sizeof bytes);
    if (got <= 0) return false;
    shown_.append(bytes, static_cast<std::size_t>(got));
    return true;
  }

  fs::path folder_;
  int master_ = -1;
  pid_t child_ = -1;
  std::string shown_;
};

std::string spectrum(std::uint8_t flags) {
  spctools::SpcFileSpec spec;
  spec.flags = flags;
  spec.firstX = 0;
  spec.lastX = 10;
  spec.values = spctools::rampValues(11, 1, 1);
  return spctools::encodeSpcFile(spec);
}

std::string pad(const std::string& text) {
  return text + std::string(50 - text.size(), ' ');
}

TEST(Terminal, BlankFileNameIsAskedForAndTheTypedLineOpens) {
  TerminalSession session({{"convert.dat", "1\r\n\r\nout\r\n0.\r\n10.\r\n"},
                           {"a.spc", spectrum(0)},
                           {"out/.keep", ""}});
  if (!session.started()) GTEST_SKIP() << "no pseudo-terminal here";
  const std::string prompt = "\r\nInput file: " + pad("") +
                             "\r\nFile name missing or blank - please enter file name\r\nUNIT 10? ";
  ASSERT_TRUE(session.waitFor("UNIT 10? ")) << visible(session.shown());
  session.type("a.spc\r");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(visible(session.shown()),
            visible(prompt + "\r\n     11 points read from      .0000 to    10.0000" +
                    "\r\nOutput file: " + pad("out\\.prn") + "\r\n" + STOP + "\r\n"));
  EXPECT_EQ(session.file("out/.prn").size(), 11u * 29);
}

TEST(Terminal, PauseTakesTheTypedLine) {
  const std::string before =
      "\r\nInput file: " + pad("m.spc") +
      "\r\nThis file format is not supported\r\n"
      "Pause - Please enter a blank line (to continue) or a DOS command.\r\n";
  const std::string after = "\r\nProgram terminating\r\n\r\n";
  struct Case {
    std::string keys, between;
  };
  for (const Case& c : {Case{"\r", ""}, Case{"x \r", ""}, Case{"echo typed\r", "typed\n"}}) {
    TerminalSession session(
        {{"convert.dat", "1\r\nm.spc\r\nout\r\n0.\r\n10.\r\n"}, {"m.spc", spectrum(0x04)}});
    if (!session.started()) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(session.waitFor("command.\r\n")) << visible(session.shown());
    session.type(c.keys);
    EXPECT_EQ(session.finish(), 0) << c.keys;
    EXPECT_EQ(visible(session.shown()), visible(before + c.between + after)) << c.keys;
  }
}

}  // namespace
