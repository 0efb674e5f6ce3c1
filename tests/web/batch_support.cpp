// The shared parts of the page's batch tests: the batch in memory, the real program over the same
// runs, and the files they convert.
#include "batch_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "naming/output_names.h"
#include "support/e2e.h"

namespace webtest {

using spctools::SpcFileSpec;
using spctools::SpcFormat;

// Converts with the widest window and the converter, then gathers each file's outputs by name from
// the host by key; the size check fails if the host still holds an output that no file result
// names, such as one a failed file should have discarded.
Converted inMemory(const Batch& batch, MapHost& host) {
  host.files = batch.files;
  web::BatchResult result =
      web::convertBatch(batch.names, web::widestWindow(), web::Reader::CONVERTER, host);
  EXPECT_EQ(result.problem, "");
  Converted converted{result.console, {}};
  for (const web::FileResult& file : result.files)
    for (const web::OutputFile& output : file.outputs)
      converted.outputs[output.name] = host.outputs.at(output.key);
  EXPECT_EQ(converted.outputs.size(), host.outputs.size()) << "outputs of failed files were kept";
  return converted;
}

// Runs of at most 100, as even as possible; a run that stops at a file passes the files after
// it to the next round. Each run is the real program in a folder of its own.
Converted natively(const Batch& batch) {
  Converted converted;
  std::vector<std::size_t> pending(batch.names.size());
  for (std::size_t k = 0; k < pending.size(); ++k) pending[k] = k;
  while (!pending.empty()) {
    std::vector<std::size_t> next;
    // The number of runs rounds up, and the first `pending % runs` runs take one extra file: 230
    // pending gives 3 runs of 77, 77 and 76.
    std::size_t runs = (pending.size() + 99) / 100, start = 0;
    for (std::size_t r = 0; r < runs; ++r) {
      std::size_t size = pending.size() / runs + (r < pending.size() % runs ? 1 : 0);
      std::vector<std::size_t> run(pending.begin() + start, pending.begin() + start + size);
      start += size;
      testsupport::ProgramRun program;
      std::string control = std::to_string(run.size()) + "\r\n";
      for (std::size_t k : run) {
        program.files[batch.names[k]] = batch.files[k];
        std::string named = batch.names[k];
        std::replace(named.begin(), named.end(), '/', '\\');
        control += named + "\r\n";
      }
      program.files["convert.dat"] = control + "out\r\n-340282E37\r\n3402823E36\r\n";
      program.folders = {"out"};
      program.standardInput = "\n";
      // Running through /bin/sh with exec folds the program's standard error into the captured
      // standard output, so run-time errors land in the console text.
      program.arguments = {"-c", "exec \"$0\" 2>&1", testsupport::builtProgram("spc2prn")};
      testsupport::ProgramResult result = testsupport::runProgram("/bin/sh", program);
      converted.console += result.standardOutput;
      // Counts each "Input file: " line the run printed; the `++at` moves past a match so the
      // search goes on.
      std::size_t seen = 0;
      for (std::size_t at = 0;
           (at = result.standardOutput.find("Input file: ", at)) != std::string::npos; ++at)
        ++seen;
      // A run is whole only if it named every file, exited with 0 and printed an "Output file: "
      // after its last "Input file: "; otherwise the last named file is where it stopped, so that
      // file keeps no output.
      bool whole =
          seen == run.size() && result.exitCode == 0 &&
          result.standardOutput.find(
              "Output file: ", result.standardOutput.rfind("Input file: ")) != std::string::npos;
      // Example: a run of 77 that names 24 files keeps 23 outputs, drops the 24th and sends the 53
      // after it to the next round.
      std::size_t kept = whole ? run.size() : seen - 1;
      for (std::size_t i = 0; i < kept; ++i) {
        std::string name = naming::converterOutputName(batch.names[run[i]], true);
        // With no '/' in the name, rfind gives npos and npos + 1 is 0, so the whole name is used.
        converted.outputs[name] = result.files.at("out/" + name.substr(name.rfind('/') + 1));
      }
      for (std::size_t i = seen; i < run.size(); ++i) next.push_back(run[i]);
    }
    // Sorting keeps the next round's files in batch order across the runs they came from.
    std::sort(next.begin(), next.end());
    pending = next;
  }
  return converted;
}

// The seed varies the exponent, the x range, the point count (50 to 56) and the flags, the last
// set on every fifth seed.
std::string spectrum(int seed, SpcFormat format) {
  SpcFileSpec spec;
  spec.format = format;
  spec.exponent = 12 + seed % 20;
  spec.firstX = 4000 - seed;
  spec.lastX = 400 + seed;
  spec.values = spctools::sineValues(50 + seed % 7, 30000 + seed, 1 + seed % 3);
  spec.flags = seed % 5 == 0 ? 0x01 : 0x00;
  return spctools::encodeSpcFile(spec);
}

std::string refused() {
  SpcFileSpec multi;
  multi.flags = 0x04;
  multi.values = {1, 2, 3};
  return spctools::encodeSpcFile(multi);
}

std::string msbFirst() {
  SpcFileSpec msb;
  msb.version = 0x4C;
  msb.values = {1};
  return spctools::encodeSpcFile(msb);
}

// The 600-byte cut ends the file inside its 40 values.
std::string cutShort() {
  SpcFileSpec spec;
  spec.values = spctools::rampValues(40, 0, 100);
  spec.truncateAt = 600;
  return spctools::encodeSpcFile(spec);
}

// A batch of `count` files named s000.spc ..., with `odd` put in at the given places.
Batch batchOf(std::size_t count, const std::map<std::size_t, std::string>& odd,
              const std::map<std::size_t, std::string>& names) {
  // Without an entry in `names`, a file is named from its index; without one in `odd`, it is a
  // spectrum seeded by its index, in the old format at indexes 1, 4, 7 and so on.
  Batch batch;
  for (std::size_t k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "s%03zu.spc", k);
    batch.names.push_back(names.count(k) ? names.at(k) : name);
    auto special = odd.find(k);
    batch.files.push_back(
        special != odd.end()
            ? special->second
            : spectrum(static_cast<int>(k), k % 3 == 1 ? SpcFormat::OLD : SpcFormat::NEW));
  }
  return batch;
}

std::map<std::string, std::string> keptOutputs(const web::BatchResult& result, MapHost& host) {
  std::map<std::string, std::string> outputs;
  for (const web::FileResult& file : result.files)
    for (const web::OutputFile& output : file.outputs)
      outputs[output.name] = host.outputs.at(output.key);
  EXPECT_EQ(outputs.size(), host.outputs.size()) << "outputs no file names were kept";
  return outputs;
}

// A one-file native run, so its output is always named alone.prn.
std::string convertedAlone(const std::string& bytes) {
  return natively({{"alone.spc"}, {bytes}}).outputs.at("alone.prn");
}

}  // namespace webtest
