// What the header of a spectrum file says about its traces: how many, where the first record
// lies, where the x values come from, which exponent applies, and the z and w of each trace.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/sample_rules.h"
#include "traces/trace_layout.h"

namespace traces {

/// A fault of the file's layout, named for the reader's message.
struct LayoutFault {
  std::string text;
};

enum class XSource {
  EVEN,          // computed from the header's first and last x
  SHARED_ARRAY,  // one array of singles after the header, for every trace
  OWN_ARRAY,     // each record holds its own x values before its y values
};

struct TracePlan {
  bool oldFormat = false;
  std::uint8_t flags = 0;
  std::int64_t count = 1;  // traces the file declares
  XSource xSource = XSource::EVEN;
  std::uint64_t pointCount = 0;   // values of each trace, where all traces share them
  std::uint64_t firstRecord = 0;  // sub-header of the first trace, records in sequence
  std::uint64_t xArray = 0;       // SHARED_ARRAY: offset of the x values
  std::uint64_t directory = 0;    // OWN_ARRAY: offset of the directory, 0 for none
  conversion::EvenAxis axis{};    // EVEN
  std::int32_t mainExponent = 0;
  bool exponentPerTrace = false;  // each sub-header's exponent applies
  bool hasZ = false, evenZ = false, hasW = false;
  float zIncrement = 0;  // new format, evenly spaced z
  std::uint64_t length = 0;
};

/// The plan from the header's bytes (256 of the old format, 512 of the new) and the file's
/// length. Throws LayoutFault for a layout the reader refuses; the axis's arithmetic may end
/// the run as the converter's does.
TracePlan planTraces(const unsigned char* header, std::uint64_t length);

/// The y encoding and exponent of a trace with this sub-header.
conversion::ValueEncoding traceEncoding(const TracePlan& plan, const SubheaderFields& sub);
std::int32_t traceExponent(const TracePlan& plan, const SubheaderFields& sub);

/// z of trace k (0-based) given its own sub-header and the first trace's.
double traceZ(const TracePlan& plan, std::int64_t k, const SubheaderFields& own,
              const SubheaderFields& first);

}  // namespace traces
