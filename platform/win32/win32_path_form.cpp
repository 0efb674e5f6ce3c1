// The whole-path rule of the Windows backend, shared by the file calls of the platform table and
// the process services: a path goes to the system in the "\\?\" form, made full by its text.
#include "platform/win32/win32_path_form.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace platform::win32 {
namespace {

constexpr const wchar_t* LONG_PREFIX = L"\\\\?\\";
constexpr const wchar_t* DEVICE_PREFIX = L"\\\\.\\";
constexpr const wchar_t* LONG_SHARE_PREFIX = L"\\\\?\\UNC\\";

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A name that is a device on its own, whatever folder it is typed in: the system keeps those
// for the devices even in its newest versions, while "CON.spc" is a file there.
bool isDeviceName(const std::wstring& name) {
  std::wstring upper;
  for (wchar_t c : name) upper += static_cast<wchar_t>(std::towupper(c));
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (upper == device) return true;
  return upper.size() == 4 && (upper.rfind(L"COM", 0) == 0 || upper.rfind(L"LPT", 0) == 0) &&
         upper[3] >= L'1' && upper[3] <= L'9';
}

// The root of a full path, "C:\" or "\\server\share\": its length in the name, and how the
// long form writes it (the share's two leading backslashes become "\\?\UNC\"). A length of 0
// when the name has none.
struct Root {
  std::size_t length = 0;
  std::wstring longForm;
};

Root rootOf(const std::wstring& name) {
  Root root;
  if (name.size() >= 3 && std::iswalpha(name[0]) && name[1] == L':' && name[2] == L'\\') {
    root.length = 3;
    root.longForm = LONG_PREFIX + name.substr(0, 3);
  } else if (name.size() > 2 && name[0] == L'\\' && name[1] == L'\\') {
    std::size_t server = name.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return root;
    std::size_t share = name.find(L'\\', server + 1);
    if (share == server + 1) return root;
    root.length = share == std::wstring::npos ? name.size() : share + 1;
    root.longForm = LONG_SHARE_PREFIX + name.substr(2, root.length - 2);
    if (root.longForm.back() != L'\\') root.longForm += L'\\';
  }
  return root;
}

// The full path in the long form, with "." and ".." taken as the system takes them (by the
// text, not by the links), doubled separators dropped, and every other name left whole.
std::wstring longForm(const std::wstring& name, const Root& root) {
  std::vector<std::wstring> parts;
  std::size_t at = root.length;
  while (at < name.size()) {
    std::size_t end = name.find(L'\\', at);
    if (end == std::wstring::npos) end = name.size();
    std::wstring part = name.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::wstring result = root.longForm;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) result += L'\\';
    result += parts[k];
  }
  return result;
}

// The folder a relative path starts from: the current one, or for "C:name" the current folder of
// that drive, in the plain form (the long form's prefix taken off).
std::wstring startingFolder(const std::wstring& name) {
  std::wstring folder;
  if (name.size() >= 2 && name[1] == L':') {
    std::wstring drive = name.substr(0, 2);
    DWORD length = GetFullPathNameW(drive.c_str(), 0, nullptr, nullptr);
    folder.resize(length);
    folder.resize(length > 0 ? GetFullPathNameW(drive.c_str(), length, folder.data(), nullptr) : 0);
    if (folder.empty()) folder = drive + L"\\";
  } else {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    folder.resize(length);
    folder.resize(length > 0 ? GetCurrentDirectoryW(length, folder.data()) : 0);
  }
  if (startsWith(folder, LONG_SHARE_PREFIX))
    folder = L"\\\\" + folder.substr(8);
  else if (startsWith(folder, LONG_PREFIX))
    folder = folder.substr(4);
  return folder;
}

}  // namespace

std::optional<std::wstring> wholePath(const std::string& path) {
  std::optional<std::wstring> wide = wideText(path);
  if (!wide) return std::nullopt;
  std::wstring name = *wide;
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  if (startsWith(name, LONG_PREFIX) || startsWith(name, DEVICE_PREFIX)) return name;
  if (isDeviceName(name)) return DEVICE_PREFIX + name;
  Root root = rootOf(name);
  if (root.length == 0) {
    std::wstring folder = startingFolder(name);
    if (!name.empty() && name[0] == L'\\')  // the root of the current drive
      name = folder.substr(0, rootOf(folder).length) + name.substr(1);
    else if (name.size() >= 2 && name[1] == L':')
      name = folder + L'\\' + name.substr(2);
    else
      name = folder + L'\\' + name;
    root = rootOf(name);
    if (root.length == 0) return name;
  }
  return longForm(name, root);
}

std::optional<std::wstring> wideText(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

std::string utf8Text(const std::wstring& text) {
  if (text.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace platform::win32

namespace platform {

std::string wholePathForm(const std::string& path) {
  std::optional<std::wstring> whole = win32::wholePath(path);
  return whole ? win32::utf8Text(*whole) : path;
}

}  // namespace platform
