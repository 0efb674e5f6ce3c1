// The trace reader's walk: the file's length and header, READSC's own loop for the files the
// converter takes, else each trace's record located, checked against the file and streamed; the
// file and every output reached by its path whole, through names the caught run serves.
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
#include "traces/scratch_file.h"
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

// What the channels are given for the file and for the output at work: names no rule of a control
// file's names changes, which the caught run opens as the paths they serve, whole.
constexpr std::string_view INPUT_NAME = "{input}";
constexpr std::string_view OUTPUT_NAME = "{output}";

// The converter's points, for the files its own loop reads.
conversion::PointBuffer converterPoints;

std::string text(std::uint64_t value) {
  return std::to_string(value);
}

/// Where the walk stands, for the end of a failed file.
struct Progress {
  std::optional<std::size_t> currentRow;  // the trace at work
  std::string scratch;                    // the scratch file of its output, until put in place
};

/// Opens OUTPUT_UNIT for the output `name`: claimed first, then at a scratch name beside it or at
/// the name itself.
void openOutput(const std::string& name, const TraceOptions& options, Progress& progress) {
  if (options.claimOutput) {
    const std::string problem = options.claimOutput(name);
    if (!problem.empty()) throw LayoutFault{problem};
  }
  if (!options.staged) {
    serveWholePath(OUTPUT_NAME, name);
    textio::openChannel(OUTPUT_UNIT, OUTPUT_NAME, "UNKNOWN");
    return;
  }
  Scratch scratch = makeScratchFor(name);
  if (scratch.path.empty()) throw LayoutFault{name + ": " + scratchProblem(scratch.failure)};
  progress.scratch = std::move(scratch.path);
  // Messages name the output the scratch file becomes.
  serveWholePath(OUTPUT_NAME, progress.scratch, name);
  textio::openChannel(OUTPUT_UNIT, OUTPUT_NAME, "OLD");
}

/// Closes the output at work and puts it in place when staged.
void closeOutput(const std::string& name, const TraceOptions& options, Progress& progress) {
  textio::closeChannel(OUTPUT_UNIT);
  if (!options.staged) return;
  const std::string scratch = std::move(progress.scratch);
  progress.scratch.clear();
  const platform::Failure failure = putInPlace(scratch, name);
  if (failure != platform::Failure::NONE) throw LayoutFault{name + ": " + placeProblem(failure)};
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
  TraceWalk(const TraceOptions& options, FileTraces& result, Progress& progress)
      : options_(options), result_(result), progress_(progress) {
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
      progress_.currentRow = index;
      traceAt({entry.index, entry.offset, entry.size}, row);
      progress_.currentRow.reset();
    }
  }

  void walkInSequence() {
    std::uint64_t offset = plan_.firstRecord;
    for (std::int64_t k = 0; k < plan_.count; ++k) {
      result_.rows.emplace_back();
      TraceRow& row = result_.rows.back();
      row.trace = k + 1;
      progress_.currentRow = result_.rows.size() - 1;
      offset += traceAt({k, offset, plan_.length - std::min(offset, plan_.length)}, row);
      progress_.currentRow.reset();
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

    std::string name;
    if (options_.write) {
      name = naming::traceOutputName(options_.outputStem, record.index + 1, plan_.count);
      openOutput(name, options_, progress_);
      row.output = name;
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
      closeOutput(name, options_, progress_);
    }
    row.points = tally.points;
    if (tally.points > 0) {
      row.firstX = tally.firstX;
      row.lastX = tally.lastX;
    }
    return size;
  }

  const TraceOptions& options_;
  FileTraces& result_;
  Progress& progress_;
  Window window_{};
  TracePlan plan_;
  SubheaderFields first_{};
  Stream values_{VALUE_UNIT, INPUT_NAME};
  Stream xs_{X_UNIT, INPUT_NAME};
  std::vector<Entry> entries_, order_;
};

