// The whole-path entries of the Windows backend's call table: a path typed or found is UTF-8, goes
// to the wide-character calls, and past the short form's limit through the long "\\?\" form.
#include "platform/win32/win32_paths.h"

#include <optional>
#include <string>

namespace {
// Decided before the system's headers, whose macros CREATE_NEW and OPEN_EXISTING hide these names.
constexpr bool createsNewFile(platform::Disposition disposition) {
  return disposition == platform::Disposition::CREATE_NEW;
}
}  // namespace

#include <windows.h>

#include "platform/win32/win32_failure.h"

namespace platform::win32 {
namespace {

// A path this long may be refused in the short form (MAX_PATH with its NUL; a folder leaves room
// for a file name of 8.3 characters): from here on it goes in the long form.
constexpr std::size_t SHORT_FORM_LIMIT = MAX_PATH - 12;

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

/// `text` in wide characters; nothing when it is no UTF-8.
std::optional<std::wstring> wideText(const char* text) {
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), size) != size)
    return std::nullopt;
  wide.resize(static_cast<std::size_t>(size) - 1);
  return wide;
}

/// `path` made absolute as the system makes it; `path` itself when the system gives nothing.
std::wstring fullPath(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return path;
  full.resize(got);
  return full;
}

/// `path` as given while it is short once absolute (a relative path counts its current folder
/// too); past that its long form: absolute (the long form knows no current folder), marked so that
/// the system takes it as it stands.
std::wstring longForm(const std::wstring& path) {
  if (startsWith(path, L"\\\\?\\") || startsWith(path, L"\\\\.\\")) return path;
  const std::wstring full = fullPath(path);
  if (full.size() < SHORT_FORM_LIMIT) return path;
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) return full;
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

/// `path` as the wide-character calls take it; nothing when it is no UTF-8.
std::optional<std::wstring> systemPath(const char* path) {
  std::optional<std::wstring> wide = wideText(path);
  if (!wide) return std::nullopt;
  return longForm(*wide);
}

DWORD desiredAccess(Access access) {
  switch (access) {
    case Access::READ_ONLY:
      return GENERIC_READ;
    case Access::WRITE_ONLY:
      return GENERIC_WRITE;
    case Access::READ_WRITE:
    default:
      return GENERIC_READ | GENERIC_WRITE;
  }
}

}  // namespace

// Shared and not inherited, as the control file's names are opened.
OpenResult openPath(const char* path, Access access, Disposition disposition) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return {INVALID_HANDLE, Failure::INVALID_NAME};
  HANDLE handle = CreateFileW(
      name->c_str(), desiredAccess(access), FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      createsNewFile(disposition) ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {INVALID_HANDLE, lastFailure()};
  return {reinterpret_cast<FileHandle>(handle), Failure::NONE};
}

bool pathExists(const char* path) {
  std::optional<std::wstring> name = systemPath(path);
  return name && GetFileAttributesW(name->c_str()) != INVALID_FILE_ATTRIBUTES;
}

Failure renamePath(const char* from, const char* to) {
  std::optional<std::wstring> source = systemPath(from), target = systemPath(to);
  if (!source || !target) return Failure::INVALID_NAME;
  if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING))
    return lastFailure();
  return Failure::NONE;
}

Failure removePath(const char* path) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return Failure::INVALID_NAME;
  if (!DeleteFileW(name->c_str())) return lastFailure();
  return Failure::NONE;
}

}  // namespace platform::win32
