// Reading the log block: the header's log offset, the block's head, then its text, each checked
// against the file's length before it is read.
#include "traces/log_block.h"

#include <algorithm>

#include "conversion/spc_layout.h"
#include "textio/channels/binary_read.h"
#include "textio/channels/channels.h"
#include "traces/caught_run.h"
#include "traces/file_length.h"

namespace traces {
namespace {

constexpr textio::UnitNumber LOG_UNIT = 10;
// The channel layer's name for the file, served whole: a path is never cut or trimmed here.
constexpr std::string_view FILE_NAME = "{log}";

/// Reads `size` bytes at `offset` of the open channel, which stands at `position`.
void readAt(std::uint64_t& position, std::uint64_t offset, unsigned char* target,
            std::size_t size) {
  unsigned char skipped[4096];
  while (position < offset) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(offset - position, 4096));
    textio::binaryRead(LOG_UNIT, false, {{skipped, take}});
    position += take;
  }
  textio::binaryRead(LOG_UNIT, false, {{target, size}});
  position += size;
}

}  // namespace

std::optional<LogBlock> readLogBlock(std::string_view file) {
  std::optional<LogBlock> block;
  runCaught([&] {
    using conversion::SpcNewHeader;
    serveWholePath(FILE_NAME, file);
    const FileLength size = fileLength(LOG_UNIT, FILE_NAME);
    const std::uint64_t length = size.bytes;
    if (!size.known || length < SpcNewHeader::SIZE) return;
    textio::openChannel(LOG_UNIT, FILE_NAME, "OLD", "binary");
    std::uint64_t position = 0;
    unsigned char header[SpcNewHeader::SIZE];
    readAt(position, 0, header, sizeof header);
    if (header[SpcNewHeader::VERSION] == conversion::VERSION_OLD ||
        header[SpcNewHeader::VERSION] == conversion::VERSION_NEW_MSB)
      return;
    LogBlock found;
    found.offset = conversion::loadU32(header + SpcNewHeader::LOG_OFFSET);
    found.fileSize = length;
    if (found.offset < SpcNewHeader::SIZE) return;
    // A file cut after its data still names its block: it is there, with nothing of it left.
    if (found.offset + LogHeader::SIZE > length) {
      found.cut = true;
      block = std::move(found);
      return;
    }
    unsigned char head[LogHeader::SIZE];
    readAt(position, found.offset, head, sizeof head);
    const LogHeader log{conversion::loadU32(head + LogHeader::BLOCK_SIZE),
                        conversion::loadU32(head + LogHeader::TEXT_OFFSET)};
    if (log.textOffset < LogHeader::SIZE || log.textOffset >= log.blockSize) return;
    const std::uint64_t start = found.offset + log.textOffset;
    const std::uint64_t blockEnd = found.offset + log.blockSize;
    found.cut = blockEnd > length;
    const std::uint64_t end = std::min(blockEnd, length);
    if (start < end) {
      std::string bytes(
          static_cast<std::size_t>(std::min<std::uint64_t>(end - start, MAX_LOG_TEXT)), '\0');
      readAt(position, start, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
      bytes.resize(std::min(bytes.size(), bytes.find('\0')));
      found.text = std::move(bytes);
    }
    block = std::move(found);
  });
  return block;
}

}  // namespace traces
