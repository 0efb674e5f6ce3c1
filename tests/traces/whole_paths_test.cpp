// spc2prn-traces takes the paths it is given whole: a blank at the start, a device's name, a
// backslash on POSIX and a path past 259 characters each read the file so named and write beside
// it, never a file the converter's rules for a control file's names would make of it.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "tools/lib/spc_writer.h"
#include "traces_support.h"

namespace {

/// A file of one trace of three points whose first y is `first`.
std::string spectrum(double first) {
  spctools::SpcFileSpec spec;
  spec.values = {first, first + 1, first + 2};
  return spctools::encodeSpcFile(spec);
}

/// The y of the first record of a .prn text, as the record shows it.
std::string firstY(const std::string& prn) {
  const std::string record = prn.substr(0, prn.find("\r\n"));
  return record.substr(record.find_last_of(' ') + 1);
}

struct PathCase {
  std::string name;
  std::string path;       // the file given, holding the y 1, 2, 3
  std::string neighbour;  // a file the old rules would have read instead, holding 7, 8, 9
  std::string folder;     // the output folder
  std::string output;     // the output expected in it
  bool posixOnly = false;
};

TEST(TraceWholePaths, EachPathReadsItsOwnFileAndWritesBesideIt) {
  // 300 characters, the first 259 of them a neighbour's name in the same folder; the outputs'
  // names are as long.
  const std::string longFolder = std::string(200, 'd') + "/" + std::string(30, 'e');
  const std::string longPath = longFolder + "/" + std::string(64, 'n') + ".spc";
  const std::vector<PathCase> cases = {
      {"a blank at the start", " x.spc", "x.spc", "out", " x.prn"},
      {"a device's name", "NUL.spc", "", "out", "NUL.prn", true},
      {"the console's name", "con.spc", "", "out", "con.prn", true},
      {"a backslash in a name", "a\\b.spc", "a/b.spc", "out", "b.prn", true},
      {"past 259 characters", longPath, longPath.substr(0, 259), longFolder,
       std::string(64, 'n') + ".prn"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posixOnly && testsupport::testingWindowsBuild()) continue;  // Windows's own names
    std::map<std::string, std::string> files = {{c.path, spectrum(1)}};
    if (!c.neighbour.empty()) files[c.neighbour] = spectrum(7);
    testsupport::ProgramResult result = tracetest::runTraces(files, {"--output", c.folder, c.path});
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitCode, 0);
    const std::string output = c.folder + "/" + c.output;
    EXPECT_EQ(firstY(result.files[output]), "1.0000000E+00") << output;
    const std::vector<std::string> table =
        tracetest::csvLines(result.files[c.folder + "/traces.csv"]);
    EXPECT_EQ(table.size() == 2 ? table[1] : "", c.path + ",1,,,3,0,1," + output + ",");
  }
}

TEST(TraceWholePaths, AMissingFileIsNamedAsGiven) {
  const testsupport::ProgramResult result =
      tracetest::runTraces({{"x.spc", spectrum(7)}}, {"--output", "out", " x.spc"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError,
            "spc2prn-traces:  x.spc: run-time error F6416: OPEN( x.spc) - file not found\n");
  EXPECT_EQ(result.files.count("out/x.prn"), 0u);
}

}  // namespace
