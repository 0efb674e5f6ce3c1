// The progress line on a terminal: files done of all, the rate and the time left.
#pragma once

#include <cstddef>

namespace tree {

class Progress {
 public:
  /// Shows nothing unless standard error is a terminal.
  explicit Progress(std::size_t total);
  void update(std::size_t done);
  bool shown() const { return shown_; }
  /// Ends the line, so the totals start on a line of their own.
  void finish();

 private:
  bool shown_;
  std::size_t total_;
  std::size_t lastDone_ = static_cast<std::size_t>(-1);
  double start_;
  double lastShown_ = 0.0;
  bool drawn_ = false;
};

}  // namespace tree
