// The 128-bit arithmetic in two halves at its carries and shift boundaries, where a sample of
// doubles (significands below 2^53) would seldom reach.
#include <gtest/gtest.h>

#include <cstdint>

#include "textio/numbers/wide_integer.h"

namespace {

using textio::UInt128;

constexpr std::uint64_t ALL = ~std::uint64_t{0};

TEST(WideInteger, ProductsKeepEveryCarry) {
  struct Case {
    UInt128 a, b, product;
  };
  const Case cases[] = {
      {ALL, ALL, {ALL - 1, 1}},                           // (2^64 - 1)^2
      {ALL, 2, {1, ALL - 1}},                             // the carry out of the low half
      {0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFE00000001}},  // within one half
      {0x100000000, 0x100000000, {1, 0}},                 // 2^32 * 2^32
      {{1, 0}, ALL, {ALL, 0}},                            // a high half times a low one
      {{0x8000000000000000, 0}, 2, {0, 0}},               // wraps modulo 2^128
      {0xDEADBEEFCAFEBABE, 0x123456789ABCDEF1, {0x0FD5BDEEEB2A01D8, 0xCA165E3E6F4690DE}},
      // The largest significand times 5^32, the largest power of five the digits use.
      {0x1FFFFFFFFFFFFF, {0x4EE, 0x2D6D415B85ACEF81}, {0x9DC5ADA82B70B0AF, 0xC2B2BEA47A53107F}},
  };
  for (const Case& c : cases) {
    UInt128 product = c.a * c.b;
    EXPECT_EQ(product.high, c.product.high) << std::hex << c.a.low << " * " << c.b.low;
    EXPECT_EQ(product.low, c.product.low) << std::hex << c.a.low << " * " << c.b.low;
  }
}

TEST(WideInteger, ShiftsAcrossTheHalves) {
  const UInt128 value{0x0123456789ABCDEF, 0xFEDCBA9876543210};
  struct Case {
    int shift;
    UInt128 right, left;
  };
  const Case cases[] = {
      {0, value, value},
      {4, {0x00123456789ABCDE, 0xFFEDCBA987654321}, {0x123456789ABCDEFF, 0xEDCBA98765432100}},
      {63, {0, 0x02468ACF13579BDF}, {0xFF6E5D4C3B2A1908, 0}},
      {64, {0, 0x0123456789ABCDEF}, {0xFEDCBA9876543210, 0}},
      {68, {0, 0x00123456789ABCDE}, {0xEDCBA98765432100, 0}},
      {100, {0, 0x123456}, {0x6543210000000000, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value >> c.shift, c.right) << c.shift;
    EXPECT_EQ(value << c.shift, c.left) << c.shift;
  }
}

}  // namespace
