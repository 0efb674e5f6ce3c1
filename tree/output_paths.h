// Paths inside OUTPUT that the tool acts on: each folder on the way must be a real folder, never a
// symbolic link, so that no name, planted or read back from a file, leads a write or a removal
// outside OUTPUT.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tree {

/// The folders of `relative` ("/" between names) below `root`, checked: true when each is a real
/// folder; with `make` the missing ones are made. `checked` remembers the folders found good, so a
/// folder is looked at once. `problem` says why not, when it matters: a folder that is missing
/// (without `make`) is no problem, only a false.
bool plainFolders(const std::filesystem::path& root, const std::string& relative, bool make,
                  std::set<std::string>& checked, std::string& problem);

/// True when `relative` below `root` is a regular file reached through real folders.
bool isPlainFile(const std::filesystem::path& root, const std::string& relative,
                 std::set<std::string>& checked);

/// What became of a removal of an output the tool wrote.
enum class Removal { REMOVED, ABSENT, REFUSED };

/// Removes `relative` below `root` when it is a regular file reached through real folders;
/// REFUSED (with `problem`) when a link or another kind of file stands on the way.
Removal removePlainFile(const std::filesystem::path& root, const std::string& relative,
                        std::set<std::string>& checked, std::string& problem);

}  // namespace tree
