// Running a program of the batch: the in-memory backend's files are this run's inputs and outputs,
// its end is caught here, and the process's own system calls are back in force afterwards.
#include "web/program_run.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "conversion/batch_driver.h"
#include "naming/output_names.h"
#include "platform/memory/memory_machine.h"
#include "platform/platform.h"
#include "textio/channels/channels.h"
#include "textio/channels/termination.h"
#include "web/batch.h"

namespace web {

// The backend's calls reach the run in progress through here.
struct ProgramRunCalls {
  // The one run in progress, set only while run() calls its program and null otherwise; the static
  // calls below reach its state through it, as they ignore their context argument.
  static ProgramRun* current;

  // The control file's size is its text's size; a served name asks the host; any other name gives
  // -1.
  static std::int64_t sizeOf(void*, const char* name) {
    if (name == std::string_view(CONTROL_NAME))
      return static_cast<std::int64_t>(current->control.size());
    auto input = current->inputs_.find(name);
    return input == current->inputs_.end() ? -1 : current->host_.sizeOf(input->second);
  }

  // The control file is copied from offset on, and an offset at or past its end reads nothing;
  // names not served read nothing either.
  static std::int64_t read(void*, const char* name, std::uint64_t offset, void* buffer,
                           std::size_t size) {
    if (name == std::string_view(CONTROL_NAME)) {
      if (offset >= current->control.size()) return 0;
      return static_cast<std::int64_t>(
          current->control.copy(static_cast<char*>(buffer), size, offset));
    }
    auto input = current->inputs_.find(name);
    return input == current->inputs_.end()
               ? 0
               : current->host_.read(input->second, offset, buffer, size);
  }

  // Each release of a served input counts one file done, clamped to the total: after 3 of 10, the
  // second release reports 5 of 10. Without countDone the total is 0 and no progress is reported.
  static void release(void*, const char* name) {
    auto input = current->inputs_.find(name);
    if (input == current->inputs_.end()) return;
    current->host_.release(input->second);
    if (current->total_ == 0) return;
    current->host_.progress(std::min(current->before_ + ++current->done_, current->total_),
                            current->total_);
  }

  // Each piece goes on to the host under the file's key and, when the plot keeps points, into its
  // thinning.
  static void piece(void*, const char* name, const unsigned char* bytes, std::size_t size) {
    WrittenFile& file = current->writing(name);
    current->host_.write(file.key, bytes, size);
    if (current->plotPoints_ > 0) file.points.add(reinterpret_cast<const char*>(bytes), size);
  }

  // The last piece of a file: piece has just made its entry, so at() finds it; thinning is
  // finished and the file marked whole.
  static void collect(void* context, const char* name, const unsigned char* bytes,
                      std::size_t size) {
    piece(context, name, bytes, size);
    WrittenFile& file = current->written_.at(name);
    if (current->plotPoints_ > 0) file.points.finish(current->plotPoints_);
    file.closed = true;
  }
};

ProgramRun* ProgramRunCalls::current = nullptr;

namespace {

// A file is named by its own name, as a control file written by hand would name it, when the
// converter reads that name back whole: 50 characters at most, no control characters or
// backslashes, no blank at either end, and a base name without "." whose output name no other
// file of the run has.
bool plainName(const std::string& name, const std::string& base) {
  // Besides the shape rules above, a plain name may not lie under the output folder or be the
  // control file's own name.
  bool plain = name.size() <= 50 && !base.empty() && base.size() <= 42 &&
               base.find('.') == std::string::npos && name.front() != ' ' && name.back() != ' ' &&
               name.rfind(std::string(OUTPUT_FOLDER) + "/", 0) != 0 && name != CONTROL_NAME;
  // Control characters, backslashes and DEL each make a name not plain.
  for (unsigned char c : name) plain = plain && c >= 0x20 && c != '\\' && c != 0x7F;
  return plain;
}

}  // namespace

std::vector<RunInput> runInputs(const std::vector<std::string>& names,
                                const std::vector<std::size_t>& run) {
  std::vector<RunInput> inputs;
  std::set<std::string> bases;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const std::string& name = names[run[k]];
    std::string output = naming::converterOutputName(name, false);
    // The base is the converter's output name without its extension.
    std::string base = output.substr(0, output.size() - naming::PRN_EXTENSION.size());
    // A name without "." gets an empty base, which makes it not plain.
    if (name.find('.') == std::string::npos) base.clear();
    // A second file whose base is already taken gets a link name instead.
    if (plainName(name, base) && bases.insert(base).second) {
      std::string control = name;
      std::replace(control.begin(), control.end(), '/', '\\');
      inputs.push_back({run[k], control, base});
    } else {
      char link[32];  // the "." in it keeps it apart from the plain names' bases
      // k is the file's place in the run: the eighth file (k = 7) is served as "007.link.spc" with
      // base "007.link".
      std::snprintf(link, sizeof link, "%03zu.link", k);
      inputs.push_back({run[k], std::string(link) + ".spc", link});
    }
  }
  return inputs;
}

