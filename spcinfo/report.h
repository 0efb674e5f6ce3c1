// One file's report, as lines for people or as a JSON object for scripts.
#pragma once

#include <optional>
#include <string>

#include "spcinfo/spectrum_facts.h"
#include "spcinfo/verdict.h"
#include "traces/log_block.h"
#include "traces/trace_reader.h"

namespace spcinfo {

struct FileReport {
  std::string name;
  SpectrumFacts facts;
  Verdict verdict;
  /// Every trace as the trace reader reads it with the widest window, when the header is
  /// complete and of a byte order it reads.
  std::optional<traces::FileTraces> traces;
  std::optional<traces::LogBlock> log;  // what the file holds of its log block
};

/// Reads and judges one file.
FileReport examineFile(const std::string& name);

/// True when the file could not be read as a spectrum: missing, unreadable, empty, or cut
/// inside its header.
bool unreadable(const FileReport& report);

/// The report as indented lines for a terminal.
std::string textReport(const FileReport& report);

/// The report as one JSON object (no line end).
std::string jsonReport(const FileReport& report);

}  // namespace spcinfo
