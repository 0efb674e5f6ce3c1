// Escaping for JSON strings and numbers.
#include "spcinfo/json_text.h"

#include <cmath>
#include <cstdio>

#include "spcinfo/explain.h"
#include "spcinfo/utf8.h"

namespace spcinfo {
namespace {

void appendEscape(std::string& out, unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", code);
  out += text;
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    std::size_t length = utf8Length(bytes, at);
    if (length == 0) {
      appendEscape(out, 0xDC00u + c);
      ++at;
      continue;
    }
    // A C1 control written in UTF-8 is escaped too: JSON allows it raw, a terminal may obey it.
    if (length == 2 && utf8C1Control(bytes, at)) {
      appendEscape(out, static_cast<unsigned char>(bytes[at + 1]));
      at += length;
      continue;
    }
    // Any other valid multi-byte sequence is copied through unchanged.
    if (length > 1) {
      out.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          appendEscape(out, c);
        else
          out += static_cast<char>(c);
    }
    ++at;
  }
  out += '"';
  return out;
}

std::string jsonNumber(double value, bool single) {
  // JSON numbers cannot hold NaN or infinities, so these come out as quoted strings.
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  return shortestNumber(value, single);
}

}  // namespace spcinfo
