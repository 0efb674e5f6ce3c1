// Tests of the decimal form of doubles and of the F and E field texts, with a slow string-based
// renderer built on glibc's exact decimal expansion as the reference for a large random sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/numbers/decimal_form.h"
#include "textio/numbers/real_field.h"
#include "textio/numbers/wide_integer.h"

namespace {

using textio::DecimalDigits;
using textio::renderExponent;
using textio::renderFixed;
using textio::roundDecimalDigits;
using textio::toDecimalDigits;

double fromBits(std::uint64_t bits) {
  return std::bit_cast<double>(bits);
}

// Builds a string of exactly w characters, prefilled with '?', so any position renderFixed leaves
// unwritten shows up in the comparison; d is the digits after the point and k the scale.
std::string fixedField(double value, int w, int d, int k, bool plusSign = false) {
  std::string text(static_cast<std::size_t>(w), '?');
  renderFixed(text.data(), value, w, d, k, plusSign);
  return text;
}

// Same as fixedField, with e as the exponent digit count; a width of 0 gives an empty string.
std::string exponentField(double value, int w, int d, int e, int k, bool plusSign = false) {
  std::string text(static_cast<std::size_t>(w), '?');
  renderExponent(text.data(), value, w, d, e, k, plusSign);
  return text;
}

// Takes exactly length characters from the digits array, so nothing past the used digits can enter
// the comparison.
std::string digitText(const DecimalDigits& digits) {
  return std::string(digits.digits, static_cast<std::size_t>(digits.length));
}

// ---------------------------------------------------------------------------------------------
// Fixed expectations

struct WorkedExample {
  const char* name;
  double value;
  const char* fixed;         // F10.4, scale 0
  const char* exponentOne;   // E15.7, scale 1
  const char* exponentZero;  // E15.7, scale 0
};

TEST(RealField, WorkedExamplesInAllThreeLayouts) {
  const WorkedExample examples[] = {
      {"0.5", 0.5, "     .5000", "  5.0000000E-01", "   .5000000E+00"},
      {"-0.5", -0.5, "    -.5000", " -5.0000000E-01", "  -.5000000E+00"},
      {"0", 0.0, "     .0000", "  0.0000000E+00", "   .0000000E+00"},
      {"-0", -0.0, "     .0000", "  0.0000000E+00", "   .0000000E+00"},
      {"1234.56789", 1234.56789, " 1234.5679", "  1.2345679E+03", "   .1234568E+04"},
      {"-1234.56789", -1234.56789, "-1234.5679", " -1.2345679E+03", "  -.1234568E+04"},
      {"-0.00004", -0.00004, "     .0000", " -4.0000000E-05", "  -.4000000E-04"},
      {"-0.00005", -0.00005, "    -.0001", " -5.0000000E-05", "  -.5000000E-04"},
      {"0.00035", 0.00035, "     .0004", "  3.5000000E-04", "   .3500000E-03"},
      {"1.00105", 1.00105, "    1.0011", "  1.0010500E+00", "   .1001050E+01"},
      {"1.00000015", 1.00000015, "    1.0000", "  1.0000002E+00", "   .1000000E+01"},
      {"9.99995", 9.99995, "   10.0000", "  9.9999500E+00", "   .9999950E+01"},
      {"99999.99995", 99999.99995, "99999.9999", "  1.0000000E+05", "   .1000000E+06"},
      {"99999.99996", 99999.99996, "**********", "  1.0000000E+05", "   .1000000E+06"},
      {"-9999.99996", -9999.99996, "**********", " -1.0000000E+04", "  -.1000000E+05"},
      {"123456.7", 123456.7, "**********", "  1.2345670E+05", "   .1234567E+06"},
      {"1.0E-20", 1.0E-20, "     .0000", "  1.0000000E-20", "   .1000000E-19"},
      {"6.02214076E+23", 6.02214076E+23, "**********", "  6.0221408E+23", "   .6022141E+24"},
      {"1.0E+100", 1.0E+100, "**********", "  1.0000000+100", "   .1000000+101"},
      {"largest", std::numeric_limits<double>::max(), "**********", "  1.7976931+308",
       "   .1797693+309"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "     .0000",
       "  4.9406565-324", "   .4940656-323"},
      {"+inf", std::numeric_limits<double>::infinity(), "1#INF.....", "1#INF..........",
       "1#INF.........."},
      {"-inf", -std::numeric_limits<double>::infinity(), "1#INF.....", "1#INF..........",
       "1#INF.........."},
      {"quiet NaN", fromBits(0x7FF8000000000000), "1#QNAN....", "1#QNAN.........",
       "1#QNAN........."},
      {"indefinite NaN", fromBits(0xFFF8000000000000), "1#IND.....", "1#IND..........",
       "1#IND.........."},
  };
  for (const WorkedExample& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(fixedField(example.value, 10, 4, 0), example.fixed);
    // The exponent count is 2, so an exponent of three digits such as 100 drops the letter, as in
    // "1.0000000+100".
    EXPECT_EQ(exponentField(example.value, 15, 7, 2, 1), example.exponentOne);
    EXPECT_EQ(exponentField(example.value, 15, 7, 2, 0), example.exponentZero);
  }
}

// Holds one rendering case; e is used only when kind is not 'F'.
struct FieldCase {
  const char* name;
  double value;
  char kind;  // 'F' or 'E'
  int w, d, e, k;
  bool plusSign;
  const char* expected;
};

// Any kind other than 'F' is rendered as an E field.
std::string render(const FieldCase& c) {
  return c.kind == 'F' ? fixedField(c.value, c.w, c.d, c.k, c.plusSign)
                       : exponentField(c.value, c.w, c.d, c.e, c.k, c.plusSign);
}

TEST(RealField, BoundariesSignsAndUnusualLayouts) {
  const FieldCase cases[] = {
      // Negative values that round to zero lose their sign; half a unit rounds away from zero.
      {"-0.00001", -0.00001, 'F', 10, 4, 2, 0, false, "     .0000"},
      {"-1e-300", -1e-300, 'F', 10, 4, 2, 0, false, "     .0000"},
      // The F10.4 overflow boundaries.
      {"-9999.99995", -9999.99995, 'F', 10, 4, 2, 0, false, "-9999.9999"},
      {"10000", 10000.0, 'F', 10, 4, 2, 0, false, "10000.0000"},
      {"-10000", -10000.0, 'F', 10, 4, 2, 0, false, "**********"},
      // Carries into a new leading digit, and three-digit exponents.
      {"9.99999996", 9.99999996, 'E', 15, 7, 2, 1, false, "  1.0000000E+01"},
      {"1e-100", 1e-100, 'E', 15, 7, 2, 1, false, "  1.0000000-100"},
      {"1e99", 1e99, 'E', 15, 7, 2, 1, false, "  1.0000000E+99"},
      {"1e-99", 1e-99, 'E', 15, 7, 2, 1, false, "  1.0000000E-99"},
      {"9.99999999e99", 9.99999999e99, 'E', 15, 7, 2, 1, false, "  1.0000000+100"},
      {"signalling NaN", fromBits(0x7FF0000000000001), 'E', 15, 7, 2, 1, false, "1#SNAN........."},
      {"negative quiet NaN", fromBits(0xFFF8000000000001), 'F', 10, 4, 2, 0, false, "1#QNAN...."},
      {"marker cut to width", std::numeric_limits<double>::infinity(), 'F', 3, 1, 2, 0, false,
       "1#I"},
      // d = 0: a lone zero before the point only when no digit at all is shown.
      {"F5.0 of 0.3", 0.3, 'F', 5, 0, 2, 0, false, "   0."},
      {"F5.0 of 0.5", 0.5, 'F', 5, 0, 2, 0, false, "   1."},
      {"F5.0 of -0.3", -0.3, 'F', 5, 0, 2, 0, false, "   0."},
      {"F5.0 of 1e-9", 1e-9, 'F', 5, 0, 2, 0, false, "   0."},
      {"F5.0 of 0", 0.0, 'F', 5, 0, 2, 0, false, "   0."},
      // Wide fields: never more than 16 significant digits, zeros beyond them.
      {"F60.40 of 1/3", 1.0 / 3.0, 'F', 60, 40, 2, 0, false,
       "                   .3333333333333333000000000000000000000000"},
      {"F30.2 of 1e20", 1e20, 'F', 30, 2, 2, 0, false, "      100000000000000000000.00"},
      {"E40.30E4", 2.5e-7, 'E', 40, 30, 4, 1, false, "  2.500000000000000000000000000000E-0007"},
      {"E12.3E1 exponent too wide", 1e10, 'E', 12, 3, 1, 1, false, "************"},
      {"E12.3E1", 1e9, 'E', 12, 3, 1, 1, false, "    1.000E+9"},
      {"E12.3E3 keeps the letter", 1e-100, 'E', 12, 3, 3, 1, false, "  1.000E-100"},
      {"E15.7 of 1e-300, default count", 1e-300, 'E', 15, 7, 2, 1, false, "  1.0000000-300"},
      // Scale settings: F multiplies by 10^k; E moves digits between mantissa and exponent.
      {"F10.4 scale 1", 1.5, 'F', 10, 4, 2, 1, false, "   15.0000"},
      {"F10.4 scale -2", 12.345, 'F', 10, 4, 2, -2, false, "     .1235"},
      {"F10.4 scale -6", 12.345, 'F', 10, 4, 2, -6, false, "     .0000"},
      {"E15.7 scale -2", 1234.5678, 'E', 15, 7, 2, -2, false, "   .0012346E+06"},
      {"E15.7 scale 2", 1234.5678, 'E', 15, 7, 2, 2, false, " 12.3456780E+02"},
      {"E15.7 scale -7", 0.6, 'E', 15, 7, 2, -7, false, "   .0000000E+07"},
      {"E15.7 scale -9", -1234.5, 'E', 15, 7, 2, -9, false, "   .0000000E+13"},
      {"huge scale", 1.0, 'F', 10, 4, 2, std::numeric_limits<int>::max(), false, "**********"},
      {"hugely negative scale", -1.0, 'E', 15, 7, 2, std::numeric_limits<int>::min(), false,
       "***************"},
      {"huge d", 1.0, 'F', 10, std::numeric_limits<int>::max(), 2, 0, false, "**********"},
      {"huge e", 1.0, 'E', 10, 3, std::numeric_limits<int>::max(), 1, false, "**********"},
      {"zero width", 1.0, 'F', 0, 4, 2, 0, false, ""},
      // The plus-sign setting.
      {"plus F", 0.5, 'F', 10, 4, 2, 0, true, "    +.5000"},
      {"plus E", 5.0, 'E', 15, 7, 2, 1, true, " +5.0000000E+00"},
      {"plus on negative", -5.0, 'E', 15, 7, 2, 1, true, " -5.0000000E+00"},
      {"plus F, 10000", 10000.0, 'F', 10, 4, 2, 0, true, "**********"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c), c.expected);
  }
}

