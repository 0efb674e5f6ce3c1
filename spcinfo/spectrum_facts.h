// What a spectrum file's header says, read through the same header layouts READSC uses:
// generation, version byte, flags, point count, x range, exponent and how y values are stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/spc_layout.h"

namespace spcinfo {

enum class Generation { OLD, NEW_LSB, NEW_MSB };

struct SpectrumFacts {
  std::string failure;     // why the file could not be read; empty when it could
  bool sizeless = false;   // a device or a pipe: it has no size, and nothing of it was read
  std::uint64_t size = 0;  // bytes in the file
  bool hasFlagsAndVersion = false;
  bool headerComplete = false;  // the whole header of its generation is there
  std::uint8_t flags = 0, version = 0;
  Generation generation = Generation::NEW_LSB;
  /// What the first bytes are when no SPC header begins so ("an OLE compound document", or "a
  /// file whose version byte 0x00 is none of SPC's"); empty when they may begin one.
  std::string content;
  bool otherFormat = false;    // they are another format's signature: the file is no spectrum
  std::size_t headerSize = 0;  // where the y values start
  // From the header, when it is complete:
  double pointCount = 0;         // a single in the old generation, an integer in the new
  double firstX = 0, lastX = 0;  // singles widened in the old generation
  std::int32_t exponent = 0;
  conversion::ValueEncoding storage = conversion::ValueEncoding::INT32;
  std::uint64_t valuesStored = 0;  // whole values between the header and the end of the file
};

/// Reads the header of the file `name` through the platform (the name as spc2prn's open would
/// see it, minus blank trimming) and decodes it; the size comes from the system, not from
/// reading to the end.
SpectrumFacts readSpectrumFacts(std::string_view name);

/// Decodes the facts from the file's first bytes (at least its header, or all it has) and size.
/// The values counted are those between the header and `size`.
SpectrumFacts decodeSpectrumFacts(const unsigned char* bytes, std::size_t length,
                                  std::uint64_t size);

}  // namespace spcinfo
