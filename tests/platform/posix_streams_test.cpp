// The POSIX backend under real conditions the in-memory machine only imitates: permissions that
// hold (as root the program runs as "nobody"), standard output that cannot be written, and a
// reader that has gone away. Each case runs the converter and compares its report byte for byte.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"

namespace {

using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::visible;

std::string spectrum() {
  spctools::SpcFileSpec spec;
  spec.firstX = 0;
  spec.lastX = 10;
  spec.values = spctools::rampValues(11, 1, 1);
  return spctools::encodeSpcFile(spec);
}

ProgramResult convert(ProgramRun run, const std::string& path) {
  run.files["convert.dat"] = "1\r\n" + path + "\r\nout\r\n0.\r\n10.\r\n";
  run.environment["COMSPEC"] = "";
  return testsupport::runProgram(testsupport::builtProgram("spc2prn"), run);
}

std::string report(const std::string& line, const std::string& description) {
  return "\r\nrun-time error " + line + "\r\n- " + description + "\r\n";
}

TEST(PosixBackend, PermissionRefusalsAreAccessDeniedNotMissingFiles) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
    std::string path, report;
  };
  const Case cases[] = {
      {"spectrum in a folder nobody may enter",
       {{"in/a.spc", spectrum()}},
       {"in!", "out"},
       "in\\a.spc",
       report("F6414: OPEN(in\\a.spc)", "access denied to file")},
      {"output folder nobody may write",
       {{"a.spc", spectrum()}},
       {"out!"},
       "a.spc",
       report("F6414: OPEN(out\\a.prn)", "access denied to file")},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.files = c.files;
    run.folders = c.folders;
    run.unprivileged = true;
    ProgramResult result = convert(run, c.path);
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_EQ(visible(result.standardError), visible(c.report)) << c.what;
  }
}

TEST(PosixBackend, StandardOutputThatCannotTakeTheProgressLines) {
  struct Case {
    const char* what;
    ProgramRun::Output output;
    std::string report;
  };
  const Case cases[] = {
      {"opened for reading only", ProgramRun::Output::READ_ONLY,
       report("F6421: WRITE(CON)", "write refused: no access to file")},
      // The reader has gone: the write fails and is reported; no signal ends the run.
      {"a pipe without reader", ProgramRun::Output::CLOSED_PIPE,
       report("F6422: WRITE(CON)", "write failed: disk full")},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.files = {{"a.spc", spectrum()}};
    run.folders = {"out"};
    run.output = c.output;
    ProgramResult result = convert(run, "a.spc");
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_EQ(visible(result.standardError), visible(c.report)) << c.what;
    EXPECT_EQ(result.files.count("out/a.prn"), 0u) << c.what;
  }
}

}  // namespace
