// The two ways of splitting a record's numbers into digits: the portable one must give each
// value's eight digits, and the SSE2 one, where the build has it, exactly the same words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "textio/numbers/digit_lanes.h"

namespace {

std::uint64_t expectedLanes(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(value));
  std::uint64_t lanes = 0;
  for (int j = 0; j < 8; ++j) lanes |= std::uint64_t(text[j] - '0') << (8 * j);
  return lanes;
}

/// Every value below 2^21, each group's edges at every place, and random values.
std::vector<std::uint32_t> values() {
  std::vector<std::uint32_t> all;
  for (std::uint32_t v = 0; v < (1u << 21); ++v) all.push_back(v);
  for (std::uint32_t high = 0; high < 10000; high += 7) {
    for (std::uint32_t low : {0u, 1u, 9u, 10u, 99u, 100u, 999u, 1000u, 9998u, 9999u})
      all.push_back(high * 10000 + low);
  }
  for (std::uint32_t v = 99999990; v < 100000000; ++v) all.push_back(v);
  std::mt19937 random(20261212);
  for (int j = 0; j < 2000000; ++j) all.push_back(random() % 100000000);
  return all;
}

TEST(DigitLanes, EachValuesEightDigits) {
  std::vector<std::uint32_t> sample = values();
  std::mt19937 random(7);
  int differences = 0;
  for (std::uint32_t value : sample) {
    std::uint32_t other = random() % 100000000;
    textio::DigitLanes portable = textio::digitLanesPortable(value, other);
    if (portable.first != expectedLanes(value) || portable.second != expectedLanes(other)) {
      if (++differences <= 5) ADD_FAILURE() << "portable: " << value << ", " << other;
    }
#if TEXTIO_DIGIT_LANES_SSE2
    // Each value as the first and as the second of the pair.
    textio::DigitLanes vector = textio::digitLanesSse2(value, other);
    textio::DigitLanes swapped = textio::digitLanesSse2(other, value);
    if (vector.first != portable.first || vector.second != portable.second ||
        swapped.first != portable.second || swapped.second != portable.first) {
      if (++differences <= 5) ADD_FAILURE() << "SSE2: " << value << ", " << other;
    }
#endif
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
