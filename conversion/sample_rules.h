// The converter's rules for the samples of a trace: the evenly spaced x axis in the precision of
// each header generation, the y scale, and the y value of each encoding rounded to single.
#pragma once

#include <bit>
#include <cstdint>

#include "conversion/spc_layout.h"
#include "textio/channels/checked_math.h"

namespace conversion {

/// An evenly spaced x axis, in the precisions the sample loop works in.
struct EvenAxis {
  bool singleX;   // old format: each x is rounded to single precision
  double firstX;  // old format: the single value, widened
  double step;    // old format: the single-precision step, widened; new format: DX
};

/// The old format's axis from its single-precision header values and its floating-point count;
/// DX receives the step before its rounding to single precision.
inline EvenAxis oldAxis(float firstX, float lastX, float pointCount, double& DX) {
  using namespace textio;
  const double first = checkedWiden(firstX);
  const double last = checkedWiden(lastX);
  const double intervals = checkedSubtract(checkedWiden(pointCount), 1.0);
  DX = checkedDivide(checkedSubtract(last, first), intervals);
  return EvenAxis{true, first, checkedNarrow(DX)};
}

/// The new format's axis; the count less one is formed in 32-bit integer arithmetic, which
/// wraps. DX receives the step.
inline EvenAxis newAxis(double firstX, double lastX, std::int32_t pointCount, double& DX) {
  using namespace textio;
  const auto intervals = static_cast<std::int32_t>(static_cast<std::uint32_t>(pointCount) - 1u);
  DX = checkedDivide(checkedSubtract(lastX, firstX), intervals);
  return EvenAxis{false, firstX, DX};
}

/// The x of the sample that has `before` samples ahead of it on the axis.
inline double sampleX(const EvenAxis& axis, std::int64_t before) {
  using namespace textio;
  double x = checkedAdd(checkedMultiply(static_cast<double>(before), axis.step), axis.firstX);
  if (axis.singleX) x = checkedNarrow(x);
  return x;
}

/// The y scale 2^(exponent - 32) in single precision, for 16-bit and 32-bit values alike.
inline float yScale(std::int32_t exponent) {
  return textio::checkedNarrow(textio::checkedPowerOfTwo(exponent - 32));
}

/// The raw integer of a value in one of the integer encodings.
template <ValueEncoding ENCODING>
std::int32_t loadRaw(const unsigned char* bytes) {
  if constexpr (ENCODING == ValueEncoding::INT16) return loadI16(bytes);
  if constexpr (ENCODING == ValueEncoding::INT32_SWAPPED_HALVES)
    return static_cast<std::int32_t>(std::rotl(loadU32(bytes), 16));
  return loadI32(bytes);
}

/// The y of the value at `bytes`: a single as it is, or the raw integer times SCALE rounded to
/// single precision. The product is exact (SCALE is a power of two or zero); only the
/// narrowing rounds.
template <ValueEncoding ENCODING>
double sampleY(const unsigned char* bytes, double SCALE) {
  if constexpr (ENCODING == ValueEncoding::SINGLE)
    return static_cast<double>(loadF32(bytes));
  else
    return static_cast<double>(
        textio::checkedNarrow(static_cast<double>(loadRaw<ENCODING>(bytes)) * SCALE));
}

}  // namespace conversion
