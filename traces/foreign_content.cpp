// The signatures of what else is saved as .spc or lands beside spectra. Each is checked before
// the version byte: a ZIP archive's second byte is the new format's own version.
#include "traces/foreign_content.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "conversion/spc_layout.h"

namespace traces {
namespace {

struct Signature {
  std::string_view bytes;
  const char* kind;
};

// Only signatures no SPC header begins with. Most have a second byte that is the version of no
// SPC format; a ZIP archive's would be a new-format header with flags 0x50, experiment type 3 or
// 5 and exponent 4 or 6, and a big-endian TIFF image's an old-format one with exponent 10752.
constexpr Signature SIGNATURES[] = {
    {{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8}, "an OLE compound document"},
    {{"PK\x03\x04", 4}, "a ZIP archive"},
    {{"PK\x05\x06", 4}, "a ZIP archive"},
    {{"%PDF-", 5}, "a PDF document"},
    {{"{\\rtf", 5}, "an RTF document"},
    {{"\x89PNG\r\n\x1A\n", 8}, "a PNG image"},
    {{"\xFF\xD8\xFF", 3}, "a JPEG image"},
    {{"GIF8", 4}, "a GIF image"},
    {{"II*\x00", 4}, "a TIFF image"},
    {{"MM\x00*", 4}, "a TIFF image"},
    {{"\x1F\x8B", 2}, "a gzip archive"},
    {{"7z\xBC\xAF\x27\x1C", 6}, "a 7-Zip archive"},
    {{"Rar!\x1A\x07", 6}, "a RAR archive"},
    {{"<?xml", 5}, "an XML document"},
    {{"\xEF\xBB\xBF", 3}, "a text file"},
    {{"\xFF\xFE", 2}, "a text file"},
    {{"\xFE\xFF", 2}, "a text file"},
};

}  // namespace

std::string signatureKind(const unsigned char* bytes, std::size_t size) {
  for (const Signature& signature : SIGNATURES)
    if (size >= signature.bytes.size() &&
        std::memcmp(bytes, signature.bytes.data(), signature.bytes.size()) == 0)
      return signature.kind;
  return {};
}

std::string foreignContent(const unsigned char* bytes, std::size_t size) {
  if (size < 2) return {};
  std::string kind = signatureKind(bytes, size);
  if (!kind.empty()) return kind;
  const std::uint8_t version = bytes[1];
  if (version == conversion::VERSION_NEW_LSB || version == conversion::VERSION_NEW_MSB ||
      version == conversion::VERSION_OLD)
    return {};
  char text[64];
  std::snprintf(text, sizeof text, "a file whose version byte 0x%02X is none of SPC's",
                static_cast<unsigned>(version));
  return text;
}

std::string notSpectralMessage(const unsigned char* bytes, std::size_t size) {
  std::string kind = foreignContent(bytes, size);
  return kind.empty() ? kind : "not an SPC spectral file: " + kind;
}

}  // namespace traces
