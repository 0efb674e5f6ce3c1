// squeue asked about one job at a time: a job it lists is queued or running; a job it no longer
// knows ("Invalid job id") or lists no more has ended. Any other failure cannot tell, and a pass
// does not begin beside an array that may still write.
#include "tree/earlier_arrays.h"

#include <set>

#include "platform/process_services.h"
#include "tree/disk_paths.h"
#include "tree/record_file.h"

namespace tree {
namespace fs = std::filesystem;

namespace {

// The job numbers in the work folder's files of submitted arrays ("--parsable": the number, then
// ";cluster" on some sites).
std::set<std::string> submittedJobs(const fs::path& work) {
  std::set<std::string> jobs;
  for (const std::string& name : folderNames(work).value_or(std::vector<std::string>())) {
    if (name.rfind("round-", 0) != 0 || pathOf(name).extension() != ".jobs") continue;
    std::string text = readWholeFile(textOf(work / pathOf(name))).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string job = text.substr(start, std::min(text.find(';', start), end) - start);
      if (!job.empty() && job.find_first_not_of("0123456789") == std::string::npos)
        jobs.insert(job);
      start = end + 1;
    }
  }
  return jobs;
}

}  // namespace

EarlierArrays earlierArrays(const fs::path& work) {
  EarlierArrays arrays;
  std::set<std::string> jobs = submittedJobs(work);
  if (jobs.empty()) return arrays;
  std::string squeue = platform::processCalls.findProgram("squeue");
  if (squeue.empty()) return arrays;
  for (const std::string& job : jobs) {
    platform::ProcessSpec spec;
    spec.arguments = {squeue, "--noheader", "--format=%i", "--jobs=" + job};
    spec.inputFile = "/dev/null";
    spec.captureOutput = true;
    spec.captureError = true;
    platform::ProcessEnd end = platform::processCalls.runProcess(spec);
    bool quiet = end.output.find_first_not_of(" \t\r\n") == std::string::npos;
    if (end.started && end.signal == 0 && end.exitCode == 0 && quiet) continue;
    if (end.error.find("Invalid job id") != std::string::npos && quiet) continue;
    arrays.running.push_back(job);
    if (!quiet || !arrays.problem.empty()) continue;
    std::string said = end.error.substr(0, end.error.find('\n'));
    arrays.problem = "squeue " + (end.started ? (said.empty() ? "failed" : said)
                                              : std::string("could not be started"));
  }
  return arrays;
}

}  // namespace tree
