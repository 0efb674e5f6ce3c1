// READSC on files made by the spectrum writer: the samples kept for each kind of window, x and y
// to the last bit in the precision of each format, and the end of the data.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "spectrum_run.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcFormat;
using spctools::ValueWidth;
using spectrumtest::runReadsc;
using spectrumtest::SpectrumRun;
using spectrumtest::UNTOUCHED;
using testsupport::visible;

// Compares bit patterns rather than values, so a -0.0 where 0.0 is expected, or one NaN for
// another, counts as a difference.
std::uint64_t bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// Fails at once if the run ended, printing its console and report. Otherwise it checks the count,
// then each x and y bit for bit, that nothing was stored past the kept samples and that nothing
// was written to the console.
void expectSamples(const SpectrumRun& run, const std::vector<double>& X,
                   const std::vector<double>& Y, const char* what) {
  ASSERT_FALSE(run.outcome.ended) << what << visible(run.out) << visible(run.err);
  ASSERT_EQ(run.NPTS, static_cast<std::int32_t>(X.size())) << what;
  for (std::size_t k = 0; k < X.size(); ++k) {
    EXPECT_EQ(bits(run.X[k]), bits(X[k])) << what << " x " << k << ": " << run.X[k];
    EXPECT_EQ(bits(run.Y[k]), bits(Y[k])) << what << " y " << k << ": " << run.Y[k];
  }
  EXPECT_EQ(run.nextX, UNTOUCHED) << what;
  EXPECT_EQ(run.out, "") << what;
}

// Raw value k is 100 + k at x = k, so with the scale of 1/4 sample 4 has y = 104 / 4 = 26. Of the
// three spare values only the first two come back, as SPARE1 and SPARE2.
SpcFileSpec elevenPoints(SpcFormat format) {
  SpcFileSpec spec;
  spec.format = format;
  spec.exponent = 30;  // y = raw / 4
  spec.firstX = 0.0;
  spec.lastX = 10.0;
  spec.values = spctools::rampValues(11, 100.0, 1.0);
  spec.spare = {1.5f, -2.25f, 99.0f};
  return spec;
}

// With 64 bytes after the eleven values, READSC must still stop after the counted points, so the
// trailing bytes never become samples and both runs give the same eleven.
TEST(ReadSpectrum, WideWindowKeepsEverySampleAndTheLogBlockEndsTheLoop) {
  for (SpcFormat format : {SpcFormat::OLD, SpcFormat::NEW}) {
    for (std::size_t trailing : {0, 64}) {
      SpcFileSpec spec = elevenPoints(format);
      spec.trailingBytes = trailing;
      SpectrumRun run = runReadsc(spec, -5.0, 15.0);
      expectSamples(run, spctools::rampValues(11, 0.0, 1.0), spctools::rampValues(11, 25.0, 0.25),
                    format == SpcFormat::OLD ? "old" : "new");
      EXPECT_EQ(run.DX, 1.0);
      EXPECT_EQ(run.SPARE1, 1.5);
      EXPECT_EQ(run.SPARE2, -2.25);
    }
  }
}

TEST(ReadSpectrum, NewFormatWindowInsideALargeFileStopsAtItsEnd) {
  SpcFileSpec spec;
  spec.exponent = 20;
  spec.firstX = 400.0;
  spec.lastX = 1400.0;
  spec.values = spctools::sineValues(100000, 1e9, 3.0);
  // The bounds are given high first. The step is 1000 / 99999, about 0.0100001, so k runs from
  // 5000 (x = 450.0045) to 9999 (x = 499.9999): 5000 samples.
  SpectrumRun run = runReadsc(spec, 500.0, 450.0);

  const double step = 1000.0 / 99999;
  std::vector<double> X, Y;
  for (int k = 0; k < 100000; ++k) {
    double x = k * step + 400.0;
    if (x < 450.0f || x > 500.0f) continue;
    X.push_back(x);
    // Exponent 20 scales by 2^(20 - 32) = 2^-12, and the product is rounded to single precision.
    Y.push_back(static_cast<float>(spec.values[k] * 0x1p-12));
  }
  ASSERT_EQ(X.size(), 5000u);
  expectSamples(run, X, Y, "inside");
  EXPECT_EQ(run.DX, step);
  // The window ends within the first block: nothing after it is read.
  EXPECT_EQ(run.readCalls, 1);
}

