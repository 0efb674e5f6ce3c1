// The in-memory backend: the files a page hands over, the files a run writes, the console it
// prints, and the end of a run as an exception, so one process can run the converter many times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::memory {

/// Thrown by the backend's exitProcess once the run's own cleanup is done.
struct RunEnded {
  int code;
};

/// Where the files handed over live and where the written ones go. The backend asks for a given
/// file's bytes only while a run has it open, and passes each written file on as it is written
/// (with `piece`) or whole at its close, so the host decides how much it holds.
struct FileHost {
  void* context = nullptr;
  /// The size of the given file `name`; -1 when no such file was given.
  std::int64_t (*sizeOf)(void* context, const char* name) = nullptr;
  /// Copies up to `size` bytes of the given file from `offset`; returns how many it copied, or
  /// -1 when the bytes cannot be had (the run then meets a read failure).
  std::int64_t (*read)(void* context, const char* name, std::uint64_t offset, void* buffer,
                       std::size_t size) = nullptr;
  /// The run closed its last handle on the given file: its bytes may go.
  void (*release)(void* context, const char* name) = nullptr;
  /// A file the run wrote, at its close: whole, or with `piece` the bytes not yet handed over
  /// (possibly none).
  void (*collect)(void* context, const char* name, const unsigned char* bytes,
                  std::size_t size) = nullptr;
  /// When set, the bytes of a file being written, in order, in pieces of PIECE_SIZE at least;
  /// its close hands over the rest. A written file only grows at its end (nothing moves a
  /// position back), so a piece handed over is never read again.
  void (*piece)(void* context, const char* name, const unsigned char* bytes,
                std::size_t size) = nullptr;
};

/// The least a `piece` holds.
inline constexpr std::size_t PIECE_SIZE = 65536;

/// The backend's table of calls.
const SystemCalls& memorySystemCalls();

/// Serves the files of `host` from now on (the host must outlive its use).
void useHost(const FileHost& host);

/// Starts a run: no handle open, an empty console, and standard input that answers the pause
/// with one blank line, then has nothing more.
void beginRun();

/// What the run printed: both standard streams as they were written, and each on its own.
const std::string& console();
const std::string& standardOutput();
const std::string& standardError();

}  // namespace platform::memory
