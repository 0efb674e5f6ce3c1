// What the page tells of a file beside what a run printed: its units and the x range its header
// gives, and what it is when it is no spectrum file at all. Only the header's bytes are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace web {

class BatchHost;

struct FileFacts {
  int xUnits = -1;  // the header's x unit code (1: wavenumbers); -1 when unknown
  int zUnits = -1;  // the new format's z unit code; -1 when unknown
  /// The lowest and highest x of the header's even axis, when it has one.
  std::optional<double> lowX, highX;
  /// "not an SPC spectral file: ..." when no SPC header can begin as the file does; else empty.
  std::string notSpectral;
};

/// Reads the header of file `index` (up to 512 bytes) through `host`, and lets it go.
FileFacts readFileFacts(BatchHost& host, std::size_t index);

/// The shortest text that reads back as `value` (as a single when it is one): plain digits while
/// they stay few ("4000", "0.25"), an exponent beyond ("1e+20"). The same in every build.
std::string numberWords(double value);

/// The row's message of a converted file without a point in the window: "no point between 1000
/// and 2000; the file runs from 400 to 4000" (the range left out when the header gives none).
std::string emptyWindowMessage(double low, double high, const FileFacts& facts);

}  // namespace web
