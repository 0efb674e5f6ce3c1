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

#include "support/fake_platform.h"
#include "textio/channels.h"
#include "textio/formatted_write.h"
#include "textio/prn_records.h"
#include "textio/real_field.h"

namespace {

using textio::PRN_LAYOUT;
using Records = std::vector<std::string>;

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

std::string generalRecord(double x, double y) {
  std::string text(textio::PRN_RECORD_SIZE, '?');
  textio::renderFixed(text.data(), x, 10, 4, 0);
  text.replace(10, 2, "  ");
  textio::renderExponent(text.data() + 12, y, 15, 7, 2, 1);
  text.replace(27, 2, "\r\n");
  return text;
}

std::string hexBits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

float nextFloat(float value, int steps) {
  float toward =
      steps < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  for (int j = 0; j < std::abs(steps); ++j) value = std::nextafter(value, toward);
  return value;
}

double nextDouble(double value, int steps) {
  double toward = steps < 0 ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
  for (int j = 0; j < std::abs(steps); ++j) value = std::nextafter(value, toward);
  return value;
}

/// y values as spectra hold them: singles widened to double, where the 8-digit rounding and the
/// point position are easiest to get wrong; and a few doubles of no single, which take the
/// general renderer.
std::vector<double> ySample(std::mt19937_64& random) {
  std::vector<double> sample;
  auto sign = [&] { return (random() & 1) != 0 ? -1.0 : 1.0; };
  char text[64];
  // Every binary exponent of a single, subnormals included, with random significands.
  for (std::uint32_t biased = 0; biased < 255; ++biased) {
    for (int j = 0; j < 200; ++j) {
      std::uint32_t bits = biased << 23 | static_cast<std::uint32_t>(random() & 0x7FFFFF);
      if (j == 0) bits = biased << 23;  // the power of two itself
      sample.push_back(sign() * std::bit_cast<float>(bits));
    }
  }
  // The single nearest to a tie of the eighth digit and its neighbours, at every decade.
  for (int j = 0; j < 40000; ++j) {
    int exponent = static_cast<int>(random() % 90) - 52;
    unsigned long long digits = 10000000 + random() % 90000000;
    std::snprintf(text, sizeof text, "%llu5e%d", digits, exponent);
    float nearest = std::strtof(text, nullptr);
    for (int step = -2; step <= 2; ++step) sample.push_back(sign() * nextFloat(nearest, step));
  }
  // Exact ties: m * 2^-j with m * 5^j of nine digits ends in 5 for odd m.
  for (int j = 1; j <= 12; ++j) {
    double power = std::pow(5.0, j);
    double low = std::ceil(1e8 / power);
    double high = std::min(1e9 / power, 16777216.0);
    for (int n = 0; low < high && n < 300; ++n) {
      auto m =
          static_cast<std::uint32_t>(low + std::fmod(static_cast<double>(random()), high - low));
      m |= 1;
      for (int scale : {0, 10, -20, 40}) {  // the same digits at other binary exponents
        double tie = std::ldexp(static_cast<double>(m), scale - j);
        sample.push_back(sign() * tie);
        sample.push_back(sign() * nextFloat(static_cast<float>(tie), 1));
        sample.push_back(sign() * nextFloat(static_cast<float>(tie), -1));
      }
    }
  }
  // Carries into a new leading digit, and the neighbours of powers of ten.
  for (int p = -46; p <= 39; ++p) {
    std::snprintf(text, sizeof text, "1e%d", p);
    float power = std::strtof(text, nullptr);
    for (int step = -3; step <= 3; ++step) sample.push_back(nextFloat(power, step));
    std::snprintf(text, sizeof text, "9.9999999e%d", p);
    float nines = std::strtof(text, nullptr);
    for (int step = -2; step <= 2; ++step) sample.push_back(-nextFloat(nines, step));
  }
  const double special[] = {0.0,
                            -0.0,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::bit_cast<double>(std::uint64_t{0xFFF8000000000000}),
                            std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),
                            1.00000015,  // a double of no single
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max()};
  sample.insert(sample.end(), std::begin(special), std::end(special));
  for (int j = 0; j < 20000; ++j) sample.push_back(std::bit_cast<double>(random()));
  return sample;
}

