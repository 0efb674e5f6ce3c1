// Character tests and the line end shared across the layer: plain ASCII rules, never the
// locale's, because layouts, keywords and file names are matched as the old system matched them.
#pragma once

#include <string_view>

namespace textio {

/// Every line end the layer writes: CR LF.
inline constexpr std::string_view CRLF = "\r\n";

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

/// A lower-case ASCII letter in upper case; every other character as it is.
inline char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace textio
