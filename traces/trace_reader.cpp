// The trace reader's walk: the file's length and header, READSC's own loop for the files the
// converter takes, else each trace's record located, checked against the file and streamed.
#include "traces/trace_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "conversion/point_buffer.h"
#include "conversion/read_spectrum.h"
#include "conversion/sample_rules.h"
#include "textio/channels/binary_read.h"
#include "textio/channels/channels.h"
#include "textio/layouts/prn_write.h"
#include "traces/caught_run.h"
#include "traces/file_length.h"
#include "traces/sample_stream.h"
#include "traces/trace_plan.h"

namespace traces {

using conversion::SpcNewHeader;
using conversion::SpcOldHeader;
using conversion::SpcSubheader;
using conversion::ValueEncoding;

namespace {

constexpr textio::UnitNumber VALUE_UNIT = 10;
constexpr textio::UnitNumber X_UNIT = 11;
constexpr textio::UnitNumber OUTPUT_UNIT = 20;

// The converter's points, for the files its own loop reads.
conversion::PointBuffer converterPoints;

std::string text(std::uint64_t value) {
  return std::to_string(value);
}

/// An output name the channel would cut lands on another file.
void checkOutputName(const std::string& name) {
  if (name.size() > textio::MAX_FILE_NAME)
    throw LayoutFault{"the output name " + name + " is longer than " + text(textio::MAX_FILE_NAME) +
                      " characters"};
}

/// One trace's record: where its sub-header lies and the bytes the layout allows it.
struct Record {
  std::int64_t index;  // 0-based
  std::uint64_t offset;
  std::uint64_t room;  // bytes up to the next record (directory) or the file's end
};

/// The walk over one file's traces.
class TraceWalk {
 public:
  TraceWalk(std::string_view file, const TraceOptions& options, FileTraces& result,
            std::optional<std::size_t>& currentRow)
      : file_(file), options_(options), result_(result), currentRow_(currentRow) {
    const auto XR1 = textio::checkedNarrow(options.X1);
    const auto XR2 = textio::checkedNarrow(options.X2);
    window_ = {std::min(XR1, XR2), std::max(XR1, XR2)};
  }

  ~TraceWalk() {
    values_.close();
    xs_.close();
  }

  /// Reads the header and every trace; a fault before the first trace throws LayoutFault.
  void run(std::uint64_t length, const unsigned char* header) {
    plan_ = planTraces(header, length);
    result_.traceCount = plan_.count;
    first_ = readSubheaderAt(firstRecordOffset());
    if (plan_.directory != 0)
      walkDirectory();
    else
      walkInSequence();
  }

 private:
  std::uint64_t firstRecordOffset() {
    if (plan_.directory == 0) {
      if (plan_.firstRecord + SpcSubheader::SIZE > plan_.length)
        throw LayoutFault{"the file ends before the first trace's sub-header"};
      return plan_.firstRecord;
    }
    checkDirectory();
    return entries_.front().offset;
  }

  SubheaderFields readSubheaderAt(std::uint64_t offset) {
    unsigned char bytes[SpcSubheader::SIZE];
    values_.moveTo(offset);
    values_.read(bytes, sizeof bytes);
    return decodeSubheaderFields(bytes);
  }

  struct Entry {
    std::int64_t index;
    std::uint64_t offset, size;
  };

  // The directory is held in memory only once its extent is proven inside the file, so its size
  // is bounded by the file's length, never by a count alone.
  void checkDirectory() {
    const std::uint64_t count = static_cast<std::uint64_t>(plan_.count);
    const std::uint64_t end = plan_.directory + count * DirectoryEntry::SIZE;
    if (plan_.directory < SpcNewHeader::SIZE || end > plan_.length)
      throw LayoutFault{"the directory of " + text(count) + " traces at byte " +
                        text(plan_.directory) + " lies outside the file's " + text(plan_.length) +
                        " bytes"};
    entries_.reserve(count);
    values_.moveTo(plan_.directory);
    for (std::uint64_t k = 0; k < count; ++k) {
      unsigned char bytes[DirectoryEntry::SIZE];
      values_.read(bytes, sizeof bytes);
      const DirectoryEntry entry = decodeDirectoryEntry(bytes);
      entries_.push_back({static_cast<std::int64_t>(k), entry.offset, entry.recordSize});
    }
    for (const Entry& entry : entries_) {
      const std::uint64_t last = entry.offset + entry.size;
      const bool outside = entry.offset < SpcNewHeader::SIZE || last > plan_.length ||
                           entry.size < SpcSubheader::SIZE;
      const bool onDirectory = entry.offset < end && plan_.directory < last;
      if (outside || onDirectory)
        throw LayoutFault{"trace " + text(entry.index + 1) + ": its directory entry (byte " +
                          text(entry.offset) + ", " + text(entry.size) +
                          " bytes) points outside the file's records"};
    }
    // Records may be stored in any order: they are read in the file's, each after the last.
    std::vector<Entry> sorted = entries_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      if (sorted[k - 1].offset + sorted[k - 1].size > sorted[k].offset)
        throw LayoutFault{"traces " + text(sorted[k - 1].index + 1) + " and " +
                          text(sorted[k].index + 1) + ": their records overlap"};
    }
    order_ = std::move(sorted);
  }

