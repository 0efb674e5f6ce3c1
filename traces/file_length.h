// The length of a file the reader opens, asked of the system through the platform table, so
// that any backend (the machine's, a test's, a page's in memory) answers it.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/channels/channels.h"

namespace traces {

struct FileLength {
  bool known;  // false for a device or a pipe: it has no length to check records against
  std::uint64_t bytes;
};

/// The length of `file`, opened on `unit` as every read opens it and closed again. A failure to
/// open it ends the run as every open does; a failure to ask, as a read failure.
FileLength fileLength(textio::UnitNumber unit, std::string_view file);

}  // namespace traces
