// The fast path of the .prn records: x in F10.4 under scale 0 and y in E15.7 under scale 1, with
// the field rules worked out for these two fields and the values a spectrum holds.
//
// What it assumes, and where it hands over to the general renderers (the reference it is held
// to): every y of a spectrum is a single-precision value widened to double, so its significand
// has at most 24 bits; y values with a wider significand, those outside about 1e-19 to 1e19,
// and the non-finite ones take renderExponent. x values between 2^-14 and 2^17 in magnitude
// that fit the field are taken; the others (zero, tiny, too wide for the field, non-finite) take
// renderFixed. The arithmetic is 64-bit integer arithmetic, the same on every processor the
// program is built for; only the split into decimal digits takes SSE2 where the processor has
// it, and that gives the same words (digit_lanes.h).
//
// Why so little arithmetic suffices: a field shows the exact value rounded twice half away from
// zero, first at the 18th significant digit to 17, then to the field's n digits. Let T be the
// exact magnitude scaled to n digits before the point (|v| * 10^(n - p), p its point position).
// The two roundings together give floor(T + 1/2 + 5 * 10^(n - 18)): T's integer part, plus one
// when T's fraction reaches 1/2 - 5 * 10^(n - 18). Only T's integer part and that one comparison
// are needed, and both come exactly from 64-bit words for these values.
#include "textio/numbers/prn_records.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "textio/numbers/bit_cast.h"
#include "textio/numbers/compiler_hints.h"
#include "textio/numbers/decimal_form.h"
#include "textio/numbers/digit_lanes.h"
#include "textio/numbers/real_field.h"

