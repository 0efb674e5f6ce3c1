// End to end through spc2prn: control files, output names, console lines, .prn bytes, refused
// files and reports, each run in a fresh folder and compared byte for byte.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcFormat;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::visible;

// The line a normal stop writes; expectations add one more CR LF after it when console records
// came before it, and use it bare when none did.
const std::string STOP = "Stop - Program terminated.\r\n";

// Pads with blanks to the 50-character field the console lines use, so pad("a.prn") is "a.prn"
// plus 45 blanks; text of 50 characters or more comes back unchanged.
std::string pad(const std::string& text, std::size_t width = 50) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Ends every line with CR LF, the last one too, so a control file built here never stops inside a
// line.
std::string lines(const std::vector<std::string>& all) {
  std::string text;
  for (const std::string& line : all) text += line + "\r\n";
  return text;
}

// Eleven points at x = 0, 1, ..., 10 with y = raw * 2^-16, raw = 65536 * k / 4.
std::string elevenPoints(SpcFormat format = SpcFormat::NEW) {
  SpcFileSpec spec;
  spec.format = format;
  // With exponent 16 the stored integers come out as raw × 2^-16, which is what the .prn lines in
  // TwoFilesConsoleAndPrnBytes expect.
  spec.exponent = 16;
  spec.firstX = 0;
  spec.lastX = 10;
  // The raw values are 16384k − 40000: for k = 2 that is −7232, and −7232 / 65536 = −0.11035156,
  // the y printed at x = 2.
  for (int k = 0; k <= 10; ++k) spec.values.push_back(k * 16384.0 - 40000);
  return spctools::encodeSpcFile(spec);
}

// Runs spc2prn once in a fresh folder holding `files`, with `control` as convert.dat (it replaces
// any entry of that name) and each of `folders` created empty.
ProgramResult convert(const std::string& control, std::map<std::string, std::string> files = {},
                      std::vector<std::string> folders = {"out"}, std::string input = "") {
  ProgramRun run;
  run.files = std::move(files);
  run.files["convert.dat"] = control;
  run.folders = std::move(folders);
  run.standardInput = std::move(input);
  run.environment["COMSPEC"] = "";
  return testsupport::runProgram(testsupport::builtProgram("spc2prn"), run);
}

