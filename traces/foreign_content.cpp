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

constexpr Signature SIGNATURES[] = {
    {{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8}, "an OLE compound document"},
    {{"PK\x03\x04", 4}, "a ZIP archive"},
    {{"PK\x05\x06", 4}, "a ZIP archive"},
    {{"%PDF-", 5}, "a PDF document"},
    {{"\x89PNG\r\n\x1A\n", 8}, "a PNG image"},
    {{"\xFF\xD8\xFF", 3}, "a JPEG image"},
    {{"\x1F\x8B", 2}, "a gzip archive"},
    {{"7z\xBC\xAF\x27\x1C", 6}, "a 7-Zip archive"},
    {{"Rar!\x1A\x07", 6}, "a RAR archive"},
    {{"<?xml", 5}, "an XML document"},
    {{"\xEF\xBB\xBF", 3}, "a text file"},
};

}  // namespace

std::string foreignContent(const unsigned char* bytes, std::size_t size) {
  if (size < 2) return {};
  for (const Signature& signature : SIGNATURES)
    if (size >= signature.bytes.size() &&
        std::memcmp(bytes, signature.bytes.data(), signature.bytes.size()) == 0)
      return signature.kind;
  const std::uint8_t version = bytes[1];
  if (version == conversion::VERSION_NEW_LSB || version == conversion::VERSION_NEW_MSB ||
      version == conversion::VERSION_OLD)
    return {};
  char kind[64];
  std::snprintf(kind, sizeof kind, "a file whose version byte 0x%02X is none of SPC's",
                static_cast<unsigned>(version));
  return kind;
}

std::string notSpectralMessage(const unsigned char* bytes, std::size_t size) {
  std::string kind = foreignContent(bytes, size);
  return kind.empty() ? kind : "not an SPC spectral file: " + kind;
}

}  // namespace traces