namespace textio {
namespace {

constexpr std::uint64_t FRACTION_MASK = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t HIDDEN_BIT = std::uint64_t{1} << 52;
constexpr int EXPONENT_BIAS = 1023;
constexpr int ALL_ONES = 0x7FF;

// ---------------------------------------------------------------------------------------------
// y: E15.7 under scale 1 shows n = 8 digits, so T's fraction rounds up from 1/2 - 5 * 10^-10,
// that is 999999999 / (2 * 10^9). No single-precision value has a T whose fraction falls in
// that margin below 1/2 (every single was checked), so comparing with 1/2 alone would give the
// same bytes; the margin stays because it is the rule the general renderer follows.

/// The 29 fraction bits a single-precision value widened to double leaves zero.
constexpr std::uint64_t BELOW_SINGLE = (std::uint64_t{1} << 29) - 1;
/// m * 5^q stays below 2^88 and T's fraction within one word up to this q (|y| near 1e-19).
constexpr int MAX_SINGLE_SCALE = 26;
/// |y| * 10^-r below 2^64 with r up to this.
constexpr int MAX_SINGLE_DIVISION = 12;

constexpr std::uint64_t powerOfFive(int q) {
  std::uint64_t power = 1;
  for (int j = 0; j < q; ++j) power *= 5;
  return power;
}

constexpr auto FIVE_POWERS = [] {
  struct Table {
    std::uint64_t value[MAX_SINGLE_SCALE + 1];
  } table{};
  for (int q = 0; q <= MAX_SINGLE_SCALE; ++q) table.value[q] = powerOfFive(q);
  return table;
}();

/// FRACTION_FROM[s]: the least fraction of s bits that reaches 1/2 - 5 * 10^-10, that is
/// ceil(2^s * 999999999 / (2 * 10^9)), built by doubling the quotient and its remainder.
constexpr auto FRACTION_FROM = [] {
  struct Table {
    std::uint64_t value[64];
  } table{};
  constexpr std::uint64_t DIVISOR = 2000000000;
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 999999999;
  for (int s = 0; s < 64; ++s) {
    table.value[s] = quotient + (remainder != 0 ? 1 : 0);
    quotient = 2 * quotient + (2 * remainder >= DIVISOR ? 1 : 0);
    remainder = 2 * remainder % DIVISOR;
  }
  return table;
}();

/// REMAINDER_FROM[r]: the least remainder of a division by 10^r that reaches 1/2 - 5 * 10^-10 of
/// the divisor, that is ceil(4999999995 * 10^(r - 10)).
constexpr auto REMAINDER_FROM = [] {
  struct Table {
    std::uint64_t value[MAX_SINGLE_DIVISION + 1];
  } table{};
  for (int r = 0; r <= MAX_SINGLE_DIVISION; ++r) {
    table.value[r] =
        r <= 10 ? (4999999995 + POW10[10 - r] - 1) / POW10[10 - r] : 4999999995 * POW10[r - 10];
  }
  return table;
}();

/// A single's significand m: 2^23 <= m < 2^24.
constexpr std::uint64_t SIGNIFICAND_END = std::uint64_t{1} << 24;

/// The least m with m * 2^e >= 10^point, or SIGNIFICAND_END when no significand reaches it.
/// 10^point / 2^e = 5^point * 2^(point - e), or 2^(point - e) / 5^-point when point < 0.
constexpr std::uint64_t firstReaching(int point, int e) {
  int t = point - e;
  if (point >= 0) {
    std::uint64_t five = powerOfFive(point);
    if (t >= 0) return t >= 40 || five > (SIGNIFICAND_END >> t) ? SIGNIFICAND_END : five << t;
    if (-t >= 64) return 1;
    return (five + (std::uint64_t{1} << -t) - 1) >> -t;
  }
  std::uint64_t divisor = powerOfFive(-point);
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 1;
  for (int j = 0; j < t; ++j) {
    remainder *= 2;
    quotient = 2 * quotient + (remainder >= divisor ? 1 : 0);
    if (remainder >= divisor) remainder -= divisor;
    if (quotient >= SIGNIFICAND_END) return SIGNIFICAND_END;
  }
  return quotient + (remainder != 0 ? 1 : 0);
}

/// The point position of 2^(e + 23): floor((e + 23) log10 2) + 1.
constexpr int pointOfPower(int e) {
  return (((e + 23) * 78913) >> 18) + 1;
}

/// Whether the y fast path takes the binary exponent e of m * 2^e: both point positions its
/// values can have leave T within the arithmetic below.
constexpr bool singleExponentTaken(int e) {
  int point = pointOfPower(e);
  return 8 - point <= MAX_SINGLE_SCALE && 7 - point >= -MAX_SINGLE_DIVISION && e <= 40;
}

/// The binary exponents the y fast path takes, one run of them, by the double's biased
/// exponent (m * 2^e has the biased exponent e + 23 + EXPONENT_BIAS).
constexpr int SINGLE_FIRST_BIASED = [] {
  int biased = EXPONENT_BIAS - 64;
  while (!singleExponentTaken(biased - EXPONENT_BIAS - 23)) ++biased;
  return biased;
}();
constexpr int SINGLE_EXPONENTS = [] {
  int count = 0;
  while (singleExponentTaken(SINGLE_FIRST_BIASED + count - EXPONENT_BIAS - 23)) ++count;
  return count;
}();
// Below the run the point lies too far left for the scaling, above it too far right or the
// value beyond 64 bits: no exponent outside is taken.
static_assert(SINGLE_EXPONENTS == 127);

/// For one binary exponent e of m * 2^e: the point position of 2^(e + 23), and the least m from
/// which the value reaches the next power of ten (its point position is then one more).
struct SinglePoint {
  std::int8_t point;
  std::uint32_t oneMore;
};

constexpr auto SINGLE_POINTS = [] {
  struct Table {
    SinglePoint value[SINGLE_EXPONENTS];
  } table{};
  for (int j = 0; j < SINGLE_EXPONENTS; ++j) {
    int e = SINGLE_FIRST_BIASED + j - EXPONENT_BIAS - 23;
    int point = pointOfPower(e);
    table.value[j] = {static_cast<std::int8_t>(point),
                      static_cast<std::uint32_t>(firstReaching(point, e))};
  }
  return table;
}();

/// T's integer part, and whether its fraction rounds it up.
struct Scaled {
  std::uint64_t integer;
  bool roundsUp;
};

/// T = m * 2^e * 10^q for m < 2^24, 10^7 <= T < 10^8, and q within the table's bounds.
TEXTIO_ALWAYS_INLINE Scaled scaleSingle(std::uint32_t m, int e, int q) {
  if (q < 0) {
    // |y| of 10^8 and more: m * 2^e is an integer below 2^64, divided by 10^-q.
    std::uint64_t value = std::uint64_t{m} << e;
    std::uint64_t divisor = POW10[-q];
    return {value / divisor, value % divisor >= REMAINDER_FROM.value[-q]};
  }
  // 10^q = 5^q * 2^q: T = m * 5^q * 2^(e + q).
  std::uint64_t power = FIVE_POWERS.value[q];
  int shift = e + q;
  if (shift >= 0) return {(std::uint64_t{m} * power) << shift, false};  // an integer
  int s = -shift;  // below 64: T >= 10^7 and m * 5^q < 2^88
  if (q <= 17) {
    std::uint64_t product = std::uint64_t{m} * power;  // 5^17 < 2^40
    return {product >> s, (product & ((std::uint64_t{1} << s) - 1)) >= FRACTION_FROM.value[s]};
  }
  // m * 5^q in two words, from the halves of 5^q.
  std::uint64_t lowProduct = std::uint64_t{m} * (power & 0xFFFFFFFF);
  std::uint64_t highProduct = std::uint64_t{m} * (power >> 32);
  std::uint64_t low = lowProduct + (highProduct << 32);
  std::uint64_t high = (highProduct >> 32) + (low < lowProduct ? 1 : 0);
  std::uint64_t fractionBits = low & ((std::uint64_t{1} << s) - 1);
  std::uint64_t integer = (low >> s) | (high << 1 << (63 - s));  // high < 2^s, as T < 10^8
  return {integer, fractionBits >= FRACTION_FROM.value[s]};
}

/// Stores the COUNT lowest bytes of word at `out`, the lowest first, on any processor: the
/// texts below are built as words whose first character is their lowest byte.
template <int COUNT>
void storeBytes(char* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &word, COUNT);
  } else {
    for (int j = 0; j < COUNT; ++j) out[j] = static_cast<char>(word >> (8 * j));
  }
}