ProgramRun::ProgramRun(BatchHost& host, int& nextKey, std::size_t plotPoints)
    : host_(host), nextKey_(nextKey), plotPoints_(plotPoints) {}

void ProgramRun::serve(const std::string& name, std::size_t index) {
  // Serving a name again points it at the later file.
  inputs_[name] = index;
}

void ProgramRun::countDone(std::size_t before, std::size_t total) {
  before_ = before;
  total_ = total;
}

// An open file takes further pieces; a closed one written again is given up and restarts under a
// fresh key, which advances the counter the batch shares.
WrittenFile& ProgramRun::writing(const std::string& name) {
  auto found = written_.find(name);
  if (found != written_.end() && !found->second.closed) return found->second;
  // A name written again: the earlier file was replaced.
  if (found != written_.end()) {
    host_.discard(found->second.key);
    written_.erase(found);
  }
  return written_.emplace(name, WrittenFile(nextKey_++, plotPoints_)).first->second;
}

void ProgramRun::discardAllBut(const std::set<int>& kept) {
  // Discarded files stay in written_, so their names can still be looked up.
  for (auto& [name, file] : written_)
    if (!kept.count(file.key)) host_.discard(file.key);
}

// Swaps in the in-memory system calls and this run's file callbacks, and resets channels,
// termination and the driver, so each run starts as a new process would.
RunEnd ProgramRun::run(const std::function<void()>& program) {
  platform::SystemCalls outer = platform::systemCalls;
  platform::systemCalls = platform::memory::memorySystemCalls();
  platform::memory::FileHost files;
  files.sizeOf = ProgramRunCalls::sizeOf;
  files.read = ProgramRunCalls::read;
  files.release = ProgramRunCalls::release;
  files.collect = ProgramRunCalls::collect;
  files.piece = ProgramRunCalls::piece;
  platform::memory::useHost(files);
  platform::memory::beginRun();
  textio::resetChannels();
  textio::resetTermination();
  conversion::resetDriver();
  ProgramRunCalls::current = this;
  RunEnd end;
  try {
    program();
  } catch (const platform::memory::RunEnded& ended) {
    end.exitCode = ended.code;
  }
  textio::resetChannels();
  textio::resetTermination();
  ProgramRunCalls::current = nullptr;
  // The streams are taken before the memory state begins a new run, and the outer system calls
  // come back last.
  end.output = platform::memory::standardOutput();
  end.error = platform::memory::standardError();
  end.console = platform::memory::console();
  platform::memory::beginRun();
  platform::systemCalls = outer;
  return end;
}

// Joins the report's non-blank lines, each trimmed of blanks, tabs and CRs, with single spaces: "A
// \r\n\r\n  B\r\n" gives "A B".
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

// Only the first occurrence of each name, as written in parentheses, is replaced: "(007.link.spc)"
// becomes the user's name, and "(out\007.link.prn)" becomes the page's output name.
std::string realNames(std::string message, const RunInput& input, const std::string& name) {
  auto replace = [&message](const std::string& from, const std::string& to) {
    std::size_t at = message.find(from);
    if (at != std::string::npos) message.replace(at, from.size(), to);
  };
  replace("(" + input.control + ")", "(" + name + ")");
  replace("(" + std::string(OUTPUT_FOLDER) + "\\" + input.base + ".prn)",
          "(" + naming::converterOutputName(name, true) + ")");
  return message;
}

}  // namespace web
