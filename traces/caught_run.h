// Runs a piece of the I/O layer in this process with its end caught: the console and the report
// stream are captured, files stay those of the calls in force, and a stop or report unwinds here.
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

/// The captured text on one line: control characters out, blank runs squeezed, ends trimmed.
std::string oneLine(const std::string& text);

}  // namespace traces
