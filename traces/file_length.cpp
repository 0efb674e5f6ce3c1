// File length by reading: the platform offers no size of its own, and a read through the
// channel's block costs a copy of the kernel's cached pages, small beside writing the records.
#include "traces/file_length.h"

namespace traces {

std::uint64_t fileLength(textio::UnitNumber unit, std::string_view file) {
  textio::openChannel(unit, file, "OLD", "binary");
  textio::Channel& channel = textio::channelOf(unit);
  std::uint64_t length = 0;
  while (textio::refillBlock(channel)) length += channel.inLength;
  textio::closeChannel(unit);
  return length;
}

}  // namespace traces
