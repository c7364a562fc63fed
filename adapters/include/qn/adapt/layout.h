// A run of bytes at a named place of a laid-out record that is not a
// COMMON block: the counterpart of qn::At<T> for texts and tables.
#pragma once
#include <cstdint>

namespace qn::adapt {

struct Span {
  uint32_t off;
  uint32_t len;
  uint8_t* in(void* rec) const { return static_cast<uint8_t*>(rec) + off; }
  const uint8_t* in(const void* rec) const { return static_cast<const uint8_t*>(rec) + off; }
};

// count entries of stride bytes from base: entry n (from 0) at base + stride n.
struct Slots {
  uint32_t base;
  uint32_t stride;
  uint32_t count;
  constexpr uint32_t at(uint32_t n) const { return base + stride * n; }
};

}  // namespace qn::adapt
