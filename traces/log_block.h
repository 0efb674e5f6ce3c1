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

/// What the file holds of its log block.
struct LogBlock {
  std::uint64_t offset = 0;    // where the header puts the block
  std::uint64_t fileSize = 0;  // the file's length, which a cut block runs past
  /// The text as far as the file holds it: up to its first NUL, the block's end, the file's end
  /// or MAX_LOG_TEXT bytes.
  std::string text;
  bool cut = false;  // the block runs past the file's end: its head, or its text, is not all there
};

/// The log block of `file`; nothing when the file is of the old format or big-endian, names no
/// block, or the block's head is no head (its text outside the block). A block cut by the file's
/// end is there, with what the file holds of it. Never ends the run.
std::optional<LogBlock> readLogBlock(std::string_view file);

}  // namespace traces