// The expected value is 0.digits times 10^pointPosition. For example, 9.99995 is
// ".99999500000000001" at point 1, and 1e17 is ".1" at point 18.
struct DigitsCase {
  const char* name;
  double value;
  bool negative;
  int pointPosition;
  const char* digits;
};

// Expects the first 17 exact significant digits, rounded half away from zero on the 18th, with
// trailing zeros dropped. Zero of either sign gives "0", point 0 and not negative.
TEST(DecimalDigits, ExactLeadingDigitsRoundedOnTheEighteenth) {
  const DigitsCase cases[] = {
      {"0", 0.0, false, 0, "0"},
      {"-0", -0.0, false, 0, "0"},
      {"-0.00004", -0.00004, true, -4, "40000000000000003"},
      {"-0.00005", -0.00005, true, -4, "50000000000000002"},
      {"9.99995", 9.99995, false, 1, "99999500000000001"},
      {"1.0E-20, 18th digit 5", 1.0E-20, false, -20, "99999999999999995"},
      {"1.00105", 1.00105, false, 1, "100105"},
      // The exact value 2.98023223876953125E-08 ends on its 18th digit: away from zero, not even.
      {"2^-25", std::ldexp(1.0, -25), false, -7, "29802322387695313"},
      {"2^-24", std::ldexp(1.0, -24), false, -7, "59604644775390625"},
      {"-3 * 2^-27", -3 * std::ldexp(1.0, -27), true, -7, "22351741790771484"},
      // Doubles just below a power of ten whose 17 leading digits are nines.
      {"1e-14 all nines", 1e-14, false, -13, "1"},
      {"1e98 all nines", 1e98, false, 99, "1"},
      {"1e-305 all nines", 1e-305, false, -304, "1"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), false, -323,
       "49406564584124654"},
      {"largest subnormal", fromBits(0x000FFFFFFFFFFFFF), false, -307, "22250738585072009"},
      {"largest", std::numeric_limits<double>::max(), false, 309, "17976931348623157"},
      {"2^63", std::ldexp(1.0, 63), false, 19, "92233720368547758"},
      {"1e17", 1e17, false, 18, "1"},
      {"123456789012345678", 123456789012345678.0, false, 18, "12345678901234568"},
      {"1e-15", 1e-15, false, -14, "10000000000000001"},
  };
  for (const DigitsCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecimalDigits digits = toDecimalDigits(c.value);
    // Every value in this table is finite, so the digit fields describe a number and not a marker.
    EXPECT_TRUE(digits.finite);
    EXPECT_EQ(digits.negative, c.negative);
    EXPECT_EQ(digits.pointPosition, c.pointPosition);
    EXPECT_EQ(digitText(digits), c.digits);
  }
}

