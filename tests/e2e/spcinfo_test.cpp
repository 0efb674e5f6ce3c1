// spcinfo end to end: its verdict agrees with a real spc2prn run on every kind of file the writer
// makes (flags, version byte, exponent, cut files), and its output is pinned for a few files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <tuple>

#include "conversion/widest_window.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcFormat;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::visible;

// Right-pads a name to 50 characters, the width the expected "Input file:" line from spc2prn has
// in expectAgreement. Names must be at most 50 characters long: a longer one makes the unsigned
// subtraction wrap, and the string constructor throws.
std::string pad(const std::string& text) {
  return text + std::string(50 - text.size(), ' ');
}

/// The decoded value of `"name":"..."` in one JSON object line; nullopt for null.
std::optional<std::string> jsonField(const std::string& object, const std::string& name) {
  // Finds the first `"name":` in the object, so a field whose name also ends another field's name
  // must come first. A missing field throws, so a test that reads a field spcinfo no longer writes
  // fails loudly instead of comparing against nothing.
  std::size_t at = object.find("\"" + name + "\":");
  if (at == std::string::npos) throw std::runtime_error("no field " + name + " in " + object);
  // Skips the opening quote, the name, the closing quote and the colon. For "points", `"points":`
  // is 6 + 3 = 9 characters.
  at += name.size() + 3;
  if (object.compare(at, 4, "null") == 0) return std::nullopt;
  // A value that is not a string comes back as its raw text, up to the next comma or closing
  // brace: `"converts":true,` gives "true". An array comes back whole only while it holds at most
  // one element, such as `["RANDOM_Z"]`. The comma after `"A"` in `["A","B"]` would stop it, and a
  // nested object such as "traces" is cut off the same way.
  if (object[at] != '"') return object.substr(at, object.find_first_of(",}", at) - at);
  std::string value;
  // Walks the string up to the first unescaped quote, copying plain bytes and decoding each
  // backslash escape.
  for (++at; object[at] != '"'; ++at) {
    if (object[at] != '\\') {
      value += object[at];
      continue;
    }
    char escape = object[++at];
    if (escape == 'u') {
      unsigned code = std::stoul(object.substr(at + 1, 4), nullptr, 16);
      // Lone surrogates U+DC80..U+DCFF stand for the raw bytes 0x80..0xFF.
      value += static_cast<char>(code >= 0xDC80 ? code - 0xDC00 : code);
      // Steps over the four hex digits; the loop's own ++at then moves past the last of them.
      at += 4;
    } else {
      // n, r and t map to their control characters. Any other escaped character, such as \" or \\,
      // stands for itself.
      value += escape == 'n' ? '\n' : escape == 'r' ? '\r' : escape == 't' ? '\t' : escape;
    }
  }
  return value;
}

/// One JSON object per line, as spcinfo --json writes them.
std::vector<std::string> jsonObjects(const std::string& output) {
  // spcinfo --json writes "[\n {...},\n {...}\n]\n" (pinned in
  // JsonNamesAnyBytesAndArgumentsAreChecked), so only the lines that start with one space and a
  // brace are objects.
  std::vector<std::string> objects;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    // The length rfind('}') counts from position 1, so it keeps everything from the brace through
    // the last '}' and drops the leading space and any trailing comma. For " {a}," rfind gives 3,
    // and substr(1, 3) is "{a}".
    if (line.starts_with(" {")) objects.push_back(line.substr(1, line.rfind('}')));
  }
  return objects;
}

// The widest window a control file holds.
std::string controlFor(const std::string& name) {
  return "1\r\n" + name + "\r\nout\r\n" + std::string(conversion::WIDEST_LOW_TEXT) + "\r\n" +
         conversion::WIDEST_HIGH_TEXT + "\r\n";
}

// Runs spc2prn on one file in its own run, with only convert.dat, that file and an empty out
// folder present. A file's result therefore cannot depend on the other files under test.
ProgramResult convertOne(const std::string& name, const std::string& bytes) {
  ProgramRun run;
  run.files = {{"convert.dat", controlFor(name)}, {name, bytes}};
  run.folders = {"out"};
  run.standardInput = "\n";  // the pause's answer
  return testsupport::runProgram(testsupport::builtProgram("spc2prn"), run);
}

using Files = std::vector<std::pair<std::string, std::string>>;

void addFile(Files& files, const SpcFileSpec& spec) {
  files.emplace_back("f" + std::to_string(files.size()) + ".spc", spctools::encodeSpcFile(spec));
}

// Three values at x = 100, 101, 102, one of them beyond the 16-bit range.
SpcFileSpec threePoints() {
  // Both -70000 and 40000 lie outside -32768..32767; only 3 fits in 16 bits.
  SpcFileSpec spec;
  spec.firstX = 100;
  spec.lastX = 102;
  spec.values = {-70000, 3, 40000};
  return spec;
}

