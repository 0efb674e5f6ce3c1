// The fast path of the .prn write statement: each x, y pair becomes its whole 29-byte record
// (F10.4, two blanks, 1PE15.7, CR LF) in one step, byte for byte what the layout walk gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/channels.h"
#include "textio/layout.h"

namespace textio {

/// The layout every .prn file is written with; the fast path knows it when compiled.
inline constexpr std::string_view PRN_LAYOUT = "(0P,F10.4,2X,1P,E15.7)";
/// Characters of a .prn record, and its bytes in a file with CR LF.
inline constexpr std::size_t PRN_RECORD_LENGTH = 27;
inline constexpr std::size_t PRN_RECORD_SIZE = PRN_RECORD_LENGTH + 2;

/// Writes the record of one pair and its CR LF: PRN_RECORD_SIZE bytes at `out`, the same
/// characters as renderFixed(x, 10, 4, 0), two blanks and renderExponent(y, 15, 7, 2, 1).
void renderPrnRecord(char* out, double x, double y);

/// The same record with its digits split by 64-bit integer arithmetic, as on a processor
/// without SSE2; where renderPrnRecord takes the SSE2 way, the tests hold the two together.
void renderPrnRecordPortably(char* out, double x, double y);

/// The .prn statement with count >= 1 pairs: x[0], y[0], x[1], y[1], ... to `unit`.
void writePrnRecords(UnitNumber unit, const double* x, const double* y, std::int32_t count);

/// The same records handed to `sink` one by one, without their line ends.
void writePrnRecordsTo(RecordSink sink, const double* x, const double* y, std::int32_t count);

}  // namespace textio
