// The in-memory backend's calls on their own: given files read through the host and never
// written, written files handed over whole at their close, devices, the captured streams and the
// end of a run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/memory/memory_machine.h"

namespace {

using platform::Access;
using platform::Disposition;
using platform::Failure;
namespace memory = platform::memory;

// Records every call the backend makes on the host: files given by name, whole files collected at
// a close, pieces handed over earlier, the number of collects, the names released, and a switch
// that makes every read fail.
struct Host {
  std::map<std::string, std::string> given;
  std::map<std::string, std::string> collected;
  std::map<std::string, std::string> pieces;  // handed over before the close
  int collects = 0;
  std::vector<std::string> released;
  bool failReads = false;
};

// The callbacks ignore their context argument and reach the test's state through this pointer, so
// SetUp must set it before `useHost` and before any call reaches the host.
Host* host = nullptr;

memory::FileHost fileHost() {
  memory::FileHost files;
  // A name the host was not given has size -1.
  files.sizeOf = [](void*, const char* name) -> std::int64_t {
    auto found = host->given.find(name);
    return found == host->given.end() ? -1 : static_cast<std::int64_t>(found->second.size());
  };
  files.read = [](void*, const char* name, std::uint64_t offset, void* buffer,
                  std::size_t size) -> std::int64_t {
    if (host->failReads) return -1;
    // `std::string::copy` starts at `offset` and stops at the text's end. With "spectrum bytes"
    // (14 bytes), reads of 8 then 64 from offsets 0 and 8 give "spectrum" then " bytes", and
    // offset 14 gives 0.
    return static_cast<std::int64_t>(
        host->given.at(name).copy(static_cast<char*>(buffer), size, offset));
  };
  files.release = [](void*, const char* name) { host->released.push_back(name); };
  files.collect = [](void*, const char* name, const unsigned char* bytes, std::size_t size) {
    // `assign` replaces what an earlier close of the same name handed over, so only the count in
    // `collects` shows how many closes reached the host.
    host->collected[name].assign(reinterpret_cast<const char*>(bytes), size);
    ++host->collects;
  };
  return files;
}

class MemoryBackend : public testing::Test {
 protected:
  void SetUp() override {
    state.given["in/a.spc"] = "spectrum bytes";
    host = &state;
    memory::useHost(fileHost());
    // Each test starts from a fresh run with only "in/a.spc" given.
    memory::beginRun();
  }
  void TearDown() override {
    // The run is reset while `host` still points at this test's state, and only then is the
    // pointer cleared.
    memory::beginRun();
    host = nullptr;
  }
  const platform::SystemCalls& calls = memory::memorySystemCalls();
  Host state;
};

TEST_F(MemoryBackend, OpensAsTheConverterAsks) {
  struct Case {
    const char* name;
    Access access;
    Disposition disposition;
    Failure expected;
  };
  // Backslash and slash name the same file. A given file refuses write access and CREATE_NEW. A
  // name ending in a separator is not found. A new name under "out" can be created.
  const Case cases[] = {
      {"in\\a.spc", Access::READ_ONLY, Disposition::OPEN_EXISTING, Failure::NONE},
      {"in/a.spc", Access::READ_WRITE, Disposition::OPEN_EXISTING, Failure::ACCESS_DENIED},
      {"in/a.spc", Access::READ_WRITE, Disposition::CREATE_NEW, Failure::ALREADY_EXISTS},
      {"in/b.spc", Access::READ_ONLY, Disposition::OPEN_EXISTING, Failure::NOT_FOUND},
      {"out\\", Access::READ_WRITE, Disposition::CREATE_NEW, Failure::NOT_FOUND},
      {"out\\a.prn", Access::READ_WRITE, Disposition::CREATE_NEW, Failure::NONE},
  };
  for (const Case& c : cases) {
    platform::OpenResult opened = calls.openFile(c.name, c.access, c.disposition);
    EXPECT_EQ(opened.failure, c.expected) << c.name;
    if (opened.failure == Failure::NONE) calls.closeFile(opened.handle);
  }
  EXPECT_TRUE(calls.fileExists("in\\a.spc"));
  // The file created above is found under the other separator.
  EXPECT_TRUE(calls.fileExists("out/a.prn"));  // written in this run
  EXPECT_FALSE(calls.fileExists("in/b.spc"));
  // The device "PRN" is not found.
  EXPECT_EQ(calls.openDevice("PRN", Access::WRITE_ONLY).failure, Failure::NOT_FOUND);
}

// Two handles share one given file, and the host hears of its release only when the last of them
// closes.
TEST_F(MemoryBackend, ReadsThroughTheHostAndLetsGoOnce) {
  platform::OpenResult first =
      calls.openFile("in/a.spc", Access::READ_ONLY, Disposition::OPEN_EXISTING);
  platform::OpenResult second =
      calls.openFile("in/a.spc", Access::READ_ONLY, Disposition::OPEN_EXISTING);
  platform::SizeResult size = calls.fileSize(first.handle);
  EXPECT_TRUE(size.known);
  // 14 is the length of "spectrum bytes".
  EXPECT_EQ(size.bytes, 14u);
  char buffer[64];
  platform::IoResult got = calls.readFile(first.handle, buffer, 8);
  EXPECT_EQ(std::string(buffer, got.bytes), "spectrum");
  got = calls.readFile(first.handle, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got.bytes), " bytes");
  EXPECT_EQ(calls.readFile(first.handle, buffer, sizeof buffer).bytes, 0u);  // end of file
  EXPECT_EQ(calls.writeFile(first.handle, "x", 1).failure, Failure::ACCESS_DENIED);
  calls.closeFile(first.handle);
  EXPECT_TRUE(state.released.empty()) << "released while still open";
  state.failReads = true;
  // The host's -1 from a read reaches the caller as Failure::OTHER.
  EXPECT_EQ(calls.readFile(second.handle, buffer, sizeof buffer).failure, Failure::OTHER);
  calls.closeFile(second.handle);
  EXPECT_EQ(state.released, std::vector<std::string>{"in/a.spc"});
}

