// The Windows process services where Windows differs: the long form of names, the job that ends
// a started program's own programs when its last handle closes, and the PATH lookup with PATHEXT.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_process_services.h"

namespace {

namespace fs = std::filesystem;
namespace win32 = platform::win32;
using platform::processCalls;
using win32::processSystemCalls;

fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string readWhole(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool eventually(const std::function<bool()>& done) {
  for (int k = 0; k < 400; ++k) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return done();
}

bool lockIsFree(const std::string& path) {
  platform::LockResult lock = processCalls.lockFile(path, "test", false);
  processCalls.unlockFile(lock.lock);
  return lock.lock >= 0;
}

platform::ProcessSpec helperSpec(std::vector<std::string> arguments, bool ownGroup = false) {
  platform::ProcessSpec spec;
  spec.arguments = {PROCESS_HELPER};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.ownGroup = ownGroup;
  return spec;
}

class Win32ProcessServices : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    fs::path folder = fs::temp_directory_path() / ("win32 services " + std::string(test->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::u8string text = folder.u8string();
    root_.assign(text.begin(), text.end());
  }
  void TearDown() override {
    win32::restoreProcessSystemCalls();
    platform::restoreProcessCalls();
    std::error_code ignored;
    fs::remove_all(pathOf(root_), ignored);
  }
  std::string in(const std::string& name) const { return root_ + "\\" + name; }
  std::string root_;
};

TEST(Win32Names, AFullPathTakesTheLongFormWithEveryNameWhole) {
  struct Case {
    const char* path;
    const wchar_t* system;
  };
  const Case cases[] = {
      {"C:\\a\\b.spc", L"\\\\?\\C:\\a\\b.spc"},
      {"C:/a/./b//c/../d", L"\\\\?\\C:\\a\\b\\d"},  // by the text, as the system does
      {"C:\\..\\a", L"\\\\?\\C:\\a"},
      {"C:\\dir\\CON.spc", L"\\\\?\\C:\\dir\\CON.spc"},  // a file, not the console
      {"C:\\dir\\name. ", L"\\\\?\\C:\\dir\\name. "},    // the dot and blank stay
      {"\\\\server\\share\\x\\y", L"\\\\?\\UNC\\server\\share\\x\\y"},
      {"//server/share", L"\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\C:\\as\\given.", L"\\\\?\\C:\\as\\given."},
      {"\\\\.\\NUL", L"\\\\.\\NUL"},
      {"NUL", L"\\\\.\\NUL"},  // a bare device name stays the device
      {"C:\\\xc3\xa9t\xc3\xa9\\\xe6\x97\xa5", L"\\\\?\\C:\\\u00e9t\u00e9\\\u65e5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win32::systemPath(c.path), std::wstring(c.system)) << c.path;
  EXPECT_FALSE(win32::systemPath("C:\\\xff"));  // not UTF-8
  // A relative name is made full from the current folder.
  std::optional<std::wstring> relative = win32::systemPath("sub/x.spc");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(relative->substr(relative->size() - 10), L"\\sub\\x.spc");
  // By its text alone: a device's name with an extension, a dot or a blank at the end stay parts
  // of a file's name.
  for (const char* name : {"CON.spc", "nul.spc", "name.", "name "}) {
    std::optional<std::wstring> whole = win32::systemPath(name);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->rfind(L"\\\\?\\", 0), 0u) << name;
    std::wstring tail = L"\\" + *win32::wideOf(name);
    EXPECT_EQ(whole->substr(whole->size() - tail.size()), tail) << name;
  }
}

TEST_F(Win32ProcessServices, AFileHeldWithoutSharingSaysWhyItCannotBeRead) {
  std::string path = in("held.spc");
  HANDLE held = CreateFileW(win32::systemPath(path)->c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string problem = processCalls.readProblem(path);
  EXPECT_NE(problem, "");
  EXPECT_NE(problem, "Permission denied") << "the reason is another program";
  CloseHandle(held);
  EXPECT_EQ(processCalls.readProblem(path), "");
}

TEST_F(Win32ProcessServices, TheJobEndsAProgramsOwnProgramsWhenItsLastHandleCloses) {
  // The started program, which holds a lock, is killed outright as a coordinator ended by
  // TerminateProcess is; the program it started was in its job, which the system closes with
  // it, and is gone by the time the lock is free.
  platform::ProcessSpec spec = helperSpec({"spawn", in("grandchild"), "60000", in("child")});
  spec.outputFile = in("said");
  platform::ProcessId started = processCalls.startProcess(spec);
  ASSERT_GE(started, 0);
  ASSERT_TRUE(eventually([&] { return readWhole(in("grandchild")) == "grandchild"; }));
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(started));
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(TerminateProcess(process, 1));
  CloseHandle(process);
  EXPECT_EQ(processCalls.waitProcess(started, true).exitCode, 1);
  ASSERT_TRUE(eventually([&] { return lockIsFree(in("child")); }));
  EXPECT_TRUE(lockIsFree(in("grandchild"))) << "the started program's own program outlived it";
}

// An environment variable put back as it was at the end of a case.
struct SavedVariable {
  const wchar_t* name;
  std::wstring value;
  bool set;
  explicit SavedVariable(const wchar_t* variable) : name(variable) {
    wchar_t buffer[32767];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32767);
    set = length > 0 && length < 32767;
    value.assign(buffer, set ? length : 0);
  }
  void restore() const { SetEnvironmentVariableW(name, set ? value.c_str() : nullptr); }
  ~SavedVariable() { restore(); }
};

// The candidates the lookup asks about, none of which is a program.
std::vector<std::string> asked;
bool noneIsAProgram(const std::string& candidate) {
  asked.push_back(candidate);
  return false;
}

TEST_F(Win32ProcessServices, ThePathLookupAddsTheProgramExtensions) {
  SavedVariable path(L"PATH"), extensions(L"PATHEXT");
  processCalls.isExecutableFile = noneIsAProgram;
  SetEnvironmentVariableW(L"PATH", L"C:\\a;;\"C:\\b;c\";C:\\d\\");
  SetEnvironmentVariableW(L"PATHEXT", L".COM;.Exe");
  asked.clear();
  EXPECT_EQ(processCalls.findProgram("tool"), "");
  EXPECT_EQ(asked,
            (std::vector<std::string>{"C:\\a\\tool.com", "C:\\a\\tool.exe", "C:\\b;c\\tool.com",
                                      "C:\\b;c\\tool.exe", "C:\\d\\tool.com", "C:\\d\\tool.exe"}));
  // A name with a program's extension is asked as it is; one with a folder is not looked up.
  asked.clear();
  EXPECT_EQ(processCalls.findProgram("tool.EXE"), "");
  EXPECT_EQ(asked,
            (std::vector<std::string>{"C:\\a\\tool.EXE", "C:\\b;c\\tool.EXE", "C:\\d\\tool.EXE"}));
  asked.clear();
  EXPECT_EQ(processCalls.findProgram("bin/tool"), "");
  EXPECT_EQ(asked, (std::vector<std::string>{"bin/tool.com", "bin/tool.exe"}));
  path.restore();
  platform::restoreProcessCalls();

  // The real lookup finds the helper by its bare name in its folder.
  std::string helper = PROCESS_HELPER;
  std::string folder = helper.substr(0, helper.find_last_of("/\\"));
  SetEnvironmentVariableW(L"PATH", (*win32::wideOf(folder) + L";" + path.value).c_str());
  std::string found = processCalls.findProgram("process_helper");
  EXPECT_EQ(processCalls.fileIdentity(found), processCalls.fileIdentity(helper)) << found;
  EXPECT_TRUE(processCalls.isExecutableFile(helper));
  EXPECT_FALSE(processCalls.isExecutableFile(folder));
  EXPECT_FALSE(processCalls.isExecutableFile(in("missing.exe")));
}

}  // namespace
#endif
