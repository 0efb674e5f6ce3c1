// Decoding of the sub-header, the header's z and w tail and the directory entries, each field
// from its own offset, least significant byte first.
#include "traces/trace_layout.h"

#include <cstring>

namespace traces {

using conversion::loadF32;
using conversion::loadI32;
using conversion::loadU16;
using conversion::loadU32;

SubheaderFields decodeSubheaderFields(const unsigned char* bytes) {
  using S = SubheaderFields;
  S fields;
  fields.subFlags = bytes[S::SUB_FLAGS];
  fields.subExponent = static_cast<std::int8_t>(bytes[S::SUB_EXPONENT]);
  fields.subIndex = loadU16(bytes + S::SUB_INDEX);
  fields.zStart = loadF32(bytes + S::Z_START);
  fields.zNext = loadF32(bytes + S::Z_NEXT);
  fields.noise = loadF32(bytes + S::NOISE);
  fields.subPointCount = loadU32(bytes + S::SUB_POINT_COUNT);
  fields.scanCount = loadU32(bytes + S::SCAN_COUNT);
  fields.wLevel = loadF32(bytes + S::W_LEVEL);
  std::memcpy(fields.reserved, bytes + S::RESERVED, sizeof fields.reserved);
  return fields;
}

HeaderTail decodeHeaderTail(const unsigned char* header) {
  using T = HeaderTail;
  return T{loadF32(header + T::Z_INCREMENT), loadI32(header + T::W_PLANES),
           loadF32(header + T::W_INCREMENT)};
}

DirectoryEntry decodeDirectoryEntry(const unsigned char* bytes) {
  using D = DirectoryEntry;
  return D{loadU32(bytes + D::OFFSET), loadU32(bytes + D::RECORD_SIZE), loadF32(bytes + D::Z)};
}

}  // namespace traces