  void walkDirectory() {
    // Rows in trace order, filled in the file's order; a row not reached keeps trace 0.
    result_.rows.resize(entries_.size());
    for (const Entry& entry : order_) {
      const auto index = static_cast<std::size_t>(entry.index);
      TraceRow& row = result_.rows[index];
      row.trace = entry.index + 1;
      currentRow_ = index;
      traceAt({entry.index, entry.offset, entry.size}, row);
      currentRow_.reset();
    }
  }

  void walkInSequence() {
    std::uint64_t offset = plan_.firstRecord;
    for (std::int64_t k = 0; k < plan_.count; ++k) {
      result_.rows.emplace_back();
      TraceRow& row = result_.rows.back();
      row.trace = k + 1;
      currentRow_ = result_.rows.size() - 1;
      offset += traceAt({k, offset, plan_.length - std::min(offset, plan_.length)}, row);
      currentRow_.reset();
    }
  }

  /// Reads, checks and writes one trace; returns its record's bytes.
  std::uint64_t traceAt(const Record& record, TraceRow& row) {
    if (record.room < SpcSubheader::SIZE)
      throw LayoutFault{"the file ends before this trace's sub-header (byte " +
                        text(record.offset) + ")"};
    const SubheaderFields sub = readSubheaderAt(record.offset);
    const bool own = plan_.xSource == XSource::OWN_ARRAY;
    const std::uint64_t n = own ? sub.subPointCount : plan_.pointCount;
    const ValueEncoding encoding = traceEncoding(plan_, sub);
    const std::uint64_t width = conversion::valueWidth(encoding) + (own ? 4 : 0);
    const std::uint64_t size = SpcSubheader::SIZE + n * width;
    if (size > record.room) {
      if (plan_.directory != 0)
        throw LayoutFault{"its " + text(n) + " points need " + text(size) +
                          " bytes, more than the " + text(record.room) +
                          " its directory entry gives"};
      throw LayoutFault{"the file ends inside this trace: its " + text(n) + " points need bytes " +
                        text(record.offset) + " to " + text(record.offset + size) +
                        ", the file has " + text(plan_.length)};
    }
    if (plan_.hasZ) row.z = traceZ(plan_, record.index, sub, first_);
    if (plan_.hasW) row.w = sub.wLevel;
    const double SCALE = conversion::yScale(traceExponent(plan_, sub));

    if (options_.write) {
      const std::string name = traceOutputName(options_.outputStem, record.index + 1, plan_.count);
      checkOutputName(name);
      row.output = name;
      textio::openChannel(OUTPUT_UNIT, row.output, "UNKNOWN");
    }
    const std::uint64_t valuesAt = record.offset + SpcSubheader::SIZE + (own ? 4 * n : 0);
    if (own) xs_.moveTo(record.offset + SpcSubheader::SIZE);
    if (plan_.xSource == XSource::SHARED_ARRAY) xs_.moveTo(plan_.xArray);
    values_.moveTo(valuesAt);
    const Tally tally = streamTrace(plan_.xSource, encoding, values_, xs_, n, plan_.axis, SCALE,
                                    window_, options_.write, OUTPUT_UNIT);
    if (options_.write) {
      // A trace with no sample in the window is one empty line, as the converter writes it.
      if (tally.points == 0) textio::writePrnRecords(OUTPUT_UNIT, nullptr, nullptr, 0);
      textio::closeChannel(OUTPUT_UNIT);
    }
    row.points = tally.points;
    if (tally.points > 0) {
      row.firstX = tally.firstX;
      row.lastX = tally.lastX;
    }
    return size;
  }

