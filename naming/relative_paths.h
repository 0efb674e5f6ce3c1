// Paths a program reads back from a file it keeps (its report, its plans) before it acts on them:
// a path that could name something outside its folder is never used.
#pragma once

#include <string>
#include <string_view>

namespace naming {

/// Why `path` cannot stand for a file inside the folder it is relative to; empty when it can. A
/// usable path is relative (no leading "/" or "\", no drive such as "C:"), holds no NUL, and none
/// of its names, between "/" or "\" as either system separates them, is empty, "." or "..": the
/// same answer on every system, so a report written on one is read safely on another.
std::string relativePathProblem(std::string_view path);

}  // namespace naming
