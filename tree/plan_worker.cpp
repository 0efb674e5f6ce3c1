// The worker's side of a plan file. The control file names each input by a short relative path
// or a link inside the scratch folder, so the converter's 50-character paths and its squeezing of
// blanks never meet the real names; its outputs land in out/ and are moved into place from there.
#include "tree/plan_worker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "naming/output_claims.h"
#include "naming/output_names.h"
#include "platform/platform.h"
#include "platform/process_services.h"
#include "traces/foreign_content.h"
#include "tree/claimed_names.h"
#include "tree/converter.h"
#include "tree/disk_paths.h"
#include "tree/output_paths.h"
#include "tree/plan_file.h"
#include "tree/record_file.h"
#include "tree/run_claims.h"
#include "tree/trace_conversion.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t PAUSE_ANSWERS = 8;
// The converter reads each line of its control file into a field of 50 characters. An output is
// named "out\" + base + ".prn" in such a field, which leaves 42 characters for the base.
constexpr std::size_t CONTROL_NAME_WIDTH = 50;
constexpr std::string_view OUTPUT_FOLDER_PREFIX = "out\\";
constexpr std::size_t BASE_NAME_WIDTH =
    CONTROL_NAME_WIDTH - OUTPUT_FOLDER_PREFIX.size() - naming::PRN_EXTENSION.size();
// ".spc" in any case, the end of every source name.
constexpr std::size_t SPECTRUM_EXTENSION_LENGTH = 4;
// Enough of a file's first bytes to tell what else it is when it is no SPC file.
constexpr std::size_t SIGNATURE_BYTES = 16;

// What a worker works with: the converter, the output folder and its scratch folder.
struct Worker {
  std::string converter;
  fs::path outputRoot;
  fs::path work;  // the work folder, which holds the plans
  std::string scratch;
  // With --all-traces: the output names the sources of the pass claim, which no trace takes.
  std::optional<ClaimedNames> claims;
  std::set<std::string> madeFolders;  // output folders found plain, or made
};

// How the control file names one input, and the base of the output name spc2prn derives from it.
struct InputName {
  std::string control;
  std::string base;
};

// The output of a source of one trace: NAME.prn, relative to OUTPUT.
std::string singleOutput(const std::string& relative) {
  return naming::outputNamesOf(relative, 1).front();
}

// True when the converter reaches the file of this name, relative to its folder, on every system:
// printable ASCII only (Windows reads a control file's names in its own code page), no backslash
// in a name (the separator there), no name that ends in a dot or a blank (Windows drops those)
// and none that a device takes on Windows whatever its extension (CON.spc, nul.txt).
bool controlFileTakes(const std::string& relative) {
  for (unsigned char c : relative)
    if (c < 0x20 || c > 0x7e || c == '\\') return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name == "." || name == "..") continue;
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
      if (stem == device) return false;
    if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
        stem[3] >= '1' && stem[3] <= '9')
      return false;
  }
  return true;
}

// A source is named by its path relative to the scratch folder (with "\" between folders, so that
// spc2prn takes the file's own name as the output's base) when every part of that survives the
// control file (controlFileTakes), in 50 characters at most, with a base name without blanks
// (the output name loses them) that no other file of the run uses in any case (out\A.prn and
// out\a.prn are one file on Windows). Any other source is reached through a link
// "007.link.spc" in the scratch folder. Links cost a little for each file, so most sources are
// named directly.
std::vector<InputName> inputNames(const std::string& scratch,
                                  const std::vector<std::string>& sources) {
  std::error_code error;
  fs::path here = fs::canonical(pathOf(scratch), error);
  if (error) here = fs::absolute(pathOf(scratch), error).lexically_normal();
  std::vector<InputName> names(sources.size());
  std::set<std::string> bases;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (error) break;
    std::u8string generic = pathOf(sources[k]).lexically_relative(here).generic_u8string();
    std::string relative(generic.begin(), generic.end());
    std::size_t slash = relative.rfind('/');
    std::string base = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    base.resize(base.size() >= SPECTRUM_EXTENSION_LENGTH ? base.size() - SPECTRUM_EXTENSION_LENGTH
                                                         : 0);
    bool plain = !relative.empty() && relative.size() <= CONTROL_NAME_WIDTH && !base.empty() &&
                 base.size() <= BASE_NAME_WIDTH && base.find(' ') == std::string::npos &&
                 base.find('.') == std::string::npos && controlFileTakes(relative);
    std::string folded = base;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!plain || !bases.insert(folded).second) continue;
    for (char& c : relative)
      if (c == '/') c = '\\';
    names[k] = InputName{relative, base};
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!names[k].control.empty()) continue;
    char link[32];  // a "." in it keeps it apart from the direct names' bases
    std::snprintf(link, sizeof link, "%03zu.link", k);
    names[k] = InputName{std::string(link) + ".spc", link};
  }
  return names;
}

