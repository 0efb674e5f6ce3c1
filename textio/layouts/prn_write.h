// The .prn write statement: the x, y pairs of a spectrum as the records of the layout
// (0P,F10.4,2X,1P,E15.7), built by the .prn record renderer straight into a channel's block.
#pragma once

#include <cstdint>

#include "textio/channels/channels.h"
#include "textio/layouts/layout.h"

namespace textio {

/// The .prn statement: x[0], y[0], x[1], y[1], ... (count pairs) to `unit`, the same records the
/// layout walk gives; no pairs give the one empty record the walk ends with.
void writePrnRecords(UnitNumber unit, const double* x, const double* y, std::int32_t count);

/// The same records handed to `sink` one by one, without their line ends.
void writePrnRecordsTo(RecordSink sink, const double* x, const double* y, std::int32_t count);

}  // namespace textio
