// Paths as the tool keeps them, UTF-8 text, and as the standard library's file system calls take
// them: built from char8_t text (a narrow string would be read in the C runtime's code page on
// Windows) and, for the calls, in the form the system takes whole (the long "\\?\" form there).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tree {

/// The words the system uses for a kind of refusal, as a report shows them ("Permission denied").
const char* failureText(platform::Failure failure);

/// `text` (UTF-8) as a path, each "/" made the system's separator.
std::filesystem::path pathOf(const std::string& text);

/// The path's text in UTF-8.
std::string textOf(const std::filesystem::path& path);

/// `path` as the file system calls take it whole, at any length, whatever its names: through
/// the platform's rule for whole paths.
std::filesystem::path onDisk(const std::filesystem::path& path);

/// The names in the folder `folder`, through the platform table (the standard library cannot
/// list a folder past the short form's length on Windows); nothing, with the system's reason in
/// `problem`, when it cannot be read.
std::optional<std::vector<std::string>> folderNames(const std::filesystem::path& folder,
                                                    std::string* problem = nullptr);

/// Removes `path` and everything below it; a link is removed, never followed.
void removeTree(const std::filesystem::path& path);

}  // namespace tree
