// Reading a spectrum file's header for display: the first bytes through the platform, the
// fields through the converter's own header decoders, and the file's length, asked of the system,
// for the value count.
#include "spcinfo/spectrum_facts.h"

#include <string>

#include "platform/platform.h"
#include "traces/foreign_content.h"

namespace spcinfo {
namespace {

using conversion::NEW_DATA_OFFSET;
using conversion::OLD_DATA_OFFSET;

std::string failureText(platform::Failure failure) {
  switch (failure) {
    case platform::Failure::NOT_FOUND:
      return "no such file";
    case platform::Failure::ACCESS_DENIED:
      return "permission denied";
    case platform::Failure::INVALID_NAME:
      return "not a valid file name";
    case platform::Failure::TOO_MANY_OPEN_FILES:
      return "too many open files";
    default:
      return "the system refused";
  }
}

}  // namespace

SpectrumFacts decodeSpectrumFacts(const unsigned char* bytes, std::size_t length,
                                  std::uint64_t size) {
  SpectrumFacts facts;
  facts.size = size;
  if (length < 2) return facts;
  facts.hasFlagsAndVersion = true;
  facts.flags = bytes[0];
  facts.version = bytes[1];
  facts.content = traces::foreignContent(bytes, length);
  facts.otherFormat = !traces::signatureKind(bytes, length).empty();
  if (facts.version == conversion::VERSION_OLD) {
    facts.generation = Generation::OLD;
    facts.headerSize = OLD_DATA_OFFSET;
  } else {
    facts.generation =
        facts.version == conversion::VERSION_NEW_MSB ? Generation::NEW_MSB : Generation::NEW_LSB;
    facts.headerSize = NEW_DATA_OFFSET;
  }
  if (length < facts.headerSize) return facts;
  facts.headerComplete = true;

  if (facts.generation == Generation::OLD) {
    const conversion::SpcOldHeader header = conversion::decodeOldHeader(bytes);
    facts.pointCount = header.pointCount;
    facts.firstX = header.firstX;
    facts.lastX = header.lastX;
    facts.exponent = header.exponent;
    facts.storage = conversion::oldValueEncoding(header.flags);
  } else {
    const conversion::SpcNewHeader header = conversion::decodeNewHeader(bytes);
    facts.pointCount = header.pointCount;
    facts.firstX = header.firstX;
    facts.lastX = header.lastX;
    facts.exponent = header.exponent;
    facts.storage = conversion::newValueEncoding(header.flags, header.exponent);
  }
  // A file that grew between the size and the read may hold a header its size has not.
  if (size > facts.headerSize)
    facts.valuesStored = (size - facts.headerSize) / conversion::valueWidth(facts.storage);
  return facts;
}

SpectrumFacts readSpectrumFacts(std::string_view name) {
  const platform::SystemCalls& system = platform::systemCalls;
  const std::string path(name);
  platform::OpenResult opened = system.openFile(path.c_str(), platform::Access::READ_ONLY,
                                                platform::Disposition::OPEN_EXISTING);
  if (opened.failure != platform::Failure::NONE) {
    SpectrumFacts facts;
    facts.failure = "cannot open: " + failureText(opened.failure);
    return facts;
  }

  const platform::SizeResult size = system.fileSize(opened.handle);
  if (size.failure != platform::Failure::NONE || !size.known) {
    system.closeFile(opened.handle);
    SpectrumFacts facts;
    // A device or a pipe is never read: its bytes may never end, or may be another reader's.
    facts.sizeless = size.failure == platform::Failure::NONE;
    facts.failure = facts.sizeless ? "not a regular file: a device or a pipe has no size"
                                   : "cannot read: " + failureText(size.failure);
    return facts;
  }

  // The header is all that is read here; the values are counted from the size.
  unsigned char header[NEW_DATA_OFFSET];
  std::size_t length = 0;
  std::string failure;
  while (length < sizeof header) {
    platform::IoResult got =
        system.readFile(opened.handle, header + length, sizeof header - length);
    if (got.failure != platform::Failure::NONE) {
      failure = "cannot read: " + failureText(got.failure);
      break;
    }
    if (got.bytes == 0) break;
    length += got.bytes;
  }
  system.closeFile(opened.handle);

  SpectrumFacts facts = decodeSpectrumFacts(header, length, size.bytes);
  facts.failure = failure;
  return facts;
}

}  // namespace spcinfo