  std::string_view file_;
  const TraceOptions& options_;
  FileTraces& result_;
  Window window_{};
  TracePlan plan_;
  SubheaderFields first_{};
  Stream values_{VALUE_UNIT, file_};
  Stream xs_{X_UNIT, file_};
  std::vector<Entry> entries_, order_;
  std::optional<std::size_t>& currentRow_;
};

/// The converter's own reading and writing, for a file it takes; false when it refuses the file
/// for its capacity (the stream takes it then). A fault throws LayoutFault with its report.
bool throughConverter(std::string_view file, const TraceOptions& options, FileTraces& result,
                      std::optional<std::size_t>& currentRow) {
  double DX = 0, SPARE1 = 0, SPARE2 = 0;
  conversion::PointBuffer& P = converterPoints;
  const CaughtRun attempt = runCaught([&] {
    conversion::READSC(file, options.X1, options.X2, conversion::MAX_POINTS, P.X, P.Y, DX, P.NPTS,
                       SPARE1, SPARE2);
  });
  if (attempt.ended && attempt.exitCode == 0) return false;
  if (attempt.ended) throw LayoutFault{oneLine(attempt.report)};
  result.throughConverter = true;
  result.traceCount = 1;
  TraceRow row;
  row.trace = 1;
  row.points = P.NPTS;
  if (P.NPTS > 0) {
    row.firstX = P.X[0];
    row.lastX = P.X[P.NPTS - 1];
  }
  if (options.write) {
    row.output = traceOutputName(options.outputStem, 1, 1);
    checkOutputName(row.output);
    result.rows.push_back(row);
    currentRow = 0;
    textio::openChannel(OUTPUT_UNIT, row.output, "UNKNOWN");
    // The converter's own .prn statement, as its batch driver makes it.
    textio::writePrnRecords(OUTPUT_UNIT, P.X, P.Y, P.NPTS);
    textio::closeChannel(OUTPUT_UNIT);
    currentRow.reset();
  } else {
    result.rows.push_back(row);
  }
  return true;
}

void readFile(std::string_view file, const TraceOptions& options, FileTraces& result,
              std::optional<std::size_t>& currentRow) {
  if (file.find_first_not_of(' ') == std::string_view::npos) throw LayoutFault{"no file name"};
  const FileLength size = fileLength(VALUE_UNIT, file);
  // Records are checked against the length before they are read, and found again by reading
  // from the start: a device or a pipe offers neither.
  if (!size.known) throw LayoutFault{"not a file: a device or a pipe has no length"};
  const std::uint64_t length = size.bytes;
  unsigned char header[SpcNewHeader::SIZE] = {};
  if (length < 2) throw LayoutFault{"the file is shorter than its first two bytes"};
  {
    Stream start{VALUE_UNIT, file};
    start.moveTo(0);
    start.read(header, static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof header)));
    start.close();
  }
  const std::uint8_t flags = header[0];
  const std::uint8_t version = header[1];
  if (version == conversion::VERSION_NEW_MSB)
    throw LayoutFault{"files with the most significant byte first are not supported"};
  const std::uint64_t headerSize =
      version == conversion::VERSION_OLD ? SpcOldHeader::SIZE : SpcNewHeader::SIZE;
  if (options.write && !(flags & conversion::UNSUPPORTED_FLAGS) &&
      throughConverter(file, options, result, currentRow))
    return;
  if (length < headerSize)
    throw LayoutFault{"the file ends inside its header (" + text(length) + " of " +
                      text(headerSize) + " bytes)"};
  TraceWalk(file, options, result, currentRow).run(length, header);
}

}  // namespace

bool FileTraces::failed() const {
  return std::any_of(rows.begin(), rows.end(),
                     [](const TraceRow& row) { return !row.message.empty(); });
}

std::string traceOutputName(const std::string& stem, std::int64_t k, std::int64_t count) {
  if (count <= 1) return stem + ".prn";
  std::string digits = std::to_string(k);
  const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return stem + "." + digits + ".prn";
}

FileTraces readTraces(std::string_view file, const TraceOptions& options) {
  FileTraces result;
  std::optional<std::size_t> currentRow;
  std::string fault;
  const CaughtRun run = runCaught([&] {
    try {
      readFile(file, options, result, currentRow);
    } catch (const LayoutFault& layout) {
      fault = layout.text;
      // What the trace at work wrote so far goes to its file, as at every end.
      textio::closeAllChannels();
    }
  });
  if (run.ended) fault = oneLine(run.report.empty() ? run.console : run.report);
  if (fault.empty()) return result;
  // Rows of a directory's traces that the fault kept from being read go.
  std::optional<std::int64_t> faultTrace;
  if (currentRow) faultTrace = result.rows[*currentRow].trace;
  std::erase_if(result.rows, [](const TraceRow& row) { return row.trace == 0; });
  TraceRow* row = nullptr;
  for (TraceRow& candidate : result.rows)
    if (faultTrace && candidate.trace == *faultTrace) row = &candidate;
  if (row == nullptr) row = &result.rows.emplace_back();
  row->message = fault;
  return result;
}

}  // namespace traces
