// Fuzz target: the trace reader on a spectrum file of the in-memory machine. Input: one byte
// whose low bit asks for the outputs to be written (else the traces are only listed), then the
// file's bytes. Every fault must become a message: the reader never ends the run, never reads
// outside the file and keeps its rows to what the file's bytes can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/fake_platform.h"
#include "traces/trace_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  testsupport::FakeMachine machine;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  machine.files["spec.spc"] = {bytes};
  machine.folders = {"out"};
  testsupport::FakePlatform fake(machine);

  traces::TraceOptions options;
  options.outputStem = "out/spec";
  options.write = (data[0] & 1) != 0;
  traces::FileTraces result;
  testsupport::RunOutcome outcome =
      testsupport::runUntilEnd([&] { result = traces::readTraces("spec.spc", options); });
  if (outcome.ended) std::abort();  // the reader ended the run instead of reporting the fault
  // Each trace's record holds at least its 32-byte sub-header.
  if (result.rows.size() > bytes.size() / 32 + 2) std::abort();
  for (const traces::TraceRow& row : result.rows)
    if (row.message.empty() && options.write && machine.files.count(row.output) == 0) std::abort();
  return 0;
}
