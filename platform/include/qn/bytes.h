// Little-endian reads and writes of laid-out bytes.  Every laid-out area
// (COMMON blocks, records handed between libraries, file images) is read
// and written through these, never through a struct overlay.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "laid-out areas are little-endian; a big-endian host needs byte swaps here");

namespace qn {

template <typename T>
inline T ld(const void* p) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <typename T>
inline void st(void* p, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &v, sizeof(T));
}

template <typename T>
inline T ld(const void* base, uint32_t off) {
  return ld<T>(static_cast<const uint8_t*>(base) + off);
}

template <typename T>
inline void st(void* base, uint32_t off, T v) {
  st<T>(static_cast<uint8_t*>(base) + off, v);
}

inline int16_t ld16(const void* p) { return ld<int16_t>(p); }
inline uint16_t ldu16(const void* p) { return ld<uint16_t>(p); }
inline int32_t ld32(const void* p) { return ld<int32_t>(p); }
inline uint32_t ldu32(const void* p) { return ld<uint32_t>(p); }
inline void st16(void* p, int32_t v) { st<uint16_t>(p, static_cast<uint16_t>(v)); }
inline void st32(void* p, int64_t v) { st<uint32_t>(p, static_cast<uint32_t>(v)); }

// n bytes from src to dst, as memmove moves them (the areas may overlap):
// the short moves that fields and record images make at every instance
// are done inline, every byte read before any is written; longer ones go
// to memmove.
[[gnu::always_inline]] inline void move_bytes(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  if (n >= 8 && n <= 16) {
    const uint64_t a = ld<uint64_t>(s), b = ld<uint64_t>(s + n - 8);
    st<uint64_t>(d, a);
    st<uint64_t>(d + n - 8, b);
  } else if (n > 16 && n <= 32) {
    const uint64_t a = ld<uint64_t>(s), b = ld<uint64_t>(s + 8), c = ld<uint64_t>(s + n - 16),
                   e = ld<uint64_t>(s + n - 8);
    st<uint64_t>(d, a);
    st<uint64_t>(d + 8, b);
    st<uint64_t>(d + n - 16, c);
    st<uint64_t>(d + n - 8, e);
  } else if (n > 32 && n <= 64) {
    uint64_t w[8];
    for (size_t i = 0; i < 4; ++i) w[i] = ld<uint64_t>(s + 8 * i);
    for (size_t i = 0; i < 4; ++i) w[4 + i] = ld<uint64_t>(s + n - 32 + 8 * i);
    for (size_t i = 0; i < 4; ++i) st<uint64_t>(d + 8 * i, w[i]);
    for (size_t i = 0; i < 4; ++i) st<uint64_t>(d + n - 32 + 8 * i, w[4 + i]);
  } else if (n >= 4 && n < 8) {
    const uint32_t a = ld<uint32_t>(s), b = ld<uint32_t>(s + n - 4);
    st<uint32_t>(d, a);
    st<uint32_t>(d + n - 4, b);
  } else if (n != 0) {
    std::memmove(d, s, n);
  }
}

// A named position inside a laid-out record that is not a COMMON block
// (a find record, a key record, a page).
template <typename T>
struct At {
  uint32_t off;
  T get(const void* rec) const { return ld<T>(rec, off); }
  void set(void* rec, T v) const { st<T>(rec, off, v); }
};

}  // namespace qn
