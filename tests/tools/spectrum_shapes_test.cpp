// The demo's spectra: bands where and as wide as asked, a series that goes from its first state
// to its last, values kept inside what the file can store, and band texts read or refused.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/lib/spectrum_shapes.h"

namespace {

using spctools::Band;
using spctools::BandShape;
using spctools::SpectrumShape;

// Five points from 900 to 1100, 50 apart: a band at 1000 of width 100 is at half height at 950
// and 1050.
TEST(SpectrumShapes, BandsHaveTheirHeightAndHalfHeightWidthOnTheBaseline) {
  for (BandShape kind : {BandShape::LORENTZIAN, BandShape::GAUSSIAN}) {
    SpectrumShape shape;
    shape.baselineFirst = 10;
    shape.baselineLast = 14;
    shape.bands = {{1000, -8, -8, 100, kind}};
    const std::vector<double> ys = spctools::shapeValues(shape, 5, 900, 1100);
    ASSERT_EQ(ys.size(), 5u);
    EXPECT_DOUBLE_EQ(ys[2], 12 - 8);
    EXPECT_DOUBLE_EQ(ys[1], 11 - 4);
    EXPECT_DOUBLE_EQ(ys[3], 13 - 4);
    // Further out a Gaussian has all but gone; a Lorentzian keeps a fifth of its height.
    EXPECT_NEAR(ys[0], 10 - (kind == BandShape::GAUSSIAN ? 8.0 / 16 : 8.0 / 5), 1e-12);
  }
}

TEST(SpectrumShapes, ASeriesGoesFromTheFirstHeightsToTheLastWithItsOwnNoise) {
  SpectrumShape shape;
  shape.bands = {{1000, 1, 0.2, 10, BandShape::LORENTZIAN}};
  auto peak = [&](std::size_t trace) {
    return spctools::shapeValues(shape, 3, 990, 1010, trace, 5)[1];
  };
  EXPECT_DOUBLE_EQ(peak(0), 1);
  EXPECT_DOUBLE_EQ(peak(4), 0.2);
  EXPECT_GT(peak(1), peak(2));
  // A first-order change: more than half of it is done halfway through.
  EXPECT_LT(peak(2), 0.6);

  shape.noise = 0.01;
  const std::vector<double> first = spctools::shapeValues(shape, 50, 0, 1, 0, 2);
  EXPECT_EQ(first, spctools::shapeValues(shape, 50, 0, 1, 0, 2));
  EXPECT_NE(first, spctools::shapeValues(shape, 50, 0, 1, 1, 2));
}

TEST(SpectrumShapes, StoredValuesAreScaledRoundedAndHeldInTheirWidth) {
  EXPECT_EQ(spctools::storedValues({1.5, -2.25, 100000}, 32, 16),
            (std::vector<double>{2, -2, 32767}));
  EXPECT_EQ(spctools::storedValues({0.75, -1e30}, 30, 32), (std::vector<double>{3, -2147483648.0}));
}

TEST(SpectrumShapes, BandTexts) {
  struct Case {
    const char* text;
    bool read;
    Band band;
  };
  const Case cases[] = {
      {"1715,0.9,22", true, {1715, 0.9, 0.9, 22, BandShape::LORENTZIAN}},
      {"1715,0.9:0.1,22,gauss", true, {1715, 0.9, 0.1, 22, BandShape::GAUSSIAN}},
      {"-5,-3,1,lorentz", true, {-5, -3, -3, 1, BandShape::LORENTZIAN}},
      {"1715,0.9", false, {}},
      {"1715,0.9,0", false, {}},
      {"1715,0.9,22,wide", false, {}},
      {"1715,0.9:,22", false, {}},
      {"1715,a,22", false, {}},
      {"1715,1:2:3,22", false, {}},
  };
  for (const Case& c : cases) {
    Band band{1, 2, 3, 4, BandShape::GAUSSIAN};
    EXPECT_EQ(spctools::parseBand(c.text, band), c.read) << c.text;
    const Band expected = c.read ? c.band : Band{1, 2, 3, 4, BandShape::GAUSSIAN};
    EXPECT_EQ(band.centre, expected.centre) << c.text;
    EXPECT_EQ(band.height, expected.height) << c.text;
    EXPECT_EQ(band.lastHeight, expected.lastHeight) << c.text;
    EXPECT_EQ(band.width, expected.width) << c.text;
    EXPECT_EQ(band.shape, expected.shape) << c.text;
  }
}

}  // namespace
