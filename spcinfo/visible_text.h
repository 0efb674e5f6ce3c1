// Text taken from a file, made safe for a terminal: a log block, a message or a name can hold
// escape sequences that would retitle the window, recolour it or erase lines.
#pragma once

#include <string>
#include <string_view>

namespace spcinfo {

/// `bytes` with every control character shown as a visible escape: a tab as \t, a CR as \r, an
/// LF as \n, any other byte below 0x20, DEL and each byte 0x80 to 0x9F that is not part of valid
/// UTF-8 as \xHH, and the C1 controls U+0080 to U+009F written in UTF-8 as \u00HH. Printable
/// text, valid UTF-8 and other bytes pass unchanged.
std::string visibleText(std::string_view bytes);

}  // namespace spcinfo