constexpr std::uint64_t ASCII_DIGITS = 0x3030303030303030;

/// The 15 characters of a field, first character in the lowest byte: " -d." in `head`, seven
/// digits and the letter in `body`, the exponent's sign and digits in `tail`.
struct ExponentText {
  std::uint64_t head;
  std::uint64_t body;
  std::uint64_t tail;
};

/// What the field of y shows: eight digits, the exponent and the sign; all zero for a zero.
struct SingleDigits {
  std::uint32_t digits;
  int exponent;
  bool negative;
};

/// y's digits for 1PE15.7, or false for the values the general renderer takes.
TEXTIO_ALWAYS_INLINE bool singleDigits(double y, SingleDigits& shown) {
  std::uint64_t bits = bitCast<std::uint64_t>(y);
  if ((bits << 1) == 0) {
    shown = {0, 0, false};  // both zeros
    return true;
  }
  std::uint64_t fraction = bits & FRACTION_MASK;
  auto index = static_cast<unsigned>(((bits >> 52) & ALL_ONES) - SINGLE_FIRST_BIASED);
  if ((fraction & BELOW_SINGLE) != 0 || index >= SINGLE_EXPONENTS) return false;
  const SinglePoint& entry = SINGLE_POINTS.value[index];
  auto m = static_cast<std::uint32_t>((fraction | HIDDEN_BIT) >> 29);  // 2^23 <= m < 2^24
  int e = static_cast<int>(index) + SINGLE_FIRST_BIASED - EXPONENT_BIAS - 23;
  int point = entry.point + (m >= entry.oneMore ? 1 : 0);
  Scaled t = scaleSingle(m, e, 8 - point);
  auto digits = static_cast<std::uint32_t>(t.integer) + (t.roundsUp ? 1 : 0);
  if (digits == POW10[8]) {
    digits = static_cast<std::uint32_t>(POW10[7]);  // all nines carried into a new digit
    ++point;
  }
  shown = {digits, point - 1, (bits >> 63) != 0};  // two exponent digits for every value here
  return true;
}

/// The exponent's sign and two digits by exponent, first character in the lowest byte. The
/// exponents shown here lie between 7 - MAX_SINGLE_SCALE and 8 + MAX_SINGLE_DIVISION.
constexpr int EXPONENT_OFFSET = 32;
static_assert(7 - MAX_SINGLE_SCALE >= -EXPONENT_OFFSET &&
              8 + MAX_SINGLE_DIVISION < EXPONENT_OFFSET);