TEST(ReadSpectrum, OldFormatStepAndXAreSinglePrecision) {
  SpcFileSpec spec;
  spec.format = SpcFormat::OLD;
  spec.firstX = 0.1;
  spec.lastX = 0.9;
  spec.values = {1, 2, 3, 4, 5, 6, 7};
  SpectrumRun run = runReadsc(spec, 0.0, 1.0);

  // The step is formed in double from the single-precision ends; DX keeps it unrounded (checked
  // below), while each x uses the step rounded to a single and is rounded again.
  const double q = (double(0.9f) - double(0.1f)) / 6.0;
  const float step = static_cast<float>(q);
  std::vector<double> X;
  bool singleMatters = false;
  for (int k = 0; k < 7; ++k) {
    X.push_back(static_cast<float>(k * double(step) + double(0.1f)));
    // Guards the test itself: at least one x must differ from its all-double value, or single
    // rounding would go unchecked.
    singleMatters |= X.back() != k * q + double(0.1f);
  }
  EXPECT_TRUE(singleMatters);
  expectSamples(run, X, {1, 2, 3, 4, 5, 6, 7}, "old");
  EXPECT_EQ(bits(run.DX), bits(q));
}

TEST(ReadSpectrum, OldFormatStoresTheMoreSignificantHalfFirst) {
  SpcFileSpec spec;
  spec.format = SpcFormat::OLD;
  spec.firstX = 1.0;
  spec.lastX = 4.0;
  spec.pointCount = 4;
  std::string bytes = spctools::encodeSpcFile(spec);
  // Each value is two little-endian 16-bit halves, high half first. 01 00 02 00 gives 1 * 65536 +
  // 2 = 65538, and FE FF FF FF gives -2 * 65536 + 65535 = -65537.
  bytes += std::string("\x01\x00\x02\x00\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFE\xFF\xFF\xFF", 16);
  SpectrumRun run = runReadsc(bytes, 0.0, 10.0);
  expectSamples(run, {1, 2, 3, 4}, {65538, -65536, 65535, -65537}, "halves");
}

TEST(ReadSpectrum, SixteenBitValuesAreSignExtendedAndScaledAlike) {
  for (SpcFormat format : {SpcFormat::OLD, SpcFormat::NEW}) {
    SpcFileSpec spec = elevenPoints(format);
    // Flag bit 0x01 selects 16-bit values. With the scale of 1/4, -1 becomes -0.25 and -32768
    // becomes -8192, so the sign is extended before scaling.
    spec.flags = 0x01;
    spec.values = {-1, 32767, -32768, 5};
    spec.lastX = 3.0;
    spec.pointCount = 4;
    SpectrumRun run = runReadsc(spec, 0.0, 3.0);
    expectSamples(run, {0, 1, 2, 3}, {-0.25, 8191.75, -8192, 1.25}, "16-bit");
  }
}

TEST(ReadSpectrum, DescendingAxisAndReversedBoundsGiveTheSameWindow) {
  for (SpcFormat format : {SpcFormat::OLD, SpcFormat::NEW}) {
    SpcFileSpec spec = elevenPoints(format);
    spec.firstX = 10.0;
    spec.lastX = 0.0;
    // Either order of bounds keeps x 7 down to 3, in file order. x = 7 is raw value 103, so y =
    // 25.75.
    for (auto [X1, X2] : {std::pair{2.5, 7.5}, std::pair{7.5, 2.5}}) {
      SpectrumRun run = runReadsc(spec, X1, X2);
      expectSamples(run, {7, 6, 5, 4, 3}, {25.75, 26, 26.25, 26.5, 26.75}, "descending");
      EXPECT_EQ(run.DX, -1.0);
    }
  }
}

TEST(ReadSpectrum, WindowWithoutSamplePositionReadsTheFileToItsEnd) {
  // The three windows lie beyond the last sample, between samples 2 and 3, and before the first.
  // None holds a sample position, so the whole 80000 bytes of values are read.
  for (auto [X1, X2] : {std::pair{20000.5, 30000.0}, std::pair{2.2, 2.8}, std::pair{-9.0, -1.0}}) {
    SpcFileSpec spec;
    spec.firstX = 0;
    spec.lastX = 19999;
    spec.values = spctools::rampValues(20000, 0, 1);
    SpectrumRun run = runReadsc(spec, X1, X2);
    expectSamples(run, {}, {}, "empty window");
    // Two blocks of data, then the read that finds the end.
    EXPECT_EQ(run.readCalls, 3);
  }
}

