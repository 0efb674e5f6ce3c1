// Claims on output names, and the case folding of folders that ignore case (Windows always, some
// POSIX file systems): a letter and its capital name one file there.
#include "naming/output_claims.h"

namespace naming {
namespace {

// The lower case of a code point in the alphabets file names of labs use; others unchanged.
char32_t lowerCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;    // Latin-1, but for the sign ×
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;  // Latin Extended-A pairs
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

void appendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string foldedCase(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t k = 0; k < name.size();) {
    auto byte = static_cast<unsigned char>(name[k]);
    // Two-byte sequences hold every letter folded here; anything else is kept byte for byte.
    if (byte >= 0xC2 && byte <= 0xDF && k + 1 < name.size() &&
        (static_cast<unsigned char>(name[k + 1]) & 0xC0) == 0x80) {
      char32_t c = static_cast<char32_t>(((byte & 0x1F) << 6) |
                                         (static_cast<unsigned char>(name[k + 1]) & 0x3F));
      appendUtf8(folded, lowerCase(c));
      k += 2;
      continue;
    }
    folded += byte >= U'A' && byte <= U'Z' ? static_cast<char>(byte + 32) : name[k];
    ++k;
  }
  return folded;
}

std::string OutputClaims::key(std::string_view name) const {
  return ignoreCase_ ? foldedCase(name) : std::string(name);
}

std::optional<std::size_t> OutputClaims::claim(std::string_view name, std::size_t owner) {
  auto [entry, fresh] = owners_.emplace(key(name), owner);
  if (fresh || entry->second == owner) return std::nullopt;
  return entry->second;
}

std::optional<std::size_t> OutputClaims::ownerOf(std::string_view name) const {
  auto entry = owners_.find(key(name));
  if (entry == owners_.end()) return std::nullopt;
  return entry->second;
}

std::string collisionMessage(std::string_view name, std::string_view other) {
  return "same output name " + std::string(name) + " as " + std::string(other);
}

}  // namespace naming