constexpr auto EXPONENT_TAILS = [] {
  struct Table {
    std::uint32_t value[2 * EXPONENT_OFFSET];
  } table{};
  for (int x = -EXPONENT_OFFSET; x < EXPONENT_OFFSET; ++x) {
    auto magnitude = static_cast<std::uint32_t>(x < 0 ? -x : x);
    table.value[x + EXPONENT_OFFSET] =
        (x < 0 ? 0x2Du : 0x2Bu) | (magnitude / 10 + '0') << 8 | (magnitude % 10 + '0') << 16;
  }
  return table;
}();

/// The text of the field from its digits, their lanes already split.
ExponentText exponentText(const SingleDigits& shown, std::uint64_t lanes) {
  lanes |= ASCII_DIGITS;
  return {std::uint64_t{shown.negative ? 0x2D20u : 0x2020u} | (lanes & 0xFF) << 16 |
              std::uint64_t{'.'} << 24,
          lanes >> 8 | std::uint64_t{'E'} << 56,
          EXPONENT_TAILS.value[shown.exponent + EXPONENT_OFFSET]};
}

// ---------------------------------------------------------------------------------------------
// x: F10.4 under scale 0 shows n = p + 4 digits, so T = |x| * 10^4 and its fraction rounds up
// from 1/2 - 5 * 10^(p - 14).

/// 2^-14 <= |x| < 2^17: |x| * 10^4 = (m * 625) * 2^-s with 32 <= s <= 62, m < 2^53.
constexpr int FIXED_FIRST_BIASED = EXPONENT_BIAS - 14;
constexpr int FIXED_END_BIASED = EXPONENT_BIAS + 17;

/// The rare fraction just below one half: rounds up when 1/2 - fraction/2^s <= 5 * 10^(p - 14),
/// that is gap <= 2^s / (2 * 10^(13 - p)), p from the digits of T's integer part.
bool nearHalfRoundsUp(std::uint64_t integer, std::uint64_t gap, int s) {
  int point = -4;  // |x| >= 2^-14 > 10^-5
  for (std::uint64_t rest = integer; rest != 0; rest /= 10) ++point;
  return gap <= (std::uint64_t{1} << s) / (2 * POW10[13 - point]);
}

/// The 10 characters of a field, first character in the lowest byte: eight in `front`, two in
/// `back`.
struct FixedText {
  std::uint64_t front;
  std::uint64_t back;
};

/// What the field of x shows: |x| * 10^4 rounded, and the sign.
struct FixedDigits {
  std::uint64_t rounded;
  bool negative;
};

/// x's digits for F10.4, or false for the values the general renderer takes, those too wide
/// for the field among them.
TEXTIO_ALWAYS_INLINE bool fixedDigits(double x, FixedDigits& shown) {
  std::uint64_t bits = bitCast<std::uint64_t>(x);
  // Zero too is left to the general renderer: an axis holds it once at most.
  int biased = static_cast<int>((bits >> 52) & ALL_ONES);
  if (biased < FIXED_FIRST_BIASED || biased >= FIXED_END_BIASED) return false;
  std::uint64_t scaled = ((bits & FRACTION_MASK) | HIDDEN_BIT) * 625;
  int s = EXPONENT_BIAS + 52 - 4 - biased;
  std::uint64_t integer = scaled >> s;
  std::uint64_t fraction = scaled << (64 - s);  // T's fraction times 2^64
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  bool roundsUp = fraction >= HALF;
  // The threshold lies at most 5 * 10^-9 below one half: a fraction 2^-27 or more below, no.
  if (!roundsUp && fraction > HALF - (std::uint64_t{1} << 37)) {
    roundsUp = nearHalfRoundsUp(integer, (HALF - fraction) >> (64 - s), s);
  }
  std::uint64_t rounded = integer + (roundsUp ? 1 : 0);  // at least 1, as T > 1/2
  bool negative = (bits >> 63) != 0;
  // "100000.0000" and "-10000.0000" do not fit: the general renderer fills the field with
  // asterisks.
  if (rounded >= (negative ? POW10[8] : POW10[9])) [[unlikely]]
    return false;
  shown = {rounded, negative};
  return true;
}

