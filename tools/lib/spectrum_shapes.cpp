// Computes spectra of bands on a baseline: the shapes, the change of a band over a series of
// traces, and a seeded noise that gives the same file on every machine.
#include "tools/lib/spectrum_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace spctools {

namespace {

/// A Lorentzian or Gaussian of height 1 at its centre and half height at width / 2 from it.
double profile(const Band& band, double x) {
  const double offset = (x - band.centre) / (band.width / 2);
  if (band.shape == BandShape::GAUSSIAN) return std::exp(-std::numbers::ln2 * offset * offset);
  return 1 / (1 + offset * offset);
}

/// How far a series has gone from its first state to its last: 0 at the first trace, 1 at the
/// last, along 1 - e^(-3t) scaled to end at 1.
double progress(std::size_t trace, std::size_t traceCount) {
  if (traceCount < 2) return 0;
  const double t = static_cast<double>(trace) / static_cast<double>(traceCount - 1);
  return (1 - std::exp(-3 * t)) / (1 - std::exp(-3.0));
}

/// A small generator of our own (xorshift32) rather than the library's engines and
/// distributions, whose sequences may differ between standard libraries.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}

  /// A normally distributed number of mean 0 and deviation 1 (Box and Muller's method).
  double normal() {
    const double u = (static_cast<double>(next()) + 1) / 4294967296.0;
    const double v = static_cast<double>(next()) / 4294967296.0;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
  }

 private:
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t state_;
};

bool number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(value);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

bool parseBand(const std::string& text, Band& band) {
  const std::vector<std::string> parts = split(text, ',');
  if (parts.size() < 3 || parts.size() > 4) return false;
  Band read;
  const std::vector<std::string> heights = split(parts[1], ':');
  if (heights.size() > 2 || !number(parts[0], read.centre) || !number(heights[0], read.height) ||
      !number(parts[2], read.width) || read.width <= 0)
    return false;
  read.lastHeight = read.height;
  if (heights.size() == 2 && !number(heights[1], read.lastHeight)) return false;
  if (parts.size() == 4) {
    if (parts[3] == "gauss")
      read.shape = BandShape::GAUSSIAN;
    else if (parts[3] != "lorentz")
      return false;
  }
  band = read;
  return true;
}

std::vector<double> shapeValues(const SpectrumShape& shape, std::size_t count, double firstX,
                                double lastX, std::size_t trace, std::size_t traceCount) {
  std::vector<double> ys(count);
  const double change = progress(trace, traceCount);
  // Each trace of a series has noise of its own.
  Noise noise(shape.seed + 7919u * static_cast<std::uint32_t>(trace));
  for (std::size_t k = 0; k < count; ++k) {
    const double along = count > 1 ? static_cast<double>(k) / static_cast<double>(count - 1) : 0;
    const double x = firstX + (lastX - firstX) * along;
    double y = shape.baselineFirst + (shape.baselineLast - shape.baselineFirst) * along;
    for (const Band& band : shape.bands)
      y += (band.height + (band.lastHeight - band.height) * change) * profile(band, x);
    if (shape.noise > 0) y += shape.noise * noise.normal();
    ys[k] = y;
  }
  return ys;
}

std::vector<double> storedValues(const std::vector<double>& ys, std::int32_t exponent, int bits) {
  const double scale = std::ldexp(1.0, 32 - exponent);
  const double limit = std::ldexp(1.0, bits - 1);
  std::vector<double> raw(ys.size());
  std::transform(ys.begin(), ys.end(), raw.begin(),
                 [&](double y) { return std::clamp(std::round(y * scale), -limit, limit - 1); });
  return raw;
}

}  // namespace spctools