/// Runs spcinfo --json on all files at once and spc2prn on each file alone, and checks that
/// spcinfo foretold each run: converted or not, the point count, the exact messages, the code.
void expectAgreement(const Files& files) {
  // One spcinfo run judges every file at once, while spc2prn runs once per file; objects[k] is
  // matched to files[k] by position.
  ProgramRun info;
  info.arguments = {"--json"};
  for (const auto& [name, bytes] : files) {
    info.files[name] = bytes;
    info.arguments.push_back(name);
  }
  ProgramResult judged = testsupport::runProgram(testsupport::builtProgram("spcinfo"), info);
  std::vector<std::string> objects = jsonObjects(judged.standardOutput);
  // A missing or extra object would shift every later pairing, so this stops the test rather than
  // comparing the wrong files.
  ASSERT_EQ(objects.size(), files.size()) << judged.standardOutput;

  bool anyUnreadable = false;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const auto& [name, bytes] = files[k];
    SCOPED_TRACE(name + ": " + objects[k]);
    ProgramResult run = convertOne(name, bytes);
    // Everything spc2prn prints after this prefix is what spcinfo must have predicted. A run that
    // does not start with the prefix stops the test for this file.
    const std::string prefix = "\r\nInput file: " + pad(name) + "\r\n";
    ASSERT_EQ(run.standardOutput.substr(0, prefix.size()), prefix);
    const std::string rest = run.standardOutput.substr(prefix.size());
    // Converted means the .prn file exists afterwards; f12.spc must leave out/f12.prn.
    const bool converted = run.files.count("out/" + name.substr(0, name.size() - 4) + ".prn") > 0;

    // The JSON booleans are compared as the raw text jsonField returns for non-string values.
    EXPECT_EQ(jsonField(objects[k], "converts"), converted ? "true" : "false");
    if (converted) {
      // After the prefix, the first seven characters of a successful run are read as the point
      // count. stoi skips leading spaces, so "      3" gives 3, matching "points":3.
      EXPECT_EQ(jsonField(objects[k], "points"), std::to_string(std::stoi(rest.substr(0, 7))));
      EXPECT_EQ(jsonField(objects[k], "message"), std::nullopt);
    } else {
      // For a refusal, the message must equal spc2prn's remaining standard output followed by its
      // standard error, byte for byte; visible() prints the control bytes readably on failure.
      EXPECT_EQ(jsonField(objects[k], "message"), rest + run.standardError)
          << visible(rest + run.standardError);
      // The exit code is predicted too, compared as the raw number text.
      EXPECT_EQ(jsonField(objects[k], "exit_code"), std::to_string(run.exitCode));
      // Every refusal or failure must also carry a reason.
      EXPECT_NE(jsonField(objects[k], "reason"), std::nullopt);
    }
    // Only an "error" field (a file spcinfo could not read) counts toward the exit code; refusals
    // do not.
    anyUnreadable = anyUnreadable || jsonField(objects[k], "error").has_value();
  }
  // spcinfo exits 1 only when some file was unreadable. A batch of refusals still exits 0.
  EXPECT_EQ(judged.exitCode, anyUnreadable ? 1 : 0);
}

TEST(SpcinfoAgrees, EveryFlagsByte) {
  Files files;
  // All 256 flag bytes on the same three points, judged in one spcinfo run of 256 files.
  for (int flags = 0; flags < 256; ++flags) {
    SpcFileSpec spec = threePoints();
    spec.flags = static_cast<std::uint8_t>(flags);
    addFile(files, spec);
  }
  expectAgreement(files);
}

// The version bytes that choose a layout, with each layout written, times exponents at and
// around their limits, with the flags that change the reading.
TEST(SpcinfoAgrees, VersionBytesAndExponents) {
  // 159 and 160 bracket the old format's exponent limit pinned in ReasonsArePinned (exp159.spc and
  // exp160.spc).
  const std::vector<int> NEW_EXPONENTS = {-128, -118, -117, 0, 16, 32, 127};
  const std::vector<int> OLD_EXPONENTS = {-2000, -118, 0, 32, 159, 160, 1055, 1056};
  Files files;
  // 2 formats × 5 version bytes × 4 flag bytes × (7 new or 8 old exponents) gives 5 × 4 × 15 = 300
  // files.
  for (SpcFormat format : {SpcFormat::NEW, SpcFormat::OLD})
    for (int version : {0x00, 0x4B, 0x4C, 0x4D, 0xFF})
      for (int exponent : format == SpcFormat::NEW ? NEW_EXPONENTS : OLD_EXPONENTS)
        for (int flags : {0x00, 0x01, 0x04, 0x79}) {
          SpcFileSpec spec = threePoints();
          spec.format = format;
          spec.version = static_cast<std::uint8_t>(version);
          spec.exponent = exponent;
          spec.flags = static_cast<std::uint8_t>(flags);
          addFile(files, spec);
        }
  expectAgreement(files);
}

