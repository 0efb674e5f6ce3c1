// The worker's side of a plan file. The control file names each input by a short relative path
// or a link inside the scratch folder, so the converter's 50-character paths and its squeezing of
// blanks never meet the real names; its outputs land in out/ and are moved into place from there.
#include "tree/plan_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

#include "platform/process_services.h"
#include "tree/converter.h"
#include "tree/record_file.h"
#include "tree/trace_conversion.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr const char* PLAN_MARK = "spc2prn-tree plan 3";
// The mark of a plan whose refused files go on to the trace reader.
constexpr const char* ALL_TRACES_PLAN_MARK = "spc2prn-tree plan 3 all-traces";
constexpr const char* RESULT_MARK = "spc2prn-tree result 2";
// An outcome: status, points, first and last x, message and the count of its traces, then the
// fields of each trace.
constexpr std::size_t OUTCOME_FIELDS = 6;
constexpr std::size_t TRACE_FIELDS = 7;
// A plan: its mark and the two bounds, then three fields for each file. It is data only: it names
// no program, since anyone who can write in the work folder could change it.
constexpr std::size_t PLAN_HEAD_FIELDS = 3;
constexpr std::size_t PLAN_FILE_FIELDS = 3;
constexpr std::size_t PAUSE_ANSWERS = 8;
constexpr std::string_view PLAN_EXTENSION = ".plan";
// The converter reads each line of its control file into a field of 50 characters. An output is
// named "out\" + base + ".prn" in such a field, which leaves 42 characters for the base.
constexpr std::size_t CONTROL_NAME_WIDTH = 50;
constexpr std::string_view OUTPUT_FOLDER_PREFIX = "out\\";
constexpr std::string_view OUTPUT_EXTENSION = ".prn";
constexpr std::size_t BASE_NAME_WIDTH =
    CONTROL_NAME_WIDTH - OUTPUT_FOLDER_PREFIX.size() - OUTPUT_EXTENSION.size();
// ".spc" in any case, the end of every source name.
constexpr std::size_t SPECTRUM_EXTENSION_LENGTH = 4;

// What a worker works with: the converter, the output folder and its scratch folder.
struct Worker {
  std::string converter;
  fs::path outputRoot;
  std::string scratch;
  // With --all-traces: the .prn name of every source of the tree, which no trace output takes.
  std::optional<std::set<std::string>> sourceOutputs;
};

// How the control file names one input, and the base of the output name spc2prn derives from it.
struct InputName {
  std::string control;
  std::string base;
};

// A source is named by its path relative to the scratch folder (with "\" between folders, so that
// spc2prn takes the file's own name as the output's base) when every part of that survives the
// control file: no control characters or backslashes, 50 characters at most, and a base name
// without blanks (the output name loses them) that no other file of the run uses. Any other
// source is reached through a link "007.link.spc" in the scratch folder. Links cost a little for
// each file, so most sources are named directly.
std::vector<InputName> inputNames(const std::string& scratch,
                                  const std::vector<std::string>& sources) {
  std::error_code error;
  fs::path here = fs::canonical(scratch, error);
  std::vector<InputName> names(sources.size());
  std::set<std::string> bases;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (error) break;
    std::string relative = fs::path(sources[k]).lexically_relative(here).string();
    std::size_t slash = relative.rfind('/');
    std::string base = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    base.resize(base.size() >= SPECTRUM_EXTENSION_LENGTH ? base.size() - SPECTRUM_EXTENSION_LENGTH
                                                         : 0);
    bool plain = relative.size() <= CONTROL_NAME_WIDTH && !base.empty() &&
                 base.size() <= BASE_NAME_WIDTH && base.find(' ') == std::string::npos &&
                 base.find('.') == std::string::npos;
    for (unsigned char c : relative) plain = plain && c >= 0x20 && c != '\\';
    if (!plain || !bases.insert(base).second) continue;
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

// Checks that the folders of `relative` below `root` are real folders, and with `make` makes the
// missing ones, so that a link planted in the output tree cannot lead a file outside it. `made`
// remembers the folders found good.
bool plainFolders(const fs::path& root, const std::string& relative, bool make,
                  std::set<std::string>& made, std::string& problem) {
  std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return true;
  std::string folder = relative.substr(0, slash);
  if (made.count(folder)) return true;
  fs::path path = root;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    path /= folder.substr(start, end - start);
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) {
      if (!make) return false;
      fs::create_directory(path, error);
      if (error) {
        problem = "cannot make output folder: " + error.message();
        return false;
      }
    } else if (status.type() != fs::file_type::directory) {
      problem = "output folder is not a plain folder: " + path.string();
      return false;
    }
    start = end + 1;
  }
  made.insert(folder);
  return true;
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
  shortOutput.append(OUTPUT_FOLDER_PREFIX).append(name.base).append(OUTPUT_EXTENSION) += ')';
  replace(shortOutput, "(" + output + ")");
  return message;
}