// `message` with every `from` in it replaced by `to`.
std::string replaced(std::string message, const std::string& from, const std::string& to) {
  if (from.empty()) return message;
  for (std::size_t at = message.find(from); at != std::string::npos;
       at = message.find(from, at + to.size()))
    message.replace(at, from.size(), to);
  return message;
}

// Puts the short names of a message back to the names the user knows.
std::string realNames(std::string message, const InputName& name, const std::string& source,
                      const std::string& output) {
  auto replace = [&message](const std::string& from, const std::string& to) {
    std::size_t at = message.find(from);
    if (at != std::string::npos) message.replace(at, from.size(), to);
  };
  replace("(" + name.control + ")", "(" + source + ")");
  std::string shortOutput = "(";
  shortOutput.append(OUTPUT_FOLDER_PREFIX).append(name.base).append(naming::PRN_EXTENSION) += ')';
  replace(shortOutput, "(" + output + ")");
  return message;
}

// "; not an SPC spectral file: a ZIP archive" for a file that is something else entirely, read
// from its first bytes; empty for a file that may be an SPC file.
std::string foreignNote(const std::string& source) {
  unsigned char bytes[SIGNATURE_BYTES] = {};
  std::ifstream in(onDisk(pathOf(source)), std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  std::string message = traces::notSpectralMessage(
      bytes, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return message.empty() ? message : "; " + message;
}

// A file of the worker's scratch folder, by its name there ("/" between folders).
std::string inScratch(const Worker& worker, const std::string& name) {
  return textOf(pathOf(worker.scratch) / pathOf(name));
}

// "; the source cannot be read: ..." when the system says why (another program holds it open
// without sharing it, say); empty when it can be read, and spc2prn's own word stands alone.
std::string sourceNote(const std::string& source) {
  std::string problem = platform::processCalls.readProblem(source);
  return problem.empty() ? problem : "; the source cannot be read: " + problem;
}

// Why a finished output could not take its place in OUTPUT: a read-only file of its name is said
// to be one, as Windows refuses to replace it.
std::string movedNote(const Worker& worker, const std::string& output, platform::Failure failure) {
  std::error_code error;
  fs::file_status status = fs::status(onDisk(worker.outputRoot / pathOf(output)), error);
  if (!error && fs::is_regular_file(status) &&
      (status.permissions() & fs::perms::owner_write) == fs::perms::none)
    return "cannot replace " + output + " in OUTPUT: it is read-only";
  return "cannot move the output file into place: " + std::string(failureText(failure));
}

// The outcomes of one spc2prn run over the files `which` of the plan, in that order: the names
// put back, each converted file moved into place, NOT_REACHED for the files after a stop. Empty
// when the run could not be prepared, or was interrupted (then it proves nothing).
std::optional<std::vector<WorkedFile>> convertOnce(Worker& worker, const RunPlan& plan,
                                                   const std::vector<std::size_t>& which) {
  if (platform::processCalls.interruption() != 0) return std::nullopt;
  const platform::SystemCalls& system = platform::systemCalls;
  std::vector<std::string> sources;
  for (std::size_t k : which) sources.push_back(plan.sources[k]);
  std::vector<InputName> names = inputNames(worker.scratch, sources);
  std::vector<std::string> linkProblems(which.size());
  std::string control = std::to_string(which.size()) + "\r\n";
  for (std::size_t i = 0; i < which.size(); ++i) {
    if (names[i].base.find('.') != std::string::npos) {
      std::string link = inScratch(worker, names[i].control);
      system.removePath(link.c_str());  // left by an earlier run of this worker
      platform::Failure linked = system.linkFile(sources[i].c_str(), link.c_str());
      if (linked != platform::Failure::NONE) linkProblems[i] = failureText(linked);
    }
    control += names[i].control + "\r\n";
  }
  control += "out\r\n" + plan.lowBound + "\r\n" + plan.highBound + "\r\n";
  // Only this worker uses its scratch folder: the control file needs no temporary name.
  if (!writeWholeFile(inScratch(worker, "convert.dat"), control)) {
    std::fprintf(stderr, "spc2prn-tree: cannot write in %s\n", worker.scratch.c_str());
    return std::nullopt;
  }

  platform::ProcessSpec spec;
  spec.arguments = {worker.converter};
  spec.workingFolder = worker.scratch;
  spec.inputFile = inScratch(worker, "answers");
  // Both streams in memory: on a full disk the report must still reach us.
  spec.captureOutput = true;
  spec.captureError = true;
  spec.ownGroup = true;
  spec.dieWithParent = true;  // a worker killed outright takes its converter with it
  platform::ProcessEnd end = platform::processCalls.runProcess(spec);
  if (platform::processCalls.interruption() != 0) return std::nullopt;
  std::vector<Outcome> outcomes = parseRun(which.size(), end.output, end.error, end);

  std::vector<WorkedFile> files(which.size());
  for (std::size_t i = 0; i < which.size(); ++i) {
    Outcome& outcome = files[i].outcome = std::move(outcomes[i]);
    std::size_t k = which[i];
    std::string output = singleOutput(plan.relatives[k]);
    if (!outcome.message.empty())
      outcome.message = realNames(outcome.message, names[i], plan.relatives[k], output);
    if (outcome.status == Status::REFUSED || outcome.status == Status::FAILED)
      outcome.message += foreignNote(plan.sources[k]);
    if (outcome.status == Status::FAILED) outcome.message += sourceNote(plan.sources[k]);
    if (outcome.status == Status::FAILED && !linkProblems[i].empty())
      outcome.message += "; no short name could be made for it: " + linkProblems[i];
    std::string problem;
    std::string finished =
        inScratch(worker, "out/" + names[i].base + std::string(naming::PRN_EXTENSION));
    if (outcome.status != Status::CONVERTED) {
      system.removePath(finished.c_str());  // what a failed write left, lest a later run meet it
      continue;
    }
    if (!plainFolders(worker.outputRoot, output, true, worker.madeFolders, problem)) {
      outcome = failedOutcome(problem);
      continue;
    }
    // The same file system holds both names, so the final name gets the whole file at once. Only
    // spc2prn writes in out/, so what is there under this name is its output file.
    platform::Failure moved =
        system.renamePath(finished.c_str(), textOf(worker.outputRoot / pathOf(output)).c_str());
    if (moved == platform::Failure::NOT_FOUND)
      outcome = failedOutcome("spc2prn wrote no output file");
    else if (moved != platform::Failure::NONE)
      outcome = failedOutcome(movedNote(worker, output, moved));
    else
      files[i].written.push_back(output);
  }
  return files;
}

// Converts a file spc2prn refused through the trace reader, in the scratch folder, and moves each
// trace written into place beside the others; a trace whose name another source claims stays
// unwritten. A file the reader cannot read either keeps its refusal, with the reader's word added.
// The reader's messages name the user's source and outputs, never the scratch folder.
void convertRefusedTraces(Worker& worker, const RunPlan& plan, std::size_t k, WorkedFile& file) {
  if (!worker.claims) worker.claims = readClaimedNames(claimedNamesFile(textOf(worker.work)));
  std::error_code error;
  fs::path folder = pathOf(worker.scratch) / "traces";
  removeTree(folder);
  fs::create_directories(onDisk(folder), error);
  const std::string& relative = plan.relatives[k];
  std::string scratchStem = textOf(folder / "t"), stem = naming::stemOf(relative);
  auto userNames = [&](const std::string& message) {
    return replaced(replaced(message, scratchStem, stem), plan.sources[k], relative);
  };
  TraceConversion got = convertTraces(plan.sources[k], plan.lowBound, plan.highBound, scratchStem);
  std::string problem;
  Outcome& outcome = file.outcome;
  if (got.traces.empty()) {
    if (!got.fault.empty()) outcome.message += "; the trace reader: " + userNames(got.fault);
  } else if (!plainFolders(worker.outputRoot, singleOutput(relative), true, worker.madeFolders,
                           problem)) {
    outcome = failedOutcome(problem);
  } else {
    Outcome result;
    result.status = Status::CONVERTED;
    result.traces = std::move(got.traces);
    for (std::size_t i = 0; i < result.traces.size(); ++i) {
      TraceOutcome& trace = result.traces[i];
      trace.message = userNames(trace.message);
      if (!got.written[i].empty()) {
        std::string name =
            naming::traceOutputName(stem, static_cast<std::int64_t>(i) + 1, got.count);
        std::string owner = worker.claims->ownerOf(name);
        if (!owner.empty() && owner != relative) {
          trace.message = naming::collisionMessage(name, owner);
        } else {
          platform::Failure moved = platform::systemCalls.renamePath(
              got.written[i].c_str(), textOf(worker.outputRoot / pathOf(name)).c_str());
          if (moved != platform::Failure::NONE)
            trace.message = movedNote(worker, name, moved);
          else
            file.written.push_back(name);
        }
      }
      if (!trace.message.empty() && result.status == Status::CONVERTED) {
        result.status = Status::FAILED;
        result.message = "trace " + trace.trace + ": " + trace.message;
      }
    }
    outcome = std::move(result);
  }
  removeTree(folder);
}

// Writes what the run of `planFile` did; false (said) when it could not be written.
bool recordResult(const std::string& planFile, const std::vector<WorkedFile>& files) {
  if (writeResult(planFile, files)) return true;
  std::fprintf(stderr, "spc2prn-tree: cannot write the result of %s\n", planFile.c_str());
  return false;
}

// Executes the run of one plan file. A run that stops at a file (a refusal, an error) is
// followed by another on the files after it, so that a stop never costs a round of the engine.
// An interruption ends it with a result for what finished, every output it moved into place
// among them, and the rest not reached: the files and the report then agree.
int executePlan(Worker& worker, const std::string& planFile) {
  RunPlan plan = readPlan(planFile);
  if (plan.sources.empty() || plan.sources.size() > MAX_RUN_FILES) {
    std::fprintf(stderr, "spc2prn-tree: no usable plan in %s\n", planFile.c_str());
    return 1;
  }
  auto interrupted = [] { return platform::processCalls.interruption() != 0; };
  std::vector<WorkedFile> files(plan.sources.size());
  std::vector<std::size_t> rest(plan.sources.size());
  for (std::size_t k = 0; k < rest.size(); ++k) rest[k] = k;
  while (!rest.empty()) {
    std::optional<std::vector<WorkedFile>> got = convertOnce(worker, plan, rest);
    if (!got) {
      if (interrupted()) recordResult(planFile, files);
      return 1;
    }
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if ((*got)[i].outcome.status == Status::NOT_REACHED)
        next.push_back(rest[i]);
      else
        files[rest[i]] = std::move((*got)[i]);
    }
    if (next.size() == rest.size()) {  // no file reached: a further run would do no better
      for (std::size_t k : next)
        files[k].outcome = failedOutcome("spc2prn did not reach this file");
      break;
    }
    rest = std::move(next);
  }
  if (plan.allTraces)
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (files[k].outcome.status != Status::REFUSED || !traceReaderTakes(plan.sources[k]))
        continue;
      if (interrupted()) {
        // Its refusal is not its last word: the trace reader has yet to try it.
        files[k] = WorkedFile();
        continue;
      }
      convertRefusedTraces(worker, plan, k, files[k]);
    }
  if (!recordResult(planFile, files)) return 1;
  return interrupted() ? 1 : 0;
}