TEST(ReadSpectrum, NewFormatBoundsAreRoundedToSinglePrecision) {
  // float(0.1) lies above 0.1, so the first sample falls just outside the window.
  SpcFileSpec spec = elevenPoints(SpcFormat::NEW);
  spec.firstX = 0.1;
  spec.lastX = 1.1;
  SpectrumRun run = runReadsc(spec, 0.1, 0.5);
  std::vector<double> X, Y;
  // The expected x is built in double. Only the bounds are compared as singles, as the new format
  // rounds them.
  for (int k = 0; k < 11; ++k) {
    double x = k * (1.0 / 10) + 0.1;
    if (x >= 0.1f && x <= 0.5f) X.push_back(x), Y.push_back((100 + k) / 4.0);
  }
  ASSERT_EQ(X.front(), 0.1 + 0.1);
  expectSamples(run, X, Y, "rounded bounds");
}

TEST(ReadSpectrum, ExponentsAtTheBottomOfTheRange) {
  const double INF = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    SpcFormat format;
    std::uint8_t flags;
    std::int32_t exponent;
    ValueWidth width;
    std::vector<double> values, Y;
  };
  const Case cases[] = {
      // New format, 32-bit, exponent byte 0x80: the values are singles, taken as they are.
      {"singles",
       SpcFormat::NEW,
       0x00,
       -128,
       ValueWidth::SINGLE,
       {1.5, -2.25, INF, 3.4e38f, 0x1p-149},
       {1.5, -2.25, INF, 3.4e38f, 0x1p-149}},
      // 16-bit values with 0x80, and the old format's -128, scale by 2^-160: zero.
      {"16-bit -128", SpcFormat::NEW, 0x01, -128, ValueWidth::FROM_FLAGS, {5, -5}, {0.0, -0.0}},
      {"old -128", SpcFormat::OLD, 0x00, -128, ValueWidth::FROM_FLAGS, {5, -5}, {0.0, -0.0}},
      {"new -118", SpcFormat::NEW, 0x00, -118, ValueWidth::FROM_FLAGS, {1, -1}, {0.0, -0.0}},
      // -117 gives the smallest single scale; the product is then rounded to single precision.
      {"new -117",
       SpcFormat::NEW,
       0x00,
       -117,
       ValueWidth::FROM_FLAGS,
       {1, -3, 16777217},
       {0x1p-149, -0x3p-149, 0x1p-125}},
      {"old -1200", SpcFormat::OLD, 0x00, -1200, ValueWidth::FROM_FLAGS, {7, -7}, {0.0, -0.0}},
  };
  for (const Case& c : cases) {
    SpcFileSpec spec;
    spec.format = c.format;
    spec.flags = c.flags;
    spec.exponent = c.exponent;
    spec.width = c.width;
    spec.values = c.values;
    // The x values run 0, 1, 2 and so on, all inside the window 0..100, so every value becomes a
    // sample.
    spec.lastX = static_cast<double>(c.values.size() - 1);
    std::vector<double> X = spctools::rampValues(c.values.size(), 0, 1);
    expectSamples(runReadsc(spec, 0, 100), X, c.Y, c.what);
  }

  SpcFileSpec nan;
  nan.exponent = -128;
  nan.width = ValueWidth::SINGLE;
  nan.values = {std::numeric_limits<double>::quiet_NaN()};
  // The header counts two points but the file holds one value, so one sample is kept. A NaN y
  // passes through without ending the run.
  nan.pointCount = 2;
  SpectrumRun run = runReadsc(nan, 0, 1);
  ASSERT_EQ(run.NPTS, 1);
  EXPECT_TRUE(std::isnan(run.Y[0]));
}

