// Fuzz target: the .prn record renderer against the general field renderers, with the number
// library alone. Input: 16 bytes, x and y as bit patterns; y also as a single widened to double.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "textio/numbers/prn_records.h"
#include "textio/numbers/real_field.h"

namespace {

void checkRecord(double x, double y) {
  char fast[textio::PRN_RECORD_SIZE];
  char portable[textio::PRN_RECORD_SIZE];
  char general[textio::PRN_RECORD_SIZE];
  textio::renderPrnRecord(fast, x, y);
  textio::renderPrnRecordPortably(portable, x, y);
  textio::renderFixed(general, x, 10, 4, 0);
  std::memcpy(general + 10, "  ", 2);
  textio::renderExponent(general + 12, y, 15, 7, 2, 1);
  std::memcpy(general + 27, "\r\n", 2);
  if (std::memcmp(fast, general, sizeof general) != 0 ||
      std::memcmp(portable, general, sizeof general) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  std::uint64_t xBits;
  std::uint64_t yBits;
  std::memcpy(&xBits, data, 8);
  std::memcpy(&yBits, data + 8, 8);
  const double x = std::bit_cast<double>(xBits);
  checkRecord(x, std::bit_cast<double>(yBits));
  // Spectra hold singles: the fast path's own ground.
  checkRecord(x, std::bit_cast<float>(static_cast<std::uint32_t>(yBits)));
  return 0;
}
