// Thinning a .prn output for the plot: points are grouped into buckets of equal span, each keeping
// the records of its lowest and highest y; when there are too many buckets, neighbours merge and
// the span doubles, so the whole text passes once and only the buckets stay.
#include "web/thinned_points.h"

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
  double x = prnFieldValue(line, X_WIDTH);
  if (!std::isnan(x) && !std::isnan(y)) addPoint(x, y);
}

void ThinnedPoints::addPoint(double x, double y) {
  std::size_t point = points_++;
  // A point joins the last bucket while that bucket spans fewer than perBucket_ points.
  if (buckets_.empty() || point / perBucket_ != buckets_.back().low / perBucket_) {
    if (buckets_.size() == limit_) mergePairs();
    buckets_.push_back({point, point, x, y, x, y});
    return;
  }
  Bucket& bucket = buckets_.back();
  if (y < bucket.lowY) {
    bucket.low = point;
    bucket.lowX = x;
    bucket.lowY = y;
  } else if (y > bucket.highY) {
    bucket.high = point;
    bucket.highX = x;
    bucket.highY = y;
  }
}

// Two neighbouring buckets become one of twice the span: its lowest and highest records are the
// lower and the higher of the pair's.
void ThinnedPoints::mergePairs() {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < buckets_.size(); k += 2) {
    Bucket merged = buckets_[k];
    if (k + 1 < buckets_.size()) {
      const Bucket& next = buckets_[k + 1];
      if (next.lowY < merged.lowY) {
        merged.low = next.low;
        merged.lowX = next.lowX;
        merged.lowY = next.lowY;
      }
      if (next.highY > merged.highY) {
        merged.high = next.high;
        merged.highX = next.highX;
        merged.highY = next.highY;
      }
    }
    buckets_[kept++] = merged;
  }
  buckets_.resize(kept);
  perBucket_ *= 2;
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
  for (const Bucket& bucket : buckets_) {
    bool lowFirst = bucket.low <= bucket.high;
    xs_.push_back(lowFirst ? bucket.lowX : bucket.highX);
    ys_.push_back(lowFirst ? bucket.lowY : bucket.highY);
    if (bucket.low == bucket.high) continue;
    xs_.push_back(lowFirst ? bucket.highX : bucket.lowX);
    ys_.push_back(lowFirst ? bucket.highY : bucket.lowY);
  }
  buckets_.clear();
  buckets_.shrink_to_fit();
}

void ThinnedPoints::reduce(std::size_t limit) {
  if (xs_.size() <= limit) return;
  std::vector<double> xs = std::move(xs_), ys = std::move(ys_);
  points_ = 0;
  perBucket_ = 1;
  finished_ = false;
  for (std::size_t k = 0; k < xs.size(); ++k) addPoint(xs[k], ys[k]);
  finish(limit);
}

}  // namespace web
