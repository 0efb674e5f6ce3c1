// An unsigned 128-bit integer in two 64-bit halves, for compilers without a 128-bit type of
// their own: the few operations the exact decimal digits need, each exact modulo 2^128.
#pragma once

#include <cstdint>

namespace textio {

struct UInt128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  constexpr UInt128() = default;
  // Widening is implicit, as for the built-in integers.
  constexpr UInt128(std::uint64_t value) : low(value) {}
  constexpr UInt128(std::uint64_t highHalf, std::uint64_t lowHalf) : high(highHalf), low(lowHalf) {}

  /// The low 64 bits.
  constexpr explicit operator std::uint64_t() const { return low; }

  friend constexpr bool operator==(UInt128, UInt128) = default;
};

/// a * b in full, from four products of 32-bit halves (none of which can overflow 64 bits).
constexpr UInt128 multiplyFull(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t HALF = 0xFFFFFFFF;
  std::uint64_t lowLow = (a & HALF) * (b & HALF);
  std::uint64_t lowHigh = (a & HALF) * (b >> 32);
  std::uint64_t highLow = (a >> 32) * (b & HALF);
  std::uint64_t highHigh = (a >> 32) * (b >> 32);
  // Three values below 2^32 each: the sum keeps its carry in the upper half.
  std::uint64_t middle = (lowLow >> 32) + (lowHigh & HALF) + (highLow & HALF);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & HALF)};
}

constexpr UInt128 operator*(UInt128 a, UInt128 b) {
  UInt128 product = multiplyFull(a.low, b.low);
  product.high += a.high * b.low + a.low * b.high;
  return product;
}

constexpr UInt128& operator*=(UInt128& a, UInt128 b) {
  return a = a * b;
}

/// Shifts by 0 to 127 places, as the built-in types allow.
constexpr UInt128 operator>>(UInt128 a, int shift) {
  if (shift == 0) return a;
  if (shift >= 64) return {0, a.high >> (shift - 64)};
  return {a.high >> shift, (a.low >> shift) | (a.high << (64 - shift))};
}

constexpr UInt128 operator<<(UInt128 a, int shift) {
  if (shift == 0) return a;
  if (shift >= 64) return {a.low << (shift - 64), 0};
  return {(a.high << shift) | (a.low >> (64 - shift)), a.low << shift};
}

}  // namespace textio
