// Files that only share the extension: what a file is when no SPC header can start as it does
// (the container some instruments save as .spc, an archive, a document), told from its first
// bytes so every program names it alike.
#pragma once

#include <cstddef>
#include <string>

namespace traces {

/// The kind of content `bytes` (a file's first bytes) begin when no SPC header begins so: "an OLE
/// compound document", "a ZIP archive", ..., or for other bytes whose second one is the version
/// of no SPC format, "a file whose version byte 0xNN is none of SPC's". Empty when the bytes may
/// begin an SPC file, or are fewer than two.
std::string foreignContent(const unsigned char* bytes, std::size_t size);

/// "not an SPC spectral file: " and the kind, for a file whose first bytes are `bytes`; empty
/// when they may begin an SPC file.
std::string notSpectralMessage(const unsigned char* bytes, std::size_t size);

/// The kind of another format's file whose own signature `bytes` begin ("an OLE compound
/// document", ...); empty for any other bytes, a stray version byte included. Such a file is
/// certainly no spectrum, though the converter may still read it as one.
std::string signatureKind(const unsigned char* bytes, std::size_t size);

}  // namespace traces
