// File length from the system, for the trace reader's checks: every record must lie inside
// the file before a byte of it is read.
#include "traces/file_length.h"

#include "platform/platform.h"
#include "textio/channels/termination.h"

namespace traces {

FileLength fileLength(textio::UnitNumber unit, std::string_view file) {
  textio::openChannel(unit, file, "OLD", "binary");
  const textio::Channel& channel = textio::channelOf(unit);
  const platform::SizeResult size = platform::systemCalls.fileSize(channel.handle);
  textio::closeChannel(unit);
  if (size.failure != platform::Failure::NONE)
    textio::reportIoError(6500, textio::StatementWord::READ, file);
  return {size.known, size.bytes};
}

}  // namespace traces