// Both inputs, one of each format and one in a subfolder written with a backslash, are cut to the
// window 2 to 4, so each .prn holds the points at x = 2, 3 and 4 and the two files match byte for
// byte. The leading blanks of "  sub\b.old.spc" stay in the console's Input line but not in the
// output name.
TEST(Convert, TwoFilesConsoleAndPrnBytes) {
  ProgramResult result =
      convert(lines({"2", "a.spc", "  sub\\b.old.spc", "out", "  2.", "4.0"}),
              {{"a.spc", elevenPoints()}, {"sub/b.old.spc", elevenPoints(SpcFormat::OLD)}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  // Each file opens with a blank line, then its Input, count and Output lines; after the last one
  // the stop line is followed by the CR LF the last console record still owes.
  std::string expected = "\r\nInput file: " + pad("a.spc") +
                         "\r\n      3 points read from     2.0000 to     4.0000"
                         "\r\nOutput file: " +
                         pad("out\\a.prn") + "\r\n\r\nInput file: " + pad("  sub\\b.old.spc") +
                         "\r\n      3 points read from     2.0000 to     4.0000"
                         "\r\nOutput file: " +
                         pad("out\\b.old.prn") + "\r\n" + STOP + "\r\n";
  EXPECT_EQ(visible(result.standardOutput), visible(expected));
  // Each record is x in F10.4, two blanks and y in E15.7, then CR LF: 10 + 2 + 15 + 2 = 29 bytes.
  std::string prn =
      "    2.0000   -1.1035156E-01\r\n"
      "    3.0000    1.3964844E-01\r\n"
      "    4.0000    3.8964844E-01\r\n";
  EXPECT_EQ(visible(result.files["out/a.prn"]), visible(prn));
  EXPECT_EQ(visible(result.files["out/b.old.prn"]), visible(prn));
}

// infile and outdir are the control lines, outname the name the console shows, and madeFile where
// the file lands in the run's folder, with forward slashes.
struct NameCase {
  std::string infile, outdir, outname, madeFile;
};

// The output name is the folder line, a backslash, then the input name after its last backslash up
// to its last dot, plus .prn. Blanks in both are dropped, no dot after the last backslash gives
// just ".prn", a forward slash stays part of the name, a folder ending in a backslash doubles it,
// and the whole stops at 50 characters: 30 for "C:\results\infrared\converted\" plus
// "sample_with_a_long_n" leave no room for .prn.
TEST(Convert, OutputNames) {
  for (const NameCase& c : std::vector<NameCase>{
           {"C:\\spectra\\run1.spc", "C:\\out", "C:\\out\\run1.prn", "C:/out/run1.prn"},
           {"run2.spc", "D:\\res", "D:\\res\\run2.prn", "D:/res/run2.prn"},
           {"C:\\spectra\\sample.old.spc", "C:\\out", "C:\\out\\sample.old.prn",
            "C:/out/sample.old.prn"},
           {"C:\\my data\\sample 3.spc", "C:\\out dir", "C:\\outdir\\sample3.prn",
            "C:/outdir/sample3.prn"},
           {"C:\\spectra\\noext", "C:\\out", "C:\\out\\.prn", "C:/out/.prn"},
           {"C:\\set1.2\\spectrum", "C:\\out", "C:\\out\\.prn", "C:/out/.prn"},
           {"data/run4.spc", "C:\\out", "C:\\out\\data/run4.prn", "C:/out/data/run4.prn"},
           {"C:\\spectra\\run6.spc", "C:\\out\\", "C:\\out\\\\run6.prn", "C:/out/run6.prn"},
           {"D:\\data\\sample_with_a_long_name.spc", "C:\\results\\infrared\\converted",
            "C:\\results\\infrared\\converted\\sample_with_a_long_n",
            "C:/results/infrared/converted/sample_with_a_long_n"},
       }) {
    // The spectrum file sits at the input name with backslashes turned into slashes, and only the
    // folder of madeFile is created, so the run succeeds only by writing exactly there.
    std::string input = c.infile;
    std::replace(input.begin(), input.end(), '\\', '/');
    std::string folder = c.madeFile.substr(0, c.madeFile.rfind('/'));
    ProgramResult result =
        convert(lines({"1", c.infile, c.outdir, "0.", "10."}), {{input, elevenPoints()}}, {folder});
    EXPECT_EQ(result.exitCode, 0) << c.infile << result.standardError;
    EXPECT_NE(result.standardOutput.find("\r\nOutput file: " + pad(c.outname) + "\r\n"),
              std::string::npos)
        << c.infile;
    // The window 0 to 10 keeps all eleven points, at 29 bytes a record.
    EXPECT_EQ(result.files[c.madeFile].size(), 11u * 29) << c.infile;
  }
}

// The count line is read like a list item: text after the number or a comma is ignored, blank
// lines are skipped, "2*7" gives 7, "16#1A" is read in base 16 as 16 + 10 = 26, and a slash, a
// leading comma, zero or a negative count convert nothing.
TEST(Convert, CountLines) {
  struct Case {
    std::string count;
    int files;
  };
  for (const Case& c : std::vector<Case>{{"3 files", 3},
                                         {"3,9", 3},
                                         {"\n  \n3", 3},
                                         {"2*7", 7},
                                         {"16#1A", 26},
                                         {"+2", 2},
                                         {"/", 0},
                                         {",7", 0},
                                         {"0", 0},
                                         {"-4", 0}}) {
    std::vector<std::string> control = {c.count};
    // A count of zero or less still takes one name line, as the third ControlFileErrors case shows
    // by running out of lines without it, so at least one name is listed here.
    for (int i = 0; i < std::max(c.files, 1); ++i) control.push_back("a.spc");
    for (const char* line : {"out", "0.", "10."}) control.push_back(line);
    ProgramResult result = convert(lines(control), {{"a.spc", elevenPoints()}});
    EXPECT_EQ(result.exitCode, 0) << c.count << result.standardError;
    std::size_t seen = 0;
    for (std::size_t at = 0;
         (at = result.standardOutput.find("Input file:", at)) != std::string::npos; ++at)
      ++seen;
    EXPECT_EQ(seen, static_cast<std::size_t>(c.files)) << c.count;
    // With nothing converted no console record was written, so the stop line stands alone with no
    // extra CR LF.
    if (c.files == 0) {
      EXPECT_EQ(visible(result.standardOutput), visible(STOP)) << c.count;
    }
  }
}

// Each malformed control file ends the run with exit code 1 and one report on standard error
// before any console line; the cases run out of lines at several points, give a word as the count,
// 2^31 (one past the largest 32-bit integer), a zero repeat count and a bound with two points.
TEST(Convert, ControlFileErrors) {
  struct Case {
    std::string control, report;
  };
  for (const Case& c : std::vector<Case>{
           {"", "F6501: READ(convert.dat)\r\n- end of file encountered"},
           {"1\r\na.spc\r\n", "F6501: READ(convert.dat)\r\n- end of file encountered"},
           {"0\r\nout\r\n1.\r\n2.\r\n", "F6501: READ(convert.dat)\r\n- end of file encountered"},
           {"seven\r\n", "F6101: READ(convert.dat)\r\n- invalid character in integer"},
           {"2147483648\r\n", "F6100: READ(convert.dat)\r\n- integer value out of range"},
           {"0*7\r\n", "F6502: READ(convert.dat)\r\n- repeat count of zero"},
           {"1\r\na.spc\r\nout\r\n1.2.3\r\n",
            "F6103: READ(convert.dat)\r\n- invalid number in real field"},
       }) {
    ProgramResult result = convert(c.control, {{"a.spc", elevenPoints()}});
    EXPECT_EQ(result.exitCode, 1) << c.control;
    EXPECT_EQ(result.standardOutput, "") << c.control;
    EXPECT_EQ(visible(result.standardError), visible("\r\nrun-time error " + c.report + "\r\n"))
        << c.control;
  }
}

// A control file listing a.spc `count` times, then the folder out and the window 0 to 10.
std::vector<std::string> listing(int count) {
  std::vector<std::string> control = {std::to_string(count)};
  for (int i = 0; i < count; ++i) control.push_back("a.spc");
  for (const char* line : {"out", "0.", "10."}) control.push_back(line);
  return control;
}

// Counts matches of `part`, moving one byte past each hit so overlapping matches count too.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t seen = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++seen;
  return seen;
}

// Every entry writes out/a.prn again and each replaces the one before, so the file ends with one
// conversion's 11 × 29 bytes.
TEST(Convert, AHundredFilesAreConverted) {
  ProgramResult result = convert(lines(listing(100)), {{"a.spc", elevenPoints()}});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(occurrences(result.standardOutput, "Input file:"), 100u);
  EXPECT_EQ(occurrences(result.standardOutput, "Output file:"), 100u);
  // The output ends with the stop line and the CR LF owed by the last Output line.
  EXPECT_EQ(result.standardOutput.substr(result.standardOutput.size() - STOP.size() - 2),
            STOP + "\r\n");
  EXPECT_EQ(result.files["out/a.prn"].size(), 11u * 29);
}

TEST(Convert, TooManyFilesAreRefusedBeforeAnyIsConverted) {
  // One entry over the hundred is refused on standard output with exit code 0 before any file is
  // converted, so no .prn exists.
  ProgramResult result = convert(lines(listing(101)), {{"a.spc", elevenPoints()}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(visible(result.standardOutput),
            visible("\r\nError in convert.dat --- too many input files"
                    "\r\nFiles listed  =      101"
                    "\r\nFiles allowed =      100"
                    "\r\nProgram Terminated\r\n\r\n"));
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.files.count("out/a.prn"), 0u);
}

TEST(Convert, SingleValuesWithExponentByte80) {
  SpcFileSpec singles;
  singles.exponent = -128;
  singles.width = spctools::ValueWidth::SINGLE;
  singles.firstX = 0;
  singles.lastX = 4;
  singles.values = {1.5, -0.15625, 3.4028234663852886e38, 0x1p-149, -0.0};
  ProgramResult result = convert(lines({"1", "s.spc", "out", "0.", "10."}),
                                 {{"s.spc", spctools::encodeSpcFile(singles)}});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(visible(result.files["out/s.prn"]), visible("     .0000    1.5000000E+00\r\n"
                                                        "    1.0000   -1.5625000E-01\r\n"
                                                        "    2.0000    3.4028235E+38\r\n"
                                                        "    3.0000    1.4012985E-45\r\n"
                                                        "    4.0000    0.0000000E+00\r\n"));
}

// An x line is read from its first ten characters, and digits with no point count as having four
// decimals: "40000" is 4.0, while "      40000" keeps only "      4000", which is 0.4, whose first
// point is at 1. The bounds may come in either order, as "9.99999999" and 1 give a window starting
// at 1.
TEST(Convert, WindowBoundsAsWrittenOnTheXLines) {
  struct Case {
    std::string x1, x2, range;
  };
  for (const Case& c :
       std::vector<Case>{{"40000", "6.", "4.0000 to     6.0000"},
                         {"      40000", "6.", "1.0000 to     6.0000"},  // first ten: 0.4
                         {"12,5", "9.9", ".0000 to     9.0000"},
                         {"9.9999999999", "1.", "1.0000 to    10.0000"}}) {
    ProgramResult result =
        convert(lines({"1", "a.spc", "out", c.x1, c.x2}), {{"a.spc", elevenPoints()}});
    EXPECT_NE(result.standardOutput.find(c.range), std::string::npos)
        << c.x1 << visible(result.standardOutput);
  }
}

TEST(Convert, LongPathLinesAreCutAtFiftyCharacters) {
  std::string folder(44, 'd');
  // Only the first 50 characters are used, ending in "\abcde", so the file read is folder/abcde
  // and, with no dot in its name, the output is out\.prn.
  std::string path = folder + "\\abcdefgh.spc";  // 57 characters: cut to "...\abcde"
  ProgramResult result =
      convert(lines({"1", path, "out", "0.", "10."}), {{folder + "/abcde", elevenPoints()}});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_NE(result.standardOutput.find("Output file: " + pad("out\\.prn")), std::string::npos);
  EXPECT_EQ(result.files.count("out/.prn"), 1u);
}

// Both inputs are named x, so both write out\x.prn: the second, with two points, replaces the
// first, and nothing of the 5000-byte file already there remains.
TEST(Convert, ReplacedAndSharedOutputFiles) {
  SpcFileSpec two;
  two.firstX = 0;
  two.lastX = 1;
  two.values = {1, 2};
  ProgramResult result = convert(lines({"2", "a\\x.spc", "b\\x.spc", "out", "0.", "10."}),
                                 {{"a/x.spc", elevenPoints()},
                                  {"b/x.spc", spctools::encodeSpcFile(two)},
                                  {"out/x.prn", std::string(5000, '#')}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(visible(result.files["out/x.prn"]),
            visible("     .0000    1.0000000E+00\r\n    1.0000    2.0000000E+00\r\n"));
}

// The window 3.5 to 3.6 holds no point: the count line shows 0 with both bounds as .0000, and the
// .prn holds one empty record.
TEST(Convert, NoPointInTheWindowGivesOneEmptyLine) {
  ProgramResult result =
      convert(lines({"1", "a.spc", "out", "3.5", "3.6"}), {{"a.spc", elevenPoints()}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.standardOutput.find("      0 points read from      .0000 to      .0000"),
            std::string::npos);
  EXPECT_EQ(result.files["out/a.prn"], "\r\n");
}

// A file with these flags is refused in the middle of the batch; the pause gets a blank line from
// standard input, then the run ends with exit code 0, keeping a.prn, and c.spc is not converted.
TEST(Convert, RefusedFileInTheMiddleOfABatch) {
  SpcFileSpec multi;
  multi.flags = 0x04;
  multi.values = {1, 2, 3};
  ProgramResult result = convert(lines({"3", "a.spc", "m.spc", "c.spc", "out", "0.", "10."}),
                                 {{"a.spc", elevenPoints()},
                                  {"m.spc", spctools::encodeSpcFile(multi)},
                                  {"c.spc", elevenPoints()}},
                                 {"out"}, "\n");
  EXPECT_EQ(result.exitCode, 0);
  std::string tail = "\r\n\r\nInput file: " + pad("m.spc") +
                     "\r\nThis file format is not supported\r\n"
                     "Pause - Please enter a blank line (to continue) or a DOS command.\r\n"
                     "\r\nProgram terminating\r\n\r\n";
  // Without this the subtraction below would wrap and substr would throw instead of the check
  // failing plainly.
  ASSERT_GE(result.standardOutput.size(), tail.size());
  EXPECT_EQ(visible(result.standardOutput.substr(result.standardOutput.size() - tail.size())),
            visible(tail));
  EXPECT_EQ(result.files.count("out/a.prn"), 1u);
  EXPECT_EQ(result.files.count("out/m.prn"), 0u);
  EXPECT_EQ(result.files.count("out/c.prn"), 0u);
}

// This version is refused with its own message and exit code 0, and the output ends without the
// stop line.
TEST(Convert, OtherRefusalsOfASpectrumFile) {
  SpcFileSpec msb;
  msb.version = 0x4C;
  msb.values = {1};
  ProgramResult order =
      convert(lines({"1", "m.spc", "out", "0.", "10."}), {{"m.spc", spctools::encodeSpcFile(msb)}});
  EXPECT_EQ(order.exitCode, 0);
  EXPECT_EQ(visible(order.standardOutput),
            visible("\r\nInput file: " + pad("m.spc") +
                    "\r\nnew format(GRAMS) with MSB first"
                    "\r\nthis format is not presently supported in this program"
                    "\r\nexecution is terminating\r\nHu-Oh &#&$!#^*\r\n\r\n"));

  // A point count of 1000001 is over the 100000 the arrays hold, so READSC refuses the file and
  // prints both sizes.
  SpcFileSpec dense;
  dense.firstX = 0;
  dense.lastX = 1;
  dense.pointCount = 1000001;
  dense.values = {1, 2};
  ProgramResult capacity = convert(lines({"1", "d.spc", "out", "0.", "1."}),
                                   {{"d.spc", spctools::encodeSpcFile(dense)}});
  EXPECT_EQ(capacity.exitCode, 0);
  EXPECT_EQ(visible(capacity.standardOutput),
            visible("\r\nInput file: " + pad("d.spc") +
                    "\r\n\r\n\r\nError in READSC --- Data requested exceeds array size"
                    "\r\nArray size =   100000\r\nRequired size =  1000001"
                    "\r\nProgram Terminated\r\n\r\n"));
}

// A floating-point or math fault while a file is converted ends the run with exit code 1 and the
// same report the driver's fpe and math lines make; standard output then holds only the Input
// line, so the fault comes before the count line.
TEST(Convert, FloatingPointFailuresThroughTheWholeProgram) {
  struct Case {
    SpcFileSpec spec;
    std::string report;
  };
  SpcFileSpec one;
  one.firstX = 1;
  one.lastX = 2;
  one.values = {5};
  SpcFileSpec same = one;
  same.lastX = 1;
  same.pointCount = 2;
  SpcFileSpec bigScale;
  bigScale.format = SpcFormat::OLD;
  bigScale.exponent = 200;
  bigScale.values = {1, 2};
  SpcFileSpec hugePower = bigScale;
  // With exponent 1100 the fault is reported under "**" as a math error rather than as a
  // floating-point one.
  hugePower.exponent = 1100;
  for (const Case& c :
       std::vector<Case>{{one, "M6103: MATH\r\n- floating-point error: divide by zero"},
                         {same, "M6101: MATH\r\n- floating-point error: invalid"},
                         {bigScale, "M6104: MATH\r\n- floating-point error: overflow"},
                         {hugePower, "M6203: MATH\r\n- **: OVERFLOW error"}}) {
    ProgramResult result = convert(lines({"1", "f.spc", "out", "0.", "10."}),
                                   {{"f.spc", spctools::encodeSpcFile(c.spec)}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(visible(result.standardError), visible("\r\nrun-time error " + c.report + "\r\n"));
    EXPECT_EQ(visible(result.standardOutput), visible("\r\nInput file: " + pad("f.spc") + "\r\n"));
  }
}

// The Input line is printed before the open fails, and the report names the file without its
// leading blanks.
TEST(Convert, MissingSpectrumFileAfterItsInputLine) {
  ProgramResult result = convert(lines({"1", "  gone.spc", "out", "0.", "10."}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(visible(result.standardOutput),
            visible("\r\nInput file: " + pad("  gone.spc") + "\r\n"));
  EXPECT_EQ(visible(result.standardError),
            visible("\r\nrun-time error F6416: OPEN(gone.spc)\r\n- file not found\r\n"));
}

// No folder is created, so all four control lines are read and the Output line printed before the
// open fails; the report names the path with its backslash.
TEST(Convert, MissingOutputFolderAfterTheFourLines) {
  ProgramResult result =
      convert(lines({"1", "a.spc", "nowhere", "0.", "10."}), {{"a.spc", elevenPoints()}}, {});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardOutput.find("Output file: " + pad("nowhere\\a.prn") + "\r\n"),
            std::string::npos);
  EXPECT_EQ(visible(result.standardError),
            visible("\r\nrun-time error F6416: OPEN(nowhere\\a.prn)\r\n- file not found\r\n"));
}

}  // namespace
