// The .prn write statement: whole runs of records rendered where the channel's block will write
// them from, the record across a block boundary in two parts, a device's records one by one.
#include "textio/layouts/prn_write.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "textio/numbers/prn_records.h"

namespace textio {
namespace {

// The record of no pairs; its text points somewhere, as a record's copy into a block needs.
constexpr std::string_view EMPTY_RECORD = "";

}  // namespace

void writePrnRecords(UnitNumber unit, const double* x, const double* y, std::int32_t count) {
  if (count <= 0) {
    writeRecord(unit, EMPTY_RECORD);
    return;
  }
  char record[PRN_RECORD_SIZE];
  std::int32_t j = 0;
  while (j < count) {
    OutputRoom room = outputRoom(unit);
    if (room.size == 0) {
      // The console or a device: a record at a time, under its carriage control.
      renderPrnRecord(record, x[j], y[j]);
      writeRecord(unit, {record, PRN_RECORD_LENGTH});
      ++j;
      continue;
    }
    // As many whole records as the block has room for, built where they are written from.
    std::size_t whole =
        std::min<std::size_t>(room.size / PRN_RECORD_SIZE, static_cast<std::size_t>(count - j));
    renderPrnRecords(room.start, x + j, y + j, whole);
    j += static_cast<std::int32_t>(whole);
    std::size_t laid = whole * PRN_RECORD_SIZE;
    if (j == count || laid == room.size) {
      outputLaid(unit, laid);
      continue;
    }
    // The record that crosses into the next block: its first part fills this one.
    renderPrnRecord(record, x[j], y[j]);
    std::size_t part = room.size - laid;
    std::memcpy(room.start + laid, record, part);
    outputLaid(unit, room.size);
    room = outputRoom(unit);
    std::memcpy(room.start, record + part, PRN_RECORD_SIZE - part);
    outputLaid(unit, PRN_RECORD_SIZE - part);
    ++j;
  }
}

void writePrnRecordsTo(RecordSink sink, const double* x, const double* y, std::int32_t count) {
  char record[PRN_RECORD_SIZE];
  for (std::int32_t j = 0; j < count; ++j) {
    renderPrnRecord(record, x[j], y[j]);
    sink.endRecord(sink.context, {record, PRN_RECORD_LENGTH});
  }
  if (count <= 0) sink.endRecord(sink.context, EMPTY_RECORD);
}

}  // namespace textio
