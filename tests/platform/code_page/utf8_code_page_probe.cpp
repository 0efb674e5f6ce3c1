// Whether a program built here gets UTF-8 as its ANSI code page from an application manifest
// (embedded by the toolchain's resource compiler), and what that makes of the narrow names of
// the C runtime and of std::filesystem. Run with one argument, "\u00e9t\u00e9 \u65e5" in UTF-8.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const NAME = "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5";  // the argument, in UTF-8
const wchar_t* const WIDE_NAME = L"\u00e9t\u00e9 \u65e5";

int failures = 0;
void check(bool holds, const char* what) {
  std::printf("%s: %s\n", holds ? "yes" : "NO", what);
  failures += holds ? 0 : 1;
}

bool wideNameExists() {
  return GetFileAttributesW(WIDE_NAME) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  check(GetACP() == CP_UTF8, "the ANSI code page is UTF-8");
  check(argc == 2 && std::string(argv[1]) == NAME, "the runtime's arguments are UTF-8");

  DeleteFileW(WIDE_NAME);
  if (FILE* file = std::fopen(NAME, "w")) std::fclose(file);
  check(wideNameExists(), "the C runtime's fopen takes a UTF-8 name");
  DeleteFileW(WIDE_NAME);
  HANDLE file = CreateFileA(NAME, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  check(wideNameExists(), "the system's narrow calls (CreateFileA) take a UTF-8 name");
  DeleteFileW(WIDE_NAME);

  // std::filesystem gives UTF-8 out with or without the manifest, but decodes a narrow string
  // by the C runtime's locale, which the manifest does not change: only char8_t strings go
  // both ways. Told, not checked: a runtime that decodes UTF-8 would be welcome.
  const std::u8string u8(reinterpret_cast<const char8_t*>(NAME));
  check(fs::path(u8).wstring() == WIDE_NAME && fs::path(WIDE_NAME).u8string() == u8,
        "std::filesystem takes and gives char8_t strings as UTF-8");
  check(fs::path(WIDE_NAME).string() == NAME, "std::filesystem gives narrow strings in UTF-8");
  std::printf("%s: std::filesystem takes a narrow string as UTF-8 (not required)\n",
              fs::path(std::string(NAME)).wstring() == WIDE_NAME ? "yes" : "no");
  return failures == 0 ? 0 : 1;
}