// Executes the plans `next` hands over, one after another, until it hands an empty name (or
// nothing, when it could not hand one); the worker's scratch folder, `scratchName` in the work
// folder `work`, serves them all and goes at the end.
int executeHandedPlans(const fs::path& work, const std::string& scratchName,
                       const std::function<std::optional<std::string>()>& next,
                       const std::string& converter) {
  Worker worker;
  // The converter comes from our own command line, or is found as the coordinator finds it;
  // never from a plan, which is only data.
  worker.converter = converter.empty() ? findConverter() : converter;
  if (worker.converter.empty()) {
    std::fprintf(stderr, "spc2prn-tree: %s\n", CONVERTER_MISSING);
    return 1;
  }
  // The output folder is the one that holds the work folder that holds the plan files.
  worker.work = work;
  worker.outputRoot = worker.work.parent_path();
  // One scratch folder for all the runs of this worker: on some file systems every folder
  // removed costs a wait for the disk, so folders are not made and removed for each run.
  worker.scratch = textOf(worker.work / pathOf(scratchName));
  std::error_code error;
  fs::create_directories(onDisk(pathOf(inScratch(worker, "out"))), error);
  // A refusal pauses for a line; a blank one lets the converter go on to its stop. One pause
  // ends a run, so a few answers serve every run of this worker.
  if (!writeWholeFile(inScratch(worker, "answers"), std::string(PAUSE_ANSWERS, '\n'))) {
    std::fprintf(stderr, "spc2prn-tree: cannot write in %s\n", worker.scratch.c_str());
    removeTree(pathOf(worker.scratch));
    return 1;
  }
  int code = 0;
  while (platform::processCalls.interruption() == 0) {
    std::optional<std::string> planFile = next();
    if (!planFile) code = 1;
    if (!planFile || planFile->empty()) break;
    code = std::max(code, executePlan(worker, *planFile));
  }
  removeTree(pathOf(worker.scratch));
  return code;
}

}  // namespace