// The marker depends only on the fraction field: zero gives INF, a clear top fraction bit gives
// SNAN, the single pattern 0xFFF8000000000000 gives IND, and anything else gives QNAN. The sign is
// never reported.
TEST(DecimalDigits, MarkersOfNonFiniteValues) {
  const struct {
    std::uint64_t bits;
    const char* marker;
  } cases[] = {
      {0x7FF0000000000000, "1#INF"},  {0xFFF0000000000000, "1#INF"},
      {0x7FF0000000000001, "1#SNAN"}, {0xFFF4000000000000, "1#SNAN"},
      {0xFFF8000000000000, "1#IND"},  {0x7FF8000000000000, "1#QNAN"},
      {0xFFF8000000000001, "1#QNAN"}, {0x7FFFFFFFFFFFFFFF, "1#QNAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    DecimalDigits digits = toDecimalDigits(fromBits(c.bits));
    EXPECT_FALSE(digits.finite);
    EXPECT_FALSE(digits.negative);
    EXPECT_EQ(digitText(digits), c.marker);
  }
}

// Fills a DecimalDigits directly from text, so rounding can be tried on any digit string and point
// position without finding a double that produces them.
DecimalDigits makeDigits(const char* text, int pointPosition, bool negative) {
  // Value-initialises the whole struct, so members the tests do not set are zero.
  DecimalDigits digits{};
  digits.finite = true;
  digits.negative = negative;
  digits.pointPosition = pointPosition;
  digits.length = static_cast<int>(std::string(text).size());
  std::copy_n(text, digits.length, digits.digits);
  return digits;
}

// n is the number of digits to keep, and the result is true when rounding creates a new leading
// digit. With n of 0 the new "1" leaves the point alone. A carry through nines, as in "99951" to 3
// giving "1000", moves the point from 3 to 4.
TEST(DecimalDigits, RoundingHalfAwayFromZeroWithCarry) {
  const struct {
    const char* digits;
    bool negative;
    int n;
    const char* rounded;
    int pointPosition;  // starts at 3
    bool stillNegative;
    bool carry;
  } cases[] = {
      {"12345", true, 5, "12345", 3, true, false},  // nothing to cut
      {"12345", true, 9, "12345", 3, true, false},
      {"12345", true, 4, "1235", 3, true, false},  // 5 rounds up
      {"12344", true, 4, "1234", 3, true, false},
      {"4", true, 0, "", 3, false, false},  // nothing left: no sign
      {"5", true, 0, "1", 3, true, true},   // new digit, point unchanged
      {"19", false, 1, "2", 3, false, false},
      {"99951", false, 3, "1000", 4, false, true},  // carry through nines
      {"99999999999999999", false, 16, "10000000000000000", 4, false, true},
      {"0", false, 0, "", 3, false, false},
      {"123", true, -1, "", 3, false, false},  // negative counts round to nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + " to " + std::to_string(c.n));
    DecimalDigits digits = makeDigits(c.digits, 3, c.negative);
    EXPECT_EQ(roundDecimalDigits(digits, c.n), c.carry);
    EXPECT_EQ(digitText(digits), c.rounded);
    EXPECT_EQ(digits.pointPosition, c.pointPosition);
    EXPECT_EQ(digits.negative, c.stillNegative);
  }
}

// Max double has 309 integer digits. Only 16 are shown (17976931348623157 rounds to
// 1797693134862316), and the other 293 places print as zeros. That gives 89 spaces + 16 + 293 +
// ".0" = 400 characters.
TEST(RealField, IntegerPartLongerThanTheShownDigits) {
  std::string expected = std::string(89, ' ') + "1797693134862316" + std::string(293, '0') + ".0";
  EXPECT_EQ(fixedField(std::numeric_limits<double>::max(), 400, 1, 0), expected);
}

// ---------------------------------------------------------------------------------------------
// Slow reference: glibc prints a double's exact decimal expansion; the rules then apply step by
// step on strings.

struct Reference {
  bool finite;
  bool negative;
  // Uses the same convention as DecimalDigits.pointPosition: the value is 0.digits times 10^point.
  long long point;
  // Holds the significant digits of a finite value, or the marker text of a non-finite one.
  std::string digits;
};

/// At least the first 18 exact significant digits of magnitude > 0, and its point position.
std::string exactLeadingDigits(double magnitude, long long& point) {
  // Large enough for a 1100-digit "%.*e" expansion together with its leading digit, point and
  // exponent.
  static char text[1200];
  // Prints the magnitude as "d.ddd...e±XX" with the given number of fraction digits. It keeps the
  // leading digit and every fraction digit, and sets point to the exponent plus one; for example,
  // 9.99995e+00 gives point 1.
  auto expand = [&](int precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, magnitude);
    std::string digits(1, text[0]);
    // Skips the leading digit and the '.'; precision is always positive here, so the point is
    // present.
    const char* c = text + 2;
    while (*c != 'e') digits += *c++;
    point = std::atoll(c + 1) + 1;
    return digits;
  };
  std::string digits = expand(40);
  // Rounding at the 41st digit reaches the 18th only through zeros; then take every digit (no
  // double has more than 767 significant ones).
  if (digits.find_first_not_of('0', 18) == std::string::npos) digits = expand(1100);
  // The result always has at least 41 digits, so all[17] in referenceDigits is always inside it.
  return digits;
}

