// The trace reader's side of a worker: the header decides which refused files it takes, the
// reader writes their traces, and each trace becomes a row of the CSV.
#include "tree/trace_conversion.h"

#include <cstdlib>
#include <fstream>

#include "conversion/point_buffer.h"
#include "conversion/spc_layout.h"
#include "conversion/widest_window.h"
#include "traces/trace_reader.h"
#include "traces/trace_table.h"

namespace tree {

namespace {

std::string optionalNumber(const std::optional<double>& value) {
  return value ? traces::tableNumber(*value) : std::string();
}

// The value of an x line of the control file. The widest window's lines count ten-thousandths, as
// a field without a decimal point does; every other line the tree writes has its point, and reads
// back as itself.
double boundValue(const std::string& line) {
  if (line == conversion::WIDEST_LOW_TEXT) return conversion::WIDEST_LOW;
  if (line == conversion::WIDEST_HIGH_TEXT) return conversion::WIDEST_HIGH;
  return std::strtod(line.c_str(), nullptr);
}

}  // namespace

bool traceReaderTakes(const std::string& source) {
  unsigned char header[conversion::SpcNewHeader::SIZE] = {};
  std::ifstream in(source, std::ios::binary);
  in.read(reinterpret_cast<char*>(header), sizeof header);
  auto got = static_cast<std::size_t>(in.gcount());
  std::uint8_t flags = header[conversion::SpcOldHeader::FLAGS];
  std::uint8_t version = header[conversion::SpcOldHeader::VERSION];
  if (version == conversion::VERSION_NEW_MSB) return false;
  bool old = version == conversion::VERSION_OLD;
  if (got < (old ? conversion::SpcOldHeader::SIZE : conversion::SpcNewHeader::SIZE)) return false;
  if (flags & conversion::UNSUPPORTED_FLAGS) return true;
  // The capacity of the converter's point buffer.
  if (old) return conversion::decodeOldHeader(header).pointCount > conversion::MAX_POINTS;
  return conversion::decodeNewHeader(header).pointCount > conversion::MAX_POINTS;
}

TraceConversion convertTraces(const std::string& source, const std::string& lowBound,
                              const std::string& highBound, const std::string& stem) {
  traces::TraceOptions options;
  options.X1 = boundValue(lowBound);
  options.X2 = boundValue(highBound);
  options.outputStem = stem;
  traces::FileTraces read = traces::readTraces(source, options);
  TraceConversion result;
  result.count = read.traceCount;
  for (const traces::TraceRow& row : read.rows) {
    if (row.trace == 0) {
      result.fault = row.message;
      continue;
    }
    TraceOutcome trace;
    trace.trace = std::to_string(row.trace);
    trace.z = optionalNumber(row.z);
    trace.w = optionalNumber(row.w);
    trace.points = std::to_string(row.points);
    trace.firstX = optionalNumber(row.firstX);
    trace.lastX = optionalNumber(row.lastX);
    trace.message = row.message;
    result.traces.push_back(std::move(trace));
    result.written.push_back(row.message.empty() ? row.output : std::string());
  }
  return result;
}

}  // namespace tree
