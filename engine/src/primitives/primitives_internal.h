// Helpers shared by the primitive routines of this folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qn/common/moves.h"

namespace qn::prim {

// The step base + position - 1 of the position forms.  A position is an
// unsigned 16-bit word: inside a 64 KB segment every word value names a
// byte, so positions above 32767 reach the upper half of the segment.
inline ptrdiff_t position_step(int16_t position) {
  return static_cast<ptrdiff_t>(static_cast<uint16_t>(position)) - 1;
}
inline ptrdiff_t offset_step(int16_t offset) {
  return static_cast<ptrdiff_t>(static_cast<uint16_t>(offset));
}

// Forward copy, byte by byte in effect: when the destination starts inside
// the source, each byte copied is read again further on, so the leading
// bytes repeat through the destination.
inline void move_forward(uint8_t* destination, const uint8_t* source, int32_t length) {
  moves::move(destination, source, length, moves::Overlap::Forward);
}

// Unsigned byte compare: 0 equal, -1 when a is lower at the first
// difference, +1 when higher.
inline int32_t compare(const uint8_t* a, const uint8_t* b, int32_t length) {
  if (length < 1) return 0;
  int r = std::memcmp(a, b, static_cast<size_t>(length));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace qn::prim