TEST_F(MemoryBackend, HandsAWrittenFileOverWholeAtItsClose) {
  platform::OpenResult out =
      calls.openFile("out\\a.prn", Access::READ_WRITE, Disposition::CREATE_NEW);
  // 12 bytes: "first line" (10) plus CR LF.
  calls.writeFile(out.handle, "first line\r\n", 12);
  EXPECT_TRUE(state.collected.empty());
  calls.closeFile(out.handle);
  EXPECT_EQ(state.collected["out/a.prn"], "first line\r\n");
  // Opened again, as a second file of the same name would be: it starts out empty.
  out = calls.openFile("out\\a.prn", Access::READ_WRITE, Disposition::OPEN_EXISTING);
  calls.writeFile(out.handle, "new", 3);
  // Cutting at position 3 leaves exactly "new". Nothing older is kept, since the reopened file
  // started empty.
  EXPECT_EQ(calls.truncateHere(out.handle), Failure::NONE);
  calls.closeFile(out.handle);
  EXPECT_EQ(state.collected["out/a.prn"], "new");

  // NUL has no known size, takes every byte written and drops it, reads as ended, and hands
  // nothing to the host.
  platform::OpenResult nul = calls.openDevice("NUL", Access::READ_WRITE);
  EXPECT_FALSE(calls.fileSize(nul.handle).known);
  char byte;
  EXPECT_EQ(calls.writeFile(nul.handle, "gone", 4).bytes, 4u);
  EXPECT_EQ(calls.readFile(nul.handle, &byte, 1).bytes, 0u);
  calls.closeFile(nul.handle);
  // Only "out/a.prn" was ever collected; NUL added no entry.
  EXPECT_EQ(state.collected.size(), 1u);
}

