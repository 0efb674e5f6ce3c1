// The one rule by which every path a user types or a walk finds reaches the Windows system whole:
// the full path in the "\\?\" form, so that no name is cut, trimmed or taken for a device.
#pragma once

#include <optional>
#include <string>

namespace platform::win32 {

/// The name the system's wide calls take for `path` (UTF-8): already in the system's own forms
/// ("\\?\", "\\.\") as it is; a bare device name ("NUL", "con") the device; any other full path
/// (drive or share) in the "\\?\" form, which takes every name whole at any length (blanks and
/// dots at the end, names such as CON.spc); a relative one made full from the current folder by
/// the text alone first, so that "CON.spc" stays the file of that name. Slashes become
/// backslashes, "." and ".." are taken by the text. Nothing when `path` is not UTF-8.
std::optional<std::wstring> wholePath(const std::string& path);

/// `text` (UTF-8) as the wide calls take it; nothing when it is no UTF-8.
std::optional<std::wstring> wideText(const std::string& text);
/// The same path back in UTF-8; a lone surrogate, which a name may hold, becomes U+FFFD.
std::string utf8Text(const std::wstring& text);

}  // namespace platform::win32
