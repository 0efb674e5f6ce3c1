// The header facts of a file, decoded with the converter's own header layouts, and the words the
// table uses for them.
#include "web/file_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion/spc_layout.h"
#include "conversion/widest_window.h"
#include "traces/foreign_content.h"
#include "web/batch.h"

namespace web {
namespace {

// Leaves the range unset when either end is NaN or infinite, and orders the ends, so a header
// running from 4000 down to 400 gives lowX 400 and highX 4000.
void setRange(FileFacts& facts, double first, double last) {
  if (!std::isfinite(first) || !std::isfinite(last)) return;
  facts.lowX = std::min(first, last);
  facts.highX = std::max(first, last);
}

}  // namespace

std::string numberWords(double value) {
  // A value that is exactly a float is written with the fewest digits that read back as that
  // float, so 0.1f widened to double gives "0.1" and not the double's long expansion.
  bool single = static_cast<double>(static_cast<float>(value)) == value;
  char text[64];
  int digits = 1;
  // Tries 1 to 17 significant digits in exponent form and keeps the first text that reads back
  // equal; NaN never compares equal, so it runs the loop out.
  for (; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    if (single ? std::strtof(text, nullptr) == static_cast<float>(value)
               : std::strtod(text, nullptr) == value)
      break;
  }
  // Infinity prints with no 'e' and NaN leaves digits at 18, so both return the plain printed
  // text.
  const char* e = std::strchr(text, 'e');
  if (e == nullptr || digits > 17) return text;  // not a finite number
  // For 4000 the loop stops at "4e+03", so precision is 1-1-3, clamped to 0, giving "4000"; for
  // 0.25 it stops at "2.5e-01", so precision is 2-1+1 = 2, giving "0.25"; 1e20 has exponent 20 and
  // stays "1e+20".
  int exponent = std::atoi(e + 1);
  // Plain digits while they stay few, as people write x values; the exponent beyond.
  if (exponent >= -5 && exponent < 16)
    std::snprintf(text, sizeof text, "%.*f", std::max(0, digits - 1 - exponent), value);
  return text;
}

FileFacts readFileFacts(BatchHost& host, std::size_t index) {
  unsigned char header[conversion::SpcNewHeader::SIZE] = {};
  // Only the first bytes are wanted, so the input is let go at once; a failed read (negative)
  // counts as zero bytes.
  std::int64_t read = host.read(index, 0, header, sizeof header);
  host.release(index);
  std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
  FileFacts facts;
  // A file judged not spectral keeps unknown units and no range.
  facts.notSpectral = traces::notSpectralMessage(header, got);
  if (!facts.notSpectral.empty()) return facts;
  // The old layout is chosen by its version byte once its shorter header is present; any other
  // file needs the whole new header, and a shorter one keeps units at -1 and no range.
  if (got >= conversion::SpcOldHeader::SIZE && header[1] == conversion::VERSION_OLD) {
    conversion::SpcOldHeader old = conversion::decodeOldHeader(header);
    facts.xUnits = old.xUnits;
    setRange(facts, old.firstX, old.lastX);
  } else if (got >= conversion::SpcNewHeader::SIZE) {
    conversion::SpcNewHeader fresh = conversion::decodeNewHeader(header);
    facts.xUnits = fresh.xUnits;
    facts.zUnits = fresh.zUnits;
    setRange(facts, fresh.firstX, fresh.lastX);
  }
  return facts;
}

std::string emptyWindowMessage(double low, double high, const FileFacts& facts) {
  // A window at least as wide as the converter's widest one excludes no point, so an empty result
  // means the file itself has none.
  if (std::min(low, high) <= conversion::WIDEST_LOW &&
      std::max(low, high) >= conversion::WIDEST_HIGH)
    return "the file holds no point";
  std::string message = "no point between " + numberWords(std::min(low, high)) + " and " +
                        numberWords(std::max(low, high));
  // The file's range is added only when the header gave both ends.
  if (facts.lowX && facts.highX)
    message +=
        "; the file runs from " + numberWords(*facts.lowX) + " to " + numberWords(*facts.highX);
  return message;
}

}  // namespace web
