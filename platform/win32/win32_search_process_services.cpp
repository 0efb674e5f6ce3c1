// Finding programs on Windows: along PATH, with the extensions PATHEXT lists, as the command
// interpreter finds a command typed without one.
#include "platform/win32/win32_process_services.h"

namespace platform::win32 {
namespace {

// The extensions of programs, lower case, from PATHEXT or the system's own list.
std::vector<std::string> programExtensions() {
  std::vector<std::string> extensions;
  wchar_t value[32767];
  DWORD length = GetEnvironmentVariableW(L"PATHEXT", value, 32767);
  std::string list =
      length > 0 && length < 32767 ? utf8Of(std::wstring(value, length)) : ".COM;.EXE;.BAT;.CMD";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string extension = list.substr(start, end - start);
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension.size() > 1 && extension[0] == '.') extensions.push_back(extension);
    start = end + 1;
  }
  return extensions;
}

// The extension of the last name in `path`, lower case; empty when it has none.
std::string extensionOf(const std::string& path) {
  std::size_t name = path.find_last_of("/\\:");
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (name != std::string::npos && dot < name)) return {};
  std::string extension = path.substr(dot);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool isProgramExtension(const std::string& extension) {
  for (const std::string& known : programExtensions())
    if (known == extension) return true;
  return false;
}

// `path` itself when it names a program by its extension, else each program extension added in
// turn; the first that is a program file.
std::string firstProgram(const std::string& path) {
  if (isProgramExtension(extensionOf(path)))
    return processCalls.isExecutableFile(path) ? path : std::string();
  for (const std::string& extension : programExtensions())
    if (processCalls.isExecutableFile(path + extension)) return path + extension;
  return {};
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  if (!isProgramExtension(extensionOf(path))) return false;
  std::optional<std::wstring> name = systemPath(path);
  if (!name) return false;
  DWORD attributes = processSystemCalls.getFileAttributes(name->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  // A name with a folder or a drive in it is taken as it is; the current folder is searched
  // only when PATH names it, unlike the command interpreter, which would let a file left in the
  // folder the tool works in stand in for a program.
  if (name.find_first_of("/\\:") != std::string::npos) return firstProgram(name);
  wchar_t value[32767];
  DWORD length = GetEnvironmentVariableW(L"PATH", value, 32767);
  std::string folders = length > 0 && length < 32767 ? utf8Of(std::wstring(value, length)) : "";
  // Folders are parted by semicolons, but for those in quotes (a name may hold one).
  std::string folder;
  bool quoted = false;
  for (std::size_t at = 0; at <= folders.size(); ++at) {
    char c = at < folders.size() ? folders[at] : ';';
    if (c == '"') {
      quoted = !quoted;
    } else if (c != ';' || quoted) {
      folder += c;
    } else if (!folder.empty()) {
      char last = folder.back();
      std::string found = firstProgram(folder + (last == '\\' || last == '/' ? "" : "\\") + name);
      if (!found.empty()) return found;
      folder.clear();
    }
  }
  return {};
}

}  // namespace platform::win32
