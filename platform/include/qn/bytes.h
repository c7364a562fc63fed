// Little-endian reads and writes of laid-out bytes.  Every laid-out area
// (COMMON blocks, records handed between libraries, file images) is read
// and written through these, never through a struct overlay.
#pragma once
#include <bit>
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

// A named position inside a laid-out record that is not a COMMON block
// (a find record, a key record, a page).
template <typename T>
struct At {
  uint32_t off;
  T get(const void* rec) const { return ld<T>(rec, off); }
  void set(void* rec, T v) const { st<T>(rec, off, v); }
};

}  // namespace qn
