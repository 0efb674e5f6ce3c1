// The claims file: its mark, whether case is folded, then the pairs of name and source. The names
// are only compared, never opened, so nothing in it can lead a worker anywhere.
#include "tree/claimed_names.h"

#include <filesystem>
#include <vector>

#include "naming/output_claims.h"
#include "tree/disk_paths.h"
#include "tree/record_file.h"

namespace tree {

namespace {

constexpr const char* MARK = "spc2prn-tree claims 1";
constexpr const char* FOLDED = "folded";
constexpr const char* EXACT = "exact";

}  // namespace

void ClaimedNames::claim(const std::string& name, const std::string& source) {
  owners.emplace(ignoreCase ? naming::foldedCase(name) : name, source);
}

std::string ClaimedNames::ownerOf(const std::string& name) const {
  auto found = owners.find(ignoreCase ? naming::foldedCase(name) : name);
  return found == owners.end() ? std::string() : found->second;
}

std::string claimedNamesFile(const std::string& workFolder) {
  return textOf(pathOf(workFolder) / "claims");
}

bool writeClaimedNames(const std::string& path, const ClaimedNames& names, std::string& problem) {
  std::vector<std::string> fields{MARK, names.ignoreCase ? FOLDED : EXACT};
  for (const auto& [name, source] : names.owners) fields.insert(fields.end(), {name, source});
  return writeFileAtomically(path, joinFields(fields), false, &problem);
}

ClaimedNames readClaimedNames(const std::string& path) {
  ClaimedNames names;
  std::vector<std::string> fields = splitFields(readWholeFile(path).value_or(""));
  if (fields.size() < 2 || fields[0] != MARK || fields.size() % 2 != 0) return names;
  names.ignoreCase = fields[1] == FOLDED;
  for (std::size_t k = 2; k < fields.size(); k += 2) names.owners.emplace(fields[k], fields[k + 1]);
  return names;
}

}  // namespace tree
