// The CRTFORM options word, kept from one CRTFORM statement to the next
// (bits counted from 1 at the high bit): bit 16 CLEAR, bit 15 NOCLEAR,
// bit 11 LOWER, bits 9 and 10 the TYPE value.
#pragma once
#include <cstdint>

namespace qn::modify::forms {

inline constexpr int16_t kOptionClear = 0x0001;
inline constexpr int16_t kOptionNoclear = 0x0002;
inline constexpr int16_t kOptionLower = 0x0020;
inline constexpr int16_t kOptionTypeBits = 0x00C0;

// TYPE 1 both bits, 2 bit 9, 3 bit 10, 4 neither.
constexpr int16_t type_bits(int type) {
  return type == 1 ? int16_t(0xC0) : type == 2 ? int16_t(0x80) : type == 3 ? int16_t(0x40) : int16_t(0);
}

}  // namespace qn::modify::forms
