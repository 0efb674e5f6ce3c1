// spc2prn-traces's pass in process on the in-memory machine: which file keeps an output name two
// files need, in folders that tell case apart or not, and the table and outputs when the disk
// fills or a rename is refused.
#include <gtest/gtest.h>

#include <set>

#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"
#include "traces/trace_run.h"
#include "traces_support.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakePlatform;

/// A file of `traces` traces of three points, each trace's values starting at `first`.
std::string spectrum(int traces, double first) {
  spctools::SpcFileSpec spec;
  if (traces == 1) {
    spec.values = {first, first + 1, first + 2};
    return spctools::encodeSpcFile(spec);
  }
  spec.flags = 0x04;
  for (int k = 0; k < traces; ++k) {
    spctools::SpcTraceSpec trace;
    trace.values = {first + k, first + k + 1, first + k + 2};
    spec.traces.push_back(trace);
  }
  return spctools::encodeSpcFile(spec);
}

/// The y of the first record of a .prn text, as the record shows it.
std::string firstY(const std::string& prn) {
  const std::string record = prn.substr(0, prn.find("\r\n"));
  return record.substr(record.find_last_of(' ') + 1);
}

struct PassResult {
  int exitCode = -1;
  std::string standardError;
  std::map<std::string, std::string> files;
};

PassResult runPass(FakeMachine& machine, const std::vector<std::string>& files) {
  machine.folders.push_back("out");
  FakePlatform fake(machine);
  PassResult run;
  run.exitCode = traces::runTraces(files, "out", {});
  run.standardError = machine.standardError;
  for (const auto& [name, file] : machine.files) run.files[name] = file.bytes;
  return run;
}

std::map<std::string, std::string> outputsOf(const PassResult& run) {
  std::map<std::string, std::string> outputs;
  for (const auto& [name, bytes] : run.files)
    if (name.rfind("out/", 0) == 0 && name != "out/traces.csv") outputs[name] = firstY(bytes);
  return outputs;
}

struct CollisionCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // in the order given
  bool ignoresCase;
  std::string errors;
  std::map<std::string, std::string> outputs;  // every file of out/ but the table: its first y
};

// A name is the first file's to need it; the later file fails naming both, its row says so, and
// the earlier file's output stays whole.
TEST(TraceRun, ALaterFileNeverTakesAnOutputNameOfAnEarlierOne) {
  const std::string one = spectrum(1, 10), other = spectrum(1, 20), pair = spectrum(2, 30);
  const std::vector<CollisionCase> cases = {
      {"one name from two folders",
       {{"a/x.spc", one}, {"b/x.spc", other}},
       false,
       "spc2prn-traces: b/x.spc: trace 1: same output name out/x.prn as a/x.spc\n",
       {{"out/x.prn", "1.0000000E+01"}}},
      {"a trace output that is a later file's output",
       {{"m.spc", pair}, {"m.001.spc", one}},
       false,
       "spc2prn-traces: m.001.spc: trace 1: same output name out/m.001.prn as m.spc\n",
       {{"out/m.001.prn", "3.0000000E+01"}, {"out/m.002.prn", "3.1000000E+01"}}},
      {"a file's output that is a later file's trace output",
       {{"m.001.spc", one}, {"m.spc", pair}},
       false,
       "spc2prn-traces: m.spc: trace 1: same output name out/m.001.prn as m.001.spc\n",
       {{"out/m.001.prn", "1.0000000E+01"}}},
      {"the same file twice",
       {{"x.spc", one}, {"x.spc", one}},
       false,
       "spc2prn-traces: x.spc: trace 1: same output name out/x.prn as x.spc\n",
       {{"out/x.prn", "1.0000000E+01"}}},
      {"names that differ in case, in a folder that ignores it",
       {{"a/X.spc", one}, {"b/x.spc", other}},
       true,
       "spc2prn-traces: b/x.spc: trace 1: same output name out/x.prn as a/X.spc\n",
       {{"out/X.prn", "1.0000000E+01"}}},
      {"names that differ in case, in a folder that tells them apart",
       {{"a/X.spc", one}, {"b/x.spc", other}},
       false,
       "",
       {{"out/X.prn", "1.0000000E+01"}, {"out/x.prn", "2.0000000E+01"}}},
  };
  for (const CollisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine machine;
    machine.ignoresCase = c.ignoresCase;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
      machine.files[name] = {bytes};
      names.push_back(name);
    }
    const PassResult run = runPass(machine, names);
    EXPECT_EQ(run.exitCode, c.errors.empty() ? 0 : 1);
    EXPECT_EQ(run.standardError, c.errors);
    EXPECT_EQ(outputsOf(run), c.outputs);
    if (c.errors.empty()) continue;
    // The failed file's row carries the message, and no output.
    const std::vector<std::string> table = tracetest::csvLines(run.files.at("out/traces.csv"));
    const std::string message = c.errors.substr(c.errors.find("same output name"));
    EXPECT_EQ(table.back().rfind(names.back() + ",1,", 0), 0u) << table.back();
    EXPECT_TRUE(table.back().ends_with(",0,,,," + message.substr(0, message.size() - 1)))
        << table.back();
  }
}

