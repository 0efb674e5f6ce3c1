// The fast path of the .prn records: x in F10.4 under scale 0 and y in E15.7 under scale 1, with
// the field rules worked out for these two fields and the values a spectrum holds.
//
// What it assumes, and where it hands over to the general renderers (the reference it is held
// to): every y of a spectrum is a single-precision value widened to double, so its significand
// has at most 24 bits; y values with a wider significand, those below 1e-18 or from 2^64 up,
// and the non-finite ones take renderExponent. x values are zero or lie between 2^-14 and 2^17
// in magnitude; the others (tiny, too wide for the field anyway, non-finite) take renderFixed.
// Only 64-bit integer arithmetic is used, the same on every processor the program is built for.
//
// Why so little arithmetic suffices: a field shows the exact value rounded twice half away from
// zero, first at the 18th significant digit to 17, then to the field's n digits. Let T be the
// exact magnitude scaled to n digits before the point (|v| * 10^(n - p), p its point position).
// The two roundings together give floor(T + 1/2 + 5 * 10^(n - 18)): T's integer part, plus one
// when T's fraction reaches 1/2 - 5 * 10^(n - 18). Only T's integer part and that one comparison
// are needed, and both come exactly from 64-bit words for these values.
#include "textio/prn_records.h"

#include <bit>
#include <cstring>

#include "textio/decimal_form.h"
#include "textio/real_field.h"

