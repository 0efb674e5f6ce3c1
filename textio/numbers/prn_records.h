// The .prn record renderer: each x, y pair becomes its whole 29-byte record (F10.4, two blanks,
// 1PE15.7, CR LF) in one step, byte for byte what the general field renderers give.
#pragma once

#include <cstddef>

namespace textio {

/// Characters of a .prn record, and its bytes in a file with CR LF.
inline constexpr std::size_t PRN_RECORD_LENGTH = 27;
inline constexpr std::size_t PRN_RECORD_SIZE = PRN_RECORD_LENGTH + 2;

/// Writes the record of one pair and its CR LF: PRN_RECORD_SIZE bytes at `out`, the same
/// characters as renderFixed(x, 10, 4, 0), two blanks and renderExponent(y, 15, 7, 2, 1).
void renderPrnRecord(char* out, double x, double y);

/// The same record with its digits split by 64-bit integer arithmetic, as on a processor
/// without SSE2; where renderPrnRecord takes the SSE2 way, the tests hold the two together.
void renderPrnRecordPortably(char* out, double x, double y);

/// `count` records end to end from `out`: those of (x[0], y[0]), (x[1], y[1]), ...
void renderPrnRecords(char* out, const double* x, const double* y, std::size_t count);

}  // namespace textio
