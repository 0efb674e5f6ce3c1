// The parts of a spectrum file that only files of several traces or stored x values use: the
// fields of the 32-byte sub-header, the new header's z and w tail, and the trace directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/spc_layout.h"

namespace traces {

/// The fields of a trace's sub-header.
struct SubheaderFields {
  static constexpr std::size_t SUB_FLAGS = 0, SUB_EXPONENT = 1, SUB_INDEX = 2, Z_START = 4,
                               Z_NEXT = 8, NOISE = 12, SUB_POINT_COUNT = 16, SCAN_COUNT = 20,
                               W_LEVEL = 24, RESERVED = 28;

  std::uint8_t subFlags;
  std::int8_t subExponent;  // this trace's y exponent; 0x80 marks single-precision y
  std::uint16_t subIndex;
  float zStart;
  float zNext;
  float noise;
  std::uint32_t subPointCount;  // points of this trace when each trace has its own x
  std::uint32_t scanCount;
  float wLevel;
  unsigned char reserved[4];
};

/// The z and w fields at the start of the new header's tail.
struct HeaderTail {
  static constexpr std::size_t Z_INCREMENT = 312, W_PLANES = 316, W_INCREMENT = 320;

  float zIncrement;
  std::int32_t wPlanes;
  float wIncrement;
};

/// One entry of the directory of a file whose traces each have their own x.
struct DirectoryEntry {
  static constexpr std::size_t OFFSET = 0, RECORD_SIZE = 4, Z = 8, SIZE = 12;

  std::uint32_t offset;      // of the trace's sub-header
  std::uint32_t recordSize;  // bytes of the sub-header and its values
  float z;
};

namespace layout_check {
using conversion::layout_check::tiles;
using S = SubheaderFields;
static_assert(tiles({{S::SUB_FLAGS, sizeof(S::subFlags)},
                     {S::SUB_EXPONENT, sizeof(S::subExponent)},
                     {S::SUB_INDEX, sizeof(S::subIndex)},
                     {S::Z_START, sizeof(S::zStart)},
                     {S::Z_NEXT, sizeof(S::zNext)},
                     {S::NOISE, sizeof(S::noise)},
                     {S::SUB_POINT_COUNT, sizeof(S::subPointCount)},
                     {S::SCAN_COUNT, sizeof(S::scanCount)},
                     {S::W_LEVEL, sizeof(S::wLevel)},
                     {S::RESERVED, sizeof(S::reserved)}},
                    conversion::SpcSubheader::SIZE));
using T = HeaderTail;
static_assert(tiles({{0, T::Z_INCREMENT},
                     {T::Z_INCREMENT, sizeof(T::zIncrement)},
                     {T::W_PLANES, sizeof(T::wPlanes)},
                     {T::W_INCREMENT, sizeof(T::wIncrement)}},
                    T::W_INCREMENT + 4));
static_assert(T::Z_INCREMENT == conversion::SpcNewHeader::HEADER_TAIL);
using D = DirectoryEntry;
static_assert(tiles(
    {{D::OFFSET, sizeof(D::offset)}, {D::RECORD_SIZE, sizeof(D::recordSize)}, {D::Z, sizeof(D::z)}},
    D::SIZE));
}  // namespace layout_check

/// Decodes the SpcSubheader::SIZE bytes of a sub-header.
SubheaderFields decodeSubheaderFields(const unsigned char* bytes);
/// Decodes the tail fields from the first SpcNewHeader::SIZE bytes of a new-format file.
HeaderTail decodeHeaderTail(const unsigned char* header);
/// Decodes the DirectoryEntry::SIZE bytes of a directory entry.
DirectoryEntry decodeDirectoryEntry(const unsigned char* bytes);

}  // namespace traces