/// The converter's own reading and writing, for a file it takes; false when it refuses the file
/// for its capacity (the stream takes it then). A fault throws LayoutFault with its report.
bool throughConverter(const TraceOptions& options, FileTraces& result, Progress& progress) {
  double DX = 0, SPARE1 = 0, SPARE2 = 0;
  conversion::PointBuffer& P = converterPoints;
  const CaughtRun attempt = runCaught([&] {
    conversion::READSC(INPUT_NAME, options.X1, options.X2, conversion::MAX_POINTS, P.X, P.Y, DX,
                       P.NPTS, SPARE1, SPARE2);
  });
  if (attempt.ended && attempt.exitCode == 0) return false;
  if (attempt.ended) throw LayoutFault{oneLine(attempt.report)};
  result.throughConverter = true;
  result.traceCount = 1;
  result.rows.emplace_back().trace = 1;
  if (options.write) {
    const std::string name = naming::traceOutputName(options.outputStem, 1, 1);
    progress.currentRow = 0;
    openOutput(name, options, progress);
    result.rows.back().output = name;
    // The converter's own .prn statement, as its batch driver makes it.
    textio::writePrnRecords(OUTPUT_UNIT, P.X, P.Y, P.NPTS);
    closeOutput(name, options, progress);
    progress.currentRow.reset();
  }
  // The samples count once written, as the walk's do.
  TraceRow& row = result.rows.back();
  row.points = P.NPTS;
  if (P.NPTS > 0) {
    row.firstX = P.X[0];
    row.lastX = P.X[P.NPTS - 1];
  }
  return true;
}

void readFile(std::string_view file, const TraceOptions& options, FileTraces& result,
              Progress& progress) {
  if (file.empty()) throw LayoutFault{"no file name"};
  serveWholePath(INPUT_NAME, file);
  const FileLength size = fileLength(VALUE_UNIT, INPUT_NAME);
  // Records are checked against the length before they are read, and found again by reading
  // from the start: a device or a pipe offers neither.
  if (!size.known) throw LayoutFault{"not a file: a device or a pipe has no length"};
  const std::uint64_t length = size.bytes;
  unsigned char header[SpcNewHeader::SIZE] = {};
  if (length < 2) throw LayoutFault{"the file is shorter than its first two bytes"};
  {
    Stream start{VALUE_UNIT, INPUT_NAME};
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
      throughConverter(options, result, progress))
    return;
  if (length < headerSize)
    throw LayoutFault{"the file ends inside its header (" + text(length) + " of " +
                      text(headerSize) + " bytes)"};
  TraceWalk(options, result, progress).run(length, header);
}

}  // namespace

bool FileTraces::failed() const {
  return std::any_of(rows.begin(), rows.end(),
                     [](const TraceRow& row) { return !row.message.empty(); });
}

FileTraces readTraces(std::string_view file, const TraceOptions& options) {
  FileTraces result;
  Progress progress;
  std::string fault;
  const CaughtRun run = runCaught([&] {
    try {
      readFile(file, options, result, progress);
    } catch (const LayoutFault& layout) {
      fault = layout.text;
      // What the trace at work wrote so far goes to its file, as at every end.
      textio::closeAllChannels();
    }
  });
  if (run.ended) fault = oneLine(run.report.empty() ? run.console : run.report);
  if (fault.empty()) return result;
  // The channels' names become the paths they stood for, as the user gave them.
  fault = shownPaths(std::move(fault));
  // A staged output cut by the fault never reaches its name.
  if (!progress.scratch.empty()) discardScratch(progress.scratch);
  if (options.staged && progress.currentRow) result.rows[*progress.currentRow].output.clear();
  // Rows of a directory's traces that the fault kept from being read go.
  std::optional<std::int64_t> faultTrace;
  if (progress.currentRow) faultTrace = result.rows[*progress.currentRow].trace;
  std::erase_if(result.rows, [](const TraceRow& row) { return row.trace == 0; });
  TraceRow* row = nullptr;
  for (TraceRow& candidate : result.rows)
    if (faultTrace && candidate.trace == *faultTrace) row = &candidate;
  if (row == nullptr) row = &result.rows.emplace_back();
  row->message = fault;
  return result;
}

}  // namespace traces
