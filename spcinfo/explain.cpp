// The words spcinfo uses: flag names, format generations, what an exponent means, and the reason
// behind each way spc2prn can end on a file, told from the header and from how the run ended.
#include "spcinfo/explain.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "conversion/point_buffer.h"

namespace spcinfo {
namespace {

/// The largest finite single-precision value: READSC rounds x and y to single precision, and a
/// value beyond it overflows.
constexpr double SINGLE_MAX = std::numeric_limits<float>::max();

// Indexed by bit position, lowest first. flagNames pushes FLAG_NAMES[bit] for each set bit, so
// flags 0x05 give Y16 then MULTIFILE.
constexpr const char* FLAG_NAMES[8] = {"Y16",       "EXPTYPE",     "MULTIFILE",      "RANDOM_Z",
                                       "ORDERED_Z", "AXIS_LABELS", "XY_PER_SUBFILE", "X_ARRAY"};

/// The report's letter and number ("F6501"), or "" when there is no report.
std::string reportNumber(const std::string& report) {
  // Takes up to five characters after the mark. A report holding "run-time error F6416:
  // OPEN(convert.dat)" gives "F6416".
  constexpr std::string_view MARK = "run-time error ";
  std::size_t at = report.find(MARK);
  if (at == std::string::npos) return {};
  return report.substr(at + MARK.size(), 5);
}

/// The report's description line, after "- ".
std::string reportDescription(const std::string& report) {
  // The description must follow a CRLF and "- ", and the offset 4 skips those four characters. The
  // text runs to the next CRLF or to the report's end. A report with bare LF line ends gets the
  // fallback wording.
  std::size_t at = report.find("\r\n- ");
  if (at == std::string::npos) return "a run-time error";
  std::size_t end = report.find("\r\n", at + 4);
  return report.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

// Picks a cause by testing the header's facts in a fixed order, so an earlier test wins. A
// non-finite end of the axis is reported whatever the number, and a number with no matching fact
// falls through to the general wording at the end.
std::string floatingPointReason(const std::string& number, const SpectrumFacts& facts,
                                const Verdict& verdict) {
  const bool old = facts.generation == Generation::OLD;
  if (!std::isfinite(facts.firstX) || !std::isfinite(facts.lastX))
    return "the first or the last x is not a finite number";
  if (number == "M6203")
    return "the exponent " + std::to_string(facts.exponent) +
           " is too large: 2^(e-32) overflows even double precision";
  if (number == "M6103" || number == "M6101") {
    if (facts.pointCount == 1) return "a point count of 1 gives no x step (division by zero)";
    if (std::isnan(facts.pointCount)) return "the point count is not a number";
    if (facts.firstX == facts.lastX)
      return "the first and the last x are equal: the x step is zero";
  }
  if (number == "M6104") {
    // An old-format exponent of 160 gives a scale of 2^128, just past the single range.
    if (old && facts.exponent - 32 >= 128)
      return "the exponent " + std::to_string(facts.exponent) +
             " is too large: the y scale 2^(e-32) overflows single precision";
    if (std::fabs(facts.firstX) > SINGLE_MAX || std::fabs(facts.lastX) > SINGLE_MAX)
      return "the first or the last x lies beyond the single-precision range";
    // The run ended between a sample's x and its y: the y overflowed.
    if (verdict.yPending) return "a y value times the scale overflows single precision";
    if (old) {
      // The old format rounds the step and every x it makes to single precision.
      const double step = (facts.lastX - facts.firstX) / (facts.pointCount - 1);
      if (std::fabs(step) > SINGLE_MAX)
        return "the x step, (last x - first x) / (points - 1), overflows single precision";
      return "an x on the axis (the first x plus a whole number of steps) overflows single "
             "precision";
    }
  }
  return "a floating-point error in the x axis or the y values";
}

}  // namespace

std::string hexByte(unsigned value) {
  char text[8];
  // Only the low byte is shown, so 0x1FF prints as "0xFF". Eight characters hold that text and its
  // terminator.
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

std::vector<std::string> flagNames(std::uint8_t flags) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 8; ++bit)
    if (flags & (1u << bit)) names.push_back(FLAG_NAMES[bit]);
  return names;
}

std::string generationName(Generation generation) {
  switch (generation) {
    case Generation::OLD:
      return "old";
    case Generation::NEW_MSB:
      return "new-msb";
    default:
      return "new";
  }
}

std::string storageName(conversion::ValueEncoding storage) {
  switch (storage) {
    case conversion::ValueEncoding::INT16:
      return "int16";
    case conversion::ValueEncoding::INT32_SWAPPED_HALVES:
      return "int32-swapped";
    case conversion::ValueEncoding::SINGLE:
      return "single";
    default:
      return "int32";
  }
}

std::string exponentMeaning(const SpectrumFacts& facts) {
  // The scale is 2 raised to the exponent minus 32, so an exponent of 40 gives "y = raw * 2^8".
  // Single-precision storage ignores it.
  const std::string scale = "y = raw * 2^" + std::to_string(facts.exponent - 32);
  switch (facts.storage) {
    case conversion::ValueEncoding::INT16:
      return "16-bit integers, " + scale;
    case conversion::ValueEncoding::INT32_SWAPPED_HALVES:
      return "32-bit integers (more significant half first), " + scale;
    case conversion::ValueEncoding::SINGLE:
      return "single-precision values, taken as they are (exponent byte 0x80)";
    default:
      return "32-bit integers, " + scale;
  }
}

std::string shownNumber(double value, bool single) {
  // The second argument is true when the caller asks for it or when the value survives a round
  // trip through float. 0.5 does; the double nearest 0.1 does not.
  return shortestNumber(value, single || static_cast<double>(static_cast<float>(value)) == value);
}

std::string notSpectral(const SpectrumFacts& facts) {
  return facts.otherFormat ? "not an SPC spectral file: " + facts.content : std::string();
}

std::string contentNote(const SpectrumFacts& facts) {
  // A note is given only for recorded content of a file not taken for another format, and it
  // points at the version byte.
  if (facts.content.empty() || facts.otherFormat) return {};
  return "the version byte " + hexByte(facts.version) +
         " is none of SPC's: this may be no spectrum at all";
}

std::string readProblem(const SpectrumFacts& facts) {
  // The first check that applies is the one reported. A 100-byte file whose flags and version
  // could not be read gives "the file ends inside its header: 100 bytes, a header needs at least
  // 256".
  if (!facts.failure.empty()) return facts.failure;
  if (facts.size == 0) return "the file is empty";
  // Another format's file has no SPC header to be cut inside of.
  if (facts.otherFormat) return notSpectral(facts);
  if (!facts.headerComplete)
    return "the file ends inside its header: " + std::to_string(facts.size) + " bytes, " +
           (facts.hasFlagsAndVersion
                ? "the " + generationName(facts.generation) + " format's header needs " +
                      std::to_string(facts.headerSize)
                : std::string("a header needs at least 256"));
  return {};
}

std::string refusalReason(const SpectrumFacts& facts, const Verdict& verdict) {
  // The order of tests sets which reason wins: first the device, then another format, then a stop
  // on the header, and last the run-time report.
  if (verdict.outcome == Outcome::CONVERTS) return {};
  if (verdict.outcome == Outcome::UNJUDGED) return "spcinfo judges regular files only";
  if (!verdict.device.empty())
    return "spc2prn opens the device " + verdict.device + " instead of the file";
  // What spc2prn makes of another format's bytes is told by its own message beside this.
  if (facts.otherFormat) return notSpectral(facts);
  if (verdict.outcome == Outcome::STOPPED) {
    if (facts.flags & conversion::UNSUPPORTED_FLAGS) {
      std::string reason;
      // Appends the words for each set flag, separated by "; ". A file with both MULTIFILE and
      // X_ARRAY set gets both reasons, in that order.
      auto add = [&](std::uint8_t bit, const char* words) {
        if (!(facts.flags & bit)) return;
        if (!reason.empty()) reason += "; ";
        reason += words;
      };
      add(conversion::FLAG_MULTIFILE, "several traces in one file (flag MULTIFILE)");
      add(conversion::FLAG_X_ARRAY, "x values stored per point (flag X_ARRAY)");
      add(conversion::FLAG_EXPTYPE, "the experiment-type flag of older files (flag EXPTYPE)");
      return reason;
    }
    if (facts.version == conversion::VERSION_NEW_MSB)
      return "big-endian byte order (version byte " + hexByte(facts.version) + ")";
    // A stop that is neither an unsupported flag nor the byte order is put down to the point
    // limit.
    return "more samples in the file's x range than the " + std::to_string(conversion::MAX_POINTS) +
           " spc2prn holds";
  }
  const std::string number = reportNumber(verdict.report);
  // Report numbers starting with M go to the floating-point reasons. Any other report is explained
  // first by a read problem in the header, and only when there is none by the report's own
  // description line.
  if (number.starts_with("M")) return floatingPointReason(number, facts, verdict);
  std::string problem = readProblem(facts);
  if (!problem.empty()) return problem;
  return reportDescription(verdict.report);
}

}  // namespace spcinfo
