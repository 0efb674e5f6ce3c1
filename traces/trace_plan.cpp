// The layouts of several traces and of stored x values: the trace count (from the header, or
// from the length in the old format), the first record, the x source and the z rule.
#include "traces/trace_plan.h"

#include <cmath>

namespace traces {

using conversion::FLAG_MULTIFILE;
using conversion::FLAG_ORDERED_Z;
using conversion::FLAG_RANDOM_Z;
using conversion::FLAG_X_ARRAY;
using conversion::FLAG_XY_PER_SUBFILE;
using conversion::SpcNewHeader;
using conversion::SpcOldHeader;
using conversion::SpcSubheader;

namespace {

// Each stored x value is a single of four bytes, so a shared x array takes four bytes per point.
constexpr std::uint64_t X_VALUE_WIDTH = 4;

// Nine significant digits tell any two singles apart, so a message shows the point count as the
// file holds it.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

TracePlan planOld(const unsigned char* bytes, std::uint64_t length) {
  const SpcOldHeader header = conversion::decodeOldHeader(bytes);
  TracePlan plan;
  plan.oldFormat = true;
  plan.flags = header.flags;
  if (header.flags & FLAG_X_ARRAY) throw LayoutFault{"the old format stores no x values"};
  const float count = header.pointCount;
  // NaN fails every comparison, so it is refused along with negative, too large and fractional
  // counts such as 1000.5.
  if (!(count >= 0 && count <= 4294967295.0f && std::floor(count) == count))
    throw LayoutFault{"the point count " + number(count) + " is not a whole number of points"};
  plan.pointCount = static_cast<std::uint64_t>(count);
  // In the old format the first trace's sub-header lies inside the header, at this offset.
  plan.firstRecord = SpcOldHeader::SUBHEADER;
  plan.mainExponent = header.exponent;
  const bool several = header.flags & FLAG_MULTIFILE;
  plan.exponentPerTrace = several;
  plan.hasZ = several;
  plan.evenZ = several && !(header.flags & (FLAG_ORDERED_Z | FLAG_RANDOM_Z));
  // The header holds no trace count: as many whole records as follow the first trace.
  const std::uint64_t values =
      plan.pointCount * valueWidth(conversion::oldValueEncoding(header.flags));
  // Example: 1000 two-byte values give 2000 bytes, so each later record takes 2032; 4164 bytes
  // past firstEnd make 1 + 2 = 3 traces, and the partial record left over is dropped by the
  // division.
  const std::uint64_t firstEnd = SpcOldHeader::SIZE + values;
  plan.count = 1;
  if (several && length > firstEnd)
    plan.count += static_cast<std::int64_t>((length - firstEnd) / (SpcSubheader::SIZE + values));
  // DX is filled by the axis call but not used further here.
  double DX = 0;
  // Fewer than two points leave no span to divide, so the axis is built from the first x alone,
  // with 0.0 in its last field.
  if (plan.pointCount >= 2)
    plan.axis = conversion::oldAxis(header.firstX, header.lastX, header.pointCount, DX);
  else
    plan.axis = {true, textio::checkedWiden(header.firstX), 0.0};
  return plan;
}

TracePlan planNew(const unsigned char* bytes, std::uint64_t length) {
  const SpcNewHeader header = conversion::decodeNewHeader(bytes);
  const HeaderTail tail = decodeHeaderTail(bytes);
  TracePlan plan;
  plan.flags = header.flags;
  const bool several = header.flags & FLAG_MULTIFILE;
  // A file without the multifile flag is one trace whatever its subfile count says; a zero or
  // negative count is refused below.
  plan.count = several ? header.subfileCount : 1;
  if (plan.count < 1)
    throw LayoutFault{"the trace count " + std::to_string(plan.count) + " is not positive"};
  plan.mainExponent = header.exponent;
  plan.exponentPerTrace = several;
  plan.hasZ = several;
  plan.evenZ = several && !(header.flags & (FLAG_ORDERED_Z | FLAG_RANDOM_Z));
  plan.zIncrement = tail.zIncrement;
  plan.hasW = tail.wPlanes > 0;
  const bool xArray = header.flags & FLAG_X_ARRAY;
  if (xArray && (header.flags & FLAG_XY_PER_SUBFILE)) {
    // The point count field holds the directory's offset here.
    plan.xSource = XSource::OWN_ARRAY;
    plan.directory = static_cast<std::uint32_t>(header.pointCount);
    plan.firstRecord = SpcNewHeader::SIZE;
    // Every record holds at least its sub-header: a count beyond that is not the file's.
    if (plan.directory == 0 &&
        static_cast<std::uint64_t>(plan.count) * SpcSubheader::SIZE > length - SpcNewHeader::SIZE)
      throw LayoutFault{"the trace count " + std::to_string(plan.count) +
                        " does not fit in the file's " + std::to_string(length) + " bytes"};
    return plan;
  }
  if (header.pointCount < 0)
    throw LayoutFault{"the point count " + std::to_string(header.pointCount) + " is negative"};
  plan.pointCount = static_cast<std::uint64_t>(header.pointCount);
  plan.firstRecord = SpcNewHeader::SIZE;
  if (xArray) {
    plan.xSource = XSource::SHARED_ARRAY;
    plan.xArray = SpcNewHeader::SIZE;
    // Records start after the x array: 1000 points put the first record 4000 bytes past the
    // header.
    plan.firstRecord += plan.pointCount * X_VALUE_WIDTH;
    if (plan.firstRecord > length)
      throw LayoutFault{"the x array of " + std::to_string(plan.pointCount) +
                        " values runs past the end of the file (" + std::to_string(length) +
                        " bytes)"};
    return plan;
  }
  double DX = 0;
  if (plan.pointCount >= 2)
    plan.axis = conversion::newAxis(header.firstX, header.lastX, header.pointCount, DX);
  else
    plan.axis = {false, header.firstX, 0.0};
  return plan;
}

}  // namespace

TracePlan planTraces(const unsigned char* header, std::uint64_t length) {
  TracePlan plan =
      header[1] == conversion::VERSION_OLD ? planOld(header, length) : planNew(header, length);
  plan.length = length;
  return plan;
}

std::int32_t traceExponent(const TracePlan& plan, const SubheaderFields& sub) {
  return plan.exponentPerTrace ? sub.subExponent : plan.mainExponent;
}

conversion::ValueEncoding traceEncoding(const TracePlan& plan, const SubheaderFields& sub) {
  // A new-format file's encoding depends on each trace's exponent, so the traces of one file may
  // be encoded differently.
  return plan.oldFormat ? conversion::oldValueEncoding(plan.flags)
                        : conversion::newValueEncoding(plan.flags, traceExponent(plan, sub));
}

double traceZ(const TracePlan& plan, std::int64_t k, const SubheaderFields& own,
              const SubheaderFields& first) {
  // Unevenly spaced z comes from each trace's own sub-header.
  if (!plan.evenZ) return own.zStart;
  // The old header ends before any z increment: there the first two z values set the step.
  const double step =
      plan.zIncrement != 0 ? double{plan.zIncrement} : double{first.zNext} - double{first.zStart};
  // planOld never sets zIncrement, so it stays 0 there. Example: with zIncrement 0, zStart 10 and
  // zNext 12, trace 3 gets 10 + 3 × 2 = 16.
  return double{first.zStart} + static_cast<double>(k) * step;
}

}  // namespace traces
