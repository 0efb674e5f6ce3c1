// What one converter run said, read back per file; the CSV and the command lines the engines get.
#include <gtest/gtest.h>

#include <tuple>

#include "runs/console_parse.h"
#include "runs/window_bounds.h"
#include "tree/csv.h"
#include "tree/engines.h"
#include "tree/options.h"

namespace {

using runs::Outcome;
using runs::Status;

// The console text for a first file converted whole; every case expects from it 5 points, from
// ".0000" to "4.0000".
const char* const HEAD =
    "\r\nInput file: 000.spc                                           \r\n"
    "      5 points read from      .0000 to     4.0000\r\n"
    "Output file: out\\000.prn                                      \r\n";
// The second file's section up to its input line; each case appends what ends that file.
const char* const SECOND = "\r\n\r\nInput file: 001.spc                                           ";

platform::ProcessEnd exited(int code) {
  platform::ProcessEnd end;
  end.exitCode = code;
  return end;
}

TEST(ParseRun, EachWayARunEnds) {
  struct Case {
    const char* name;
    std::string console;
    std::string report;
    platform::ProcessEnd end;
    Status second;
    std::string message;
  };
  platform::ProcessEnd killed;
  killed.signal = 9;
  platform::ProcessEnd notStarted;
  notStarted.started = false;
  const std::string stop = "\r\nStop - Program terminated.\r\n\r\n";
  const Case cases[] = {
      {"both converted",
       std::string(HEAD) + SECOND + "\r\n      2 points read from      .0000 to     1.0000\r\n" +
           "Output file: out\\001.prn" + stop,
       "", exited(0), Status::CONVERTED, ""},
      {"refused with a pause",
       std::string(HEAD) + SECOND + "\r\nThis file format is not supported\r\n" +
           "Pause - Please enter a blank line (to continue) or a DOS command.\r\n" +
           "\r\nProgram terminating\r\n\r\n",
       "", exited(0), Status::REFUSED, "This file format is not supported"},
      {"refused with several lines",
       std::string(HEAD) + SECOND +
           "\r\n\r\n\r\nError in READSC --- Data requested exceeds array size\r\n" +
           "Array size =   100000\r\nRequired size =   200001\r\nProgram Terminated\r\n\r\n",
       "", exited(0), Status::REFUSED,
       "Error in READSC --- Data requested exceeds array size; Array size =   100000; "
       "Required size =   200001"},
      {"run-time error", std::string(HEAD) + SECOND + "\r\n",
       "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n", exited(1),
       Status::FAILED, "run-time error M6103: MATH"},
      {"killed", std::string(HEAD) + SECOND, "", killed, Status::FAILED,
       "spc2prn was ended by signal 9"},
      // Only exit code 1 comes with a report; any other code is named as it is.
      {"another exit code", std::string(HEAD) + SECOND + "\r\n",
       "\r\nrun-time error M6103: MATH\r\n", exited(3), Status::FAILED,
       "spc2prn ended with exit code 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three files are given though the console names only two, so every case must also settle a
    // file the run never reached.
    std::vector<Outcome> outcomes = runs::parseRun(3, c.console, c.report, c.end);
    ASSERT_EQ(outcomes.size(), 3u);
    // The first file's outcome comes from HEAD alone, whatever ends the second.
    EXPECT_EQ(outcomes[0].status, Status::CONVERTED);
    EXPECT_EQ(outcomes[0].points, "5");
    EXPECT_EQ(outcomes[0].firstX, ".0000");
    EXPECT_EQ(outcomes[0].lastX, "4.0000");
    EXPECT_EQ(outcomes[1].status, c.second);
    EXPECT_EQ(outcomes[1].message, c.message);
    // A run ended at its second file leaves the third for a new run; a run that ended normally
    // without reaching it never will.
    EXPECT_EQ(outcomes[2].status,
              c.second == Status::CONVERTED ? Status::FAILED : Status::NOT_REACHED);
  }
  // Ended before any file: no file of the run can be trusted to another try.
  for (const Outcome& outcome : runs::parseRun(
           2, "", "\r\nrun-time error F6416: OPEN(convert.dat)\r\n- gone\r\n", exited(1)))
    EXPECT_EQ(outcome.message, "run-time error F6416: OPEN(convert.dat)");
  // A converter that never started leaves every file FAILED.
  for (const Outcome& outcome : runs::parseRun(2, "", "", notStarted))
    EXPECT_EQ(outcome.status, Status::FAILED);
}

TEST(Csv, HostileFieldsRoundTrip) {
  std::vector<runs::Row> rows{
      {"plain/a.spc", {Status::CONVERTED, "5", ".0000", "4.0000", "", {}}},
      {"with, comma and \"quotes\".spc", {Status::REFUSED, "", "", "", "x; y", {}}},
      {"new\nline\r\n.spc", {Status::FAILED, "", "", "", "run-time error F6416: OPEN(a,b)", {}}},
      {"carriage\rreturn.spc", {Status::MISSING, "3", "1.0000", "2.0000", "source missing", {}}},
      {"\xff\xfe bytes.spc", {Status::CONVERTED, "1", "-1.0000", "**********", "", {}}},
  };
  // Without the trace flag there are six columns.
  std::string text = tree::formatCsv(rows);
  // The header is 41 characters, so the search for "\r\n" from position 50 finds the end of the
  // first data record.
  EXPECT_EQ(text.substr(0, text.find("\r\n", 50) + 2),
            "path,status,points,first_x,last_x,message\r\nplain/a.spc,converted,5,.0000,4.0000,"
            "\r\n");
  // A field holding a comma or quotes is enclosed in quotes, with each inner quote doubled.
  EXPECT_NE(text.find("\"with, comma and \"\"quotes\"\".spc\",refused,,,,x; y\r\n"),
            std::string::npos);
  // A lone carriage return ends a record for many readers: the name is quoted.
  EXPECT_NE(text.find("\r\n\"carriage\rreturn.spc\",missing,3,"), std::string::npos);
  // Parsing restores names holding newlines, lone carriage returns and bytes 0xFF 0xFE, along with
  // the status, the last x "**********" and messages holding commas.
  std::vector<runs::Row> back = tree::parseCsv(text);
  ASSERT_EQ(back.size(), rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(back[k].relative, rows[k].relative);
    EXPECT_EQ(back[k].outcome.status, rows[k].outcome.status);
    EXPECT_EQ(back[k].outcome.lastX, rows[k].outcome.lastX);
    EXPECT_EQ(back[k].outcome.message, rows[k].outcome.message);
  }
}

TEST(Csv, EachTraceIsARowAndTheRowsMakeOneFileAgain) {
  using runs::TraceOutcome;
  // The fields run trace, z, w, points, first x, last x, message, in the order compared below; the
  // CSV shows points, first_x, last_x, message, then trace, z, w.
  TraceOutcome first{"1", "0", "0.5", "5", "0", "1", ""};
  TraceOutcome second{"2", "10", "", "3", "0", "0.5", ""};
  TraceOutcome cut{"2", "10", "", "1", "0", "0", "the file ends inside trace 2"};
  struct Case {
    const char* name;
    runs::Outcome outcome;
    const char* rows;  // as the CSV shows them, after the header
  };
  // When a trace fails, each trace row carries that trace's own status and message and the file's
  // message is not written; when the source is missing, every trace row repeats the file's status
  // and message. A file without traces takes one row with the three trace columns empty.
  const Case cases[] = {
      {"converted",
       {Status::CONVERTED, "", "", "", "", {first, second}},
       "m.spc,converted,5,0,1,,1,0,0.5\r\nm.spc,converted,3,0,0.5,,2,10,\r\n"},
      {"a trace failed",
       {Status::FAILED, "", "", "", "trace 2: the file ends", {first, cut}},
       "m.spc,converted,5,0,1,,1,0,0.5\r\n"
       "m.spc,failed,1,0,0,the file ends inside trace 2,2,10,\r\n"},
      {"source missing",
       {Status::MISSING, "", "", "", "source missing", {first, second}},
       "m.spc,missing,5,0,1,source missing,1,0,0.5\r\n"
       "m.spc,missing,3,0,0.5,source missing,2,10,\r\n"},
      {"spc2prn's",
       {Status::CONVERTED, "5", ".0000", "4.0000", "", {}},
       "m.spc,converted,5,.0000,4.0000,,,,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another file after it keeps its rows apart.
    std::vector<runs::Row> rows{{"m.spc", c.outcome},
                                {"n.spc", {Status::REFUSED, "", "", "", "no", {}}}};
    // The second argument adds the trace, z and w columns; rows without traces leave them empty.
    std::string text = tree::formatCsv(rows, true);
    EXPECT_EQ(text, std::string("path,status,points,first_x,last_x,message,trace,z,w\r\n") +
                        c.rows + "n.spc,refused,,,,no,,,\r\n");
    std::vector<runs::Row> back = tree::parseCsv(text);
    ASSERT_EQ(back.size(), 2U);
    // The file's status is read back as it was given, FAILED included, although its trace rows
    // show both converted and failed.
    EXPECT_EQ(back[0].outcome.status, c.outcome.status);
    ASSERT_EQ(back[0].outcome.traces.size(), c.outcome.traces.size());
    for (std::size_t k = 0; k < c.outcome.traces.size(); ++k) {
      const TraceOutcome &got = back[0].outcome.traces[k], &want = c.outcome.traces[k];
      EXPECT_EQ(std::tie(got.trace, got.z, got.w, got.points, got.firstX, got.lastX),
                std::tie(want.trace, want.z, want.w, want.points, want.firstX, want.lastX));
      EXPECT_EQ(got.message, want.message);
    }
    EXPECT_EQ(back[1].outcome.status, Status::REFUSED);
  }
}

// Every expected field fits ten columns and keeps a decimal point, as the converter's field needs.
TEST(Window, BoundsAreWrittenSoTheFieldReadsThemBack) {
  struct Case {
    double value;
    const char* field;
  };
  const Case cases[] = {
      {4000, "4000."},  // without the point the field would read 0.4
      {0.4, "0.4"},
      {-1500.25, "-1500.25"},
      {1e20, "1.E20"},
      {123456.789012, "123456.79"},  // not 10 columns as a double; exact as a single
      {3.4e38, "3.4E38"},
  };
  for (const Case& c : cases) EXPECT_EQ(runs::boundField(c.value), c.field) << c.value;
  EXPECT_EQ(runs::boundField(1e39), "");  // beyond what the converter can round to a single
}

TEST(CommandLine, BadUsageIsNamed) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--frobnicate", "a", "b"}, "unknown option: --frobnicate"},
      {{}, "missing SOURCE and OUTPUT"},
      {{"a"}, "missing OUTPUT"},
      {{"a", "b", "c"}, "unexpected argument: c"},
      {{"--jobs", "0", "a", "b"}, "--jobs needs a whole number of at least 1"},
      {{"--engine", "make", "a", "b"}, "unknown engine: make"},
      {{"--window", "1", "a", "b"}, "--window needs two numbers"},
      {{"--window", "1e39", "2", "a", "b"},
       "--window: a bound does not fit the converter's 10-column field"},
  };
  // Each bad command line yields its own error text.
  for (const Case& c : cases) EXPECT_EQ(tree::parseCommandLine(c.arguments).error, c.error);
  // "--" ends the options, so "-src" is taken as SOURCE. The bounds are accepted with the low one
  // above the high one and are written as "4000." and "400.".
  tree::ParsedCommandLine good =
      tree::parseCommandLine({"--window", "4000", "400", "--", "-src", "out"});
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.options.source, "-src");
  EXPECT_EQ(good.options.lowBound, "4000.");
  EXPECT_EQ(good.options.highBound, "400.");
}

