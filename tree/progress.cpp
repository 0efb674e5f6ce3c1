// Redrawn in place with a carriage return, at most a few times a second.
#include "tree/progress.h"

#include <cstdio>

#include "platform/process_services.h"

namespace tree {

namespace {

// The line is redrawn at most this often (seconds): oftener only flickers and costs writes.
constexpr double REDRAW_INTERVAL = 0.25;

}  // namespace

Progress::Progress(std::size_t total)
    : shown_(platform::processCalls.errorIsTerminal() && total > 0),
      total_(total),
      start_(platform::processCalls.monotonicSeconds()) {}

void Progress::update(std::size_t done) {
  if (!shown_ || done == lastDone_) return;
  double now = platform::processCalls.monotonicSeconds();
  if (drawn_ && done < total_ && now - lastShown_ < REDRAW_INTERVAL) return;
  lastDone_ = done;
  lastShown_ = now;
  double elapsed = now - start_;
  double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  std::fprintf(stderr, "\r%zu of %zu files done, %.0f files/s", done, total_, rate);
  if (rate > 0 && done < total_)
    std::fprintf(stderr, ", %.0f s left   ", static_cast<double>(total_ - done) / rate);
  else
    std::fprintf(stderr, "            ");
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (drawn_) std::fputc('\n', stderr);
  drawn_ = false;
}

}  // namespace tree
