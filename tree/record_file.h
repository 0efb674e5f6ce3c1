// Files of NUL-separated fields: the plan files, the results beside them and the engines' lists.
// Any byte but NUL can stand in a field, as in any file name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tree {

std::optional<std::string> readWholeFile(const std::string& path);

/// Writes through a temporary name and a rename, so readers see the old file or the new one;
/// with `durable` the bytes and the name are on stable storage when it returns. On a failure the
/// temporary file is gone again and `problem`, when given, says why.
bool writeFileAtomically(const std::string& path, const std::string& bytes, bool durable = false,
                         std::string* problem = nullptr);

/// Writes `bytes` as the whole file, in place: for files no one else reads while they are written.
bool writeWholeFile(const std::string& path, const std::string& bytes);

std::string joinFields(const std::vector<std::string>& fields);
std::vector<std::string> splitFields(const std::string& bytes);

}  // namespace tree