int executePlans(const std::vector<std::string>& planFiles, const std::string& converter) {
  if (planFiles.empty()) return 0;
  fs::path first = pathOf(planFiles.front());
  std::size_t k = 0;
  auto next = [&]() -> std::optional<std::string> {
    return k < planFiles.size() ? planFiles[k++] : std::string();
  };
  return executeHandedPlans(first.parent_path(), "scratch-" + textOf(first.stem()), next,
                            converter);
}

int executeRunList(const std::string& listFile, const std::string& worker,
                   const std::string& converter) {
  std::optional<std::string> list = readWholeFile(listFile);
  if (!list || worker.empty()) {
    std::fprintf(stderr, "spc2prn-tree: no run list or no worker name\n");
    return 1;
  }
  std::vector<std::string> planFiles = splitFields(*list);
  fs::path listPath = pathOf(listFile);
  std::size_t from = 0;
  auto next = [&]() { return claimNextRun(planFiles, from, worker); };
  return executeHandedPlans(listPath.parent_path(),
                            "scratch-" + textOf(listPath.stem()) + "-" + worker, next, converter);
}

int executeArrayTask(const std::string& listFile, std::size_t perTask,
                     const std::string& converter) {
  const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
  std::optional<std::string> list = readWholeFile(listFile);
  if (!task || !list || perTask == 0) {
    std::fprintf(stderr, "spc2prn-tree: no array task or no run list\n");
    return 1;
  }
  std::vector<std::string> planFiles = splitFields(*list);
  std::size_t first = std::strtoul(task, nullptr, 10) * perTask;
  if (first >= planFiles.size()) {
    std::fprintf(stderr, "spc2prn-tree: array task %s has no run\n", task);
    return 1;
  }
  std::size_t last = std::min(first + perTask, planFiles.size());
  return executePlans(std::vector<std::string>(planFiles.begin() + static_cast<long>(first),
                                               planFiles.begin() + static_cast<long>(last)),
                      converter);
}

}  // namespace tree
