// Writing and reading the report table.
#include "tree/csv.h"

namespace tree {
namespace {

constexpr const char* HEADER = "path,status,points,first_x,last_x,message";
// With --all-traces: a file the trace reader converted has a row per trace.
constexpr const char* TRACE_COLUMNS = ",trace,z,w";
// Record widths parseCsv accepts: the six HEADER columns, or those with the three TRACE_COLUMNS
// after them, so record[6], [7] and [8] are trace, z and w.
constexpr std::size_t FIELDS = 6, TRACE_FIELDS = 9;

// A field with a comma, a quote, CR or LF is quoted with its quotes doubled, so records() reads it
// back whole: a"b,c is written as "a""b,c".
void appendField(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Splits the text into records of fields; a quoted field may hold anything.
std::vector<std::vector<std::string>> records(const std::string& text) {
  std::vector<std::vector<std::string>> result;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, fieldStarted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        field += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;
      fieldStarted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
      fieldStarted = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
      record.push_back(field);
      result.push_back(record);
      record.clear();
      field.clear();
      fieldStarted = false;
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  // A last line without a line end still becomes a record; fieldStarted keeps one that ends in a
  // comma from being lost.
  if (fieldStarted || !field.empty() || !record.empty()) {
    record.push_back(field);
    result.push_back(record);
  }
  return result;
}

}  // namespace

// Lines end in CR LF. With allTraces, a row with traces gives one line per trace, and any other
// row gets empty trace, z and w fields.
std::string formatCsv(const std::vector<Row>& rows, bool allTraces) {
  std::string out = HEADER;
  if (allTraces) out += TRACE_COLUMNS;
  out += "\r\n";
  auto line = [&out, allTraces](const std::string& relative, const char* status,
                                const std::string& points, const std::string& firstX,
                                const std::string& lastX, const std::string& message,
                                const TraceOutcome* trace) {
    appendField(out, relative);
    out += ',';
    out += status;
    for (const std::string* field : {&points, &firstX, &lastX, &message}) {
      out += ',';
      appendField(out, *field);
    }
    if (allTraces) {
      // A shared empty outcome supplies the empty trace columns for a line written without a
      // trace.
      static const TraceOutcome none;
      const TraceOutcome& t = trace ? *trace : none;
      for (const std::string* field : {&t.trace, &t.z, &t.w}) {
        out += ',';
        appendField(out, *field);
      }
    }
    out += "\r\n";
  };
  for (const Row& row : rows) {
    const Outcome& o = row.outcome;
    if (!allTraces || o.traces.empty()) {
      line(row.relative, statusWord(o.status), o.points, o.firstX, o.lastX, o.message, nullptr);
      continue;
    }
    // A trace that could not be written is a failure of that trace; a file that went missing
    // keeps its rows, saying so.
    for (const TraceOutcome& t : o.traces) {
      // A file's MISSING status covers all its trace lines and repeats the file's message on each;
      // otherwise the status follows the trace's own message alone.
      Status status = o.status == Status::MISSING
                          ? Status::MISSING
                          : (t.message.empty() ? Status::CONVERTED : Status::FAILED);
      const std::string& message = o.status == Status::MISSING ? o.message : t.message;
      line(row.relative, statusWord(status), t.points, t.firstX, t.lastX, message, &t);
    }
  }
  return out;
}

// Only a first record starting with "path" is skipped as the header. Records of other widths and
// NOT_REACHED rows are dropped, so their files read as absent from the table.
std::vector<Row> parseCsv(const std::string& text) {
  std::vector<Row> rows;
  bool first = true;
  for (const std::vector<std::string>& record : records(text)) {
    if (first) {
      first = false;
      if (!record.empty() && record[0] == "path") continue;
    }
    if (record.size() != FIELDS && record.size() != TRACE_FIELDS) continue;
    Status status = statusFromWord(record[1]);
    if (status == Status::NOT_REACHED) continue;
    // A nine-field record with an empty trace column is read as a whole-file row.
    if (record.size() == TRACE_FIELDS && !record[6].empty()) {
      // The rows of one file's traces follow one another: they make one outcome, converted when
      // every trace was written.
      TraceOutcome trace{record[6],
                         record[7],
                         record[8],
                         record[2],
                         record[3],
                         record[4],
                         status == Status::MISSING ? "" : record[5]};
      // Consecutive trace lines of one path join one Row; a new one starts when the path changes
      // or the last row holds no traces. A CONVERTED trace 1 then a FAILED trace 2 give one FAILED
      // outcome carrying trace 2's message.
      if (rows.empty() || rows.back().relative != record[0] || rows.back().outcome.traces.empty()) {
        Row row;
        row.relative = record[0];
        row.outcome.status = status == Status::MISSING ? Status::MISSING : Status::CONVERTED;
        if (status == Status::MISSING) row.outcome.message = record[5];
        rows.push_back(std::move(row));
      }
      Outcome& outcome = rows.back().outcome;
      // With several failed traces, the outcome keeps the last one's message.
      if (status == Status::FAILED) {
        outcome.status = Status::FAILED;
        outcome.message = record[5];
      }
      outcome.traces.push_back(std::move(trace));
      continue;
    }
    Row row;
    row.relative = record[0];
    row.outcome.status = status;
    row.outcome.points = record[2];
    row.outcome.firstX = record[3];
    row.outcome.lastX = record[4];
    row.outcome.message = record[5];
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tree
