// Runs a piece of the I/O layer in this process with its end caught: the console and the report
// stream are captured, a stop or report unwinds here, and paths given whole reach the system whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace traces {

struct CaughtRun {
  bool ended = false;   // a stop or a report ended the run inside the body
  int exitCode = 0;     // the code that end would have exited with
  std::string console;  // what the body wrote to standard output
  std::string report;   // what it wrote to standard error
};

/// Runs `body` on a fresh I/O layer and puts the layer back fresh afterwards. Runs may nest:
/// an inner one catches the ends of its own body (an end closes every channel, the outer run's
/// too) and shares the outer one's capture. Any other exception passes, the layer put back.
/// Standard input holds `input` and then ends (an outermost run's own; a nested one shares it).
CaughtRun runCaught(const std::function<void()>& body, std::string_view input = {});

/// Inside a run: the channel layer's name `name` (short, no blank, no device name, so that no rule
/// of a control file's names changes it) opens `path` as the system names it, taken whole, until
/// the name is served again or the next outermost run starts. Messages show it as `shown` (the path
/// itself when empty): a scratch file is named for the file it becomes.
void serveWholePath(std::string_view name, std::string_view path, std::string_view shown = {});

/// `text` with every name served in the latest outermost run replaced by what it shows.
std::string shownPaths(std::string text);

/// The captured text on one line: control characters out, blank runs squeezed, ends trimmed.
std::string oneLine(const std::string& text);

}  // namespace traces
