// Tests of the .prn records' fast path: every record it builds must be the general renderers'
// F10.4, two blanks and 1PE15.7 to the byte, over the values where its shortcuts could slip.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numbers/prn_samples.h"
#include "textio/numbers/prn_records.h"
#include "textio/numbers/real_field.h"

namespace {

using prnsamples::xSample;
using prnsamples::ySample;

// Prefilling with '?' makes any byte the renderer leaves unwritten show up as a mismatch against
// the reference record.
std::string fastRecord(double x, double y) {
  std::string text(textio::PRN_RECORD_SIZE, '?');
  textio::renderPrnRecord(text.data(), x, y);
  return text;
}

std::string portableRecord(double x, double y) {
  std::string text(textio::PRN_RECORD_SIZE, '?');
  textio::renderPrnRecordPortably(text.data(), x, y);
  return text;
}

// The reference record: x as F10.4 in bytes 0 to 9, two blanks at 10 and 11, y as 1PE15.7 in bytes
// 12 to 26, then CR LF at 27 and 28.
std::string generalRecord(double x, double y) {
  std::string text(textio::PRN_RECORD_SIZE, '?');
  textio::renderFixed(text.data(), x, 10, 4, 0);
  text.replace(10, 2, "  ");
  textio::renderExponent(text.data() + 12, y, 15, 7, 2, 1);
  text.replace(27, 2, "\r\n");
  return text;
}

// Prints the exact bit pattern, so a failing value can be rebuilt even where decimal printing
// would round it; 1.0, for instance, prints as 0x3ff0000000000000.
std::string hexBits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

TEST(PrnRecords, SameBytesAsTheGeneralRenderers) {
  std::mt19937_64 random(0x9F1E1D);
  std::vector<double> ys = ySample(random);
  std::vector<double> xs = xSample(random);
  // The longer sample is walked once and the shorter wraps through the modulus, so every x and
  // every y appears in at least one record.
  std::size_t count = std::max(xs.size(), ys.size());
  int failures = 0;
  for (std::size_t j = 0; j < count; ++j) {
    double x = xs[j % xs.size()];
    double y = ys[j % ys.size()];
    std::string expected = generalRecord(x, y);
    // The processor's own way of splitting digits, and the one for processors without it.
    for (const std::string& actual : {fastRecord(x, y), portableRecord(x, y)}) {
      // Every mismatch is counted, but only the first 20 are reported, to keep the output
      // readable.
      if (actual != expected && ++failures <= 20) {
        ADD_FAILURE() << "x " << hexBits(x) << " y " << hexBits(y) << ": got [" << actual
                      << "], expected [" << expected << "]";
      }
    }
  }
  EXPECT_EQ(failures, 0) << "of " << count << " records";
}

TEST(PrnRecords, SinglesAcrossTheirWholeRange) {
  // A stride through every positive single; the sign only adds its minus.
  int failures = 0;
  // 0x7F800000 is the pattern of positive single infinity, so zero, subnormals and every finite
  // exponent are sampled, about 522 thousand patterns at a stride of 4099.
  for (std::uint64_t bits = 0; bits < 0x7F800000; bits += 4099) {
    double y = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // x stays 1.0, so only the exponent field varies between the two records.
    for (double value : {y, -y}) {
      std::string actual = fastRecord(1.0, value);
      std::string expected = generalRecord(1.0, value);
      if (actual != expected && ++failures <= 20) {
        ADD_FAILURE() << hexBits(value) << ": got [" << actual << "], expected [" << expected
                      << "]";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(PrnRecords, FieldTexts) {
  struct Case {
    double x, y;
    const char* record;
  } cases[] = {
      {0.5, 0.5f, "     .5000    5.0000000E-01"},
      {-0.5, -0.5f, "    -.5000   -5.0000000E-01"},
      {-0.0, -0.0, "     .0000    0.0000000E+00"},
      {-0.00004, 1e-20f, "     .0000    9.9999997E-21"},
      {-0.00005, 3.4028235e38f, "    -.0001    3.4028235E+38"},
      {1.00105, 1.00000015f, "    1.0011    1.0000001E+00"},
      {9.99995, 9.99999996f, "   10.0000    1.0000000E+01"},
      {99999.99995, 123456785.0f, "99999.9999    1.2345678E+08"},
      {99999.99996, 1000000.25f, "**********    1.0000003E+06"},
      {-9999.99995, -16777215.0f, "-9999.9999   -1.6777215E+07"},
      {-10000.0, 1e-45f, "**********    1.4012985E-45"},
  };
  for (const Case& c : cases) {
    // Both the fast record and the reference are held to literal text, so a fault they share still
    // fails.
    EXPECT_EQ(fastRecord(c.x, c.y), std::string(c.record) + "\r\n") << c.x << " " << c.y;
    EXPECT_EQ(generalRecord(c.x, c.y), std::string(c.record) + "\r\n") << c.x << " " << c.y;
  }
}

}  // namespace
