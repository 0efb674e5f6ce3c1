// The native backend's file calls on the real machine, in a fresh folder: the same promises on
// POSIX and on Windows (names with backslashes, the categories of refusals, the cut, sharing,
// handles that a started program does not inherit).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/handle_inheritance.h"

namespace {

namespace fs = std::filesystem;
using platform::Access;
using platform::Disposition;
using platform::Failure;

const platform::SystemCalls& sys() {
  return platform::nativeSystemCalls();
}

// A fresh working folder for one test, left again with everything in it.
class SystemCalls : public testing::Test {
 protected:
  void SetUp() override {
    home = fs::current_path();
    // Test processes may run side by side: each takes a folder of its own.
    folder = fs::temp_directory_path() /
             ("spc2prn-system-" +
              std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(std::random_device()()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    fs::current_path(folder);
  }
  void TearDown() override {
    fs::current_path(home);
    fs::remove_all(folder);
  }
  std::uintmax_t sizeOf(const char* name) { return fs::file_size(folder / name); }
  fs::path home, folder;
};

void writeAll(platform::FileHandle handle, const std::string& bytes) {
  platform::IoResult put = sys().writeFile(handle, bytes.data(), bytes.size());
  ASSERT_EQ(put.failure, Failure::NONE);
  ASSERT_EQ(put.bytes, bytes.size());
}

TEST_F(SystemCalls, NoOpenFileOrDeviceIsHandedToAStartedProgram) {
  std::ofstream("in.spc", std::ios::binary) << "x";
  platform::OpenResult opened[] = {
      sys().openFile("out.prn", Access::READ_WRITE, Disposition::CREATE_NEW),
      sys().openFile("in.spc", Access::READ_ONLY, Disposition::OPEN_EXISTING),
      sys().openDevice("NUL", Access::WRITE_ONLY),
  };
  for (const platform::OpenResult& file : opened) {
    ASSERT_EQ(file.failure, Failure::NONE);
    EXPECT_FALSE(testsupport::inheritable(file.handle));
    EXPECT_EQ(sys().closeFile(file.handle), Failure::NONE);
  }
}

TEST_F(SystemCalls, OpenRefusalsFallIntoTheirCategories) {
  platform::OpenResult made =
      sys().openFile("sub\\new.prn", Access::READ_WRITE, Disposition::CREATE_NEW);
  ASSERT_EQ(made.failure, Failure::NONE);
  EXPECT_TRUE(sys().fileExists("sub\\new.prn"));
  EXPECT_EQ(sys().closeFile(made.handle), Failure::NONE);
  EXPECT_EQ(sizeOf("sub/new.prn"), 0u);

  struct Case {
    const char* name;
    Disposition disposition;
    Failure failure;
  };
  for (const Case& c : {Case{"sub\\new.prn", Disposition::CREATE_NEW, Failure::ALREADY_EXISTS},
                        Case{"missing.spc", Disposition::OPEN_EXISTING, Failure::NOT_FOUND},
                        Case{"nowhere\\x.prn", Disposition::CREATE_NEW, Failure::NOT_FOUND},
                        Case{"sub", Disposition::OPEN_EXISTING, Failure::ACCESS_DENIED}}) {
    platform::OpenResult result = sys().openFile(c.name, Access::READ_WRITE, c.disposition);
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_EQ(result.handle, platform::INVALID_HANDLE) << c.name;
  }
  EXPECT_FALSE(sys().fileExists("missing.spc"));
}

TEST_F(SystemCalls, ReadsWritesAndTheCutAtTheCurrentPosition) {
  platform::OpenResult made = sys().openFile("a.prn", Access::READ_WRITE, Disposition::CREATE_NEW);
  ASSERT_EQ(made.failure, Failure::NONE);
  writeAll(made.handle, std::string(3000, 'a'));
  ASSERT_EQ(sys().closeFile(made.handle), Failure::NONE);

  platform::OpenResult opened =
      sys().openFile("a.prn", Access::READ_WRITE, Disposition::OPEN_EXISTING);
  ASSERT_EQ(opened.failure, Failure::NONE);
  // A file opened alongside it: others may read and write while it is open.
  platform::OpenResult reader =
      sys().openFile("a.prn", Access::READ_ONLY, Disposition::OPEN_EXISTING);
  ASSERT_EQ(reader.failure, Failure::NONE);
  char block[1024];
  platform::IoResult got = sys().readFile(opened.handle, block, sizeof block);
  EXPECT_EQ(got.bytes, sizeof block);
  EXPECT_EQ(sys().truncateHere(opened.handle), Failure::NONE);
  EXPECT_EQ(sizeOf("a.prn"), 1024u);
  got = sys().readFile(opened.handle, block, sizeof block);  // the end: no bytes, no failure
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_EQ(got.failure, Failure::NONE);
  writeAll(opened.handle, "xy");  // the position stayed where the cut was made
  EXPECT_EQ(sys().closeFile(opened.handle), Failure::NONE);
  EXPECT_EQ(sizeOf("a.prn"), 1026u);

  got = sys().readFile(reader.handle, block, sizeof block);
  EXPECT_EQ(got.bytes, sizeof block);
  EXPECT_EQ(std::string(block, 4), "aaaa");
  EXPECT_EQ(sys().closeFile(reader.handle), Failure::NONE);
}

TEST_F(SystemCalls, AReadOnlyHandleRefusesTheCutAndWritesAsAccess) {
  std::ofstream("r.prn", std::ios::binary) << std::string(100, 'r');
  platform::OpenResult opened =
      sys().openFile("r.prn", Access::READ_ONLY, Disposition::OPEN_EXISTING);
  ASSERT_EQ(opened.failure, Failure::NONE);
  EXPECT_EQ(sys().truncateHere(opened.handle), Failure::ACCESS_DENIED);
  EXPECT_EQ(sys().writeFile(opened.handle, "x", 1).failure, Failure::ACCESS_DENIED);
  EXPECT_EQ(sys().closeFile(opened.handle), Failure::NONE);
  EXPECT_EQ(sizeOf("r.prn"), 100u);
}

TEST_F(SystemCalls, AFileHasASizeTheNullDeviceNone) {
  std::ofstream("s.spc", std::ios::binary) << std::string(70000, 's');
  platform::OpenResult opened =
      sys().openFile("s.spc", Access::READ_ONLY, Disposition::OPEN_EXISTING);
  ASSERT_EQ(opened.failure, Failure::NONE);
  char block[10];
  ASSERT_EQ(sys().readFile(opened.handle, block, sizeof block).bytes, sizeof block);
  platform::SizeResult size = sys().fileSize(opened.handle);  // the length, not the position
  EXPECT_TRUE(size.known);
  EXPECT_EQ(size.bytes, 70000u);
  EXPECT_EQ(size.failure, Failure::NONE);
  EXPECT_EQ(sys().closeFile(opened.handle), Failure::NONE);

  platform::OpenResult nul = sys().openDevice("NUL", Access::READ_ONLY);
  ASSERT_EQ(nul.failure, Failure::NONE);
  size = sys().fileSize(nul.handle);
  EXPECT_FALSE(size.known);
  EXPECT_EQ(size.failure, Failure::NONE);
  EXPECT_EQ(sys().closeFile(nul.handle), Failure::NONE);
}

TEST_F(SystemCalls, TheNullDeviceTakesEverythingAndGivesNothing) {
  platform::OpenResult nul = sys().openDevice("NUL", Access::READ_WRITE);
  ASSERT_EQ(nul.failure, Failure::NONE);
  writeAll(nul.handle, std::string(5000, 'n'));
  char byte;
  EXPECT_EQ(sys().readFile(nul.handle, &byte, 1).bytes, 0u);
  EXPECT_EQ(sys().truncateHere(nul.handle), Failure::NONE);
  EXPECT_EQ(sys().closeFile(nul.handle), Failure::NONE);
  EXPECT_TRUE(fs::is_empty(folder / "sub"));
}

// Windows ignores case everywhere; the probe of a POSIX folder leaves nothing behind.
TEST_F(SystemCalls, CaseIsProbedWithoutATrace) {
#ifdef _WIN32
  EXPECT_TRUE(sys().folderIgnoresCase(folder.string().c_str()));
#else
  EXPECT_FALSE(sys().folderIgnoresCase(folder.string().c_str()));
  EXPECT_FALSE(sys().folderIgnoresCase((folder / "missing").string().c_str()));
#endif
  fs::remove(folder / "sub");
  EXPECT_TRUE(fs::is_empty(folder));
}

std::string readBack(const char* path) {
  platform::OpenResult opened = sys().openPath(path, Access::READ_ONLY, Disposition::OPEN_EXISTING);
  if (opened.failure != Failure::NONE) return "<not opened>";
  char bytes[64];
  platform::IoResult got = sys().readFile(opened.handle, bytes, sizeof bytes);
  sys().closeFile(opened.handle);
  return std::string(bytes, got.bytes);
}

Failure writeNew(const char* path, const std::string& bytes) {
  platform::OpenResult made = sys().openPath(path, Access::READ_WRITE, Disposition::CREATE_NEW);
  if (made.failure != Failure::NONE) return made.failure;
  sys().writeFile(made.handle, bytes.data(), bytes.size());
  return sys().closeFile(made.handle);
}

// Paths typed or found reach the system whole: past the short form's length (a relative path of
// 252 characters, more than 260 once absolute), with a blank in front, in UTF-8; renamed over an
// existing file in one step and removed.
TEST_F(SystemCalls, WholePathsReachTheSystemAsGiven) {
  const std::string longName = "sub/" + std::string(248, 'n');
  const std::string names[] = {longName, " x.spc", "\xC3\xA9t\xC3\xA9.spc"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size() > 20 ? name.substr(0, 20) + "..." : name);
    EXPECT_FALSE(sys().pathExists(name.c_str()));
    ASSERT_EQ(writeNew(name.c_str(), "whole"), Failure::NONE);
    EXPECT_TRUE(sys().pathExists(name.c_str()));
    EXPECT_EQ(writeNew(name.c_str(), "again"), Failure::ALREADY_EXISTS);
    if (name[0] == '\xC3') {
      EXPECT_TRUE(fs::exists(folder / std::u8string(u8"\u00e9t\u00e9.spc")));
    }
    EXPECT_EQ(readBack(name.c_str()), "whole");
    const std::string moved = name + ".moved";
    ASSERT_EQ(writeNew(moved.c_str(), "earlier"), Failure::NONE);
    EXPECT_EQ(sys().renamePath(name.c_str(), moved.c_str()), Failure::NONE);
    EXPECT_FALSE(sys().pathExists(name.c_str()));
    EXPECT_EQ(readBack(moved.c_str()), "whole");
    EXPECT_EQ(sys().removePath(moved.c_str()), Failure::NONE);
    EXPECT_EQ(sys().removePath(moved.c_str()), Failure::NOT_FOUND);
  }
  EXPECT_TRUE(sys().pathExists("sub"));
  // A folder is no file to replace.
  ASSERT_EQ(writeNew("f", "f"), Failure::NONE);
  EXPECT_NE(sys().renamePath("f", "sub"), Failure::NONE);
  EXPECT_EQ(readBack("f"), "f");
#ifndef _WIN32
  // A backslash is part of a name on POSIX.
  ASSERT_EQ(writeNew("sub\\b", "b"), Failure::NONE);
  EXPECT_TRUE(fs::exists(folder / "sub\\b"));
  EXPECT_FALSE(fs::exists(folder / "sub" / "b"));
#endif
}

void addName(void* names, const char* name) {
  static_cast<std::vector<std::string>*>(names)->emplace_back(name);
}

// A folder is listed, and a file given a second name to read it by, whatever the length or the
// characters of their paths.
TEST_F(SystemCalls, FoldersAreListedAndFilesLinkedWhole) {
  const std::string longFolder = "sub/" + std::string(248, 'f');
  const std::string names[] = {" x.spc", "\xC3\xA9t\xC3\xA9.spc", "CON.spc"};
  ASSERT_EQ(writeNew(longFolder.c_str(), "made"), Failure::NONE);  // a file, to be listed
  for (const std::string& name : names)
    ASSERT_EQ(writeNew(("sub/" + name).c_str(), name), Failure::NONE) << name;
  std::vector<std::string> listed;
  ASSERT_EQ(sys().listFolder("sub", addName, &listed), Failure::NONE);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected{names[0], names[2], names[1], std::string(248, 'f')};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  listed.clear();
  EXPECT_EQ(sys().listFolder("missing", addName, &listed), Failure::NOT_FOUND);
  EXPECT_TRUE(listed.empty());

  for (const std::string& name : names) {
    std::string link = longFolder + "." + std::to_string(&name - names) + ".link";
    ASSERT_EQ(sys().linkFile(("sub/" + name).c_str(), link.c_str()), Failure::NONE) << name;
    EXPECT_EQ(readBack(link.c_str()), name);
  }
  EXPECT_EQ(sys().linkFile("sub/missing", "sub/link"), Failure::NOT_FOUND);
  // The standard library cannot remove such paths on Windows (the fixture's removal would stall
  // on the console behind "CON.spc" or fail on the long ones): they go as they came.
  for (std::size_t k = 0; k < std::size(names); ++k) {
    EXPECT_EQ(sys().removePath((longFolder + "." + std::to_string(k) + ".link").c_str()),
              Failure::NONE);
    EXPECT_EQ(sys().removePath(("sub/" + names[k]).c_str()), Failure::NONE);
  }
  EXPECT_EQ(sys().removePath(longFolder.c_str()), Failure::NONE);
}

}  // namespace
