// Values for the .prn records' tests: x and y where the fast path's shortcuts could slip, shared
// by the renderer's tests and the statement's.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace prnsamples {

inline float nextFloat(float value, int steps) {
  float toward =
      steps < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  for (int j = 0; j < std::abs(steps); ++j) value = std::nextafter(value, toward);
  return value;
}

inline double nextDouble(double value, int steps) {
  double toward = steps < 0 ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
  for (int j = 0; j < std::abs(steps); ++j) value = std::nextafter(value, toward);
  return value;
}

/// y values as spectra hold them: singles widened to double, where the 8-digit rounding and the
/// point position are easiest to get wrong; and a few doubles of no single, which take the
/// general renderer.
inline std::vector<double> ySample(std::mt19937_64& random) {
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
inline std::vector<double> xSample(std::mt19937_64& random) {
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

}  // namespace prnsamples