TEST(ReadSpectrum, VersionAndIgnoredFlagBitsDoNotChangeTheReading) {
  for (std::uint8_t version : {0x00, 0x4B, 0xFF}) {
    for (std::uint8_t flags : {0x00, 0x78}) {
      SpcFileSpec spec = elevenPoints(SpcFormat::NEW);
      spec.version = version;
      spec.flags = flags;
      SpectrumRun run = runReadsc(spec, 2, 3);
      // Whatever the version byte or the flag bits 0x78, the window 2..3 keeps raw values 102 and
      // 103: y = 25.5 and 25.75.
      expectSamples(run, {2, 3}, {25.5, 25.75}, "version");
    }
  }
}

TEST(ReadSpectrum, FileEndingAtOrInsideTheValues) {
  struct Case {
    SpcFormat format;
    std::uint8_t flags;
    std::size_t size;
    std::int32_t kept;
  };
  // The new header is 544 bytes and the old 256. New 550 holds one 4-byte value plus 2 bytes, and
  // 16-bit 549 holds two 2-byte values plus 1. Old 263 holds one 4-byte value plus 3, and old
  // 16-bit 259 holds one 2-byte value plus 1. Only whole values are kept, and no report follows.
  const Case cases[] = {
      {SpcFormat::NEW, 0x00, 544, 0}, {SpcFormat::OLD, 0x00, 256, 0},
      {SpcFormat::NEW, 0x00, 550, 1}, {SpcFormat::NEW, 0x01, 549, 2},
      {SpcFormat::OLD, 0x00, 263, 1}, {SpcFormat::OLD, 0x01, 259, 1},
  };
  for (const Case& c : cases) {
    SpcFileSpec spec = elevenPoints(c.format);
    spec.flags = c.flags;
    spec.truncateAt = c.size;
    SpectrumRun run = runReadsc(spec, -5, 15);
    std::vector<double> X = spctools::rampValues(c.kept, 0, 1);
    std::vector<double> Y = spctools::rampValues(c.kept, 25, 0.25);
    expectSamples(run, X, Y, "short file");
    // The step comes from the header, so it is the same however short the data is.
    EXPECT_EQ(run.DX, 1.0);
  }
}

}  // namespace

TEST(ReadSpectrum, ValuesAcrossShortReadsGiveTheSameSamples) {
  // A file read a few bytes at a time (a pipe may deliver it so) puts values across blocks:
  // every encoding must then give the samples a whole read gives, up to a window's end or a
  // file that ends inside a value.
  struct Case {
    const char* what;
    SpcFormat format;
    ValueWidth width;
    std::size_t truncateAt;  // 0: the whole file
    double X1, X2;
  };
  const Case cases[] = {
      {"new 32-bit", SpcFormat::NEW, ValueWidth::INT32, 0, -5, 100},
      {"new 16-bit", SpcFormat::NEW, ValueWidth::INT16, 0, 10, 20},
      {"new singles", SpcFormat::NEW, ValueWidth::SINGLE, 0, -5, 100},
      {"old 32-bit", SpcFormat::OLD, ValueWidth::FROM_FLAGS, 0, 3, 30},
      {"new 32-bit, cut inside a value", SpcFormat::NEW, ValueWidth::INT32, 544 + 4 * 20 + 3, -5,
       100},
      {"old 16-bit, cut inside a value", SpcFormat::OLD, ValueWidth::INT16, 256 + 2 * 30 + 1, -5,
       100},
  };
  for (const Case& c : cases) {
    SpcFileSpec spec;
    spec.format = c.format;
    spec.width = c.width;
    // Singles use exponent -128 so they are taken as they are; the integer widths scale by 1/4.
    spec.exponent = c.width == ValueWidth::SINGLE ? -128 : 30;
    spec.lastX = 49;
    spec.values = spctools::rampValues(50, -20.0, 3.0);
    if (c.truncateAt != 0) spec.truncateAt = c.truncateAt;
    std::string bytes = spctools::encodeSpcFile(spec);
    SpectrumRun whole = runReadsc(bytes, c.X1, c.X2);
    ASSERT_GT(whole.NPTS, 0) << c.what;
    // Each limit caps how many bytes one read may deliver, so values straddle reads at different
    // offsets; 1 splits every value byte by byte.
    for (std::size_t limit : {1, 3, 7, 254}) {
      SpectrumRun piecemeal = runReadsc(bytes, c.X1, c.X2, conversion::MAX_POINTS, "", limit);
      expectSamples(piecemeal, whole.X, whole.Y, c.what);
    }
  }
}
