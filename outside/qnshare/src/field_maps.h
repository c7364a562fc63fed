// The bit maps the form readers keep of fields and segments: bit n (from
// 1, the high bit of the first byte first) of a map of `bytes` bytes; a
// number outside the map is no bit of it.
#pragma once
#include <cstdint>

namespace qn::share {

inline bool bit_of(const uint8_t* map, int32_t n, uint32_t bytes) {
  return n >= 1 && uint32_t(n) <= bytes * 8 && (map[(n - 1) / 8] & uint8_t(0x80 >> ((n - 1) % 8))) != 0;
}
inline void set_bit(uint8_t* map, int32_t n, uint32_t bytes) {
  if (n >= 1 && uint32_t(n) <= bytes * 8) map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8));
}
inline void clear_bit(uint8_t* map, int32_t n, uint32_t bytes) {
  if (n >= 1 && uint32_t(n) <= bytes * 8) map[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8)));
}

}  // namespace qn::share
