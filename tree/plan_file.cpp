// The plan and result formats. A plan names no program: anyone who can write in the work folder
// could change it, so a worker takes spc2prn from its own command line.
#include "tree/plan_file.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "naming/relative_paths.h"
#include "tree/record_file.h"

namespace tree {

namespace {

constexpr const char* PLAN_MARK = "spc2prn-tree plan 4";
// The mark of a plan whose refused files go on to the trace reader.
constexpr const char* ALL_TRACES_PLAN_MARK = "spc2prn-tree plan 4 all-traces";
constexpr const char* RESULT_MARK = "spc2prn-tree result 3";
// A plan: its mark and the two bounds, then three fields for each file.
constexpr std::size_t PLAN_HEAD_FIELDS = 3;
constexpr std::size_t PLAN_FILE_FIELDS = 3;
// An outcome: status, points, first and last x, message and the count of its traces, then the
// fields of each trace, then the count of the outputs written and each output.
constexpr std::size_t OUTCOME_FIELDS = 6;
constexpr std::size_t TRACE_FIELDS = 7;
constexpr std::string_view PLAN_EXTENSION = ".plan";

// A count field, or nothing when it is no plain number.
std::optional<std::size_t> countField(const std::string& field) {
  if (field.empty() || field.size() > 9 || field.find_first_not_of("0123456789") != field.npos)
    return std::nullopt;
  return static_cast<std::size_t>(std::strtoul(field.c_str(), nullptr, 10));
}

}  // namespace

std::string resultFile(const std::string& planFile) {
  return planFile.substr(0, planFile.size() - PLAN_EXTENSION.size()) + ".result";
}

std::string claimFile(const std::string& planFile) {
  return planFile.substr(0, planFile.size() - PLAN_EXTENSION.size()) + ".taken";
}

bool writePlan(const std::string& planFile, const RunPlan& plan) {
  std::vector<std::string> fields{plan.allTraces ? ALL_TRACES_PLAN_MARK : PLAN_MARK, plan.lowBound,
                                  plan.highBound};
  for (std::size_t k = 0; k < plan.sources.size(); ++k)
    fields.insert(fields.end(), {plan.sources[k], plan.relatives[k], plan.stamps[k]});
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
    // Outputs are named from the relative path: it climbs nowhere, whatever the plan says.
    if (!naming::relativePathProblem(fields[k + 1]).empty()) return RunPlan();
    plan.sources.push_back(fields[k]);
    plan.relatives.push_back(fields[k + 1]);
    plan.stamps.push_back(fields[k + 2]);
  }
  return plan;
}

bool writeResult(const std::string& planFile, const std::vector<WorkedFile>& files) {
  std::vector<std::string> fields{RESULT_MARK};
  for (const WorkedFile& file : files) {
    const Outcome& outcome = file.outcome;
    fields.insert(fields.end(),
                  {statusWord(outcome.status), outcome.points, outcome.firstX, outcome.lastX,
                   outcome.message, std::to_string(outcome.traces.size())});
    for (const TraceOutcome& t : outcome.traces)
      fields.insert(fields.end(), {t.trace, t.z, t.w, t.points, t.firstX, t.lastX, t.message});
    fields.push_back(std::to_string(file.written.size()));
    fields.insert(fields.end(), file.written.begin(), file.written.end());
  }
  return writeFileAtomically(resultFile(planFile), joinFields(fields));
}

std::vector<WorkedFile> readResult(const std::string& planFile) {
  std::vector<WorkedFile> files;
  std::optional<std::string> bytes = readWholeFile(resultFile(planFile));
  if (!bytes) return files;
  std::vector<std::string> fields = splitFields(*bytes);
  if (fields.empty() || fields[0] != RESULT_MARK) return files;
  for (std::size_t k = 1; k < fields.size();) {
    if (fields.size() - k < OUTCOME_FIELDS) return {};
    WorkedFile file;
    Outcome& outcome = file.outcome;
    outcome.status = statusFromWord(fields[k]);
    outcome.points = fields[k + 1];
    outcome.firstX = fields[k + 2];
    outcome.lastX = fields[k + 3];
    outcome.message = fields[k + 4];
    std::optional<std::size_t> traces = countField(fields[k + 5]);
    k += OUTCOME_FIELDS;
    if (!traces || (fields.size() - k) / TRACE_FIELDS < *traces) return {};
    for (std::size_t t = 0; t < *traces; ++t, k += TRACE_FIELDS)
      outcome.traces.push_back(TraceOutcome{fields[k], fields[k + 1], fields[k + 2], fields[k + 3],
                                            fields[k + 4], fields[k + 5], fields[k + 6]});
    std::optional<std::size_t> written = k < fields.size() ? countField(fields[k]) : std::nullopt;
    if (!written || fields.size() - k - 1 < *written) return {};
    file.written.assign(fields.begin() + static_cast<long>(k) + 1,
                        fields.begin() + static_cast<long>(k + 1 + *written));
    k += 1 + *written;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace tree
