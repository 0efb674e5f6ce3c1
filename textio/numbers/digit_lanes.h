// The eight decimal digits of two numbers at once, for the .prn records' fast path: one digit a
// byte, the first (most significant) in the lowest byte of a 64-bit word, as the record's text
// is built. Two ways give the same words: 64-bit integer arithmetic on any processor, and SSE2
// on the x86 processors that have it (every x86-64, and the i686 builds, which ask for it).
// Both are compiled where SSE2 is, and the tests hold them to each other.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TEXTIO_DIGIT_LANES_SSE2 1
#include <emmintrin.h>
#else
#define TEXTIO_DIGIT_LANES_SSE2 0
#endif

namespace textio {

/// The digits of two values below 10^8, each as bytes 0 to 9 with its first digit lowest.
struct DigitLanes {
  std::uint64_t first;
  std::uint64_t second;
};

/// One value's digits with 64-bit integer arithmetic: four lanes split in two, then eight, by
/// multiplications that stay inside their lanes.
inline std::uint64_t eightDigitLanes(std::uint32_t value) {
  std::uint64_t merged = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007F;  // each lane / 100
  std::uint64_t pairs = ((merged - 100 * hundreds) << 16) | hundreds;
  std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;  // each lane / 10
  return tens | ((pairs - 10 * tens) << 8);
}

inline DigitLanes digitLanesPortable(std::uint32_t first, std::uint32_t second) {
  return {eightDigitLanes(first), eightDigitLanes(second)};
}

#if TEXTIO_DIGIT_LANES_SSE2
/// ceil(2^45 / 10^4): a value below 2^32 times it, shifted right by 45, is the value / 10^4
/// exactly, in one 32 x 32 -> 64-bit multiplication of a lane.
inline constexpr std::uint32_t RECIPROCAL_OF_10000 = 0xD1B71759;
inline constexpr int RECIPROCAL_OF_10000_SHIFT = 45;
static_assert(RECIPROCAL_OF_10000 == ((std::uint64_t{1} << 45) + 9999) / 10000);

/// Both values' digits in one register: each value splits into two four-digit groups; each
/// group, times four, fills four 16-bit lanes, where two high-half multiplications leave it
/// divided by 1000, 100, 10 and 1; a digit is then its lane less ten times the lane before.
inline DigitLanes digitLanesSse2(std::uint32_t first, std::uint32_t second) {
  const __m128i values = _mm_set_epi32(0, static_cast<int>(second), 0, static_cast<int>(first));
  // Groups in the 32-bit lanes: first / 10^4, first % 10^4, second / 10^4, second % 10^4.
  const __m128i high =
      _mm_srli_epi64(_mm_mul_epu32(values, _mm_set1_epi32(static_cast<int>(RECIPROCAL_OF_10000))),
                     RECIPROCAL_OF_10000_SHIFT);
  const __m128i low = _mm_sub_epi32(values, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  const __m128i groups = _mm_slli_epi32(_mm_or_si128(high, _mm_slli_epi64(low, 32)), 2);
  // Each group four times over: 16-bit lanes of the first value's two groups, then the second's.
  const __m128i paired = _mm_shufflehi_epi16(_mm_shufflelo_epi16(groups, 0xA0), 0xA0);
  const __m128i firstGroups = _mm_unpacklo_epi16(paired, paired);
  const __m128i secondGroups = _mm_unpackhi_epi16(paired, paired);
  // 4g * c / 2^16, then * 2^k / 2^16: g * 8389 / 2^23, g * 5243 / 2^19, g * 13108 / 2^17 and
  // g, each exact for g below 10^4.
  const __m128i divide = _mm_set_epi16(-32768, 13108, 5243, 8389, -32768, 13108, 5243, 8389);
  const __m128i shift =
      _mm_set_epi16(-32768, 1 << 13, 1 << 11, 1 << 7, -32768, 1 << 13, 1 << 11, 1 << 7);
  const __m128i ten = _mm_set1_epi16(10);
  auto digits = [&](__m128i group) {
    const __m128i quotients = _mm_mulhi_epu16(_mm_mulhi_epu16(group, divide), shift);
    return _mm_sub_epi16(quotients, _mm_slli_epi64(_mm_mullo_epi16(quotients, ten), 16));
  };
  const __m128i bytes = _mm_packus_epi16(digits(firstGroups), digits(secondGroups));
  alignas(16) std::uint64_t words[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(words), bytes);
  return {words[0], words[1]};
}
#endif

/// The fastest way this build has.
inline DigitLanes digitLanes(std::uint32_t first, std::uint32_t second) {
#if TEXTIO_DIGIT_LANES_SSE2
  return digitLanesSse2(first, second);
#else
  return digitLanesPortable(first, second);
#endif
}

}  // namespace textio
