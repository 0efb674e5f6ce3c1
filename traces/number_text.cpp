// The shortest text of a number, by the standard library's exact shortest conversion where it
// has one; otherwise the fewest %g digits that read back as the number.
#include "traces/number_text.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace traces {

std::string shortestNumber(double value, bool single) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char text[400];
  for (std::chars_format format : {std::chars_format::fixed, std::chars_format::general}) {
    std::to_chars_result done =
        single ? std::to_chars(text, text + sizeof text, static_cast<float>(value), format)
               : std::to_chars(text, text + sizeof text, value, format);
    std::string shown(text, done.ptr);
    if (shown.size() <= 20 || format == std::chars_format::general) return shown;
  }
  return {};
#else
  // The browser build's library has no floating-point to_chars; the page only shows these.
  char text[64];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (single ? std::strtof(text, nullptr) == static_cast<float>(value)
               : std::strtod(text, nullptr) == value)
      break;
  }
  return text;
#endif
}

}  // namespace traces