// True for a relative path of plain names: no "..", ".", empty name or leading "/".
bool insideFolder(const std::string& relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string_view name(relative.data() + start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

bool writeResult(const std::string& planFile, const std::vector<Outcome>& outcomes) {
  std::vector<std::string> fields{RESULT_MARK};
  for (const Outcome& outcome : outcomes) {
    fields.push_back(statusWord(outcome.status));
    fields.push_back(outcome.points);
    fields.push_back(outcome.firstX);
    fields.push_back(outcome.lastX);
    fields.push_back(outcome.message);
    fields.push_back(std::to_string(outcome.traces.size()));
    for (const TraceOutcome& t : outcome.traces)
      fields.insert(fields.end(), {t.trace, t.z, t.w, t.points, t.firstX, t.lastX, t.message});
  }
  return writeFileAtomically(resultFile(planFile), joinFields(fields));
}

}  // namespace

std::string sourceOutputsFile(const std::string& output) {
  return (fs::path(output) / ".spc2prn-tree" / "outputs").string();
}

std::string resultFile(const std::string& planFile) {
  return planFile.substr(0, planFile.size() - PLAN_EXTENSION.size()) + ".result";
}

bool writePlan(const std::string& planFile, const RunPlan& plan) {
  std::vector<std::string> fields{plan.allTraces ? ALL_TRACES_PLAN_MARK : PLAN_MARK, plan.lowBound,
                                  plan.highBound};
  for (std::size_t k = 0; k < plan.sources.size(); ++k) {
    fields.push_back(plan.sources[k]);
    fields.push_back(plan.outputs[k]);
    fields.push_back(plan.relatives[k]);
  }
  return writeFileAtomically(planFile, joinFields(fields));
}

RunPlan readPlan(const std::string& planFile) {
  RunPlan plan;
  std::optional<std::string> bytes = readWholeFile(planFile);
  if (!bytes) return plan;
  std::vector<std::string> fields = splitFields(*bytes);
  if (fields.size() < PLAN_HEAD_FIELDS ||
      (fields[0] != PLAN_MARK && fields[0] != ALL_TRACES_PLAN_MARK) ||
      (fields.size() - PLAN_HEAD_FIELDS) % PLAN_FILE_FIELDS != 0)
    return plan;
  plan.lowBound = fields[1];
  plan.highBound = fields[2];
  plan.allTraces = fields[0] == ALL_TRACES_PLAN_MARK;
  for (std::size_t k = PLAN_HEAD_FIELDS; k < fields.size(); k += PLAN_FILE_FIELDS) {
    // An output climbs nowhere: it stays inside the output folder whatever the plan says.
    if (!insideFolder(fields[k + 1])) return RunPlan();
    plan.sources.push_back(fields[k]);
    plan.outputs.push_back(fields[k + 1]);
    plan.relatives.push_back(fields[k + 2]);
  }
  return plan;
}

std::vector<Outcome> readResult(const std::string& planFile) {
  std::vector<Outcome> outcomes;
  std::optional<std::string> bytes = readWholeFile(resultFile(planFile));
  if (!bytes) return outcomes;
  std::vector<std::string> fields = splitFields(*bytes);
  if (fields.empty() || fields[0] != RESULT_MARK) return outcomes;
  for (std::size_t k = 1; k < fields.size();) {
    if (fields.size() - k < OUTCOME_FIELDS) return {};
    Outcome outcome;
    outcome.status = statusFromWord(fields[k]);
    outcome.points = fields[k + 1];
    outcome.firstX = fields[k + 2];
    outcome.lastX = fields[k + 3];
    outcome.message = fields[k + 4];
    std::size_t traces = std::strtoul(fields[k + 5].c_str(), nullptr, 10);
    k += OUTCOME_FIELDS;
    if ((fields.size() - k) / TRACE_FIELDS < traces) return {};
    for (std::size_t t = 0; t < traces; ++t, k += TRACE_FIELDS)
      outcome.traces.push_back(TraceOutcome{fields[k], fields[k + 1], fields[k + 2], fields[k + 3],
                                            fields[k + 4], fields[k + 5], fields[k + 6]});
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

namespace {

// The outcomes of one spc2prn run over the files `which` of the plan, in that order: the names
// put back, each converted file moved into place, NOT_REACHED for the files after a stop. Empty
// when the run could not be prepared, or was interrupted (then it proves nothing).
std::optional<std::vector<Outcome>> convertOnce(const Worker& worker, const RunPlan& plan,
                                                const std::vector<std::size_t>& which,
                                                std::set<std::string>& madeFolders) {
  std::error_code error;
  std::vector<std::string> sources;
  for (std::size_t k : which) sources.push_back(plan.sources[k]);
  std::vector<InputName> names = inputNames(worker.scratch, sources);
  std::string control = std::to_string(which.size()) + "\r\n";
  for (std::size_t i = 0; i < which.size(); ++i) {
    if (names[i].base.find('.') != std::string::npos) {
      std::string link = worker.scratch + "/" + names[i].control;
      fs::remove(link, error);  // left by an earlier run of this worker
      fs::create_symlink(sources[i], link, error);
    }
    control += names[i].control + "\r\n";
  }
  control += "out\r\n" + plan.lowBound + "\r\n" + plan.highBound + "\r\n";
  // Only this worker uses its scratch folder: the control file needs no temporary name.
  if (!writeWholeFile(worker.scratch + "/convert.dat", control)) {
    std::fprintf(stderr, "spc2prn-tree: cannot write in %s\n", worker.scratch.c_str());
    return std::nullopt;
  }

  platform::ProcessSpec spec;
  spec.arguments = {worker.converter};
  spec.workingFolder = worker.scratch;
  spec.inputFile = worker.scratch + "/answers";
  // Both streams in memory: on a full disk the report must still reach us.
  spec.captureOutput = true;
  spec.captureError = true;
  spec.ownGroup = true;
  platform::ProcessEnd end = platform::processCalls.runProcess(spec);
  if (platform::processCalls.interruption() != 0) return std::nullopt;
  std::vector<Outcome> outcomes = parseRun(which.size(), end.output, end.error, end);

  for (std::size_t i = 0; i < which.size(); ++i) {
    Outcome& outcome = outcomes[i];
    std::size_t k = which[i];
    if (!outcome.message.empty())
      outcome.message = realNames(outcome.message, names[i], plan.relatives[k], plan.outputs[k]);
    std::string problem;
    fs::path finished =
        fs::path(worker.scratch) / "out" / (names[i].base + std::string(OUTPUT_EXTENSION));
    if (outcome.status != Status::CONVERTED) {
      fs::remove(finished, error);  // what a failed write left, lest a later run meet it
      continue;
    }
    if (!plainFolders(worker.outputRoot, plan.outputs[k], true, madeFolders, problem)) {
      outcome = failedOutcome(problem);
      continue;
    }
    // The same file system holds both names, so the final name gets the whole file at once. Only
    // spc2prn writes in out/, so what is there under this name is its output file.
    fs::rename(finished, worker.outputRoot / plan.outputs[k], error);
    if (error == std::errc::no_such_file_or_directory)
      outcome = failedOutcome("spc2prn wrote no output file");
    else if (error)
      outcome = failedOutcome("cannot move the output file into place: " + error.message());
  }
  return outcomes;
}

// Removes the .prn an earlier pass left for a file that is now refused or failed: it no longer
// matches its source. Only a plain file reached through plain folders is removed.
bool removeStaleOutput(const Worker& worker, const std::string& output,
                       std::set<std::string>& madeFolders) {
  std::string problem;
  if (!plainFolders(worker.outputRoot, output, false, madeFolders, problem)) return false;
  std::error_code error;
  fs::path path = worker.outputRoot / output;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
  return fs::remove(path, error);
}

// Converts a file spc2prn refused through the trace reader, in the scratch folder, and moves each
// trace written into place beside the others. A file the reader cannot read either keeps its
// refusal, with the reader's word added.
void convertRefusedTraces(Worker& worker, const RunPlan& plan, std::size_t k, Outcome& outcome,
                          std::set<std::string>& madeFolders) {
  if (!worker.sourceOutputs) {
    std::vector<std::string> names =
        splitFields(readWholeFile(sourceOutputsFile(worker.outputRoot.string())).value_or(""));
    worker.sourceOutputs.emplace(names.begin(), names.end());
  }
  std::error_code error;
  fs::path folder = fs::path(worker.scratch) / "traces";
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  TraceConversion got =
      convertTraces(plan.sources[k], plan.lowBound, plan.highBound, (folder / "t").string());
  std::string problem;
  if (got.traces.empty()) {
    if (!got.fault.empty()) outcome.message += "; the trace reader: " + got.fault;
  } else if (!plainFolders(worker.outputRoot, plan.outputs[k], true, madeFolders, problem)) {
    outcome = failedOutcome(problem);
  } else {
    Outcome result;
    result.status = Status::CONVERTED;
    result.traces = std::move(got.traces);
    for (std::size_t i = 0; i < result.traces.size(); ++i) {
      TraceOutcome& trace = result.traces[i];
      if (!got.written[i].empty()) {
        std::string name =
            traceOutput(plan.outputs[k], static_cast<std::int64_t>(i) + 1, got.count);
        if (got.count > 1 && worker.sourceOutputs->count(name)) {
          trace.message = "same output name as the .prn of another source: " + name;
        } else {
          fs::rename(got.written[i], worker.outputRoot / name, error);
          if (error) trace.message = "cannot move the output file into place: " + error.message();
        }
      }
      if (!trace.message.empty() && result.status == Status::CONVERTED) {
        result.status = Status::FAILED;
        result.message = "trace " + trace.trace + ": " + trace.message;
      }
    }
    // Traces of several are NAME.001.prn ...: a NAME.prn from before is no longer this file's.
    if (got.count > 1) removeStaleOutput(worker, plan.outputs[k], madeFolders);
    outcome = std::move(result);
  }
  fs::remove_all(folder, error);
}

// Executes the run of one plan file. A run that stops at a file (a refusal, an error) is
// followed by another on the files after it, so that a stop never costs a round of the engine.
int executePlan(Worker& worker, const std::string& planFile) {
  RunPlan plan = readPlan(planFile);
  if (plan.sources.empty() || plan.sources.size() > MAX_RUN_FILES) {
    std::fprintf(stderr, "spc2prn-tree: no usable plan in %s\n", planFile.c_str());
    return 1;
  }
  std::vector<Outcome> outcomes(plan.sources.size());
  std::vector<std::size_t> rest(plan.sources.size());
  for (std::size_t k = 0; k < rest.size(); ++k) rest[k] = k;
  std::set<std::string> madeFolders;
  while (!rest.empty()) {
    std::optional<std::vector<Outcome>> got = convertOnce(worker, plan, rest, madeFolders);
    if (!got) return 1;
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if ((*got)[i].status == Status::NOT_REACHED)
        next.push_back(rest[i]);
      else
        outcomes[rest[i]] = std::move((*got)[i]);
    }
    if (next.size() == rest.size()) {  // no file reached: a further run would do no better
      for (std::size_t k : next) outcomes[k] = failedOutcome("spc2prn did not reach this file");
      break;
    }
    rest = std::move(next);
  }
  if (plan.allTraces)
    for (std::size_t k = 0; k < outcomes.size(); ++k)
      if (outcomes[k].status == Status::REFUSED && traceReaderTakes(plan.sources[k])) {
        convertRefusedTraces(worker, plan, k, outcomes[k], madeFolders);
        if (platform::processCalls.interruption() != 0) return 1;
      }
  for (std::size_t k = 0; k < outcomes.size(); ++k)
    if (outcomes[k].status != Status::CONVERTED &&
        removeStaleOutput(worker, plan.outputs[k], madeFolders))
      outcomes[k].message += "; its earlier .prn was removed";
  if (!writeResult(planFile, outcomes)) {
    std::fprintf(stderr, "spc2prn-tree: cannot write the result of %s\n", planFile.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int executePlans(const std::vector<std::string>& planFiles, const std::string& converter) {
  if (planFiles.empty()) return 0;
  Worker worker;
  // The converter comes from our own command line, or is found as the coordinator finds it;
  // never from a plan, which is only data.
  worker.converter = converter.empty() ? findConverter() : converter;
  if (worker.converter.empty()) {
    std::fprintf(stderr, "spc2prn-tree: %s\n", CONVERTER_MISSING);
    return 1;
  }
  // The output folder is the one that holds the work folder that holds the plan files.
  fs::path first(planFiles.front());
  worker.outputRoot = first.parent_path().parent_path();
  // One scratch folder for all the runs of this worker: on some file systems every folder
  // removed costs a wait for the disk, so folders are not made and removed for each run.
  worker.scratch = (first.parent_path() / ("scratch-" + first.stem().string())).string();
  std::error_code error;
  fs::create_directories(fs::path(worker.scratch) / "out", error);
  // A refusal pauses for a line; a blank one lets the converter go on to its stop. One pause
  // ends a run, so a few answers serve every run of this worker.
  if (!writeWholeFile(worker.scratch + "/answers", std::string(PAUSE_ANSWERS, '\n'))) {
    std::fprintf(stderr, "spc2prn-tree: cannot write in %s\n", worker.scratch.c_str());
    fs::remove_all(worker.scratch, error);
    return 1;
  }
  int code = 0;
  for (const std::string& planFile : planFiles) {
    code = std::max(code, executePlan(worker, planFile));
    if (platform::processCalls.interruption() != 0) break;
  }
  fs::remove_all(worker.scratch, error);
  return code;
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
