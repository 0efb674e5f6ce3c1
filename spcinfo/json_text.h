// JSON text for scripts: strings escaped so that any bytes, file names included, come out as
// valid JSON, and numbers that JSON cannot hold (NaN, infinities) as strings.
#pragma once

#include <string>
#include <string_view>

namespace spcinfo {

/// `bytes` as a quoted JSON string. Valid UTF-8 passes through (control characters, the C1 ones
/// U+0080 to U+009F among them, quote and backslash escaped); each byte that is not part of valid
/// UTF-8 becomes the lone surrogate \udc80 + byte, the escape Python's "surrogateescape" reads back
/// to the same byte.
std::string jsonString(std::string_view bytes);

/// A number in its shortest exact form; "NaN", "Infinity", "-Infinity" as strings.
std::string jsonNumber(double value, bool single);

}  // namespace spcinfo
