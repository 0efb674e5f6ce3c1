// Plain words for what a spectrum file's header says and for why spc2prn refuses a file.
#pragma once

#include <string>
#include <vector>

#include "spcinfo/spectrum_facts.h"
#include "spcinfo/verdict.h"
#include "traces/number_text.h"

namespace spcinfo {

/// The names of the flag bits set in `flags`, lowest bit first ("Y16", "MULTIFILE", ...).
std::vector<std::string> flagNames(std::uint8_t flags);

/// "0x4B" for 75.
std::string hexByte(unsigned value);

/// "old", "new" or "new-msb".
std::string generationName(Generation generation);

/// "int16", "int32", "int32-swapped" or "single".
std::string storageName(conversion::ValueEncoding storage);

/// What the exponent means for the y values, e.g. "32-bit integers, y = raw * 2^-16".
std::string exponentMeaning(const SpectrumFacts& facts);

/// The shortest decimal text that reads back as `value` (as a single when `single`).
using traces::shortestNumber;

/// The shortest decimal text of `value` for people: as the single it is when the file keeps it
/// as a single (`single`) or when it is exactly one (a single kept in a double), else as the
/// double. A value computed from singles is shown as the single nearest to it.
std::string shownNumber(double value, bool single);

/// "not an SPC spectral file: " and what the file is, for another format's file; else empty.
std::string notSpectral(const SpectrumFacts& facts);

/// A note for a file whose version byte is none of SPC's but no other format's signature either:
/// spc2prn reads it as the new format all the same. Empty for any other file.
std::string contentNote(const SpectrumFacts& facts);

/// Why spc2prn does not convert the file, in plain words; empty when it converts.
std::string refusalReason(const SpectrumFacts& facts, const Verdict& verdict);

/// Why the file itself could not be read as a spectrum (missing, unreadable, empty, cut
/// inside its header); empty when its whole header is there.
std::string readProblem(const SpectrumFacts& facts);

}  // namespace spcinfo
