// Thinning a .prn output for the plot: points are grouped into buckets of equal span, each keeping
// the records of its lowest and highest y; when there are too many buckets, neighbours merge and
// the span doubles, so the whole text passes once and only the buckets stay.
#include "web/thinned_points.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace web {
namespace {

// A record is x in 10 columns, two blanks, then y.
constexpr std::size_t X_WIDTH = 10;
constexpr std::size_t Y_START = 12;

constexpr std::size_t RECORD_SIZE = 29;  // with its CR LF

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

const double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The digits and exponent of a plain field ("  -12.5000", " 1.2345678E+03"); false for anything
// else, which the library's reading then decides. Close enough for a picture: a few units in the
// last place of a double.
bool quickValue(const char* text, std::size_t size, double& value) {
  std::size_t k = 0;
  while (k < size && text[k] == ' ') ++k;
  bool negative = k < size && text[k] == '-';
  if (k < size && (text[k] == '-' || text[k] == '+')) ++k;
  std::uint64_t digits = 0;
  int count = 0, scale = 0;
  bool point = false, any = false;
  for (; k < size; ++k) {
    char c = text[k];
    if (c >= '0' && c <= '9') {
      if (count >= 18) return false;
      any = true;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      if (digits != 0) ++count;
      if (point) --scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (k < size && (text[k] == 'E' || text[k] == 'e')) {
    ++k;
    bool below = k < size && text[k] == '-';
    if (k < size && (text[k] == '-' || text[k] == '+')) ++k;
    int exponent = 0, exponentDigits = 0;
    for (; k < size && text[k] >= '0' && text[k] <= '9' && exponentDigits < 4;
         ++k, ++exponentDigits)
      exponent = exponent * 10 + (text[k] - '0');
    if (exponentDigits == 0) return false;
    scale += below ? -exponent : exponent;
  }
  while (k < size && (text[k] == ' ' || text[k] == '\r')) ++k;
  if (k != size) return false;
  if (scale < -22 || scale > 22) return false;
  double magnitude = static_cast<double>(digits);
  value = scale < 0 ? magnitude / POWERS_OF_TEN[-scale] : magnitude * POWERS_OF_TEN[scale];
  if (negative) value = -value;
  return true;
}

// Eight ASCII digits as a number; false when any of them is no digit. All eight at once where
// the machine puts the first byte lowest, one by one elsewhere.
bool eightDigits(const char* text, std::uint32_t& value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text, 8);
    if (((bytes & 0xF0F0F0F0F0F0F0F0) |
         (((bytes + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) != 0x3333333333333333)
      return false;
    bytes -= 0x3030303030303030;
    bytes = bytes * 10 + (bytes >> 8);  // pairs of digits
    constexpr std::uint64_t MASK = 0x000000FF000000FF;
    bytes = ((bytes & MASK) * (100 + (1000000ULL << 32)) +
             ((bytes >> 16) & MASK) * (1 + (10000ULL << 32))) >>
            32;
    value = static_cast<std::uint32_t>(bytes);
    return true;
  }
  value = 0;
  for (int k = 0; k < 8; ++k) {
    auto digit = static_cast<unsigned>(text[k] - '0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  return true;
}

// y as the converter writes it, (1P,E15.7): " -d.dddddddE+dd", a blank for a plus sign; false
// for any other shape, which the general reading takes.
bool recordY(const char* field, double& y) {
  if (field[0] != ' ' || (field[1] != ' ' && field[1] != '-') || field[3] != '.' ||
      field[11] != 'E' || (field[12] != '+' && field[12] != '-'))
    return false;
  char digits[8];
  digits[0] = field[2];
  std::memcpy(digits + 1, field + 4, 7);
  std::uint32_t mantissa = 0;
  if (!eightDigits(digits, mantissa)) return false;
  auto tens = static_cast<unsigned>(field[13] - '0'),
       units = static_cast<unsigned>(field[14] - '0');
  if (tens > 9 || units > 9) return false;
  int scale = static_cast<int>(tens * 10 + units);
  scale = (field[12] == '-' ? -scale : scale) - 7;
  // As the general reading computes it, so that a record reads the same cut or whole.
  if (scale < -22 || scale > 22) return false;
  auto magnitude = static_cast<double>(mantissa);
  y = scale < 0 ? magnitude / POWERS_OF_TEN[-scale] : magnitude * POWERS_OF_TEN[scale];
  if (field[1] == '-') y = -y;
  return true;
}

}  // namespace

double prnFieldValue(const char* text, std::size_t size) {
  double value = 0;
  if (quickValue(text, size, value)) return value;
  // Exponents beyond the table and other rare shapes; asterisks and blanks read as nothing.
  char buffer[64];
  if (size >= sizeof buffer) return NOT_A_NUMBER;
  std::memcpy(buffer, text, size);
  buffer[size] = '\0';
  char* end = nullptr;
  value = std::strtod(buffer, &end);
  if (end == buffer) return NOT_A_NUMBER;
  while (*end == ' ' || *end == '\r') ++end;
  return *end == '\0' ? value : NOT_A_NUMBER;
}

ThinnedPoints::ThinnedPoints(std::size_t limit) : limit_(limit < 2 ? 2 : limit) {
  buckets_.reserve(limit_ + 1);
}

void ThinnedPoints::add(const char* bytes, std::size_t size) {
  const char* end = bytes + size;
  while (bytes < end) {
    if (partial_.empty()) {
      // Whole records of the converter's own shape, straight from the piece.
      while (end - bytes >= static_cast<std::ptrdiff_t>(RECORD_SIZE) &&
             bytes[RECORD_SIZE - 2] == '\r' && bytes[RECORD_SIZE - 1] == '\n') {
        double y = 0;
        if (recordY(bytes + Y_START, y))
          take(y, bytes);
        else
          addRecord(bytes, RECORD_SIZE - 1);
        bytes += RECORD_SIZE;
      }
      if (bytes == end) return;
    }
    const char* line = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
    if (line == nullptr) {
      partial_.append(bytes, end);
      return;
    }
    if (partial_.empty()) {
      addRecord(bytes, static_cast<std::size_t>(line - bytes));
    } else {
      partial_.append(bytes, line);
      addRecord(partial_.data(), partial_.size());
      partial_.clear();
    }
    bytes = line + 1;
  }
}

void ThinnedPoints::addRecord(const char* line, std::size_t size) {
  if (size > 0 && line[size - 1] == '\r') --size;
  if (size <= Y_START) return;  // the empty record of a file without points, or no y
  double y = prnFieldValue(line + Y_START, size - Y_START);
  if (!std::isnan(y)) take(y, line);
}

// A point's x is kept as its text and read only if the point stays to the end.
void ThinnedPoints::take(double y, const char* x) {
  std::size_t point = points_++;
  // A point joins the last bucket until the span of perBucket_ points it starts ends.
  if (point >= bucketEnd_) {
    if (buckets_.size() == limit_) mergePairs();
    Bucket bucket{point, point, y, y, {}, {}};
    std::memcpy(bucket.lowX, x, X_WIDTH);
    std::memcpy(bucket.highX, x, X_WIDTH);
    buckets_.push_back(bucket);
    bucketEnd_ = (point / perBucket_ + 1) * perBucket_;
    return;
  }
  Bucket& bucket = buckets_.back();
  if (y < bucket.lowY) {
    bucket.low = point;
    bucket.lowY = y;
    std::memcpy(bucket.lowX, x, X_WIDTH);
  } else if (y > bucket.highY) {
    bucket.high = point;
    bucket.highY = y;
    std::memcpy(bucket.highX, x, X_WIDTH);
  }
}

// Two neighbouring buckets become one of twice the span: its lowest and highest points are the
// lower and the higher of the pair's.
void ThinnedPoints::mergePairs() {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < buckets_.size(); k += 2) {
    Bucket merged = buckets_[k];
    if (k + 1 < buckets_.size()) {
      const Bucket& next = buckets_[k + 1];
      if (next.lowY < merged.lowY) {
        merged.low = next.low;
        merged.lowY = next.lowY;
        std::memcpy(merged.lowX, next.lowX, X_WIDTH);
      }
      if (next.highY > merged.highY) {
        merged.high = next.high;
        merged.highY = next.highY;
        std::memcpy(merged.highX, next.highX, X_WIDTH);
      }
    }
    buckets_[kept++] = merged;
  }
  buckets_.resize(kept);
  perBucket_ *= 2;
  if (!buckets_.empty())
    bucketEnd_ =
        (std::min(buckets_.back().low, buckets_.back().high) / perBucket_ + 1) * perBucket_;
}

void ThinnedPoints::finish(std::size_t limit) {
  if (finished_) {
    reduce(limit);
    return;
  }
  finished_ = true;
  if (!partial_.empty()) {
    addRecord(partial_.data(), partial_.size());
    partial_.clear();
  }
  limit = limit < 2 ? 2 : limit;
  // Each bucket gives two points at most.
  while (buckets_.size() > 1 && buckets_.size() * 2 > limit) mergePairs();
  xs_.clear();
  ys_.clear();
  auto keep = [this](const char* x, double y) {
    double value = prnFieldValue(x, X_WIDTH);
    if (std::isnan(value)) return;
    xs_.push_back(value);
    ys_.push_back(y);
  };
  for (const Bucket& bucket : buckets_) {
    bool lowFirst = bucket.low <= bucket.high;
    keep(lowFirst ? bucket.lowX : bucket.highX, lowFirst ? bucket.lowY : bucket.highY);
    if (bucket.low != bucket.high)
      keep(lowFirst ? bucket.highX : bucket.lowX, lowFirst ? bucket.highY : bucket.lowY);
  }
  buckets_.clear();
  buckets_.shrink_to_fit();
}

// Groups of consecutive points, as few as make at most `limit` of their lowest and highest.
void ThinnedPoints::reduce(std::size_t limit) {
  limit = limit < 2 ? 2 : limit;
  if (xs_.size() <= limit) return;
  std::size_t group = (xs_.size() + limit / 2 - 1) / (limit / 2);
  std::vector<double> xs, ys;
  for (std::size_t start = 0; start < xs_.size(); start += group) {
    std::size_t end = std::min(start + group, xs_.size());
    auto low = std::min_element(ys_.begin() + start, ys_.begin() + end) - ys_.begin();
    auto high = std::max_element(ys_.begin() + start, ys_.begin() + end) - ys_.begin();
    auto first = std::min(low, high), second = std::max(low, high);
    xs.push_back(xs_[first]);
    ys.push_back(ys_[first]);
    if (second == first) continue;
    xs.push_back(xs_[second]);
    ys.push_back(ys_[second]);
  }
  xs_ = std::move(xs);
  ys_ = std::move(ys);
}

}  // namespace web
