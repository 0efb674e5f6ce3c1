// Visible escapes for the control characters in text taken from a file, so that what spcinfo
// prints to a terminal is only ever shown, never obeyed.
#include "spcinfo/visible_text.h"

#include <cstdio>

#include "spcinfo/utf8.h"

namespace spcinfo {
namespace {

void appendCode(std::string& out, const char* form, unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, form, code);
  out += text;
}

}  // namespace

std::string visibleText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = utf8Length(bytes, at);
    if (length == 2 && utf8C1Control(bytes, at)) {
      appendCode(out, "\\u%04X", static_cast<unsigned char>(bytes[at + 1]));
    } else if (length > 1) {
      out.append(bytes.substr(at, length));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      appendCode(out, "\\x%02X", c);
    } else {
      out += static_cast<char>(c);
    }
    at += length > 1 ? length : 1;
  }
  return out;
}

}  // namespace spcinfo
