// The rows of traces.csv, quoted as spreadsheets read them: a field with a comma, a quote or a
// line end goes in quotes, its quotes doubled.
#include "traces/trace_table.h"

#include "traces/number_text.h"

namespace traces {

std::string tableNumber(double value) {
  return shortestNumber(value, static_cast<double>(static_cast<float>(value)) == value);
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

std::string optionalNumber(const std::optional<double>& value) {
  return value ? tableNumber(*value) : std::string();
}

}  // namespace

void appendTableRows(std::vector<std::string>& lines, std::string_view source,
                     const FileTraces& traces) {
  for (const TraceRow& row : traces.rows) {
    std::string line = csvField(source);
    line += ',' + (row.trace > 0 ? std::to_string(row.trace) : std::string());
    line += ',' + optionalNumber(row.z);
    line += ',' + optionalNumber(row.w);
    line += ',' + std::to_string(row.points);
    line += ',' + optionalNumber(row.firstX);
    line += ',' + optionalNumber(row.lastX);
    line += ',' + csvField(row.output);
    line += ',' + csvField(row.message);
    lines.push_back(std::move(line));
  }
}

}  // namespace traces
