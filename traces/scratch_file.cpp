// Scratch files: made beside their output by an exclusive creation, renamed onto it when complete,
// removed when the writing failed. Every call takes its paths whole.
#include "traces/scratch_file.h"

#include <cstdint>

#include "naming/output_names.h"

namespace traces {
namespace {

// Numbers go up through the process's life, so one run's scratch names never meet; a name some
// file already has (another run's, a user's) is passed over.
std::uint64_t nextNumber = 1;
constexpr int ATTEMPTS = 1000;

std::string folderOf(const std::string& output) {
  return output.substr(0, output.size() - naming::fileNameOf(output).size());
}

std::string_view failureWords(platform::Failure failure) {
  switch (failure) {
    case platform::Failure::NONE:
      return "no failure";
    case platform::Failure::NOT_FOUND:
      return "not found";
    case platform::Failure::ACCESS_DENIED:
      return "access denied";
    case platform::Failure::ALREADY_EXISTS:
      return "already exists";
    case platform::Failure::TOO_MANY_OPEN_FILES:
      return "too many open files";
    case platform::Failure::INVALID_NAME:
      return "invalid name";
    case platform::Failure::DISK_FULL:
      return "disk full";
    case platform::Failure::OTHER:
      break;
  }
  return "system error";
}

}  // namespace

Scratch makeScratchFor(const std::string& output) {
  const std::string folder = folderOf(output);
  platform::Failure failure = platform::Failure::ALREADY_EXISTS;
  for (int k = 0; k < ATTEMPTS && failure == platform::Failure::ALREADY_EXISTS; ++k) {
    std::string path = folder;
    path.append(SCRATCH_PREFIX).append(std::to_string(nextNumber++)).append(SCRATCH_SUFFIX);
    const platform::OpenResult made = platform::systemCalls.openPath(
        path.c_str(), platform::Access::READ_WRITE, platform::Disposition::CREATE_NEW);
    failure = made.failure;
    if (failure == platform::Failure::NONE) {
      platform::systemCalls.closeFile(made.handle);
      return {path, {}};
    }
  }
  return {{}, failure};
}

platform::Failure putInPlace(const std::string& scratch, const std::string& output) {
  const platform::Failure failure =
      platform::systemCalls.renamePath(scratch.c_str(), output.c_str());
  if (failure != platform::Failure::NONE) discardScratch(scratch);
  return failure;
}

std::string scratchProblem(platform::Failure failure) {
  return "no scratch file could be made in its folder: " + std::string(failureWords(failure));
}

std::string placeProblem(platform::Failure failure) {
  return "the complete file could not be put in place: " + std::string(failureWords(failure));
}

void discardScratch(const std::string& scratch) {
  platform::systemCalls.removePath(scratch.c_str());
}

}  // namespace traces