// Files cut anywhere around the headers, and axes READSC cannot step along.
TEST(SpcinfoAgrees, CutFilesAndBrokenAxes) {
  Files files;
  for (SpcFormat format : {SpcFormat::NEW, SpcFormat::OLD}) {
    // The cuts sit at the start of the file and on both sides of 256 and 544, the old and new
    // header sizes pinned in the text reports. A cut of 0 leaves an empty file.
    for (std::size_t cut : {0, 1, 2, 3, 100, 255, 256, 257, 543, 544, 545, 546, 550}) {
      SpcFileSpec spec = threePoints();
      spec.format = format;
      spec.truncateAt = cut;
      addFile(files, spec);
    }
    using Axis = std::tuple<double, double, double>;
    // The cases are a single point whose first and last x still differ, three points on one x, a
    // NaN last x, and a last x of 1e39, beyond single precision's largest value (about 3.4e38).
    for (auto [points, first, last] :
         {Axis{1, 100, 102}, Axis{3, 5, 5}, Axis{3, 0, NAN}, Axis{3, 0, 1e39}}) {
      SpcFileSpec spec = threePoints();
      spec.format = format;
      spec.pointCount = points;
      spec.firstX = first;
      spec.lastX = last;
      addFile(files, spec);
    }
    // More samples inside the x range than the converter holds.
    SpcFileSpec wide = threePoints();
    wide.format = format;
    wide.pointCount = 200001;
    addFile(files, wide);
  }
  expectAgreement(files);
}

TEST(Spcinfo, TextReportsArePinned) {
  // The x axis runs downward from 4000 to 400, and exponent 16 scales the raw values by 2^-16.
  SpcFileSpec converts;
  converts.exponent = 16;
  converts.firstX = 4000;
  converts.lastX = 400;
  converts.values = {65536, 32768, -65536};
  // The copy keeps the axis and values but takes the old layout and flags 0x05, which the report
  // names Y16 MULTIFILE.
  SpcFileSpec refused = converts;
  refused.format = SpcFormat::OLD;
  refused.flags = 0x05;
  ProgramRun run;
  // missing.spc is named on the command line but never created, and empty.spc has no bytes.
  run.files = {{"ir.spc", spctools::encodeSpcFile(converts)},
               {"multi.spc", spctools::encodeSpcFile(refused)},
               {"empty.spc", ""}};
  run.arguments = {"ir.spc", "multi.spc", "empty.spc", "missing.spc"};
  ProgramResult result = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  // Exit code 1 comes from the two files that cannot be read; the refused multi.spc adds only to
  // standard output.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError,
            "spcinfo: empty.spc: the file is empty\n"
            "spcinfo: missing.spc: cannot open: no such file\n");
  // The sizes are header plus values: 544 + 3 × 4 = 556 for the 32-bit new file, and 256 + 3 × 2 =
  // 262 for the 16-bit old one.
  EXPECT_EQ(result.standardOutput,
            "ir.spc\n"
            "  size        556 bytes\n"
            "  format      new, least significant byte first, 544-byte header (version byte 0x4B)\n"
            "  flags       0x00\n"
            "  points      3 in the header, 3 values in the file\n"
            "  x           4000 to 400\n"
            "  exponent    16: 32-bit integers, y = raw * 2^-16\n"
            "  verdict     converts: 3 points, x from 4000 to 400\n"
            "\n"
            "multi.spc\n"
            "  size        262 bytes\n"
            "  format      old, 256-byte header (version byte 0x4D)\n"
            "  flags       0x05 Y16 MULTIFILE\n"
            "  points      3 in the header, 3 values in the file\n"
            "  x           4000 to 400\n"
            "  exponent    16: 16-bit integers, y = raw * 2^-16\n"
            "  verdict     refused: several traces in one file (flag MULTIFILE)\n"
            "  spc2prn     This file format is not supported\n"
            "              Pause - Please enter a blank line (to continue) or a DOS command.\n"
            "              Program terminating\n"
            "  traces      1\n"
            "    trace 1   z 0, 3 points, x 4000 to 400\n"
            "\n"
            "empty.spc\n"
            "  size        0 bytes\n"
            "  problem     the file is empty\n"
            "  verdict     fails: the file is empty\n"
            "  spc2prn     run-time error F6501: READ(empty.spc)\n"
            "              - end of file encountered\n"
            "\n"
            "missing.spc\n"
            "  problem     cannot open: no such file\n"
            "  verdict     fails: cannot open: no such file\n"
            "  spc2prn     run-time error F6416: OPEN(missing.spc)\n"
            "              - file not found\n");
}

