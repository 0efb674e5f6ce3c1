// The length of a file the reader opens, taken through the I/O layer so that any platform
// backend (the machine's, a test's, a page's in memory) answers it.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/channels.h"

namespace traces {

/// The bytes of `file`, read to its end on `unit`, which is closed again. A failure to open or
/// read ends the run as every read does.
std::uint64_t fileLength(textio::UnitNumber unit, std::string_view file);

}  // namespace traces
