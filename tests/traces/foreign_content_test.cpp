// Files that only share the extension: each other format's signature named, before the version
// byte that two of them share with SPC; every SPC start, and files too short to tell, left alone.
#include "traces/foreign_content.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/lib/spc_writer.h"

namespace {

std::string kindOf(const std::string& bytes) {
  return traces::foreignContent(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(ForeignContent, EachSignatureIsNamedAndNoSpectrumIs) {
  const std::pair<std::string, std::string> CASES[] = {
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       "an OLE compound document"},
      // Its second byte is the new format's version.
      {std::string("PK\x03\x04\x14\x00", 6), "a ZIP archive"},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), "a ZIP archive"},
      {"%PDF-1.7\n", "a PDF document"},
      {"{\\rtf1\\ansi", "an RTF document"},
      {"\x89PNG\r\n\x1A\n", "a PNG image"},
      {"\xFF\xD8\xFF\xE0", "a JPEG image"},
      {"GIF89a", "a GIF image"},
      {std::string("II*\0", 4), "a TIFF image"},
      // Its second byte is the old format's version.
      {std::string("MM\0*", 4), "a TIFF image"},
      {"\x1F\x8B\x08", "a gzip archive"},
      {"7z\xBC\xAF\x27\x1C", "a 7-Zip archive"},
      {"Rar!\x1A\x07\x01", "a RAR archive"},
      {"<?xml version=\"1.0\"?>", "an XML document"},
      {"\xEF\xBB\xBFx,y", "a text file"},
      {"\xFF\xFEx\0", "a text file"},
      {"x,y\r\n1,2\r\n", "a file whose version byte 0x2C is none of SPC's"},
      {std::string("\x00\x00", 2), "a file whose version byte 0x00 is none of SPC's"},
      // A signature cut short is not that format's; its version byte still tells.
      {"PK\x03", ""},
      {"\xD0\xCF\x11", "a file whose version byte 0xCF is none of SPC's"},
      {"", ""},
      {"K", ""},
  };
  for (const auto& [bytes, kind] : CASES)
    EXPECT_EQ(kindOf(bytes), kind) << testing::PrintToString(bytes);

  // Every SPC start, whatever its flags: both byte orders of the new format and the old one.
  for (std::uint8_t version : {0x4B, 0x4C, 0x4D})
    for (int flags = 0; flags < 256; ++flags) {
      spctools::SpcFileSpec spec;
      spec.format = version == 0x4D ? spctools::SpcFormat::OLD : spctools::SpcFormat::NEW;
      spec.version = version;
      spec.flags = static_cast<std::uint8_t>(flags);
      spec.values = {1, 2, 3};
      EXPECT_EQ(kindOf(spctools::encodeSpcFile(spec)), "") << flags << " " << int{version};
    }
}

TEST(ForeignContent, TheMessageAndTheSignatureAlone) {
  auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
  EXPECT_EQ(traces::notSpectralMessage(bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), 8),
            "not an SPC spectral file: an OLE compound document");
  EXPECT_EQ(traces::notSpectralMessage(bytes("\x00\x4B"), 2), "");
  // A stray version byte is no other format's signature: the converter reads such a file.
  EXPECT_EQ(traces::signatureKind(bytes("\x00\x01"), 2), "");
  EXPECT_EQ(traces::signatureKind(bytes("PK\x03\x04"), 4), "a ZIP archive");
}

}  // namespace