// The traces of a file spc2prn refuses, the first and the last few of many, and the log text.
TEST(Spcinfo, TracesAndLog) {
  SpcFileSpec many;
  // Flag 0x04 (MULTIFILE) makes spc2prn refuse the file, so its 12 traces are listed.
  many.flags = 0x04;
  many.firstX = 1;
  many.lastX = 2;
  // Setting wPlanes puts a w in each trace line; multi.spc above, without it, lists none.
  many.wPlanes = 1;
  for (int k = 0; k < 12; ++k) {
    spctools::SpcTraceSpec trace;
    trace.values = {1, 2};
    // Every trace spec carries the same z and zNext, yet the expected z climbs by 0.25 per trace:
    // trace 12 shows 0.5 + 11 × 0.25 = 3.25.
    trace.z = 0.5f;
    trace.zNext = 0.75f;
    trace.w = static_cast<float>(k);
    many.traces.push_back(trace);
  }
  // The NUL at the end does not show in either report: the text log stops at Gain=2 and the JSON
  // log ends at \r\n.
  many.logText = std::string("Operator=A\r\nGain=2\r\n") + '\0';
  ProgramRun run;
  run.files = {{"many.spc", spctools::encodeSpcFile(many)}};
  run.arguments = {"many.spc"};
  ProgramResult text = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  EXPECT_EQ(text.exitCode, 0);
  // Compares from the traces heading to the end, leaving the header lines to TextReportsArePinned.
  const std::string listing = text.standardOutput.substr(text.standardOutput.find("  traces"));
  // Twelve traces are shown as the first five, a "2 more" line for traces 6 and 7, and the last
  // five.
  EXPECT_EQ(listing,
            "  traces      12\n"
            "    trace 1   z 0.5, w 0, 2 points, x 1 to 2\n"
            "    trace 2   z 0.75, w 1, 2 points, x 1 to 2\n"
            "    trace 3   z 1, w 2, 2 points, x 1 to 2\n"
            "    trace 4   z 1.25, w 3, 2 points, x 1 to 2\n"
            "    trace 5   z 1.5, w 4, 2 points, x 1 to 2\n"
            "    ...       2 more\n"
            "    trace 8   z 2.25, w 7, 2 points, x 1 to 2\n"
            "    trace 9   z 2.5, w 8, 2 points, x 1 to 2\n"
            "    trace 10  z 2.75, w 9, 2 points, x 1 to 2\n"
            "    trace 11  z 3, w 10, 2 points, x 1 to 2\n"
            "    trace 12  z 3.25, w 11, 2 points, x 1 to 2\n"
            "  log         Operator=A\n"
            "              Gain=2\n");
  run.arguments = {"--json", "many.spc"};
  ProgramResult json = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  // Only the start of the traces array is pinned; the other eleven objects are left unchecked.
  EXPECT_NE(json.standardOutput.find(
                "\"traces\":[{\"trace\":1,\"z\":0.5,\"w\":0,\"points\":2,\"first_x\":1,"
                "\"last_x\":2,\"message\":null},{\"trace\":2,"),
            std::string::npos)
      << json.standardOutput;
  // log_cut is false because the whole log lies inside the file.
  EXPECT_NE(json.standardOutput.find("\"log\":\"Operator=A\\r\\nGain=2\\r\\n\",\"log_cut\":false}"),
            std::string::npos);
}

/// Where `text` holds a byte a terminal may obey: below 0x20 but LF, DEL, or 0x80 to 0x9F (the
/// files here hold no UTF-8 that has such a byte). Empty when there is none.
std::string controlBytesIn(const std::string& text) {
  // Each offending byte adds " code at offset"; an ESC at offset 5 adds " 27 at 5". Bytes from
  // 0xA0 up pass, so UTF-8 letters are not flagged.
  std::string found;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c < 0xA0))
      found += " " + std::to_string(c) + " at " + std::to_string(at);
  }
  return found;
}

