// The block the point arrays live in: zero-filled, writable to its end, and on a large-page
// boundary where the backend promises large pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

TEST(LargePageBlock, IsZeroFilledWritableAndPlacedOnALargePage) {
  // Just over one large page, and an odd size: the block must still hold every byte asked for.
  constexpr std::size_t SIZE = (std::size_t{1} << 21) + 12345;
  auto* block = static_cast<unsigned char*>(platform::largePageBlock(SIZE));
  if (block == nullptr) GTEST_SKIP() << "this system gives no such block";
  EXPECT_TRUE(std::all_of(block, block + SIZE, [](unsigned char b) { return b == 0; }));
  std::memset(block, 0xA5, SIZE);
  EXPECT_EQ(block[SIZE - 1], 0xA5);
#ifndef _WIN32
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::uintptr_t{1} << 21), 0u);
#endif
}

}  // namespace