TEST_F(MemoryBackend, StreamsAndTheEndOfARun) {
  using platform::StandardStream;
  platform::FileHandle input = calls.standardHandle(StandardStream::INPUT);
  char answer[8];
  // Standard input holds a single line end per run, then nothing.
  EXPECT_EQ(calls.readFile(input, answer, sizeof answer).bytes, 1u);
  EXPECT_EQ(answer[0], '\n');
  EXPECT_EQ(calls.readFile(input, answer, sizeof answer).bytes, 0u);
  EXPECT_FALSE(calls.isTerminal(input));
  calls.writeFile(calls.standardHandle(StandardStream::OUTPUT), "out ", 4);
  calls.writeFile(calls.standardHandle(StandardStream::ERROR), "report ", 7);
  calls.writeFile(calls.standardHandle(StandardStream::OUTPUT), "\r\n", 2);
  // The console keeps output and error in the order they were written, while each stream is also
  // kept on its own.
  EXPECT_EQ(memory::console(), "out report \r\n");
  EXPECT_EQ(memory::standardOutput(), "out \r\n");
  EXPECT_EQ(memory::standardError(), "report ");
  EXPECT_EQ(calls.argumentCount(), 0);
  EXPECT_EQ(calls.environmentVariable("COMSPEC"), nullptr);
  EXPECT_FALSE(calls.runInterpreter("cmd", "dir"));
  EXPECT_FALSE(calls.runShellLine("ls"));
  // `exitProcess` does not return; it throws RunEnded carrying the code.
  try {
    calls.exitProcess(3);
    ADD_FAILURE() << "the end of the run came back";
  } catch (const memory::RunEnded& end) {
    EXPECT_EQ(end.code, 3);
  }
  memory::beginRun();
  EXPECT_EQ(memory::console(), "");
  // A new run clears the console and gives standard input back its one byte.
  EXPECT_EQ(calls.readFile(input, answer, sizeof answer).bytes, 1u);
}

// A file open for writing cannot be opened again until it is closed: two handles would each
// hand a file of that name over.
TEST_F(MemoryBackend, AFileBeingWrittenOpensOnce) {
  platform::OpenResult out =
      calls.openFile("out/a.prn", Access::READ_WRITE, Disposition::CREATE_NEW);
  ASSERT_EQ(out.failure, Failure::NONE);
  EXPECT_EQ(calls.openFile("out\\a.prn", Access::READ_WRITE, Disposition::OPEN_EXISTING).failure,
            Failure::ACCESS_DENIED);
  EXPECT_EQ(calls.openFile("out/a.prn", Access::READ_WRITE, Disposition::CREATE_NEW).failure,
            Failure::ALREADY_EXISTS);
  calls.writeFile(out.handle, "once", 4);
  calls.closeFile(out.handle);
  // The two refused opens handed nothing over, so the one close makes the one collect.
  EXPECT_EQ(state.collects, 1);
  EXPECT_EQ(state.collected["out/a.prn"], "once");
}

// With a host that takes pieces, a written file goes over as it grows, in order, never read
// back; its close hands over the rest, and its size counts every byte.
TEST_F(MemoryBackend, HandsAWrittenFileOverInPieces) {
  memory::FileHost files = fileHost();
  // Each piece is at least PIECE_SIZE bytes and is appended to what that name has already sent.
  files.piece = [](void*, const char* name, const unsigned char* bytes, std::size_t size) {
    EXPECT_GE(size, memory::PIECE_SIZE);
    host->pieces[name].append(reinterpret_cast<const char*>(bytes), size);
  };
  memory::useHost(files);
  platform::OpenResult out =
      calls.openFile("out/big.prn", Access::READ_WRITE, Disposition::CREATE_NEW);
  std::string expected;
  // Five blocks of 50000 bytes make 250000 in all. Each block's first byte is changed ('a' to
  // 'e'), so pieces out of order would not match.
  std::string block(50000, 'x');
  for (int k = 0; k < 5; ++k) {
    block[0] = static_cast<char>('a' + k);
    calls.writeFile(out.handle, block.data(), block.size());
    expected += block;
  }
  // The size counts all 250000 bytes, those already handed over included.
  EXPECT_EQ(calls.fileSize(out.handle).bytes, expected.size());
  char byte;
  // Bytes already handed over are not read back, so a read at the end gets 0.
  EXPECT_EQ(calls.readFile(out.handle, &byte, 1).bytes, 0u);
  EXPECT_EQ(calls.truncateHere(out.handle), Failure::NONE);
  std::string before = state.pieces["out/big.prn"];
  EXPECT_FALSE(before.empty());
  calls.closeFile(out.handle);
  // The close collects only what the pieces did not carry, and the two joined give the whole file.
  EXPECT_EQ(before + state.collected["out/big.prn"], expected);
}

}  // namespace
