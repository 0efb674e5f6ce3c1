// Encodes spectrum files byte by byte. The offsets are written out here on their own, apart from
// the converter's decoder, so that files made here check the decoder rather than mirror it.
#include "tools/lib/spc_writer.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <numbers>

namespace spctools {

namespace {

// Both headers must be zero-filled to these sizes before any put call, as every put writes into
// bytes that already exist. A single-trace old file keeps its sub-header inside the last 32 bytes
// of its 256, while a new file follows its 512 with a separate 32-byte sub-header.
constexpr std::size_t OLD_HEADER_SIZE = 256;
constexpr std::size_t NEW_HEADER_SIZE = 512;
constexpr std::size_t SUBHEADER_SIZE = 32;

// Writes the low `width` bytes of value, least significant first, and drops the higher bits:
// 0x12345 with width 2 gives 45 23. The string must already reach offset + width, because this
// never grows it.
void putLittleEndian(std::string& bytes, std::size_t offset, std::uint64_t value,
                     std::size_t width) {
  for (std::size_t k = 0; k < width; ++k)
    bytes[offset + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

void putSingle(std::string& bytes, std::size_t offset, float value) {
  putLittleEndian(bytes, offset, std::bit_cast<std::uint32_t>(value), 4);
}

void putDouble(std::string& bytes, std::size_t offset, double value) {
  putLittleEndian(bytes, offset, std::bit_cast<std::uint64_t>(value), 8);
}

// Both counts equal min(width, text size), so the string's length never changes. A longer text is
// cut to `width`, and a shorter one leaves the field's remaining zero bytes in place.
void putText(std::string& bytes, std::size_t offset, std::size_t width, const std::string& text) {
  bytes.replace(offset, std::min(width, text.size()), text, 0, width);
}

/// A whole number in its two's-complement bits (the caller keeps the low bytes it needs);
/// anything beyond the 64-bit range is written as zero.
std::uint64_t integerBits(double value) {
  // NaN fails both comparisons and so also gives zero. Inside the range the cast truncates toward
  // zero: -1.5 becomes -1, whose two low bytes are FF FF.
  if (!(value > -0x1p63 && value < 0x1p63)) return 0;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// The old layout stores the count and both x limits as singles and the exponent as 16 bits. A
// negative exponent keeps its two's-complement low bytes, so -1 gives FF FF.
std::string oldHeader(const SpcFileSpec& spec, std::size_t valueCount) {
  std::string bytes(OLD_HEADER_SIZE, '\0');
  bytes[0] = static_cast<char>(spec.flags);
  bytes[1] = static_cast<char>(spec.version.value_or(0x4D));
  putLittleEndian(bytes, 2, static_cast<std::uint32_t>(spec.exponent), 2);
  putSingle(bytes, 4, static_cast<float>(spec.pointCount.value_or(double(valueCount))));
  putSingle(bytes, 8, static_cast<float>(spec.firstX));
  putSingle(bytes, 12, static_cast<float>(spec.lastX));
  bytes[16] = static_cast<char>(spec.xUnits);
  putText(bytes, 24, 8, "1.0 CM-1");
  for (std::size_t k = 0; k < spec.spare.size() && k < 7; ++k)
    putSingle(bytes, 36 + 4 * k, spec.spare[k]);
  putText(bytes, 64, 130, "old-format test spectrum");
  putText(bytes, 194, 30, "X units Y units");
  return bytes;
}

// The buffer includes the 32-byte sub-header, so a file without traces puts its first value at
// 544. The count is a truncated 32-bit integer, and the x limits are doubles.
std::string newHeader(const SpcFileSpec& spec, std::size_t valueCount) {
  std::string bytes(NEW_HEADER_SIZE + SUBHEADER_SIZE, '\0');
  bytes[0] = static_cast<char>(spec.flags);
  bytes[1] = static_cast<char>(spec.version.value_or(0x4B));
  putLittleEndian(bytes, 3, static_cast<std::uint32_t>(spec.exponent), 1);
  putLittleEndian(bytes, 4, integerBits(spec.pointCount.value_or(double(valueCount))), 4);
  putDouble(bytes, 8, spec.firstX);
  putDouble(bytes, 16, spec.lastX);
  putLittleEndian(bytes, 24, 1, 4);  // one trace
  bytes[28] = static_cast<char>(spec.xUnits);
  bytes[30] = static_cast<char>(spec.zUnits);
  putText(bytes, 36, 9, "1.0 CM-1");
  putText(bytes, 45, 9, "bench");
  for (std::size_t k = 0; k < spec.spare.size() && k < 8; ++k)
    putSingle(bytes, 56 + 4 * k, spec.spare[k]);
  putText(bytes, 88, 130, "new-format test spectrum");
  putText(bytes, 218, 30, "X units Y units");
  putText(bytes, 264, 48, "method.mth");
  // The trace's own header carries an exponent byte of its own, which readers must ignore.
  bytes[NEW_HEADER_SIZE + 1] = 0x7F;
  return bytes;
}

// FROM_FLAGS never gets past here, so appendValue sees only INT16, INT32 or SINGLE.
ValueWidth resolvedWidth(const SpcFileSpec& spec) {
  if (spec.width != ValueWidth::FROM_FLAGS) return spec.width;
  return (spec.flags & 0x01) ? ValueWidth::INT16 : ValueWidth::INT32;
}

// Grows the string first, because putLittleEndian only overwrites bytes.
void appendValue(std::string& bytes, SpcFormat format, ValueWidth width, double value) {
  std::size_t at = bytes.size();
  if (width == ValueWidth::INT16) {
    bytes.resize(at + 2);
    putLittleEndian(bytes, at, integerBits(value), 2);
    return;
  }
  bytes.resize(at + 4);
  if (width == ValueWidth::SINGLE) {
    putSingle(bytes, at, static_cast<float>(value));
    return;
  }
  auto bits = static_cast<std::uint32_t>(integerBits(value));
  // Swaps the halves so that the more significant half comes first, each half still least
  // significant byte first. For example, 0x00012345 becomes 0x23450001 and is stored as 01 00 45
  // 23.
  if (format == SpcFormat::OLD) bits = std::rotl(bits, 16);
  putLittleEndian(bytes, at, bits, 4);
}

constexpr std::size_t LOG_HEADER_SIZE = 64;
constexpr std::uint8_t FLAG_XY_PER_SUBFILE = 0x40;
constexpr std::uint8_t FLAG_X_ARRAY = 0x80;

// The default count is the number of the trace's x values, not of its y values.
std::string subheader(const SpcFileSpec& spec, const SpcTraceSpec& trace, std::size_t index) {
  std::string bytes(SUBHEADER_SIZE, '\0');
  putLittleEndian(bytes, 1, static_cast<std::uint32_t>(trace.exponent.value_or(spec.exponent)), 1);
  putLittleEndian(bytes, 2, index, 2);
  putSingle(bytes, 4, trace.z);
  putSingle(bytes, 8, trace.zNext);
  putLittleEndian(bytes, 16, trace.pointCount.value_or(static_cast<std::uint32_t>(trace.x.size())),
                  4);
  putSingle(bytes, 24, trace.w);
  return bytes;
}

void appendValues(std::string& bytes, const SpcFileSpec& spec, const SpcTraceSpec& trace) {
  for (double value : trace.values) appendValue(bytes, spec.format, resolvedWidth(spec), value);
}

/// The old format: the first trace's sub-header closes the header, its values follow at 256,
/// then each further trace as its sub-header and its values.
std::string encodeOldTraces(const SpcFileSpec& spec) {
  std::string bytes = oldHeader(spec, spec.traces.front().values.size());
  for (std::size_t k = 0; k < spec.traces.size(); ++k) {
    const std::string sub = subheader(spec, spec.traces[k], k);
    if (k == 0)
      bytes.replace(OLD_HEADER_SIZE - SUBHEADER_SIZE, SUBHEADER_SIZE, sub);
    else
      bytes += sub;
    appendValues(bytes, spec, spec.traces[k]);
  }
  return bytes;
}

// A trace carries its own x values only when both flags are set. With FLAG_X_ARRAY alone, the
// shared x array sits between the header and the first record.
std::string encodeNewTraces(const SpcFileSpec& spec) {
  const bool ownX = (spec.flags & FLAG_X_ARRAY) && (spec.flags & FLAG_XY_PER_SUBFILE);
  // Cutting at 512 drops newHeader's default sub-header, including its 0x7F byte, since each trace
  // brings its own.
  std::string bytes = newHeader(spec, spec.traces.front().values.size()).substr(0, NEW_HEADER_SIZE);
  putLittleEndian(bytes, 24,
                  static_cast<std::uint32_t>(
                      spec.subfileCount.value_or(static_cast<std::int32_t>(spec.traces.size()))),
                  4);
  putSingle(bytes, 312, spec.zIncrement);
  putLittleEndian(bytes, 316, static_cast<std::uint32_t>(spec.wPlanes), 4);
  putSingle(bytes, 320, spec.wIncrement);
  if ((spec.flags & FLAG_X_ARRAY) && !ownX)
    for (float x : spec.xValues) {
      bytes.resize(bytes.size() + 4);
      putSingle(bytes, bytes.size() - 4, x);
    }
  // An empty storeOrder stores the traces by index. A trace listed twice is stored twice, and
  // places keeps its later record; an unlisted trace keeps {0, 0}.
  std::vector<std::size_t> order = spec.storeOrder;
  if (order.empty())
    for (std::size_t k = 0; k < spec.traces.size(); ++k) order.push_back(k);
  std::vector<std::pair<std::size_t, std::size_t>> places(spec.traces.size());
  for (std::size_t k : order) {
    const SpcTraceSpec& trace = spec.traces[k];
    const std::size_t start = bytes.size();
    bytes += subheader(spec, trace, k);
    if (ownX)
      for (float x : trace.x) {
        bytes.resize(bytes.size() + 4);
        putSingle(bytes, bytes.size() - 4, x);
      }
    appendValues(bytes, spec, trace);
    // Each entry holds the record's offset and its length, sub-header included.
    places[k] = {start, bytes.size() - start};
  }
  if (ownX) {
    // Here the point count field holds the directory's offset, or 0 without one.
    putLittleEndian(bytes, 4, spec.directory ? bytes.size() : 0, 4);
    // The directory lists its 12-byte entries by trace index, whatever order the records were
    // stored in.
    if (spec.directory)
      for (std::size_t k = 0; k < spec.traces.size(); ++k) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 12);
        putLittleEndian(bytes, at, places[k].first, 4);
        putLittleEndian(bytes, at + 4, places[k].second, 4);
        putSingle(bytes, at + 8, spec.traces[k].z);
      }
  }
  // Byte 248 points at the block. The block's first two words both hold its total size and the
  // third holds the text's offset within it; the rest of its 64 bytes stay zero.
  if (!spec.logText.empty()) {
    // The log block: its sizes and the offset of its text, then the text.
    const std::size_t at = bytes.size();
    putLittleEndian(bytes, 248, at, 4);
    bytes.resize(at + LOG_HEADER_SIZE);
    putLittleEndian(bytes, at, LOG_HEADER_SIZE + spec.logText.size(), 4);
    putLittleEndian(bytes, at + 4, LOG_HEADER_SIZE + spec.logText.size(), 4);
    putLittleEndian(bytes, at + 8, LOG_HEADER_SIZE, 4);
    bytes += spec.logText;
  }
  return bytes;
}

}  // namespace

std::size_t dataOffset(SpcFormat format) {
  return format == SpcFormat::OLD ? OLD_HEADER_SIZE : NEW_HEADER_SIZE + SUBHEADER_SIZE;
}

std::string encodeSpcFile(const SpcFileSpec& spec) {
  // A file with traces ignores values and trailingBytes. The single-value path never writes
  // logText.
  if (!spec.traces.empty()) {
    std::string bytes =
        spec.format == SpcFormat::OLD ? encodeOldTraces(spec) : encodeNewTraces(spec);
    // A cut only ever shortens the file; a limit beyond its end leaves it whole.
    if (spec.truncateAt && *spec.truncateAt < bytes.size()) bytes.resize(*spec.truncateAt);
    return bytes;
  }
  std::size_t count = spec.values.size();
  std::string bytes =
      spec.format == SpcFormat::OLD ? oldHeader(spec, count) : newHeader(spec, count);
  ValueWidth width = resolvedWidth(spec);
  // Four bytes per value is the widest a value takes, so this covers every width.
  bytes.reserve(bytes.size() + 4 * count + spec.trailingBytes);
  for (double value : spec.values) appendValue(bytes, spec.format, width, value);
  static constexpr char LOG_TEXT[] = "LOG: acquired by test rig\r\n";
  // The text repeats without its terminator: 30 trailing bytes give its 27 characters and then
  // "LOG".
  for (std::size_t k = 0; k < spec.trailingBytes; ++k)
    bytes.push_back(LOG_TEXT[k % (sizeof LOG_TEXT - 1)]);
  if (spec.truncateAt && *spec.truncateAt < bytes.size()) bytes.resize(*spec.truncateAt);
  return bytes;
}

bool writeSpcFile(const std::string& path, const SpcFileSpec& spec) {
  std::string bytes = encodeSpcFile(spec);
  // An existing file is emptied first.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed, so the write does nothing and this returns false.
  return static_cast<bool>(out.flush());
}

std::vector<double> rampValues(std::size_t count, double start, double step) {
  std::vector<double> values(count);
  // Each value is computed from k directly, so rounding errors do not build up: count 3, start 10,
  // step 0.5 give 10, 10.5 and 11.
  for (std::size_t k = 0; k < count; ++k) values[k] = start + step * static_cast<double>(k);
  return values;
}

std::vector<double> sineValues(std::size_t count, double amplitude, double periods) {
  std::vector<double> values(count);
  // A count of zero returns an empty vector before any division by count. With count 4, amplitude
  // 100 and one period, this gives 0, 100, 0 and -100; sin(pi) is not exactly zero, but it rounds
  // to 0.
  for (std::size_t k = 0; k < count; ++k)
    values[k] =
        std::round(amplitude * std::sin(2.0 * std::numbers::pi * periods * static_cast<double>(k) /
                                        static_cast<double>(count)));
  return values;
}

}  // namespace spctools
