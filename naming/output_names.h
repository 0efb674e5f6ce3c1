// The names of a source's outputs, made here for every program: NAME.prn for a file of one trace,
// NAME.001.prn, NAME.002.prn, ... for a file of several, NAME being the source's path without its
// last extension. No program spells an output name itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace naming {

/// The extension of every output.
inline constexpr std::string_view PRN_EXTENSION = ".prn";

/// The last name of `path`, after its last "/" or "\".
std::string_view fileNameOf(std::string_view path);

/// `path` without the last extension of its last name, folders kept: "a/x.spc" gives "a/x",
/// "a/x.y.spc" gives "a/x.y". A name whose only "." is its first character has no extension:
/// ".spc" stays ".spc".
std::string stemOf(std::string_view path);

/// The output of trace `trace` (1 for the first) of a source of `count` traces whose stem is
/// `stem`: STEM.prn for one trace, else STEM.k.prn, k padded with zeros to the digits of
/// `count`, three at least.
std::string traceOutputName(std::string_view stem, std::int64_t trace, std::int64_t count);

/// Every output of the source `path` of `count` traces, in trace order.
std::vector<std::string> outputNamesOf(std::string_view path, std::int64_t count);

/// The output the converter itself makes of a control-file name: the name's folders dropped, its
/// blanks left out, its extension replaced by ".prn" (the page keeps the folders the browser gave,
/// `keepFolders`).
std::string converterOutputName(std::string_view path, bool keepFolders);

}  // namespace naming
