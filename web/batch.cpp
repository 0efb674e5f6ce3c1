// The batch in memory: plans the runs, makes them one at a time, and settles each file a run
// reached: what its header tells, and the names of its outputs, which no two files share.
#include "web/batch.h"

#include <algorithm>
#include <utility>

#include "conversion/point_buffer.h"
#include "conversion/widest_window.h"
#include "naming/output_names.h"
#include "naming/relative_paths.h"
#include "platform/memory/memory_machine.h"
#include "runs/run_plan.h"
#include "textio/channels/channels.h"
#include "textio/layouts/control_read.h"
#include "web/file_facts.h"
#include "web/file_runs.h"

namespace web {
namespace {

// The most a .prn line takes: x in 10 columns, 2 blanks, y in 15, CR LF.
constexpr std::uint64_t RECORD_BYTES = 29;
constexpr std::uint64_t CONVERTER_OUTPUT_BYTES = RECORD_BYTES * conversion::MAX_POINTS;

// The output bytes a file of `size` bytes may make: a record for every two bytes (the smallest
// values), no more than the converter holds when only the converter reads it.
std::uint64_t likelyOutputBytes(std::int64_t size, Reader reader) {
  if (size <= 0) return 0;
  std::uint64_t records = static_cast<std::uint64_t>(size) / 2 + 1;
  std::uint64_t bytes = records * RECORD_BYTES;
  return reader == Reader::CONVERTER ? std::min(bytes, CONVERTER_OUTPUT_BYTES) : bytes;
}

// The window's bounds as the converter reads its lines, or nothing when it cannot read them.
void readWindow(const Window& window, BatchHost& host, std::optional<double>& low,
                std::optional<double>& high) {
  int keys = 0;
  ProgramRun program(host, keys, 2);
  program.control = window.low + "\r\n" + window.high + "\r\n";
  double x1 = 0, x2 = 0;
  bool read = false;
  program.run([&] {
    textio::openChannel(10, CONTROL_NAME, "OLD");
    textio::formattedRead(10, "(F10.4)", {&x1, &x2});
    textio::closeChannel(10);
    read = true;
  });
  if (!read) return;
  low = x1;
  high = x2;
}

}  // namespace

Window widestWindow() {
  return {conversion::WIDEST_LOW_TEXT, conversion::WIDEST_HIGH_TEXT};
}

Batch::Batch(std::vector<std::string> names, BatchOptions options, BatchHost& host)
    : names_(std::move(names)),
      options_(std::move(options)),
      host_(host),
      files_(names_.size()),
      // The outputs land on a person's computer, whose folders mostly ignore case.
      claims_(platform::memory::memorySystemCalls().folderIgnoresCase(OUTPUT_FOLDER)) {
  for (const std::string& bound : {options_.window.low, options_.window.high})
    if (bound.find_first_of("\r\n") != std::string::npos) {
      problem_ = "a window bound must be one line";
      return;
    }
  readWindow(options_.window, host_, low_, high_);

  std::vector<std::size_t> runnable;
  for (std::size_t k = 0; k < names_.size(); ++k) {
    // Outputs keep the folders of their file's name: a name that could point outside the
    // folder the outputs go to (or the root of a .zip) names none.
    std::string problem = naming::relativePathProblem(names_[k]);
    if (!problem.empty()) {
      files_[k].outcome = runs::failedOutcome("no output can be named for it: " + problem);
      early_.push_back(k);
      continue;
    }
    // The converter's output is a file's only one: two files of one output name are known now,
    // and the later one fails rather than run at all.
    if (options_.reader == Reader::CONVERTER) {
      std::string output = naming::converterOutputName(names_[k], true);
      if (auto other = claims_.claim(output, k)) {
        files_[k].outcome = runs::failedOutcome(naming::collisionMessage(output, names_[*other]));
        early_.push_back(k);
        continue;
      }
    }
    runnable.push_back(k);
  }
  plan(runnable);
}

void Batch::plan(const std::vector<std::size_t>& files) {
  for (const std::vector<std::size_t>& run : runs::planRuns(files)) {
    if (options_.runOutputBytes == 0) {
      pending_.push_back(run);
      continue;
    }
    // Cut where the outputs so far would pass the bytes a run may make; a file alone may.
    std::vector<std::size_t> part;
    std::uint64_t bytes = 0;
    for (std::size_t index : run) {
      std::uint64_t more = likelyOutputBytes(host_.sizeOf(index), options_.reader);
      if (!part.empty() && bytes + more > options_.runOutputBytes) {
        pending_.push_back(std::move(part));
        part.clear();
        bytes = 0;
      }
      part.push_back(index);
      bytes += more;
    }
    if (!part.empty()) pending_.push_back(std::move(part));
  }
}

std::size_t Batch::nextRunSize() {
  if (pending_.empty() && !next_.empty()) {
    std::sort(next_.begin(), next_.end());
    plan(std::exchange(next_, {}));
  }
  return pending_.empty() ? 0 : pending_.front().size();
}

std::vector<std::size_t> Batch::nextRun() {
  if (nextRunSize() == 0) return {};
  std::vector<std::size_t> run = std::move(pending_.front());
  pending_.pop_front();
  return run;
}

std::vector<std::size_t> Batch::step() {
  std::vector<std::size_t> settled = std::exchange(early_, {});
  if (!problem_.empty()) return settled;
  std::vector<std::size_t> run = nextRun();
  if (!run.empty()) {
    RunSetting setting{host_, nextKey_, options_, names_};
    ConverterRun converted = runConverter(setting, run, files_, done_);
    console_ += converted.console;
    exitCode_ = std::max(exitCode_, converted.exitCode);
    next_.insert(next_.end(), converted.notReached.begin(), converted.notReached.end());
    for (std::size_t k = 0; k < converted.inputs.size(); ++k) {
      const RunInput& input = converted.inputs[k];
      if (options_.reader != Reader::TRACES ||
          std::find(converted.reached.begin(), converted.reached.end(), input.index) ==
              converted.reached.end() ||
          files_[input.index].outcome.status == runs::Status::CONVERTED)
        continue;
      console_ += runTraceReader(setting, input, files_[input.index]);
    }
    std::vector<std::size_t> reached = converted.reached;
    std::sort(reached.begin(), reached.end());
    settle(reached);
    settled.insert(settled.end(), reached.begin(), reached.end());
  }
  std::sort(settled.begin(), settled.end());
  done_ += settled.size();
  if (!settled.empty()) host_.progress(done_, names_.size());
  return settled;
}

// In the order of the files, so that of two files that want one output name the later fails.
void Batch::settle(const std::vector<std::size_t>& settled) {
  for (std::size_t index : settled) {
    FileResult& file = files_[index];
    FileFacts facts = readFileFacts(host_, index);
    file.xUnits = facts.xUnits;
    file.zUnits = facts.zUnits;
    runs::Outcome& outcome = file.outcome;
    if (outcome.status == runs::Status::CONVERTED && outcome.points == "0" && file.traces.empty() &&
        outcome.message.empty() && low_ && high_)
      outcome.message = emptyWindowMessage(*low_, *high_, facts);
    if (outcome.status != runs::Status::CONVERTED && !facts.notSpectral.empty() &&
        outcome.message.find(facts.notSpectral) == std::string::npos)
      outcome.message += (outcome.message.empty() ? "" : "; ") + facts.notSpectral;
    claimOutputs(index);
  }
}

// A file's outputs are its own when no file before it has one of their names; else it fails,
// naming the file that has it, and its outputs are given up whole.
void Batch::claimOutputs(std::size_t index) {
  FileResult& file = files_[index];
  for (const OutputFile& output : file.outputs) {
    auto owner = claims_.ownerOf(output.name);
    if (!owner || *owner == index) continue;
    for (const OutputFile& given : file.outputs) host_.discard(given.key);
    file.outcome = runs::failedOutcome(naming::collisionMessage(output.name, names_[*owner]));
    file.outputs.clear();
    file.traces.clear();
    return;
  }
  for (const OutputFile& output : file.outputs) claims_.claim(output.name, index);
}

std::string Batch::takeConsole() {
  return std::exchange(console_, {});
}

BatchResult convertBatch(const std::vector<std::string>& names, const Window& window, Reader reader,
                         BatchHost& host) {
  BatchOptions options;
  options.window = window;
  options.reader = reader;
  Batch batch(names, options, host);
  BatchResult result;
  while (!batch.finished()) {
    batch.step();
    result.console += batch.takeConsole();
  }
  result.problem = batch.problem();
  result.exitCode = batch.exitCode();
  for (std::size_t k = 0; k < batch.size(); ++k) result.files.push_back(std::move(batch.file(k)));
  return result;
}

}  // namespace web