/// x values near the F10.4 rounding boundaries, the field's edges and the fast path's own
/// edges, values of real axes, and random doubles.
std::vector<double> xSample(std::mt19937_64& random) {
  std::vector<double> sample;
  auto sign = [&] { return (random() & 1) != 0 ? -1.0 : 1.0; };
  char text[64];
  // Half a unit of the fourth decimal either side, over the whole field and past its overflow.
  for (int j = 0; j < 60000; ++j) {
    unsigned long long units = random() % (std::uint64_t{1} << (random() % 37));
    std::snprintf(text, sizeof text, "%llu5e-5", units);
    double nearest = sign() * std::strtod(text, nullptr);
    for (int step = -3; step <= 3; ++step) sample.push_back(nextDouble(nearest, step));
  }
  const double edges[] = {99999.99995, 99999.99996, 99999.9999, 100000.0, 9999.99995, 9999.99996,
                          10000.0,     1.00105,     0.00035,    0.00005,  0.00004,    1e-5,
                          0.5,         9.99995,     0x1p17,     0x1p-14,  0x1p-15,    131071.99};
  for (double edge : edges) {
    for (int step = -3; step <= 3; ++step) {
      sample.push_back(nextDouble(edge, step));
      sample.push_back(-nextDouble(edge, step));
    }
  }
  const double special[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            std::bit_cast<double>(std::uint64_t{0xFFF8000000000000}),
                            std::bit_cast<double>(std::uint64_t{0x7FF4000000000000}),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max()};
  sample.insert(sample.end(), std::begin(special), std::end(special));
  // Axes as READSC computes them: first + i * step.
  for (int axis = 0; axis < 20; ++axis) {
    double first = sign() * static_cast<double>(random() % 20000000) / 1000;
    double step = sign() * static_cast<double>(random() % 1000000) / 1e6;
    for (int i = 0; i < 2000; ++i) sample.push_back(i * step + first);
  }
  for (int j = 0; j < 40000; ++j) {
    sample.push_back(std::bit_cast<double>(random()));
    sample.push_back(sign() * std::ldexp(static_cast<double>(random() >> 11),
                                         -40 - static_cast<int>(random() % 60)));
  }
  return sample;
}

TEST(PrnRecords, SameBytesAsTheGeneralRenderers) {
  std::mt19937_64 random(0x9F1E1D);
  std::vector<double> ys = ySample(random);
  std::vector<double> xs = xSample(random);
  std::size_t count = std::max(xs.size(), ys.size());
  int failures = 0;
  for (std::size_t j = 0; j < count; ++j) {
    double x = xs[j % xs.size()];
    double y = ys[j % ys.size()];
    std::string expected = generalRecord(x, y);
    // The processor's own way of splitting digits, and the one for processors without it.
    for (const std::string& actual : {fastRecord(x, y), portableRecord(x, y)}) {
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
  for (std::uint64_t bits = 0; bits < 0x7F800000; bits += 4099) {
    double y = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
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
    EXPECT_EQ(fastRecord(c.x, c.y), std::string(c.record) + "\r\n") << c.x << " " << c.y;
    EXPECT_EQ(generalRecord(c.x, c.y), std::string(c.record) + "\r\n") << c.x << " " << c.y;
  }
}

void collect(void* context, std::string_view text) {
  static_cast<Records*>(context)->emplace_back(text);
}

/// Runs `body` on a fresh in-memory machine where out.prn holds older bytes; returns the machine.
template <typename Body>
testsupport::FakeMachine onMachine(Body body) {
  testsupport::FakeMachine machine;
  machine.files["out.prn"] = {std::string(100, '#')};
  {
    testsupport::FakePlatform platform(machine);
    body();
  }
  return machine;
}

TEST(PrnRecords, StatementGivesTheLayoutWalksRecords) {
  std::mt19937_64 random(0x5EC0DE);
  std::vector<double> x = xSample(random);
  std::vector<double> y = ySample(random);
  x.resize(1000);
  y.resize(1000);
  std::vector<textio::WriteValue> values;
  for (std::size_t j = 0; j < x.size(); ++j) {
    values.emplace_back(x[j]);
    values.emplace_back(y[j]);
  }
  Records walked;
  textio::formattedWriteTo({collect, &walked}, PRN_LAYOUT, values.data(), values.size());
  Records fast;
  textio::formattedWritePairsTo({collect, &fast}, PRN_LAYOUT, x.data(), y.data(),
                                static_cast<std::int32_t>(x.size()));
  EXPECT_EQ(fast, walked);

  // Through channels: a file takes runs of records in one copy, across its block boundaries;
  // a device takes them one by one with its carriage control.
  std::string fileBytes;
  for (const std::string& record : walked) fileBytes += record + "\r\n";
  testsupport::FakeMachine file = onMachine([&] {
    textio::openChannel(20, "out.prn", "UNKNOWN");
    for (int pass = 0; pass < 4; ++pass) {
      textio::formattedWritePairs(20, PRN_LAYOUT, x.data(), y.data(),
                                  static_cast<std::int32_t>(x.size()));
    }
    textio::closeChannel(20);
  });
  EXPECT_EQ(file.files["out.prn"].bytes, fileBytes + fileBytes + fileBytes + fileBytes);

  testsupport::FakeMachine fastConsole = onMachine([&] {
    textio::openChannel(20, "CON", "UNKNOWN");
    textio::formattedWritePairs(20, PRN_LAYOUT, x.data(), y.data(), 3);
    textio::closeChannel(20);
  });
  testsupport::FakeMachine walkedConsole = onMachine([&] {
    textio::openChannel(20, "CON", "UNKNOWN");
    textio::formattedWrite(20, PRN_LAYOUT, {x[0], y[0], x[1], y[1], x[2], y[2]});
    textio::closeChannel(20);
  });
  EXPECT_EQ(testsupport::visible(fastConsole.standardOutput),
            testsupport::visible(walkedConsole.standardOutput));
}

}  // namespace