// Mirrors toDecimalDigits with strings: it classifies non-finite values into markers, and for a
// finite nonzero value rounds the 17 leading exact digits on the 18th, then strips trailing zeros.
Reference referenceDigits(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // These are the 52 fraction bits; together with an all-ones exponent field they decide the
  // marker.
  std::uint64_t fraction = bits & 0xFFFFFFFFFFFFF;
  if ((bits & 0x7FF0000000000000) == 0x7FF0000000000000) {
    const char* marker = fraction == 0                       ? "1#INF"
                         : (fraction & 0x8000000000000) == 0 ? "1#SNAN"
                         : bits == 0xFFF8000000000000        ? "1#IND"
                                                             : "1#QNAN";
    // Markers never carry a sign and have no point position.
    return {false, false, 0, marker};
  }
  // Zero of either sign is "0" at point 0 and not negative.
  if (value == 0) return {true, false, 0, "0"};
  long long point = 0;
  std::string all = exactLeadingDigits(std::fabs(value), point);
  std::string kept = all.substr(0, 17);
  // Any 18th digit of 5 or more rounds up, whatever follows it, because ties go away from zero.
  if (all[17] >= '5') {
    int j = 16;
    while (j >= 0 && kept[j] == '9') kept[j--] = '0';
    // When all 17 digits were nines, the value becomes "1" one place further left. For example,
    // 1e98, whose leading digits are nines, becomes "1" at point 99.
    if (j < 0) {
      kept = "1";
      ++point;
    } else {
      ++kept[j];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  return {true, std::signbit(value), point, kept};
}

// Follows the contract shown for roundDecimalDigits. A negative n clears everything, and n at or
// past the length changes nothing. Otherwise it keeps n digits, rounds half away from zero and
// returns true only when a new leading digit appears.
bool referenceRound(Reference& r, long long n) {
  if (n < 0) {
    r.digits.clear();
    r.negative = false;
    return false;
  }
  if (n >= static_cast<long long>(r.digits.size())) return false;
  char next = r.digits[n];
  r.digits.resize(n);
  if (next <= '4') {
    // When nothing nonzero is left, including the empty string, the sign goes, so "4" rounded to 0
    // digits is "" and not negative.
    if (r.digits.find_first_not_of('0') == std::string::npos) r.negative = false;
    return false;
  }
  // The point is left unchanged here; callers count the new digit themselves, as referenceFixed
  // does by incrementing i and t.
  if (n == 0) {
    r.digits = "1";
    return true;
  }
  long long j = n - 1;
  while (j >= 0 && r.digits[j] == '9') r.digits[j--] = '0';
  if (j >= 0) {
    ++r.digits[j];
    return false;
  }
  // A carry through all n kept digits gives "1" followed by n zeros, and the point moves one place
  // left.
  r.digits = "1" + std::string(n, '0');
  ++r.point;
  return true;
}

// i is the number of digits before the point (0 or less means -i zeros follow the point), t is the
// significant digit count and d the places after the point. Once the digits run out, nextDigit
// supplies zeros; this is how shown digits past the 16th become zeros.
std::string referenceMantissa(const Reference& r, long long i, long long t, long long d,
                              bool plusSign) {
  std::string text = r.negative ? "-" : plusSign ? "+" : "";
  // A lone zero before the point appears only when no digit is shown at all. For example, F5.0 of
  // 0.3 rounds to no digits and gives "0.".
  if (i == 0 && t == 0) text += '0';
  std::size_t next = 0;
  auto nextDigit = [&] { return next < r.digits.size() ? r.digits[next++] : '0'; };
  for (long long j = 0; j < i; ++j) text += nextDigit();
  text += '.';
  long long after = 0;
  for (; after < -i && after < d; ++after) text += '0';
  for (; after < d; ++after) text += nextDigit();
  return text;
}

// Text longer than the field becomes w asterisks; shorter text is right-justified with spaces. For
// example, "-10000.0000" is 11 characters and overflows F10.4.
std::string referenceWidth(const std::string& text, int w) {
  if (static_cast<int>(text.size()) > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

// Cuts the marker to w characters or pads it with dots, so "1#INF" in F10.4 is "1#INF.....".
std::string referenceMarker(const Reference& r, int w) {
  std::string text = r.digits.substr(0, w);
  return text + std::string(w - text.size(), '.');
}

// For a nonzero value, i = point + k gives the integer digits after scaling by 10^k, and t = i + d
// counts significant digits down to the last shown place.
std::string referenceFixed(Reference r, int w, int d, int k, bool plusSign) {
  if (!r.finite) return referenceMarker(r, w);
  bool zero = r.digits == "0";
  long long i = zero ? 0 : r.point + k;
  long long t = zero ? d : i + d;
  // When i < -d, even the first digit lies more than one place past the last shown place, so the
  // value prints as zeros with no minus sign. For example, F5.0 of 1e-9 has point -8 and gives
  // "0.". A plus sign is still added when requested.
  if (i < -d) {
    std::string text = d == 0 ? "0." : "." + std::string(d, '0');
    return referenceWidth(plusSign ? "+" + text : text, w);
  }
  // At most 16 significant digits are rounded to. For example, -0.00005 in F10.4 has i = -4 and t
  // = 0. The "5" rounds to "1" with a carry, so i becomes -3 and the field reads "-.0001".
  if (referenceRound(r, std::min(16LL, t))) {
    ++i;
    ++t;
  }
  return referenceWidth(referenceMantissa(r, i, t, d, plusSign), w);
}

// Scale k puts k digits before the point. With k > 0 there are d + 1 significant digits; otherwise
// -k zeros follow the point and d + k digits come after them. For example, 1234.5678 with k = -2
// and d = 7 shows ".0012346" with exponent 4 + 2 = 6.
std::string referenceExponent(Reference r, int w, int d, int e, int k, bool plusSign) {
  if (!r.finite) return referenceMarker(r, w);
  bool zero = r.digits == "0";
  long long i = k;
  long long t = k > 0 ? d + 1 : d + k;
  // The carry needs no handling here because the exponent is read from the point afterwards. A
  // negative t clears the digits and sign: -1234.5 with k = -9 prints ".0000000E+13".
  referenceRound(r, std::min(16LL, t));
  // Zero always has exponent 0, whatever the scale.
  long long x = zero ? 0 : r.point - k;
  std::string sign = x < 0 ? "-" : "+";
  std::string magnitude = std::to_string(x < 0 ? -x : x);
  std::string exponent;
  // With e of 2, one or two digits print as "E±dd", three digits drop the letter, and more
  // overflow. Any other e needs the magnitude to fit in e digits and keeps the letter. With e of 0
  // even a zero exponent has one digit, so every finite value fills the field with asterisks.
  if (e == 2 && magnitude.size() <= 2) {
    exponent = "E" + sign + std::string(2 - magnitude.size(), '0') + magnitude;
  } else if (e == 2 && magnitude.size() == 3) {
    exponent = sign + magnitude;
  } else if (e != 2 && static_cast<long long>(magnitude.size()) <= e) {
    exponent = "E" + sign + std::string(e - magnitude.size(), '0') + magnitude;
  } else {
    // An exponent that does not fit fills the whole field with asterisks, even when w has room, as
    // with E12.3E1 of 1e10.
    return std::string(w, '*');
  }
  return referenceWidth(referenceMantissa(r, i, t, d, plusSign) + exponent, w);
}

// Reports the exact bit pattern, so a failing value can be rebuilt with fromBits.
std::string hexBits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

// ---------------------------------------------------------------------------------------------
// The sample: where fast digit generation and rounding are most likely to go wrong.

double nearestTo(const char* decimal) {
  // strtod rounds the decimal text to the nearest double, so ties are written as text and landed
  // on as closely as a double allows.
  return std::strtod(decimal, nullptr);
}

// Adds the value and its ulps nearest doubles on each side, giving 2 * ulps + 1 entries.
void addWithNeighbours(std::vector<double>& sample, double value, int ulps) {
  sample.push_back(value);
  double below = value;
  double above = value;
  for (int j = 0; j < ulps; ++j) {
    below = std::nextafter(below, -std::numeric_limits<double>::infinity());
    above = std::nextafter(above, std::numeric_limits<double>::infinity());
    sample.push_back(below);
    sample.push_back(above);
  }
}

std::vector<double> buildSample() {
  // A fixed seed makes the sample the same on every run, so failures can be reproduced.
  std::mt19937_64 random(0x5EED2024);
  std::vector<double> sample;
  char text[64];
  auto below = [&](std::uint64_t bound) { return random() % bound; };
  auto sign = [&] { return (random() & 1) != 0 ? -1.0 : 1.0; };

  // Any bit pattern: every exponent, NaNs included.
  for (int j = 0; j < 60000; ++j) sample.push_back(fromBits(random()));
  // Subnormals, with full and with short significands.
  for (int j = 0; j < 10000; ++j) {
    std::uint64_t fraction = random() & 0xFFFFFFFFFFFFF;
    // For odd j the fraction is shifted right by 0 to 51 bits, giving subnormals with short
    // significands.
    if (j % 2 == 1) fraction >>= below(52);
    sample.push_back(sign() * fromBits(fraction));
  }
  // Half a unit of F10.4's last place either side, over the whole field and past its overflow.
  for (int j = 0; j < 25000; ++j) {
    // The bound is itself a random power of two up to 2^39, so unit counts of every length are
    // drawn.
    std::uint64_t units = below(std::uint64_t{1} << below(40));
    // Appending "5e-5" makes a value halfway between two F10.4 places; for example, units 123
    // gives 0.01235.
    std::snprintf(text, sizeof text, "%llu5e-5", static_cast<unsigned long long>(units));
    addWithNeighbours(sample, sign() * nearestTo(text), 2);
    // This value is an exact multiple of F10.4's last place, up to about 5.5e7, which is well past
    // the field's overflow.
    std::snprintf(text, sizeof text, "%llue-4", static_cast<unsigned long long>(units));
    sample.push_back(sign() * nearestTo(text));
  }
  // Half a unit of E15.7's eighth digit, mostly at magnitudes of real data.
  for (int j = 0; j < 25000; ++j) {
    // An 8-digit mantissa with "5" appended is halfway at the eighth significant digit, the last
    // one that 1PE15.7 shows.
    std::uint64_t mantissa = 10000000 + below(90000000);
    // One value in four has a text exponent in -320..299; the rest stay in -35..24.
    int exponent =
        j % 4 == 0 ? static_cast<int>(below(620)) - 320 : static_cast<int>(below(60)) - 35;
    std::snprintf(text, sizeof text, "%llu5e%d", static_cast<unsigned long long>(mantissa),
                  exponent);
    addWithNeighbours(sample, sign() * nearestTo(text), 2);
  }
  // Exact expansions of exactly 18 digits ending in 5: m * 2^-k with m * 5^k of 18 digits.
  for (int k = 1; k <= 25; ++k) {
    // m * 2^-k equals m * 5^k * 10^-k. With m odd, m * 5^k is odd and a multiple of 5, so it ends
    // in 5; with 18 digits, that 5 is the rounding digit.
    double power = std::pow(5.0, k);
    double low = std::ceil(1e17 / power);
    // Capping at 2^53 keeps m exact as a double.
    double high = std::min(1e18 / power, 9007199254740992.0);
    // The range is empty for k = 1, because 1e17 / 5 already exceeds 2^53.
    if (low >= high) continue;
    for (int j = 0; j < 400; ++j) {
      auto m =
          static_cast<std::uint64_t>(low + std::fmod(static_cast<double>(random()), high - low));
      m |= 1;
      // Subtracting 2 keeps m odd while pulling it back below high.
      if (static_cast<double>(m) >= high) m -= 2;
      addWithNeighbours(sample, sign() * std::ldexp(static_cast<double>(m), -k), 1);
    }
  }
  // Short exact binary fractions, ties of shorter and longer lengths among them.
  for (int j = 0; j < 20000; ++j) {
    // The shift leaves between 1 and 53 random bits, and the final bit is set, so m is odd and
    // exact. Scaling by up to 2^-79 then gives exact expansions of many lengths.
    double m = static_cast<double>((random() >> (11 + below(53))) | 1);
    sample.push_back(sign() * std::ldexp(m, -static_cast<int>(below(80))));
  }
  // Powers of ten and their halves: where the point position is guessed one too low or high.
  for (int p = -324; p <= 308; ++p) {
    std::snprintf(text, sizeof text, "1e%d", p);
    // 1e-324 is below half the smallest subnormal, so strtod gives zero, whose neighbours are the
    // smallest subnormals of either sign. 5e308 overflows to infinity.
    addWithNeighbours(sample, nearestTo(text), 3);
    std::snprintf(text, sizeof text, "5e%d", p);
    addWithNeighbours(sample, nearestTo(text), 1);
  }
  // Integers past 2^53 and values around 1e-15, where the exact arithmetic changes width.
  for (int j = 0; j < 10000; ++j) {
    // Shifting by 0 to 11 bits keeps many values above 2^53, where converting to double rounds
    // them.
    sample.push_back(static_cast<double>(random() >> below(12)));
    // Magnitudes from 1e-17 to just below 1e-12, in steps of 0.005 in the decimal exponent.
    sample.push_back(sign() *
                     std::pow(10.0, -17.0 + 5.0 * static_cast<double>(below(1000)) / 1000));
  }
  // Values like those of real spectra.
  std::uniform_real_distribution<double> decades(-3.0, 2.0);
  for (int j = 0; j < 20000; ++j) {
    sample.push_back(400.0 + j * 0.5 + 1e-6 * static_cast<double>(below(1000)));
    sample.push_back(sign() * std::pow(10.0, decades(random)));
  }
  return sample;
}

// The digits of a finite value from the arithmetic in two 64-bit halves, whichever arithmetic
// the build itself uses, in the form the comparison below shows.
std::string portableDigits(double value) {
  // This form is produced with the two-half UInt128 arithmetic; trailing zeros are stripped so it
  // matches the Reference format.
  textio::DecimalIntermediate form = textio::toDecimalIntermediate<textio::UInt128>(value);
  // Zero of either sign compares as "0 + p0", the same as referenceDigits gives for zero.
  if (form.digits == 0) return "0 + p0";
  std::string text = std::to_string(form.digits);
  while (text.back() == '0') text.pop_back();
  return text + (std::signbit(value) ? " - p" : " + p") + std::to_string(form.pointPosition);
}

TEST(RealFieldReference, RandomSampleMatchesTheSlowRenderer) {
  std::vector<double> sample = buildSample();
  // A second generator with its own seed chooses the extra layouts.
  std::mt19937_64 random(0xF1E1D5);
  int failures = 0;
  auto check = [&](const std::string& actual, const std::string& expected, double value,
                   const std::string& field) {
    if (actual == expected) return;
    // Every mismatch is counted, but only the first 20 are reported.
    if (++failures <= 20) {
      ADD_FAILURE() << hexBits(value) << " " << field << ": got [" << actual << "], expected ["
                    << expected << "]";
    }
  };
  for (std::size_t j = 0; j < sample.size(); ++j) {
    double value = sample[j];
    Reference reference = referenceDigits(value);
    DecimalDigits digits = toDecimalDigits(value);
    std::string actualDigits = digitText(digits);
    if (digits.finite) {
      // Finite values compare as digits, sign and point together, for example "50000000000000002 -
      // p-4" for -0.00005. Markers compare as their text only.
      actualDigits += (digits.negative ? " - p" : " + p") + std::to_string(digits.pointPosition);
    }
    std::string expectedDigits = reference.digits;
    if (reference.finite) {
      expectedDigits += (reference.negative ? " - p" : " + p") + std::to_string(reference.point);
    }
    check(actualDigits, expectedDigits, value, "digits");
    // portableDigits handles only finite values.
    if (reference.finite) check(portableDigits(value), expectedDigits, value, "halves digits");
    check(fixedField(value, 10, 4, 0), referenceFixed(reference, 10, 4, 0, false), value, "F10.4");
    check(exponentField(value, 15, 7, 2, 1), referenceExponent(reference, 15, 7, 2, 1, false),
          value, "1PE15.7");
    check(exponentField(value, 15, 7, 2, 0), referenceExponent(reference, 15, 7, 2, 0, false),
          value, "0PE15.7");
    // Only every eighth value also gets one randomly chosen layout.
    if (j % 8 != 0) continue;
    // Other widths, digit counts, exponent counts, scales and the plus sign.
    int w = 1 + static_cast<int>(random() % 45);
    int d = static_cast<int>(random() % 21);
    int e = static_cast<int>(random() % 5);
    // k lies in [-d-2, d+2], since the remainder is between 0 and 2d+4.
    int k = static_cast<int>(random() % (2 * d + 5)) - d - 2;
    bool plusSign = (random() & 1) != 0;
    std::string layout = "w" + std::to_string(w) + " d" + std::to_string(d) + " e" +
                         std::to_string(e) + " k" + std::to_string(k) + (plusSign ? " +" : "");
    // The F scale is k % 8, which truncates toward zero, so it stays within -7..7 and keeps the
    // sign of k.
    check(fixedField(value, w, d, k % 8, plusSign),
          referenceFixed(reference, w, d, k % 8, plusSign), value, "F " + layout);
    check(exponentField(value, w, d, e, k, plusSign),
          referenceExponent(reference, w, d, e, k, plusSign), value, "E " + layout);
  }
  // The total failure count is checked here, so mismatches past the first 20 still fail the test.
  EXPECT_EQ(failures, 0) << "of " << sample.size() << " values";
}

}  // namespace