// The paths hold blanks and an apostrophe, so any split or unquoted join would show in the words.
TEST(Engines, CommandLinesCarryNamesAsSingleWords) {
  tree::EngineSetup setup;
  setup.jobs = 3;
  setup.self = "/opt/my tools/spc2prn-tree";
  setup.converter = "/opt/my tools/spc2prn";
  setup.workFolder = "/data/it's here/out/.spc2prn-tree";
  setup.program = "/usr/bin/parallel";
  setup.hostsFile = "/data/hosts";
  tree::Round round;
  round.plans = {"a", "b", "c", "d", "e"};
  round.listFile = setup.workFolder + "/round-0001-0001.list";
  // GNU parallel receives each path as one argument, unquoted, with one plan per job taken from
  // the null-separated list file.
  EXPECT_EQ(tree::parallelCommand(setup, round),
            (std::vector<std::string>{"/usr/bin/parallel", "--will-cite", "--quote", "--jobs", "3",
                                      "--max-args", "1", "--null", "--arg-file", round.listFile,
                                      "--sshloginfile", "/data/hosts", setup.self, "--converter",
                                      setup.converter, "--run-one"}));
  setup.program = "/usr/bin/sbatch";
  // The extra arguments are split on blanks, and the leading, trailing and doubled blanks leave no
  // empty words.
  setup.sbatchArguments = " --partition=debug  --time=10 ";
  // sbatch writes the script: nothing in the work folder names a program to run.
  EXPECT_EQ(tree::slurmCommand(setup, round),
            (std::vector<std::string>{
                "/usr/bin/sbatch", "--wait", "--parsable", "--array=0-4%3",
                "--job-name=spc2prn-tree", "--chdir=" + setup.workFolder,
                "--output=slurm-%A_%a.out", "--partition=debug", "--time=10",
                "--wrap=exec '/opt/my tools/spc2prn-tree' --converter '/opt/my tools/spc2prn' "
                "--run-array '/data/it'\\''s here/out/.spc2prn-tree/round-0001-0001.list' 1"}));
  round.plans.resize(50);  // twelve slots: ten jobs of five plans
  // Word 6 is the value after --max-args.
  EXPECT_EQ(tree::parallelCommand(setup, round)[6], "5");
}

