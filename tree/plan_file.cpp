// The worker's side of a plan file. The control file names each input by a short relative path
// or a link inside the scratch folder, so the converter's 50-character paths and its squeezing of
// blanks never meet the real names; its outputs land in out/ and are moved into place from there.
#include "tree/plan_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/process_services.h"
#include "tree/console_parse.h"
#include "tree/record_file.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

constexpr const char* PLAN_MARK = "spc2prn-tree plan 2";
constexpr const char* RESULT_MARK = "spc2prn-tree result 1";
constexpr std::size_t OUTCOME_FIELDS = 5;
// A plan: its mark, the converter and the two bounds, then three fields for each file.
constexpr std::size_t PLAN_HEAD_FIELDS = 4;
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
std::vector<InputName> inputNames(const std::string& scratch, const RunPlan& plan) {
  std::error_code error;
  fs::path here = fs::canonical(scratch, error);
  std::vector<InputName> names(plan.sources.size());
  std::set<std::string> bases;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (error) break;
    std::string relative = fs::path(plan.sources[k]).lexically_relative(here).string();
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

// Makes the folders of `relative` below `root`, refusing to pass through anything that is not a
// real folder, so that a link planted in the output tree cannot lead a file outside it.
bool makeOutputFolders(const fs::path& root, const std::string& relative,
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

bool writeResult(const std::string& planFile, const std::vector<Outcome>& outcomes) {
  std::vector<std::string> fields{RESULT_MARK};
  for (const Outcome& outcome : outcomes) {
    fields.push_back(statusWord(outcome.status));
    fields.push_back(outcome.points);
    fields.push_back(outcome.firstX);
    fields.push_back(outcome.lastX);
    fields.push_back(outcome.message);
  }
  return writeFileAtomically(resultFile(planFile), joinFields(fields));
}

}  // namespace

std::string resultFile(const std::string& planFile) {
  return planFile.substr(0, planFile.size() - PLAN_EXTENSION.size()) + ".result";
}

bool writePlan(const std::string& planFile, const RunPlan& plan) {
  std::vector<std::string> fields{PLAN_MARK, plan.converter, plan.lowBound, plan.highBound};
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
  if (fields.size() < PLAN_HEAD_FIELDS || fields[0] != PLAN_MARK ||
      (fields.size() - PLAN_HEAD_FIELDS) % PLAN_FILE_FIELDS != 0)
    return plan;
  plan.converter = fields[1];
  plan.lowBound = fields[2];
  plan.highBound = fields[3];
  for (std::size_t k = PLAN_HEAD_FIELDS; k < fields.size(); k += PLAN_FILE_FIELDS) {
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
  if (fields.empty() || fields[0] != RESULT_MARK || (fields.size() - 1) % OUTCOME_FIELDS != 0)
    return outcomes;
  for (std::size_t k = 1; k < fields.size(); k += OUTCOME_FIELDS) {
    Outcome outcome;
    outcome.status = statusFromWord(fields[k]);
    outcome.points = fields[k + 1];
    outcome.firstX = fields[k + 2];
    outcome.lastX = fields[k + 3];
    outcome.message = fields[k + 4];
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

namespace {

// Executes the run of one plan file in the scratch folder, which earlier runs of this worker may
// have used.
int executePlan(const std::string& planFile, const std::string& scratch) {
  RunPlan plan = readPlan(planFile);
  if (plan.sources.empty() || plan.sources.size() > MAX_RUN_FILES) {
    std::fprintf(stderr, "spc2prn-tree: no usable plan in %s\n", planFile.c_str());
    return 1;
  }
  // The output folder is the one that holds the work folder that holds this plan file.
  fs::path outputRoot = fs::path(planFile).parent_path().parent_path();
  std::error_code error;

  std::vector<InputName> names = inputNames(scratch, plan);
  std::string control = std::to_string(plan.sources.size()) + "\r\n";
  for (std::size_t k = 0; k < plan.sources.size(); ++k) {
    if (names[k].base.find('.') != std::string::npos) {
      std::string link = scratch + "/" + names[k].control;
      fs::create_symlink(plan.sources[k], link, error);
      if (error) {  // left by an earlier attempt at this run
        fs::remove(link, error);
        fs::create_symlink(plan.sources[k], link, error);
      }
    }
    control += names[k].control + "\r\n";
  }
  control += "out\r\n" + plan.lowBound + "\r\n" + plan.highBound + "\r\n";
  // A refusal pauses for a line; a blank one lets the converter go on to its stop. One pause
  // ends the run, so a few answers are plenty.
  if (!writeFileAtomically(scratch + "/convert.dat", control) ||
      !writeFileAtomically(scratch + "/answers", std::string(PAUSE_ANSWERS, '\n'))) {
    std::fprintf(stderr, "spc2prn-tree: cannot write in %s\n", scratch.c_str());
    return 1;
  }

  platform::ProcessSpec spec;
  spec.arguments = {plan.converter};
  spec.workingFolder = scratch;
  spec.inputFile = scratch + "/answers";
  spec.captureOutput = true;
  spec.errorFile = scratch + "/report";
  platform::ProcessEnd end = platform::processCalls.runProcess(spec);
  std::vector<Outcome> outcomes =
      parseRun(plan.sources.size(), end.output, readWholeFile(spec.errorFile).value_or(""), end);

  std::set<std::string> madeFolders;
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    Outcome& outcome = outcomes[k];
    if (!outcome.message.empty())
      outcome.message = realNames(outcome.message, names[k], plan.relatives[k], plan.outputs[k]);
    std::string problem;
    fs::path finished = fs::path(scratch) / "out" / (names[k].base + std::string(OUTPUT_EXTENSION));
    if (outcome.status != Status::CONVERTED) {
      fs::remove(finished, error);  // what a failed write left, lest a later run meet it
      continue;
    }
    if (!makeOutputFolders(outputRoot, plan.outputs[k], madeFolders, problem)) {
      outcome = failedOutcome(problem);
      continue;
    }
    // The same file system holds both names, so the final name gets the whole file at once. Only
    // spc2prn writes in out/, so what is there under this name is its output file.
    fs::rename(finished, outputRoot / plan.outputs[k], error);
    if (error == std::errc::no_such_file_or_directory)
      outcome = failedOutcome("spc2prn wrote no output file");
    else if (error)
      outcome = failedOutcome("cannot move the output file into place: " + error.message());
  }
  if (!writeResult(planFile, outcomes)) {
    std::fprintf(stderr, "spc2prn-tree: cannot write the result of %s\n", planFile.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int executePlans(const std::vector<std::string>& planFiles) {
  if (planFiles.empty()) return 0;
  // One scratch folder for all the runs of this worker: on some file systems every folder
  // removed costs a wait for the disk, so folders are not made and removed for each run.
  fs::path first(planFiles.front());
  std::string scratch = (first.parent_path() / ("scratch-" + first.stem().string())).string();
  std::error_code error;
  fs::create_directories(fs::path(scratch) / "out", error);
  int code = 0;
  for (const std::string& planFile : planFiles)
    code = std::max(code, executePlan(planFile, scratch));
  fs::remove_all(scratch, error);
  return code;
}

int executeArrayTask(const std::string& listFile) {
  const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
  std::optional<std::string> list = readWholeFile(listFile);
  if (!task || !list) {
    std::fprintf(stderr, "spc2prn-tree: no array task or no run list\n");
    return 1;
  }
  std::vector<std::string> planFiles = splitFields(*list);
  std::size_t index = std::strtoul(task, nullptr, 10);
  if (index >= planFiles.size()) {
    std::fprintf(stderr, "spc2prn-tree: array task %s has no run\n", task);
    return 1;
  }
  return executePlans({planFiles[index]});
}

}  // namespace tree
