// The converter's run reads its outcomes back from its console as spc2prn-tree reads a real one;
// the trace reader's run gives its rows directly. Output names come from naming/ for both.
#include "web/file_runs.h"

#include <algorithm>
#include <optional>
#include <set>

#include "conversion/batch_driver.h"
#include "naming/output_names.h"
#include "platform/process_services.h"
#include "runs/console_parse.h"
#include "textio/channels/channels.h"
#include "textio/layouts/control_read.h"
#include "traces/trace_reader.h"
#include "web/file_facts.h"

namespace web {
namespace {

// Absent values show as an empty cell.
std::string numberText(const std::optional<double>& value) {
  return value ? numberWords(*value) : std::string();
}

// Copies the plot's thinned x and y out of the written file, beside the output's name, host key
// and trace number.
OutputFile outputOf(std::string name, WrittenFile& written, std::int64_t trace) {
  OutputFile output{std::move(name), written.key, trace, {}, {}};
  output.xs = written.points.xs();
  output.ys = written.points.ys();
  return output;
}

}  // namespace

ConverterRun runConverter(const RunSetting& setting, const std::vector<std::size_t>& run,
                          std::vector<FileResult>& files, std::size_t doneBefore) {
  ConverterRun result;
  // The control names of the run's files decide how each file is served and what output name the
  // converter makes for it.
  result.inputs = runInputs(setting.names, run);
  ProgramRun program(setting.host, setting.nextKey, setting.options.plotPoints);
  // Progress counts releases after the doneBefore files already done, out of every file of the
  // batch.
  program.countDone(doneBefore, setting.names.size());
  // The control file gives the file count, one control name per file, the output folder, then the
  // window's low and high, each line ended by CR LF; each file is served under its control name
  // with "/" in place of "\".
  program.control = std::to_string(result.inputs.size()) + "\r\n";
  for (const RunInput& input : result.inputs) {
    program.control += input.control + "\r\n";
    std::string served = input.control;
    std::replace(served.begin(), served.end(), '\\', '/');
    program.serve(served, input.index);
  }
  const Window& window = setting.options.window;
  program.control +=
      std::string(OUTPUT_FOLDER) + "\r\n" + window.low + "\r\n" + window.high + "\r\n";
  RunEnd end = program.run(conversion::convert);
  result.console = end.console;
  result.exitCode = end.exitCode;

  // The parser is given only the exit code of a process end.
  platform::ProcessEnd ended;
  ended.exitCode = end.exitCode;
  std::vector<runs::Outcome> outcomes =
      runs::parseRun(result.inputs.size(), end.output, end.error, ended);
  std::set<int> kept;
  for (std::size_t k = 0; k < result.inputs.size(); ++k) {
    const RunInput& input = result.inputs[k];
    runs::Outcome& outcome = outcomes[k];
    // A file the run never reached keeps its FileResult as it was and is listed apart, so it can
    // be run again.
    if (outcome.status == runs::Status::NOT_REACHED) {
      result.notReached.push_back(input.index);
      continue;
    }
    const std::string& name = setting.names[input.index];
    // The table shows the whole report, its description line too.
    if (outcome.status == runs::Status::FAILED && !end.error.empty() &&
        outcome.message == runs::reportMessage(end.error))
      outcome.message = wholeReport(end.error);
    // Swaps the link and output names the run used back to the user's names.
    if (!outcome.message.empty()) outcome.message = realNames(outcome.message, input, name);
    FileResult& file = files[input.index];
    // A file reported converted must have its output, such as "out/sample.prn" for base "sample",
    // written and closed; if not, it is shown as failed.
    if (outcome.status == runs::Status::CONVERTED) {
      std::string written =
          std::string(OUTPUT_FOLDER) + "/" + input.base + std::string(naming::PRN_EXTENSION);
      auto output = program.written().find(written);
      if (output != program.written().end() && output->second.closed) {
        file.outputs.push_back(
            outputOf(naming::converterOutputName(name, true), output->second, 1));
        kept.insert(output->second.key);
      } else {
        outcome = runs::failedOutcome("spc2prn wrote no output file");
      }
    }
    file.outcome = std::move(outcome);
    result.reached.push_back(input.index);
  }
  // Everything else the run wrote, such as outputs of failed files, is given up at the host.
  program.discardAllBut(kept);
  return result;
}

std::string runTraceReader(const RunSetting& setting, const RunInput& input, FileResult& file) {
  const std::string& name = setting.names[input.index];
  traces::TraceOptions options;
  ProgramRun program(setting.host, setting.nextKey, setting.options.plotPoints);
  std::string served = input.control;
  std::replace(served.begin(), served.end(), '\\', '/');
  program.serve(served, input.index);
  // Only the window's two lines are served as the control file, since the reader takes no file
  // list.
  program.control = setting.options.window.low + "\r\n" + setting.options.window.high + "\r\n";
  // The reader writes under the output folder, so its outputs can be told apart and renamed to the
  // user's stem.
  options.outputStem = std::string(OUTPUT_FOLDER) + "/" + input.base;
  traces::FileTraces read;
  bool reached = false;
  // reached becomes true only when readTraces returns; an end that unwinds the run earlier leaves
  // it false.
  program.run([&] {
    // The window's lines read as the converter reads them from its control file.
    textio::openChannel(10, CONTROL_NAME, "OLD");
    textio::formattedRead(10, "(F10.4)", {&options.X1, &options.X2});
    textio::closeChannel(10);
    read = traces::readTraces(served, options);
    reached = true;
  });
  // A window the converter cannot read has ended its run for this file already.
  if (!reached) {
    program.discardAllBut({});
    return "";
  }

  // Outputs and traces from an earlier run of this file are replaced by the reader's.
  file.outputs.clear();
  file.traces.clear();
  std::string console;
  std::int64_t points = 0;
  std::string firstFault;
  std::set<int> kept;
  std::string stem = naming::stemOf(name);
  for (const traces::TraceRow& row : read.rows) {
    TraceResult trace;
    trace.trace = row.trace;
    trace.z = row.z;
    trace.w = row.w;
    trace.points = std::to_string(row.points);
    trace.firstX = numberText(row.firstX);
    trace.lastX = numberText(row.lastX);
    trace.message = realNames(row.message, input, name);
    // The reader names its outputs as naming/ does, from the stem it was given.
    auto written = program.written().find(row.output);
    // An output is kept only when the row names it, it was written and closed, and its name is the
    // one naming/ gives for the run's stem; it is then renamed with the user's stem.
    if (!row.output.empty() && written != program.written().end() && written->second.closed &&
        row.output == naming::traceOutputName(options.outputStem, row.trace, read.traceCount)) {
      trace.output = naming::traceOutputName(stem, row.trace, read.traceCount);
      // A file of several traces keeps fewer points of each for the plot.
      if (read.traceCount > 1) written->second.points.reduce(setting.options.plotPointsPerTrace);
      file.outputs.push_back(outputOf(trace.output, written->second, row.trace));
      kept.insert(written->second.key);
    }
    // Points add up over every row, rows with messages included.
    points += row.points;
    if (!trace.message.empty()) {
      if (firstFault.empty()) firstFault = trace.message;
      // Each faulty row prints as "spc2prn-traces: NAME: trace 2: message"; a row of trace 0
      // leaves out the trace part.
      console += "spc2prn-traces: " + name + ": " +
                 (row.trace > 0 ? "trace " + std::to_string(row.trace) + ": " : "") +
                 trace.message + "\n";
    }
    file.traces.push_back(std::move(trace));
  }
  // A file written twice, or anything no row names, is no output.
  program.discardAllBut(kept);
  runs::Outcome& outcome = file.outcome;
  // A failed read shows its first row message; otherwise a count such as "3 traces read by the
  // trace reader".
  outcome.status = read.failed() ? runs::Status::FAILED : runs::Status::CONVERTED;
  outcome.points = std::to_string(points);
  // The file's x range runs from the first trace's first x to the last trace's last x.
  outcome.firstX = file.traces.empty() ? "" : file.traces.front().firstX;
  outcome.lastX = file.traces.empty() ? "" : file.traces.back().lastX;
  outcome.message = read.failed() ? firstFault
                                  : std::to_string(file.traces.size()) +
                                        (file.traces.size() == 1 ? " trace" : " traces") +
                                        " read by the trace reader";
  return console;
}

}  // namespace web
