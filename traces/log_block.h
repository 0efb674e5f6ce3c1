// The log block a new-format file may carry after its data: the instrument's parameters as
// text, found through the header's log offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace traces {

/// The head of the log block: its size, and where its text starts, from the block's start.
struct LogHeader {
  static constexpr std::size_t BLOCK_SIZE = 0, MEMORY_SIZE = 4, TEXT_OFFSET = 8, BINARY_SIZE = 12,
                               DISK_SIZE = 16, SIZE = 64;
  std::uint32_t blockSize;
  std::uint32_t textOffset;
};

/// Texts longer than this are cut: a log is a page of parameters, not a data set.
inline constexpr std::size_t MAX_LOG_TEXT = 65536;

/// The log block's text of `file`, up to its first NUL, the block's end or MAX_LOG_TEXT bytes;
/// nothing when the file is of the old format, has no log block, or its block lies outside
/// the file. Never ends the run.
std::optional<std::string> readLogText(std::string_view file);

}  // namespace traces
