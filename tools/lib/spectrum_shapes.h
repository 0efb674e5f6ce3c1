// Spectra that look like what instruments give, for the demo and for tests: bands of Lorentzian
// or Gaussian shape on a sloping baseline, a little noise, and bands that change over a series.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spctools {

enum class BandShape { LORENTZIAN, GAUSSIAN };

/// One band: its height at its centre, and its full width at half height, in x units. Over a
/// series of traces the height goes from `height` in the first trace to `lastHeight` in the last.
struct Band {
  double centre = 0;
  double height = 0;
  double lastHeight = 0;
  double width = 1;
  BandShape shape = BandShape::LORENTZIAN;
};

struct SpectrumShape {
  double baselineFirst = 0;  // the baseline at the first x and at the last x, a straight line
  double baselineLast = 0;
  std::vector<Band> bands;
  double noise = 0;  // the standard deviation of the noise added to every point
  std::uint32_t seed = 1;
};

/// Reads a band as the command line gives it: CENTRE,HEIGHT[:LAST],WIDTH[,gauss|lorentz].
/// False (and `band` unchanged) for any other text.
bool parseBand(const std::string& text, Band& band);

/// The y value of each of `count` evenly spaced points from firstX to lastX, for trace `trace` of
/// `traceCount`. A band's height follows a first-order change from its first to its last height
/// (quick at first, levelling off), as a reaction followed over time does. The noise is the same
/// for the same seed and trace on every machine.
std::vector<double> shapeValues(const SpectrumShape& shape, std::size_t count, double firstX,
                                double lastX, std::size_t trace = 0, std::size_t traceCount = 1);

/// y values as the stored whole numbers: y / 2^(exponent - 32), rounded and held inside the range
/// of a `bits`-bit signed integer (16 or 32).
std::vector<double> storedValues(const std::vector<double>& ys, std::int32_t exponent, int bits);

}  // namespace spctools
