// The bits of a value as another type of the same size. Some standard libraries (the one of the
// browser build among them) lack std::bit_cast; a memcpy does the same and compiles to a move.
#pragma once

#include <cstring>
#include <type_traits>

namespace textio {

template <class To, class From>
inline To bitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "bitCast needs types of the same size");
  static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace textio
