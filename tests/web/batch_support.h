// What the tests of the page's batch share: a host that keeps files and outputs in memory, the
// batch run in memory and the same runs replayed with the real program, and files to convert.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/lib/spc_writer.h"
#include "web/batch.h"

namespace webtest {

// The page's side: files by index, outputs by key; it notes how many inputs are read at once.
class MapHost : public web::BatchHost {
 public:
  std::vector<std::string> files;
  std::vector<bool> unreadable;
  std::set<std::size_t> failing;  // files whose bytes cannot be read
  std::map<int, std::string> outputs;
  std::map<int, int> pieces;  // write calls per output
  std::set<std::size_t> reading;
  std::size_t mostReadAtOnce = 0;
  std::size_t lastDone = 0;

  std::int64_t sizeOf(std::size_t index) override {
    return unreadable.size() > index && unreadable[index]
               ? -1
               : static_cast<std::int64_t>(files[index].size());
  }
  std::int64_t read(std::size_t index, std::uint64_t offset, void* buffer,
                    std::size_t size) override {
    reading.insert(index);
    mostReadAtOnce = std::max(mostReadAtOnce, reading.size());
    if (failing.count(index)) return -1;
    return static_cast<std::int64_t>(files[index].copy(static_cast<char*>(buffer), size, offset));
  }
  void release(std::size_t index) override { reading.erase(index); }
  void write(int key, const unsigned char* bytes, std::size_t size) override {
    outputs[key].append(reinterpret_cast<const char*>(bytes), size);
    ++pieces[key];
  }
  void discard(int key) override { outputs.erase(key); }
  void progress(std::size_t done, std::size_t) override { lastDone = done; }
};

struct Batch {
  std::vector<std::string> names;
  std::vector<std::string> files;
};

struct Converted {
  std::string console;
  std::map<std::string, std::string> outputs;  // by output name
};

/// The batch in memory with the widest window; every output by its name.
Converted inMemory(const Batch& batch, MapHost& host);

/// The same runs replayed with the real program, each in a folder of its own.
Converted natively(const Batch& batch);

/// A spectrum of its own for each seed.
std::string spectrum(int seed, spctools::SpcFormat format = spctools::SpcFormat::NEW);
/// A file the converter refuses (several traces), one it refuses as most significant byte first,
/// one cut short (a run-time error).
std::string refused();
std::string msbFirst();
std::string cutShort();

/// A batch of `count` files named s000.spc ..., with `odd` put in at the given places.
Batch batchOf(std::size_t count, const std::map<std::size_t, std::string>& odd = {},
              const std::map<std::size_t, std::string>& names = {});

/// The outputs a batch kept, by name; every output the host holds is one of them.
std::map<std::string, std::string> keptOutputs(const web::BatchResult& result, MapHost& host);

/// What the real program makes of `bytes` alone.
std::string convertedAlone(const std::string& bytes);

}  // namespace webtest
