// Files of NUL-separated fields: the plan files, the results beside them and the engines' lists.
// Any byte but NUL can stand in a field, as in any file name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tree {

std::optional<std::string> readWholeFile(const std::string& path);

/// Writes through a temporary name and a rename, so readers see the old file or the new one.
bool writeFileAtomically(const std::string& path, const std::string& bytes);

std::string joinFields(const std::vector<std::string>& fields);
std::vector<std::string> splitFields(const std::string& bytes);

}  // namespace tree