/// The text of the field from its digits: `lead` the ninth from the right, the others in lanes.
FixedText fixedText(const FixedDigits& shown, std::uint32_t lead, std::uint64_t lanes) {
  // Five integer digits, the point (a zero byte for now) and two fraction digits; two more after.
  std::uint64_t front = lead | (lanes & 0xFFFFFFFF) << 8 | (lanes >> 32 & 0xFFFF) << 48;
  // No zero before the first digit, nor before the point when the integer part is zero.
  int zeros = std::countr_zero(front & 0xFFFFFFFFFF) / 8;
  if (zeros > 5) zeros = 5;
  std::uint64_t blanks = (std::uint64_t{1} << (8 * zeros)) - 1;
  front = ((front | 0x30302E3030303030) & ~blanks) | (0x2020202020202020 & blanks);
  // A negative value is below 10^4: its sign takes the blank before the first digit.
  if (shown.negative) front |= std::uint64_t{'-' - ' '} << (8 * zeros - 8);
  return {front, (lanes >> 48) | 0x3030};
}

/// The digits of x below its ninth from the right, and of y, side by side.
struct RecordLanes {
  std::uint32_t lead;
  DigitLanes lanes;
};

/// PORTABLE: the digits by 64-bit integer arithmetic even where the processor has a faster way.
template <bool PORTABLE>
RecordLanes recordLanes(const FixedDigits& x, const SingleDigits& y) {
  auto lead = static_cast<std::uint32_t>(x.rounded / POW10[8]);
  auto rest = static_cast<std::uint32_t>(x.rounded - lead * POW10[8]);
  return {lead, PORTABLE ? digitLanesPortable(rest, y.digits) : digitLanes(rest, y.digits)};
}

/// A value the fast path does not take: its field from the general renderer.
template <bool PORTABLE>
TEXTIO_NOINLINE void renderPrnRecordSlowly(char* out, double x, double y, bool xTaken,
                                           FixedDigits xDigits, bool yTaken, SingleDigits yDigits) {
  if (!xTaken) xDigits = {0, false};
  if (!yTaken) yDigits = {0, 0, false};
  RecordLanes lanes = recordLanes<PORTABLE>(xDigits, yDigits);
  if (xTaken) {
    FixedText xText = fixedText(xDigits, lanes.lead, lanes.lanes.first);
    storeBytes<8>(out, xText.front);
    storeBytes<2>(out + 8, xText.back);
  } else {
    renderFixed(out, x, 10, 4, 0);
  }
  out[10] = ' ';
  out[11] = ' ';
  if (yTaken) {
    ExponentText yText = exponentText(yDigits, lanes.lanes.second);
    storeBytes<4>(out + 12, yText.head);
    storeBytes<8>(out + 16, yText.body);
    storeBytes<3>(out + 24, yText.tail);
  } else {
    renderExponent(out + 12, y, 15, 7, 2, 1);
  }
  out[27] = '\r';
  out[28] = '\n';
}

/// The record of one pair; inlined into the statement's loop.
template <bool PORTABLE = false>
TEXTIO_ALWAYS_INLINE void renderRecord(char* out, double x, double y) {
  FixedDigits xDigits{};
  SingleDigits yDigits{};
  bool xTaken = fixedDigits(x, xDigits);
  bool yTaken = singleDigits(y, yDigits);
  if (!xTaken || !yTaken) [[unlikely]] {
    renderPrnRecordSlowly<PORTABLE>(out, x, y, xTaken, xDigits, yTaken, yDigits);
    return;
  }
  RecordLanes lanes = recordLanes<PORTABLE>(xDigits, yDigits);
  FixedText xText = fixedText(xDigits, lanes.lead, lanes.lanes.first);
  ExponentText yText = exponentText(yDigits, lanes.lanes.second);
  // x; the rest of x, two blanks and " -d."; seven digits and "E"; the exponent and CR LF.
  storeBytes<8>(out, xText.front);
  storeBytes<8>(out + 8, xText.back | 0x20200000 | yText.head << 32);
  storeBytes<8>(out + 16, yText.body);
  storeBytes<5>(out + 24, yText.tail | 0x0A0D000000);
}

}  // namespace

void renderPrnRecord(char* out, double x, double y) {
  renderRecord(out, x, y);
}

void renderPrnRecordPortably(char* out, double x, double y) {
  renderRecord<true>(out, x, y);
}

void renderPrnRecords(char* out, const double* x, const double* y, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k, out += PRN_RECORD_SIZE) renderRecord(out, x[k], y[k]);
}

}  // namespace textio