// Text taken from a file is shown, never obeyed: escape sequences that would retitle the window,
// recolour it or erase a line, C1 controls raw and in UTF-8, and a name holding ESC, on standard
// output and standard error, in the text and in the JSON.
TEST(Spcinfo, ControlCharactersFromAFileAreShownNotSent) {
  // One trace with two values carries a log full of terminal control sequences.
  SpcFileSpec logged;
  logged.traces.resize(1);
  logged.traces[0].values = {1, 2};
  // The literal is split after \x9B and after \xC2\x9B because a hex escape takes every hex digit
  // that follows it: "\x9B2J" would read as the single escape \x9B2.
  logged.logText =
      "Title=\x1B]0;owned\x07\r\nColour=\x1B[31mred\x1B[0m\r\nGone=\x1B[2K\rback\r\n"
      "CSI=\x9B"
      "2J and \xC2\x9B"
      "2J\r\nTab=\t.\x7F\r\n";
  // The name is never created, so it reaches the report as an unopenable file and appears on both
  // streams.
  const std::string missing = "gone\x1B]0;x\x07.spc";
  ProgramRun run;
  run.files = {{"logged.spc", spctools::encodeSpcFile(logged)}};
  run.arguments = {"logged.spc", missing};
  ProgramResult text = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  EXPECT_EQ(text.exitCode, 1);
  // Standard error is checked as well, because the unopenable name is echoed there.
  EXPECT_EQ(controlBytesIn(text.standardOutput), "") << visible(text.standardOutput);
  EXPECT_EQ(controlBytesIn(text.standardError), "") << visible(text.standardError);
  const std::string log = text.standardOutput.substr(text.standardOutput.find("  log"));
  EXPECT_EQ(log.substr(0, log.find("\n\n") + 1),
            "  log         Title=\\x1B]0;owned\\x07\n"
            "              Colour=\\x1B[31mred\\x1B[0m\n"
            "              Gone=\\x1B[2K\n"
            "              back\n"
            "              CSI=\\x9B2J and \\u009B2J\n"
            "              Tab=\\t.\\x7F\n");
  EXPECT_NE(text.standardOutput.find("\ngone\\x1B]0;x\\x07.spc\n"), std::string::npos);
  EXPECT_NE(text.standardError.find("spcinfo: gone\\x1B]0;x\\x07.spc: "), std::string::npos);

  run.arguments.insert(run.arguments.begin(), "--json");
  ProgramResult json = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  EXPECT_EQ(controlBytesIn(json.standardOutput), "") << visible(json.standardOutput);
  EXPECT_NE(
      json.standardOutput.find(
          "\"log\":\"Title=\\u001b]0;owned\\u0007\\r\\nColour=\\u001b[31mred\\u001b[0m\\r\\n"
          "Gone=\\u001b[2K\\rback\\r\\nCSI=\\udc9b2J and \\u009b2J\\r\\nTab=\\t.\\u007f\\r\\n\""),
      std::string::npos)
      << json.standardOutput;
}

