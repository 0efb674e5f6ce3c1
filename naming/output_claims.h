// Who owns each output name of a set of sources: the first source to claim a name keeps it, and a
// later one that needs it collides, never overwrites. In a folder that ignores case, names that
// differ only in case are one name.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace naming {

/// `name` as a folder that ignores case compares it: letters of ASCII, Latin-1, Latin
/// Extended-A, Greek and Cyrillic in their lower case, every other byte as it is.
std::string foldedCase(std::string_view name);

class OutputClaims {
 public:
  explicit OutputClaims(bool ignoreCase = false) : ignoreCase_(ignoreCase) {}

  /// Gives `name` to `owner` when no other owner has it, and returns nothing; else returns the
  /// owner that has it. An owner claiming its own name again gets nothing back.
  std::optional<std::size_t> claim(std::string_view name, std::size_t owner);

  /// The owner of `name`, if any.
  std::optional<std::size_t> ownerOf(std::string_view name) const;

  bool ignoresCase() const { return ignoreCase_; }

 private:
  std::string key(std::string_view name) const;

  bool ignoreCase_;
  std::map<std::string, std::size_t, std::less<>> owners_;
};

/// The message of a source that collides: "same output name NAME as OTHER".
std::string collisionMessage(std::string_view name, std::string_view other);

}  // namespace naming
