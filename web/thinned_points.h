// The points a plot needs of one output, taken from its .prn text as the text passes by: the
// lowest and highest y of each stretch of x, so that no peak is lost however far a trace is
// thinned.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace web {

class ThinnedPoints {
 public:
  /// Keeps at most about twice `limit` points while the text comes, `limit` once it is finished.
  explicit ThinnedPoints(std::size_t limit);

  /// The next bytes of the output's text, in order; a record may run across two calls.
  void add(const char* bytes, std::size_t size);

  /// Ends the text: a last record without its line end counts too, and at most `limit` points
  /// stay (fewer when `limit` is lower than the one given at the start).
  void finish(std::size_t limit);

  /// Thins the points kept to at most `limit`, as if the text had been finished with it.
  void reduce(std::size_t limit);

  /// The points kept, in the order of the file.
  const std::vector<double>& xs() const { return xs_; }
  const std::vector<double>& ys() const { return ys_; }

 private:
  // A stretch of consecutive points: where its lowest and highest y lie.
  struct Bucket {
    std::size_t low, high;  // points, counted from the first
    double lowY, highY;
    char lowX[10], highX[10];  // the x fields as the records hold them
  };

  void addRecord(const char* line, std::size_t size);
  void take(double y, const char* x);
  void mergePairs();

  std::size_t limit_;
  std::size_t perBucket_ = 1;  // points a full bucket spans; doubled at each merge
  std::size_t points_ = 0;
  std::size_t bucketEnd_ = 0;  // the first point after the last bucket's span
  bool finished_ = false;
  std::vector<Bucket> buckets_;
  std::string partial_;  // a record cut by the end of a piece
  std::vector<double> xs_, ys_;
};

/// The number a .prn field holds, or NaN when it holds none (a field of asterisks, blanks).
double prnFieldValue(const char* text, std::size_t size);

}  // namespace web