// Files that only share the extension are named for what they are, beside spc2prn's own refusal;
// a stray version byte, which spc2prn reads as the new format, keeps its verdict with a note; a
// log cut by the file's end shows what is there; values the file keeps as singles are shown as
// the singles they are.
TEST(Spcinfo, ForeignFilesCutLogsAndSinglesArePinned) {
  // Eight signature bytes plus 600 filler bytes make the 608-byte size pinned below.
  const std::string ole =
      std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x01');
  SpcFileSpec stray = threePoints();
  // Version byte 0x00 is still read as the new format, as the report's "read as 0x4B" shows.
  stray.version = 0x00;
  SpcFileSpec cut;
  cut.traces.resize(1);
  cut.traces[0].values = {1, 2};
  cut.logText = "Operator=A\r\nGain=2\r\n";
  // The last 10 bytes are cut off, leaving 626. The log block starts at 552 = 544 + 2 values × 4
  // bytes, and (626 - 544) / 4 = 20.5 gives the 20 values reported.
  const std::string cutBytes = spctools::encodeSpcFile(cut);
  // Old-format x and the z reckoned from singles: the singles, not their widened digits.
  SpcFileSpec singles;
  singles.format = SpcFormat::OLD;
  singles.flags = 0x04;
  // 7900.412 is not exact in single precision, so the report must print the shortest text of the
  // single and not its widened double digits.
  singles.firstX = 7900.412;
  singles.lastX = 7900.5;
  singles.traces.resize(3);
  for (spctools::SpcTraceSpec& trace : singles.traces) trace.values = {1, 2};
  // Only the first trace's z and zNext are set; the third trace is expected at z 0.3.
  singles.traces[0].z = 0.1f;
  singles.traces[0].zNext = 0.2f;
  // A single-trace copy, with the flags and traces cleared, that spc2prn converts: 256 + 2 × 4 =
  // 264 bytes.
  SpcFileSpec oneOld = singles;
  oneOld.flags = 0;
  oneOld.traces.clear();
  oneOld.values = {1, 2};
  ProgramRun run;
  run.files = {{"ole.spc", ole},
               {"stray.spc", spctools::encodeSpcFile(stray)},
               {"cut.spc", cutBytes.substr(0, cutBytes.size() - 10)},
               {"singles.spc", spctools::encodeSpcFile(singles)},
               {"old.spc", spctools::encodeSpcFile(oneOld)}};
  run.arguments = {"ole.spc", "stray.spc", "cut.spc", "singles.spc", "old.spc"};
  ProgramResult text = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  // Only ole.spc counts as unreadable and reaches standard error. The stray version byte earns a
  // note, and the cut log shows only the text that is present.
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.standardError,
            "spcinfo: ole.spc: not an SPC spectral file: an OLE compound document\n");
  EXPECT_EQ(text.standardOutput,
            "ole.spc\n"
            "  size        608 bytes\n"
            "  problem     not an SPC spectral file: an OLE compound document\n"
            "  verdict     refused: not an SPC spectral file: an OLE compound document\n"
            "  spc2prn     This file format is not supported\n"
            "              Pause - Please enter a blank line (to continue) or a DOS command.\n"
            "              Program terminating\n"
            "\n"
            "stray.spc\n"
            "  size        556 bytes\n"
            "  format      new, least significant byte first, 544-byte header (version byte 0x00, "
            "read as 0x4B)\n"
            "  flags       0x00\n"
            "  points      3 in the header, 3 values in the file\n"
            "  x           100 to 102\n"
            "  exponent    32: 32-bit integers, y = raw * 2^0\n"
            "  verdict     converts: 3 points, x from 100 to 102\n"
            "  note        the version byte 0x00 is none of SPC's: this may be no spectrum at all\n"
            "\n"
            "cut.spc\n"
            "  size        626 bytes\n"
            "  format      new, least significant byte first, 544-byte header (version byte 0x4B)\n"
            "  flags       0x00\n"
            "  points      2 in the header, 20 values in the file\n"
            "  x           0 to 1\n"
            "  exponent    32: 32-bit integers, y = raw * 2^0\n"
            "  verdict     converts: 2 points, x from 0 to 1\n"
            "  log         cut: the block at byte 552 runs past the file's end (626 bytes); its "
            "text as far as it goes:\n"
            "              Operator=A\n"
            "\n"
            "singles.spc\n"
            "  size        344 bytes\n"
            "  format      old, 256-byte header (version byte 0x4D)\n"
            "  flags       0x04 MULTIFILE\n"
            "  points      2 in the header, 22 values in the file\n"
            "  x           7900.412 to 7900.5\n"
            "  exponent    32: 32-bit integers (more significant half first), y = raw * 2^0\n"
            "  verdict     refused: several traces in one file (flag MULTIFILE)\n"
            "  spc2prn     This file format is not supported\n"
            "              Pause - Please enter a blank line (to continue) or a DOS command.\n"
            "              Program terminating\n"
            "  traces      3\n"
            "    trace 1   z 0.1, 2 points, x 7900.412 to 7900.5\n"
            "    trace 2   z 0.2, 2 points, x 7900.412 to 7900.5\n"
            "    trace 3   z 0.3, 2 points, x 7900.412 to 7900.5\n"
            "\n"
            "old.spc\n"
            "  size        264 bytes\n"
            "  format      old, 256-byte header (version byte 0x4D)\n"
            "  flags       0x00\n"
            "  points      2 in the header, 2 values in the file\n"
            "  x           7900.412 to 7900.5\n"
            "  exponent    32: 32-bit integers (more significant half first), y = raw * 2^0\n"
            "  verdict     converts: 2 points, x from 7900.412 to 7900.5\n");

  run.arguments.insert(run.arguments.begin(), "--json");
  ProgramResult json = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  std::vector<std::string> objects = jsonObjects(json.standardOutput);
  ASSERT_EQ(objects.size(), 5u) << json.standardOutput;
  // Every header field is null for a file that is not SPC at all, yet spc2prn's refusal message
  // and exit code 0 are still predicted.
  EXPECT_EQ(
      objects[0],
      "{\"file\":\"ole.spc\",\"error\":\"not an SPC spectral file: an OLE compound document\","
      "\"content\":\"an OLE compound document\",\"size\":608,\"format\":null,"
      "\"version\":null,\"flags\":null,\"flag_names\":null,\"point_count\":null,"
      "\"values_in_file\":null,\"first_x\":null,\"last_x\":null,\"exponent\":null,"
      "\"y_values\":null,\"converts\":false,\"points\":null,"
      "\"reason\":\"not an SPC spectral file: an OLE compound document\","
      "\"message\":\"This file format is not supported\\r\\nPause - Please enter a blank "
      "line (to continue) or a DOS command.\\r\\n\\r\\nProgram terminating\\r\\n\\r\\n\","
      "\"exit_code\":0,\"traces\":null,\"log\":null,\"log_cut\":null}");
  EXPECT_EQ(jsonField(objects[1], "content"), "a file whose version byte 0x00 is none of SPC's");
  EXPECT_EQ(jsonField(objects[1], "error"), std::nullopt);
  EXPECT_EQ(jsonField(objects[1], "converts"), "true");
  EXPECT_EQ(jsonField(objects[2], "log"), "Operator=A");
  EXPECT_EQ(jsonField(objects[2], "log_cut"), "true");
}

