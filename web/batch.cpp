// The batch in memory: plans the runs, serves each run its control file and inputs through the
// in-memory backend, runs the converter until its end unwinds back here, reads what the console
// said about each file, and keeps the outputs of the files it converted. With every trace, each
// file the converter did not convert is read again by the trace reader, in a run of its own.
#include "web/batch.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "conversion/batch_driver.h"
#include "conversion/spc_layout.h"
#include "conversion/widest_window.h"
#include "platform/memory/memory_machine.h"
#include "platform/platform.h"
#include "textio/channels/channels.h"
#include "textio/channels/termination.h"
#include "textio/layouts/control_read.h"
#include "traces/number_text.h"
#include "traces/trace_reader.h"
#include "runs/console_parse.h"
#include "runs/run_plan.h"

namespace web {
namespace {

constexpr const char* CONTROL_NAME = "convert.dat";
constexpr const char* OUTPUT_FOLDER = "out";

// The converter leaves the blanks out of output names.
std::string squeezed(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// How one run's control file names a file, and the base of the output name derived from it.
struct RunInput {
  std::size_t index;
  std::string control;  // with "\" between folders
  std::string base;
};

// A file is named by its own name, as a control file written by hand would name it, when the
// converter reads that name back whole: 50 characters at most, no control characters or
// backslashes, no blank at either end, and a base name without "." whose output name no other
// file of the run has. Any other file is named "007.link.spc", which the run serves with that
// file's bytes.
std::vector<RunInput> runInputs(const std::vector<std::string>& names,
                                const std::vector<std::size_t>& run) {
  std::vector<RunInput> inputs;
  std::set<std::string> bases;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const std::string& name = names[run[k]];
    std::size_t slash = name.rfind('/');
    std::string file = name.substr(slash == std::string::npos ? 0 : slash + 1);
    std::size_t dot = file.rfind('.');
    std::string base = dot == std::string::npos ? std::string() : squeezed(file.substr(0, dot));
    bool plain = name.size() <= 50 && !base.empty() && base.size() <= 42 &&
                 base.find('.') == std::string::npos && name.front() != ' ' && name.back() != ' ' &&
                 name.rfind(std::string(OUTPUT_FOLDER) + "/", 0) != 0 && name != CONTROL_NAME;
    for (unsigned char c : name) plain = plain && c >= 0x20 && c != '\\' && c != 0x7F;
    if (plain && bases.insert(base).second) {
      std::string control = name;
      std::replace(control.begin(), control.end(), '/', '\\');
      inputs.push_back({run[k], control, base});
    } else {
      char link[32];  // the "." in it keeps it apart from the plain names' bases
      std::snprintf(link, sizeof link, "%03zu.link", k);
      inputs.push_back({run[k], std::string(link) + ".spc", link});
    }
  }
  return inputs;
}

// One run as the backend sees it: the control file and the inputs by their control names, and
// every file written handed on at once under a key of its own.
struct Run {
  BatchHost* host;
  std::string control;
  std::map<std::string, std::size_t> inputs;  // by the name the backend asks for
  std::map<std::string, int> written;         // by name, the key it was delivered under
  int* nextKey;
  std::size_t done = 0;  // inputs read and let go, for the progress
  std::size_t doneBefore = 0;
  std::size_t total = 0;
};

Run* current = nullptr;

std::int64_t runSizeOf(void*, const char* name) {
  if (name == std::string_view(CONTROL_NAME))
    return static_cast<std::int64_t>(current->control.size());
  auto input = current->inputs.find(name);
  return input == current->inputs.end() ? -1 : current->host->sizeOf(input->second);
}

std::int64_t runRead(void*, const char* name, std::uint64_t offset, void* buffer,
                     std::size_t size) {
  if (name == std::string_view(CONTROL_NAME)) {
    if (offset >= current->control.size()) return 0;
    return static_cast<std::int64_t>(
        current->control.copy(static_cast<char*>(buffer), size, offset));
  }
  auto input = current->inputs.find(name);
  return input == current->inputs.end() ? 0
                                        : current->host->read(input->second, offset, buffer, size);
}

void runRelease(void*, const char* name) {
  auto input = current->inputs.find(name);
  if (input == current->inputs.end()) return;
  current->host->release(input->second);
  if (current->total == 0) return;  // a trace reader's run: the batch counts its file itself
  current->host->progress(std::min(current->doneBefore + ++current->done, current->total),
                          current->total);
}

void runCollect(void*, const char* name, const unsigned char* bytes, std::size_t size) {
  int key = (*current->nextKey)++;
  // A name written twice in one run: the earlier file was replaced.
  auto earlier = current->written.find(name);
  if (earlier != current->written.end()) current->host->discard(earlier->second);
  current->written[name] = key;
  current->host->deliver(key, bytes, size);
}

struct RunEnd {
  int exitCode;
  std::string output, error, console;
};

// Runs the program once over fresh state, as a new process would start it.
RunEnd runProgram(const std::function<void()>& program) {
  platform::SystemCalls outer = platform::systemCalls;
  platform::systemCalls = platform::memory::memorySystemCalls();
  platform::memory::FileHost files;
  files.sizeOf = runSizeOf;
  files.read = runRead;
  files.release = runRelease;
  files.collect = runCollect;
  platform::memory::useHost(files);
  platform::memory::beginRun();
  textio::resetChannels();
  textio::resetTermination();
  conversion::resetDriver();
  RunEnd end{-1, {}, {}, {}};
  try {
    program();
  } catch (const platform::memory::RunEnded& ended) {
    end.exitCode = ended.code;
  }
  textio::resetChannels();
  textio::resetTermination();
  end.output = platform::memory::standardOutput();
  end.error = platform::memory::standardError();
  end.console = platform::memory::console();
  platform::memory::beginRun();
  platform::systemCalls = outer;
  return end;
}

// A run-time error report on one line: "run-time error M6103: MATH - floating-point error: ...".
std::string wholeReport(const std::string& report) {
  std::string joined;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    start = end + 1;
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    std::size_t last = line.find_last_not_of(" \t\r");
    if (!joined.empty()) joined += ' ';
    joined += line.substr(first, last - first + 1);
  }
  return joined;
}

// Puts the short names of a message back to the names the user knows.
std::string realNames(std::string message, const RunInput& input, const std::string& name) {
  auto replace = [&message](const std::string& from, const std::string& to) {
    std::size_t at = message.find(from);
    if (at != std::string::npos) message.replace(at, from.size(), to);
  };
  replace("(" + input.control + ")", "(" + name + ")");
  replace("(" + std::string(OUTPUT_FOLDER) + "\\" + input.base + ".prn)",
          "(" + outputName(name) + ")");
  return message;
}

// The outputs of a file: BASE.prn from the converter, BASE.001.prn and on from the trace reader.
std::string suffixOf(const std::string& written, const std::string& base) {
  std::string prefix = std::string(OUTPUT_FOLDER) + "/" + base;
  constexpr std::string_view EXTENSION = ".prn";
  if (written.size() < prefix.size() + EXTENSION.size() || written.rfind(prefix, 0) != 0 ||
      written.compare(written.size() - EXTENSION.size(), EXTENSION.size(), EXTENSION) != 0)
    return "-";
  std::string middle =
      written.substr(prefix.size(), written.size() - prefix.size() - EXTENSION.size());
  if (middle.empty()) return middle;
  bool numbered = middle.size() >= 2 && middle[0] == '.';
  for (std::size_t k = 1; k < middle.size(); ++k)
    numbered = numbered && middle[k] >= '0' && middle[k] <= '9';
  return numbered ? middle : "-";
}

// The x unit code of a file the converter read, for the picture: wavenumbers run from right to
// left. Only the header's first bytes are asked for.
int xUnitsOf(BatchHost& host, std::size_t index) {
  unsigned char header[conversion::SpcNewHeader::SIZE] = {};
  std::int64_t read = host.read(index, 0, header, sizeof header);
  host.release(index);
  std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
  if (got >= conversion::SpcOldHeader::SIZE && header[1] == conversion::VERSION_OLD)
    return conversion::decodeOldHeader(header).xUnits;
  if (got >= conversion::SpcNewHeader::SIZE) return conversion::decodeNewHeader(header).xUnits;
  return -1;
}

std::string numberText(const std::optional<double>& value) {
  if (!value) return "";
  return traces::shortestNumber(*value, static_cast<double>(static_cast<float>(*value)) == *value);
}

// An output of the trace reader as spc2prn-traces names it: the file's folder and name without
// its last extension, blanks kept, then `suffix` and ".prn".
std::string traceOutputName(const std::string& name, const std::string& suffix) {
  std::size_t slash = name.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  std::size_t end = dot == std::string::npos || dot <= start ? name.size() : dot;
  return name.substr(0, end) + suffix + ".prn";
}

// Reads every trace of one file the converter did not convert, in a run of its own: the file's
// outcome and outputs become the trace reader's, a row per trace. Returns the console lines
// spc2prn-traces would print about it.
std::string traceFile(const std::string& name, const RunInput& input, const Window& window,
                      BatchHost& host, int& nextKey, FileResult& file) {
  traces::TraceOptions options;
  Run run;
  run.host = &host;
  run.nextKey = &nextKey;
  std::string served = input.control;
  std::replace(served.begin(), served.end(), '\\', '/');
  run.inputs[served] = input.index;
  run.control = window.low + "\r\n" + window.high + "\r\n";
  options.outputStem = std::string(OUTPUT_FOLDER) + "/" + input.base;
  traces::FileTraces read;
  bool reached = false;
  current = &run;
  runProgram([&] {
    // The window's lines read as the converter reads them from its control file.
    textio::openChannel(10, CONTROL_NAME, "OLD");
    textio::formattedRead(10, "(F10.4)", {&options.X1, &options.X2});
    textio::closeChannel(10);
    read = traces::readTraces(served, options);
    reached = true;
  });
  current = nullptr;
  // A window the converter cannot read has ended its run for this file already.
  if (!reached) {
    for (const auto& [written, key] : run.written) host.discard(key);
    return "";
  }

  file.outputs.clear();
  file.traces.clear();
  std::string console;
  std::int64_t points = 0;
  std::string firstFault;
  for (const traces::TraceRow& row : read.rows) {
    TraceResult trace;
    trace.trace = row.trace;
    trace.points = std::to_string(row.points);
    trace.firstX = numberText(row.firstX);
    trace.lastX = numberText(row.lastX);
    trace.message = realNames(row.message, input, name);
    auto written = run.written.find(row.output);
    if (!row.output.empty() && written != run.written.end()) {
      std::string suffix = suffixOf(row.output, input.base);
      trace.output = traceOutputName(name, suffix == "-" ? "" : suffix);
      file.outputs.push_back({trace.output, written->second});
      run.written.erase(written);
    }
    points += row.points;
    if (!trace.message.empty()) {
      if (firstFault.empty()) firstFault = trace.message;
      console += "spc2prn-traces: " + name + ": " +
                 (row.trace > 0 ? "trace " + std::to_string(row.trace) + ": " : "") +
                 trace.message + "\n";
    }
    file.traces.push_back(std::move(trace));
  }
  // A file written twice, or anything no row names, is no output.
  for (const auto& [written, key] : run.written) host.discard(key);
  file.xUnits = xUnitsOf(host, input.index);
  runs::Outcome& outcome = file.outcome;
  outcome.status = read.failed() ? runs::Status::FAILED : runs::Status::CONVERTED;
  outcome.points = std::to_string(points);
  outcome.firstX = file.traces.empty() ? "" : file.traces.front().firstX;
  outcome.lastX = file.traces.empty() ? "" : file.traces.back().lastX;
  outcome.message = read.failed() ? firstFault
                                  : std::to_string(file.traces.size()) +
                                        (file.traces.size() == 1 ? " trace" : " traces") +
                                        " read by the trace reader";
  return console;
}

}  // namespace

