// The plot's thinning of a .prn text: at most the points asked for, in the file's order, the
// highest and lowest of the whole kept, the same whichever way the text is cut into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "web/thinned_points.h"

namespace {

// Records as the converter writes them: (0P,F10.4,2X,1P,E15.7) and CR LF.
std::string prnText(std::size_t count, std::size_t peakAt, std::size_t dipAt) {
  std::string text;
  char line[64];
  for (std::size_t k = 0; k < count; ++k) {
    double y = 100 * std::sin(static_cast<double>(k) / 500);
    if (k == peakAt) y = 9.5e6;
    if (k == dipAt) y = -7.25e5;
    std::snprintf(line, sizeof line, "%10.4f  %15.7E\r\n", 400 + 0.036 * static_cast<double>(k), y);
    text += line;
  }
  return text;
}

TEST(ThinnedPoints, KeepsTheExtremesInOrderWithinTheLimit) {
  const std::string text = prnText(100000, 70001, 123);
  web::ThinnedPoints whole(4000);
  whole.add(text.data(), text.size());
  whole.finish(4000);
  ASSERT_LE(whole.xs().size(), 4000u);
  EXPECT_GT(whole.xs().size(), 2000u);
  EXPECT_TRUE(std::is_sorted(whole.xs().begin(), whole.xs().end()));
  EXPECT_EQ(*std::max_element(whole.ys().begin(), whole.ys().end()), 9.5e6);
  EXPECT_EQ(*std::min_element(whole.ys().begin(), whole.ys().end()), -7.25e5);
  EXPECT_DOUBLE_EQ(whole.xs().front(), 400.0);

  // Pieces that cut records anywhere, the last record without its line end.
  web::ThinnedPoints pieces(4000);
  std::string cut = text.substr(0, text.size() - 2);
  for (std::size_t at = 0; at < cut.size(); at += 4093)
    pieces.add(cut.data() + at, std::min<std::size_t>(4093, cut.size() - at));
  pieces.finish(4000);
  EXPECT_EQ(pieces.xs(), whole.xs());
  EXPECT_EQ(pieces.ys(), whole.ys());

  // Fewer for each trace of a file of several.
  whole.reduce(1000);
  EXPECT_LE(whole.xs().size(), 1000u);
  EXPECT_EQ(*std::max_element(whole.ys().begin(), whole.ys().end()), 9.5e6);
}

TEST(ThinnedPoints, ShortTextsAndOddRecords) {
  const std::string text =
      "  400.0000    1.0000000E+00\r\n"
      "**********    2.0000000E+00\r\n"  // an x too wide for its field
      "  401.0000  ***************\r\n"
      "\r\n"
      "  402.0000   -3.5000000E+120\r\n";
  web::ThinnedPoints points(4000);
  points.add(text.data(), text.size());
  points.finish(4000);
  EXPECT_EQ(points.xs(), (std::vector<double>{400, 402}));
  EXPECT_EQ(points.ys(), (std::vector<double>{1, -3.5e120}));
  web::ThinnedPoints empty(4000);
  empty.add("\r\n", 2);
  empty.finish(4000);
  EXPECT_TRUE(empty.xs().empty());
}

TEST(ThinnedPoints, FieldValues) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {" 1.2345678E+03", 1234.5678},      {"  -12.5000", -12.5}, {"    0.0000", 0.0},
      {"-9.8765432E-05", -9.8765432e-05}, {"  1.0E+200", 1e200},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(web::prnFieldValue(c.text, std::strlen(c.text)), c.value,
                std::fabs(c.value) * 1e-15)
        << c.text;
  for (const char* none : {"**********", "          ", "1.5 x"})
    EXPECT_TRUE(std::isnan(web::prnFieldValue(none, std::strlen(none)))) << none;
}

}  // namespace
