// Telling valid UTF-8 from other bytes, for the JSON strings and the terminal's text alike: what
// is valid passes as it is, each other byte is shown by its value.
#pragma once

#include <cstddef>
#include <string_view>

namespace spcinfo {

/// Length of the valid UTF-8 sequence starting at `at`, or 0 if the byte there starts none.
inline std::size_t utf8Length(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  unsigned minimum;
  unsigned code;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
  if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

/// True when the valid two-byte sequence at `at` is one of the C1 control characters U+0080 to
/// U+009F, which terminals may obey as they obey the bytes 0x80 to 0x9F.
inline bool utf8C1Control(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) == 0xC2 &&
         static_cast<unsigned char>(bytes[at + 1]) < 0xA0;
}

}  // namespace spcinfo
