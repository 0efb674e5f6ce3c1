// The whole-path entries of the Windows backend's call table: a path typed or found is UTF-8 and
// goes to the wide-character calls in the long "\\?\" form (win32_path_form.h).
#include "platform/win32/win32_paths.h"

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/win32/win32_failure.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_path_form.h"

namespace platform::win32 {
namespace {

/// `path` as the wide-character calls take it; nothing when it is no UTF-8.
std::optional<std::wstring> systemPath(const char* path) {
  return wholePath(path);
}

}  // namespace

// Shared and not inherited, as the control file's names are opened.
OpenResult openPath(const char* path, Access access, Disposition disposition) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return {INVALID_HANDLE, Failure::INVALID_NAME};
  return openWideFile(*name, access, disposition);
}

bool pathExists(const char* path) {
  std::optional<std::wstring> name = systemPath(path);
  return name && GetFileAttributesW(name->c_str()) != INVALID_FILE_ATTRIBUTES;
}

Failure renamePath(const char* from, const char* to) {
  std::optional<std::wstring> source = systemPath(from), target = systemPath(to);
  if (!source || !target) return Failure::INVALID_NAME;
  // Written through: the new name is on the disk when the call returns, as a POSIX rename is once
  // its file system is synced.
  if (!MoveFileExW(source->c_str(), target->c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return lastFailure();
  return Failure::NONE;
}

Failure removePath(const char* path) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return Failure::INVALID_NAME;
  if (!DeleteFileW(name->c_str())) return lastFailure();
  return Failure::NONE;
}

Failure listFolder(const char* path, void (*each)(void*, const char*), void* context) {
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return Failure::INVALID_NAME;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((*name + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return lastFailure();
  // The names are gathered first, so that `each` may change the folder as it likes.
  std::vector<std::string> names;
  do {
    std::wstring entry = found.cFileName;
    if (entry != L"." && entry != L"..") names.push_back(utf8Text(entry));
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return failureOf(error);
  for (const std::string& entry : names) each(context, entry.c_str());
  return Failure::NONE;
}

Failure linkFile(const char* target, const char* link) {
  std::optional<std::wstring> from = systemPath(target), to = systemPath(link);
  if (!from || !to) return Failure::INVALID_NAME;
  if (CreateHardLinkW(to->c_str(), from->c_str(), nullptr)) return Failure::NONE;
  // Another volume, or a file system without links (FAT, some shares): a copy reads the same.
  DWORD error = GetLastError();
  if (error != ERROR_NOT_SAME_DEVICE && error != ERROR_INVALID_FUNCTION &&
      error != ERROR_NOT_SUPPORTED && error != ERROR_ACCESS_DENIED && error != ERROR_TOO_MANY_LINKS)
    return failureOf(error);
  if (!CopyFileW(from->c_str(), to->c_str(), TRUE)) return lastFailure();
  return Failure::NONE;
}

}  // namespace platform::win32
