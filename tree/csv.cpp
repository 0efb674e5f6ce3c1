// Writing and reading the report table.
#include "tree/csv.h"

namespace tree {
namespace {

constexpr const char* HEADER = "path,status,points,first_x,last_x,message";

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
  if (fieldStarted || !field.empty() || !record.empty()) {
    record.push_back(field);
    result.push_back(record);
  }
  return result;
}

}  // namespace

std::string formatCsv(const std::vector<Row>& rows) {
  std::string out = HEADER;
  out += "\r\n";
  for (const Row& row : rows) {
    appendField(out, row.relative);
    out += ',';
    out += statusWord(row.outcome.status);
    out += ',';
    appendField(out, row.outcome.points);
    out += ',';
    appendField(out, row.outcome.firstX);
    out += ',';
    appendField(out, row.outcome.lastX);
    out += ',';
    appendField(out, row.outcome.message);
    out += "\r\n";
  }
  return out;
}

std::vector<Row> parseCsv(const std::string& text) {
  std::vector<Row> rows;
  bool first = true;
  for (const std::vector<std::string>& record : records(text)) {
    if (first) {
      first = false;
      if (!record.empty() && record[0] == "path") continue;
    }
    if (record.size() != 6) continue;
    Row row;
    row.relative = record[0];
    row.outcome.status = statusFromWord(record[1]);
    if (row.outcome.status == Status::NOT_REACHED) continue;
    row.outcome.points = record[2];
    row.outcome.firstX = record[3];
    row.outcome.lastX = record[4];
    row.outcome.message = record[5];
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tree