// Worked through the cases: 30 plans on 2 jobs make 8 slots and 4 plans a task, so 8 tasks, 0-7.
// With a limit of 11, 30 plans take 3 a task (10 tasks, 0-9), and 200 plans take 19 (11 tasks,
// 0-10). 100000 plans under a limit of 1001 take 100, so 1000 tasks, 0-999. The number after % is
// always the jobs.
TEST(Engines, AJobArrayNeverExceedsTheClustersLimit) {
  // Tasks packed as parallel packs jobs (four for each slot), and more plans to a task when the
  // array would need more indices than MaxArraySize allows.
  struct Case {
    int jobs;
    std::size_t maxArraySize;
    std::size_t plans;
    std::size_t perTask;
    const char* array;
  };
  const Case cases[] = {
      {2, 1001, 5, 1, "--array=0-4%2"},       {2, 1001, 30, 4, "--array=0-7%2"},
      {8, 11, 30, 3, "--array=0-9%8"},        {100, 11, 30, 3, "--array=0-9%100"},
      {100, 11, 200, 19, "--array=0-10%100"}, {1000, 1001, 100000, 100, "--array=0-999%1000"},
  };
  for (const Case& c : cases) {
    tree::EngineSetup setup;
    setup.jobs = c.jobs;
    setup.maxArraySize = c.maxArraySize;
    tree::Round round;
    round.plans.resize(c.plans);
    SCOPED_TRACE(std::to_string(c.plans) + " plans, limit " + std::to_string(c.maxArraySize));
    EXPECT_EQ(tree::plansPerTask(setup, c.plans), c.perTask);
    // Word 3 of the sbatch command is the --array argument.
    EXPECT_EQ(tree::slurmCommand(setup, round)[3], c.array);
  }
}

}  // namespace
