// The shortest text of a number, by the standard library's exact shortest conversion.
#include "traces/number_text.h"

#include <charconv>

namespace traces {

std::string shortestNumber(double value, bool single) {
  char text[400];
  for (std::chars_format format : {std::chars_format::fixed, std::chars_format::general}) {
    std::to_chars_result done =
        single ? std::to_chars(text, text + sizeof text, static_cast<float>(value), format)
               : std::to_chars(text, text + sizeof text, value, format);
    std::string shown(text, done.ptr);
    if (shown.size() <= 20 || format == std::chars_format::general) return shown;
  }
  return {};
}

}  // namespace traces