TEST(Spcinfo, JsonNamesAnyBytesAndArgumentsAreChecked) {
  SpcFileSpec msb;
  msb.version = 0x4C;
  msb.values = {1};
  const std::string odd = "a\"b\t\xff\xc3\xa9.spc";
  ProgramRun run;
  run.files = {{odd, spctools::encodeSpcFile(msb)}};
  run.arguments = {"--json", odd};
  ProgramResult result = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  // The big-endian refusal is no error, so spcinfo exits 0; 548 is 544 + one 4-byte value.
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(
      result.standardOutput,
      "[\n {\"file\":\"a\\\"b\\t\\udcff\xc3\xa9.spc\",\"error\":null,\"content\":null,\"size\":548,"
      "\"format\":\"new-msb\",\"version\":76,\"flags\":0,\"flag_names\":[],"
      "\"point_count\":1,\"values_in_file\":1,\"first_x\":0,\"last_x\":1,\"exponent\":32,"
      "\"y_values\":\"int32\",\"converts\":false,\"points\":null,"
      "\"reason\":\"big-endian byte order (version byte 0x4C)\","
      "\"message\":\"new format(GRAMS) with MSB first\\r\\n"
      "this format is not presently supported in this program\\r\\n"
      "execution is terminating\\r\\nHu-Oh &#&$!#^*\\r\\n\\r\\n\",\"exit_code\":0,"
      "\"traces\":null,\"log\":null,\"log_cut\":null}\n]\n");

  // An empty argument list and an unknown option must both be refused with exit code 2 and a usage
  // line.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"--frobnicate", "x.spc"}}) {
    ProgramRun bad;
    bad.arguments = arguments;
    ProgramResult refused = testsupport::runProgram(testsupport::builtProgram("spcinfo"), bad);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.standardError.find("usage: spcinfo"), std::string::npos);
  }
}

// Each way a file can end that spcinfo tells apart, with the reason pinned: the flag names, the
// refusals in spc2prn's order, the old format's exponent at its limit, the x axis against the y
// values, and names spc2prn takes for devices.
TEST(Spcinfo, ReasonsArePinned) {
  auto old = [](double first, double last, std::vector<double> values, int exponent = 32) {
    SpcFileSpec spec;
    spec.format = SpcFormat::OLD;
    spec.firstX = first;
    spec.lastX = last;
    spec.values = std::move(values);
    spec.exponent = exponent;
    return spec;
  };
  auto flagged = [](int flags, int version) {
    SpcFileSpec spec = threePoints();
    spec.flags = static_cast<std::uint8_t>(flags);
    spec.version = static_cast<std::uint8_t>(version);
    return spec;
  };
  struct Case {
    std::string name;
    SpcFileSpec spec;
    std::string flagNames;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"random.spc", flagged(0x08, 0x4B), "[\"RANDOM_Z\"]", std::nullopt},
      {"ordered.spc", flagged(0x10, 0x4B), "[\"ORDERED_Z\"]", std::nullopt},
      // spc2prn looks at the flags before the byte order.
      {"multimsb.spc", flagged(0x04, 0x4C), "[\"MULTIFILE\"]",
       "several traces in one file (flag MULTIFILE)"},
      {"msb.spc", flagged(0x00, 0x4C), "[]", "big-endian byte order (version byte 0x4C)"},
      {"exp159.spc", old(0, 1, {1, 3}, 159), "[]",
       "a y value times the scale overflows single precision"},
      {"exp160.spc", old(0, 1, {1, 3}, 160), "[]",
       "the exponent 160 is too large: the y scale 2^(e-32) overflows single precision"},
      {"lastx.spc", old(3.0e38, 3.4e38, {1, 2}), "[]",
       "an x on the axis (the first x plus a whole number of steps) overflows single precision"},
      {"step.spc", old(-3.0e38, 3.0e38, {1, 2}), "[]",
       "the x step, (last x - first x) / (points - 1), overflows single precision"},
      {"NUL.spc", threePoints(), "[]", "spc2prn opens the device NUL instead of the file"},
      {"con.spc", threePoints(), "[]", "spc2prn opens the device CON instead of the file"},
      {"aux.dat", threePoints(), "[]", "spc2prn opens the device AUX instead of the file"},
      {"USER.spc", threePoints(), "[]", std::nullopt},     // E, L and U with an extension: a file
      {"sub/NUL.spc", threePoints(), "[]", std::nullopt},  // a folder part: a file
  };
  ProgramRun run;
  run.arguments = {"--json"};
  for (const Case& c : cases) {
    run.files[c.name] = spctools::encodeSpcFile(c.spec);
    run.arguments.push_back(c.name);
  }
  ProgramResult result = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  std::vector<std::string> objects = jsonObjects(result.standardOutput);
  ASSERT_EQ(objects.size(), std::size(cases)) << result.standardOutput;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    EXPECT_EQ(jsonField(objects[k], "flag_names"), cases[k].flagNames) << cases[k].name;
    EXPECT_EQ(jsonField(objects[k], "reason"), cases[k].reason) << cases[k].name;
  }
}