Window widestWindow() {
  return {conversion::WIDEST_LOW_TEXT, conversion::WIDEST_HIGH_TEXT};
}

std::string outputName(const std::string& name, const std::string& suffix) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t end = dot == std::string::npos || dot < start ? name.size() : dot;
  return name.substr(0, start) + squeezed(name.substr(start, end - start)) + suffix + ".prn";
}

BatchResult convertBatch(const std::vector<std::string>& names, const Window& window, Reader reader,
                         BatchHost& host) {
  BatchResult result;
  result.files.resize(names.size());
  for (const std::string& bound : {window.low, window.high})
    if (bound.find_first_of("\r\n") != std::string::npos) {
      result.problem = "a window bound must be one line";
      return result;
    }

  // Two files with the same output name: the later one fails rather than overwrite the first.
  std::vector<std::size_t> pending;
  std::map<std::string, std::size_t> owner;
  std::size_t done = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    auto [first, fresh] = owner.emplace(outputName(names[k]), k);
    if (fresh) {
      pending.push_back(k);
      continue;
    }
    result.files[k].outcome.status = runs::Status::FAILED;
    result.files[k].outcome.message = "same output name as " + names[first->second];
    ++done;
  }

  int nextKey = 1;
  while (!pending.empty()) {
    std::vector<std::size_t> next;
    for (const std::vector<std::size_t>& planned : runs::planRuns(pending)) {
      std::vector<RunInput> inputs = runInputs(names, planned);
      Run run;
      run.host = &host;
      run.nextKey = &nextKey;
      run.doneBefore = done;
      run.total = names.size();
      run.control = std::to_string(inputs.size()) + "\r\n";
      for (const RunInput& input : inputs) {
        run.control += input.control + "\r\n";
        std::string served = input.control;
        std::replace(served.begin(), served.end(), '\\', '/');
        run.inputs[served] = input.index;
      }
      run.control +=
          std::string(OUTPUT_FOLDER) + "\r\n" + window.low + "\r\n" + window.high + "\r\n";
      current = &run;
      RunEnd end = runProgram(conversion::convert);
      current = nullptr;
      result.console += end.console;
      result.exitCode = std::max(result.exitCode, end.exitCode);

      platform::ProcessEnd ended;
      ended.exitCode = end.exitCode;
      std::vector<runs::Outcome> outcomes =
          runs::parseRun(inputs.size(), end.output, end.error, ended);
      std::set<int> kept;
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        std::size_t index = inputs[k].index;
        runs::Outcome& outcome = outcomes[k];
        if (outcome.status == runs::Status::NOT_REACHED) {
          next.push_back(index);
          continue;
        }
        // The table shows the whole report, its description line too.
        if (outcome.status == runs::Status::FAILED && !end.error.empty() &&
            outcome.message == runs::reportMessage(end.error))
          outcome.message = wholeReport(end.error);
        if (!outcome.message.empty())
          outcome.message = realNames(outcome.message, inputs[k], names[index]);
        FileResult& file = result.files[index];
        if (outcome.status == runs::Status::CONVERTED) {
          for (const auto& [written, key] : run.written) {
            std::string suffix = suffixOf(written, inputs[k].base);
            if (suffix == "-") continue;
            file.outputs.push_back({outputName(names[index], suffix), key});
            kept.insert(key);
          }
          file.xUnits = xUnitsOf(host, index);
          if (file.outputs.empty()) outcome = runs::failedOutcome("spc2prn wrote no output file");
        }
        file.outcome = std::move(outcome);
        if (reader == Reader::TRACES && file.outcome.status != runs::Status::CONVERTED)
          result.console += traceFile(names[index], inputs[k], window, host, nextKey, file);
        ++done;
      }
      for (const auto& [written, key] : run.written)
        if (!kept.count(key)) host.discard(key);
      host.progress(done, names.size());
    }
    pending = std::move(next);
  }
  return result;
}

}  // namespace web