namespace textio {
namespace {

constexpr std::uint64_t FRACTION_MASK = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t HIDDEN_BIT = std::uint64_t{1} << 52;
constexpr int EXPONENT_BIAS = 1023;
constexpr int ALL_ONES = 0x7FF;

// ---------------------------------------------------------------------------------------------
// y: E15.7 under scale 1 shows n = 8 digits, so T's fraction rounds up from 1/2 - 5 * 10^-10,
// that is 999999999 / (2 * 10^9).

/// The 29 fraction bits a single-precision value widened to double leaves zero.
constexpr std::uint64_t BELOW_SINGLE = (std::uint64_t{1} << 29) - 1;
/// m * 5^q stays below 2^88 and T's fraction within one word up to this q (|y| near 1e-18).
constexpr int MAX_SINGLE_SCALE = 26;
/// |y| * 10^-r below 2^64 with r up to this.
constexpr int MAX_SINGLE_DIVISION = 12;

constexpr auto FIVE_POWERS = [] {
  struct Table {
    std::uint64_t value[MAX_SINGLE_SCALE + 1];
  } table{};
  std::uint64_t power = 1;
  for (int q = 0; q <= MAX_SINGLE_SCALE; ++q) {
    table.value[q] = power;
    power *= 5;
  }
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

/// T's integer part, and whether its fraction rounds it up.
struct Scaled {
  std::uint64_t integer;
  bool roundsUp;
};

/// T = m * 2^e * 10^q for m < 2^24 and T < 10^9; false where 64-bit words cannot hold it exactly.
bool scaleSingle(std::uint32_t m, int e, int q, Scaled& t) {
  if (q < 0) {
    // |y| of 10^8 and more: m * 2^e is an integer, divided by 10^-q.
    if (e < 0 || e > 40 || -q > MAX_SINGLE_DIVISION) return false;
    std::uint64_t value = std::uint64_t{m} << e;
    std::uint64_t divisor = POW10[-q];
    t.integer = value / divisor;
    t.roundsUp = value % divisor >= REMAINDER_FROM.value[-q];
    return true;
  }
  if (q > MAX_SINGLE_SCALE) return false;
  // 10^q = 5^q * 2^q: T = m * 5^q * 2^(e + q).
  std::uint64_t power = FIVE_POWERS.value[q];
  int shift = e + q;
  if (shift >= 0) {
    t.integer = (std::uint64_t{m} * power) << shift;  // below 10^9, so m * 5^q is too
    t.roundsUp = false;
    return true;
  }
  int s = -shift;
  if (s >= 64) return false;
  std::uint64_t low;
  std::uint64_t high;
  if (q <= 17) {
    low = std::uint64_t{m} * power;  // 5^17 < 2^40
    high = 0;
  } else {
    // m * 5^q in two words, from the halves of 5^q.
    std::uint64_t lowProduct = std::uint64_t{m} * (power & 0xFFFFFFFF);
    std::uint64_t highProduct = std::uint64_t{m} * (power >> 32);
    low = lowProduct + (highProduct << 32);
    high = (highProduct >> 32) + (low < lowProduct ? 1 : 0);
  }
  std::uint64_t fractionBits = low & ((std::uint64_t{1} << s) - 1);
  t.integer = (low >> s) | (high << (64 - s));  // high < 2^s, as T < 10^9
  t.roundsUp = fractionBits >= FRACTION_FROM.value[s];
  return true;
}

/// Writes the eight digits of value < 10^8.
void writeEightDigits(char* out, std::uint32_t value) {
  std::uint32_t high = value / 10000;
  std::uint32_t low = value % 10000;
  std::memcpy(out, DIGIT_PAIRS + 2 * (high / 100), 2);
  std::memcpy(out + 2, DIGIT_PAIRS + 2 * (high % 100), 2);
  std::memcpy(out + 4, DIGIT_PAIRS + 2 * (low / 100), 2);
  std::memcpy(out + 6, DIGIT_PAIRS + 2 * (low % 100), 2);
}

/// The 15 characters of y in 1PE15.7, or false for the values the general renderer takes.
bool placeSingleExponent(char* out, double y) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(y);
  std::uint64_t fraction = bits & FRACTION_MASK;
  int biased = static_cast<int>((bits >> 52) & ALL_ONES);
  if ((fraction & BELOW_SINGLE) != 0 || biased == ALL_ONES) return false;
  if (biased == 0) {
    if (fraction != 0) return false;
    std::memcpy(out, "  0.0000000E+00", 15);  // both zeros
    return true;
  }
  auto m = static_cast<std::uint32_t>((fraction | HIDDEN_BIT) >> 29);  // 2^23 <= m < 2^24
  int e = biased - EXPONENT_BIAS - 23;
  // 2^(e + 23) <= |y| < 2^(e + 24): the point position is this guess or one more.
  int point = (((e + 23) * 78913) >> 18) + 1;  // floor((e + 23) log10 2) + 1
  Scaled t;
  if (!scaleSingle(m, e, 8 - point, t)) return false;
  if (t.integer >= POW10[8]) {
    ++point;
    if (!scaleSingle(m, e, 8 - point, t)) return false;
  }
  auto digits = static_cast<std::uint32_t>(t.integer) + (t.roundsUp ? 1 : 0);
  if (digits == POW10[8]) {
    digits = static_cast<std::uint32_t>(POW10[7]);  // all nines carried into a new digit
    ++point;
  }
  int x = point - 1;  // two digits for every value scaled here
  out[0] = ' ';
  out[1] = (bits >> 63) != 0 ? '-' : ' ';
  writeEightDigits(out + 3, digits);
  out[2] = out[3];
  out[3] = '.';
  out[11] = 'E';
  out[12] = x < 0 ? '-' : '+';
  std::memcpy(out + 13, DIGIT_PAIRS + 2 * (x < 0 ? -x : x), 2);
  return true;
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

/// The 10 characters of x in F10.4, or false for the values the general renderer takes.
bool placeFixed(char* out, double x) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  std::uint64_t fraction = bits & FRACTION_MASK;
  int biased = static_cast<int>((bits >> 52) & ALL_ONES);
  if (biased == 0 && fraction == 0) {
    std::memcpy(out, "     .0000", 10);  // both zeros
    return true;
  }
  if (biased < FIXED_FIRST_BIASED || biased >= FIXED_END_BIASED) return false;
  std::uint64_t scaled = (fraction | HIDDEN_BIT) * 625;
  int s = EXPONENT_BIAS + 52 - 4 - biased;
  std::uint64_t integer = scaled >> s;
  std::uint64_t fractionBits = scaled & ((std::uint64_t{1} << s) - 1);
  std::uint64_t half = std::uint64_t{1} << (s - 1);
  bool roundsUp = fractionBits >= half;
  // The threshold lies at most 5 * 10^-9 below one half: a fraction 2^-27 or more below, no.
  if (!roundsUp && ((half - fractionBits) >> (s - 27)) == 0) {
    roundsUp = nearHalfRoundsUp(integer, half - fractionBits, s);
  }
  std::uint64_t shown = integer + (roundsUp ? 1 : 0);  // at least 1, as T > 1/2
  bool negative = (bits >> 63) != 0;
  // "100000.0000" and "-10000.0000" do not fit.
  if (shown >= (negative ? POW10[8] : POW10[9])) {
    std::memset(out, '*', 10);
    return true;
  }
  auto whole = static_cast<std::uint32_t>(shown / 10000);
  auto part = static_cast<std::uint32_t>(shown % 10000);
  std::memcpy(out, "        ", 8);
  out[5] = '.';
  std::memcpy(out + 6, DIGIT_PAIRS + 2 * (part / 100), 2);
  std::memcpy(out + 8, DIGIT_PAIRS + 2 * (part % 100), 2);
  // No zero before the point when the integer part is zero.
  char* digit = out + 5;
  for (; whole != 0; whole /= 10) *--digit = static_cast<char>('0' + whole % 10);
  if (negative) *--digit = '-';
  return true;
}

// One run of records is built here before it goes to the channel in one copy.
constexpr std::int32_t RUN_RECORDS = 256;
char run[RUN_RECORDS * PRN_RECORD_SIZE];

}  // namespace

void renderPrnRecord(char* out, double x, double y) {
  if (!placeFixed(out, x)) renderFixed(out, x, 10, 4, 0);
  out[10] = ' ';
  out[11] = ' ';
  if (!placeSingleExponent(out + 12, y)) renderExponent(out + 12, y, 15, 7, 2, 1);
  out[27] = '\r';
  out[28] = '\n';
}

void writePrnRecords(UnitNumber unit, const double* x, const double* y, std::int32_t count) {
  for (std::int32_t start = 0; start < count; start += RUN_RECORDS) {
    std::int32_t n = count - start < RUN_RECORDS ? count - start : RUN_RECORDS;
    for (std::int32_t j = 0; j < n; ++j) {
      renderPrnRecord(run + j * PRN_RECORD_SIZE, x[start + j], y[start + j]);
    }
    writeRecords(unit, run, static_cast<std::size_t>(n), PRN_RECORD_SIZE);
  }
}

void writePrnRecordsTo(RecordSink sink, const double* x, const double* y, std::int32_t count) {
  char record[PRN_RECORD_SIZE];
  for (std::int32_t j = 0; j < count; ++j) {
    renderPrnRecord(record, x[j], y[j]);
    sink.endRecord(sink.context, {record, PRN_RECORD_LENGTH});
  }
}

}  // namespace textio
