// The splitting of a Windows command line into arguments, as the system's C runtime does it, and
// its inverse. Free of Windows headers so the same rules are tested on every build.
#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

/// The arguments of `line`, the program name first. The program name ends at the first blank
/// or tab outside quotes and takes quotes literally as toggles; the arguments after it follow
/// the runtime's rules: 2n backslashes and a quote give n backslashes and toggle quoting, 2n+1
/// backslashes and a quote give n backslashes and a literal quote, other backslashes are
/// literal, and a doubled quote inside quotes is one literal quote.
std::vector<std::string> splitCommandLine(const char* line);

/// The command line whose split gives back `argv` (nullptr-terminated, the program name first):
/// words joined by single blanks, each quoted only where a blank, a tab or a quote is in it or
/// it is empty. A program name cannot hold a quote (no file name can), so it is only enclosed.
std::string quoteCommandLine(const char* const* argv);

}  // namespace platform::win32
