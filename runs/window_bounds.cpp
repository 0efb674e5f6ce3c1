// Writing a bound so the control file's field reads it back: the shortest digits that read back
// as the number, always with a decimal point, since a field without one counts ten-thousandths.
#include "runs/window_bounds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace runs {
namespace {

// The shortest scientific text ("d.ddde+XX") that reads back as `value` in its own precision.
// printf's digits are exact for every precision, so the first that reads back is the shortest;
// the browser's library offers no shortest floating-point conversion of its own.
template <typename Number>
std::string shortestScientific(Number value) {
  char buffer[64];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, static_cast<double>(value));
    Number back = sizeof(Number) == sizeof(float)
                      ? static_cast<Number>(std::strtof(buffer, nullptr))
                      : static_cast<Number>(std::strtod(buffer, nullptr));
    if (back == value) return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.17e", static_cast<double>(value));
  return buffer;
}

// The shortest text of a number that reads back as it, plain or with an exponent whichever is
// shorter, with a decimal point so that the field does not take it as a count of
// ten-thousandths: "4000.", "0.4", "1.E20".
template <typename Number>
std::string withPoint(Number value) {
  std::string scientific = shortestScientific(value);
  std::size_t e = scientific.find('e');
  std::string sign = scientific[0] == '-' ? "-" : "";
  std::string digits;
  for (std::size_t k = sign.size(); k < e; ++k)
    if (scientific[k] != '.') digits += scientific[k];
  int exponent = std::atoi(scientific.c_str() + e + 1);
  auto count = static_cast<int>(digits.size());
  std::string plain;
  if (exponent >= count - 1)
    plain = digits + std::string(static_cast<std::size_t>(exponent - count + 1), '0') + ".";
  else if (exponent >= 0)
    plain = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
            digits.substr(static_cast<std::size_t>(exponent) + 1);
  else
    plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%s%02d", exponent < 0 ? "-" : "", std::abs(exponent));
  std::string withExponent = digits.substr(0, 1) + "." + digits.substr(1) + tail;
  // The plain form when it is no longer than the exponent form without its point.
  return sign + (plain.size() <= withExponent.size() ? plain : withExponent);
}

}  // namespace

std::string boundField(double value) {
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return {};
  if (value == 0) return "0.";
  std::string text = withPoint(value);
  if (text.size() <= 10) return text;
  text = withPoint(static_cast<float>(value));
  return text.size() <= 10 ? text : std::string();
}

}  // namespace runs