// spcinfo learns a file's size from the system: a device or a pipe has none, and is neither read
// nor judged, so none of them holds it up, whatever their writers do.
TEST(Spcinfo, DevicesAndPipesAreNotJudgedAndDoNotHoldItUp) {
  namespace fs = std::filesystem;
  // A random suffix keeps concurrent runs from sharing FIFO paths.
  const fs::path folder =
      fs::temp_directory_path() / ("spcinfo-pipes-" + std::to_string(std::random_device()()));
  fs::create_directories(folder);
  const std::string idle = (folder / "idle.spc").string();     // no writer ever comes
  const std::string endless = (folder / "open.spc").string();  // a writer that never ends
  ASSERT_EQ(::mkfifo(idle.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(endless.c_str(), 0600), 0);
  // Opening a FIFO read-write returns at once on Linux and gives it a writer that never closes, so
  // a reader of open.spc would wait for data forever. The idle FIFO, with no writer at all, would
  // make an open for reading wait, and /dev/zero never ends.
  const int writer = ::open(endless.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  ProgramRun run;
  run.arguments = {"/dev/zero", idle, endless};
  // The time limit bounds the run, so a file that does hold spcinfo up shows as a failure instead
  // of hanging the suite.
  run.secondsAllowed = 30;
  ProgramResult result = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
  ::close(writer);
  fs::remove_all(folder);

  EXPECT_EQ(result.exitCode, 1);
  std::string errors, report;
  // Expects one identical problem per argument, in argument order, with report blocks separated by
  // a blank line.
  for (const std::string& name : run.arguments) {
    errors += "spcinfo: " + name + ": not a regular file: a device or a pipe has no size\n";
    report += (report.empty() ? "" : "\n") + name +
              "\n"
              "  problem     not a regular file: a device or a pipe has no size\n"
              "  verdict     not judged: spcinfo judges regular files only\n";
  }
  EXPECT_EQ(result.standardError, errors);
  EXPECT_EQ(result.standardOutput, report);
}

// A report that cannot be written ends with a message and exit code 1, never with success. A
// closed pipe ends it by its signal, as it ends other tools, unless the signal is ignored.
TEST(Spcinfo, AReportThatCannotBeWrittenIsAFailure) {
  struct Case {
    const char* what;
    ProgramRun::Output output;
    bool pipeSignalIgnored;
    int exitCode;
    std::string error;
  };
  const std::string message = "spcinfo: cannot write to standard output: ";
  // A full disk and a closed pipe with SIGPIPE ignored both must end with exit code 1 and the
  // system's error text. With the signal in force, the expected code is -1000 - SIGPIPE with no
  // message, the process ending by the signal.
  const Case cases[] = {
      {"a full disk", ProgramRun::Output::FULL_DEVICE, false, 1,
       message + "No space left on device\n"},
      {"a closed pipe, its signal ignored", ProgramRun::Output::CLOSED_PIPE, true, 1,
       message + "Broken pipe\n"},
      {"a closed pipe", ProgramRun::Output::CLOSED_PIPE, false, -1000 - SIGPIPE, ""},
  };
  for (const Case& c : cases) {
    // --version is also expected to fail on a write error, so no output path reports success
    // without writing.
    for (const char* option : {"--json", "--version"}) {
      ProgramRun run;
      run.files = {{"a.spc", spctools::encodeSpcFile(threePoints())}};
      run.arguments = {option, "a.spc"};
      run.output = c.output;
      run.pipeSignalIgnored = c.pipeSignalIgnored;
      ProgramResult result = testsupport::runProgram(testsupport::builtProgram("spcinfo"), run);
      EXPECT_EQ(result.exitCode, c.exitCode) << c.what << " " << option;
      EXPECT_EQ(result.standardError, c.error) << c.what << " " << option;
    }
  }
}

}  // namespace