// An output is in place whole or not at all: a full disk or a refused rename leaves the earlier
// files at their names as they were, no scratch file, and a message that names the output.
TEST(TraceRun, AFullDiskOrARefusedRenameLeavesTheEarlierFilesWhole) {
  const std::string earlierTable = "earlier table\r\n", earlierTrace = "earlier trace\r\n";
  struct FaultCase {
    std::string name;
    std::int64_t diskSpace;
    std::string refusedRename;
    std::vector<std::string> errors;  // the lines of standard error
    std::set<std::string> written;    // outputs of this run in place
  };
  const std::vector<FaultCase> cases = {
      {"the disk fills during the second trace",
       100,
       "",
       {"spc2prn-traces: t.spc: trace 2: run-time error F6422: CLOSE(out/t.002.prn) - write "
        "failed: disk full",
        "spc2prn-traces: out/traces.csv: run-time error F6422: CLOSE(out/traces.csv) - write "
        "failed: disk full"},
       {"out/t.001.prn"}},
      {"the disk is full",
       0,
       "",
       {"spc2prn-traces: t.spc: trace 1: run-time error F6422: CLOSE(out/t.001.prn) - write "
        "failed: disk full",
        "spc2prn-traces: out/traces.csv: run-time error F6422: CLOSE(out/traces.csv) - write "
        "failed: disk full"},
       {}},
      {"the table's rename is refused",
       INT64_MAX,
       "out/traces.csv",
       {"spc2prn-traces: out/traces.csv: the complete file could not be put in place: access "
        "denied"},
       {"out/t.001.prn", "out/t.002.prn", "out/t.003.prn"}},
      {"a trace's rename is refused",
       INT64_MAX,
       "out/t.001.prn",
       {"spc2prn-traces: t.spc: trace 1: out/t.001.prn: the complete file could not be put in "
        "place: access denied"},
       {}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine machine;
    machine.files["t.spc"] = {spectrum(3, 1)};
    machine.files["out/traces.csv"] = {earlierTable};
    machine.files["out/t.001.prn"] = {earlierTrace};
    machine.diskSpace = c.diskSpace;
    machine.failWith = [&](const std::string& call, const std::string& name) {
      return call == "renamePath" && name == c.refusedRename ? platform::Failure::ACCESS_DENIED
                                                             : platform::Failure::NONE;
    };
    const PassResult run = runPass(machine, {"t.spc"});
    EXPECT_EQ(run.exitCode, 1);
    std::string errors;
    for (const std::string& line : c.errors) errors += line + "\n";
    EXPECT_EQ(run.standardError, errors);
    std::set<std::string> names;
    for (const auto& [name, bytes] : run.files) names.insert(name);
    std::set<std::string> expected = {"t.spc", "out/traces.csv", "out/t.001.prn"};
    expected.insert(c.written.begin(), c.written.end());
    EXPECT_EQ(names, expected);
    if (!c.written.count("out/t.001.prn")) {
      EXPECT_EQ(run.files.at("out/t.001.prn"), earlierTrace);
    }
    if (c.errors.back().find("traces.csv") != std::string::npos) {
      EXPECT_EQ(run.files.at("out/traces.csv"), earlierTable);
    }
  }
}

}  // namespace
