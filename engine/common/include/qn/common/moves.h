// The byte moves behind QNCORE's and QNDBENG's MVC families.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qn::moves {

// How a move treats a destination that overlaps its source.
enum class Overlap {
  Forward,   // byte by byte from the first: a destination that starts
             // inside the source repeats the source's leading bytes
  Preserve,  // as a copy through a buffer: the destination receives the
             // source as it was
};

inline void move(uint8_t* destination, const uint8_t* source, int32_t length, Overlap overlap) {
  if (length < 1) return;
  const auto d = reinterpret_cast<uintptr_t>(destination);
  const auto s = reinterpret_cast<uintptr_t>(source);
  if (overlap == Overlap::Forward && d > s && d < s + static_cast<uintptr_t>(length)) {
    for (int32_t i = 0; i < length; ++i) destination[i] = source[i];
  } else {
    std::memmove(destination, source, static_cast<size_t>(length));
  }
}

// Copies the shorter of the two lengths and fills the rest of a longer
// destination with pad; a negative length counts as 0.
inline void move_padded(int32_t source_length, const uint8_t* source, int32_t destination_length,
                        uint8_t* destination, uint8_t pad, Overlap overlap) {
  if (source_length < 0) source_length = 0;
  if (destination_length < 1) return;
  const int32_t n = source_length < destination_length ? source_length : destination_length;
  move(destination, source, n, overlap);
  if (destination_length > n) std::memset(destination + n, pad, static_cast<size_t>(destination_length - n));
}

}  // namespace qn::moves
