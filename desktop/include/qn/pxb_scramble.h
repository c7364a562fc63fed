// The two one-byte scramblers of application definition files (PXB):
// the bytes after the header line of revision 4.0 are exclusive-or'ed
// with kPxbXorByte (the same step scrambles and unscrambles); those of
// revision 3.0, which is only read, were made by adding kPxbAddByte to
// each plain byte modulo 256, so reading subtracts it.  Both bytes keep
// plain ASCII text and its line feeds out of the control range, so no
// scrambled byte of such a text is a line feed, a carriage return or
// the end-of-file mark 0x1A.  Reader and writer use these and no other.
#pragma once
#include <cstdint>

namespace qn::pxb {

inline constexpr uint8_t kPxbXorByte = 0xA5;
inline constexpr uint8_t kPxbAddByte = 0x80;

inline uint8_t scramble40(uint8_t b) { return uint8_t(b ^ kPxbXorByte); }
inline uint8_t unscramble40(uint8_t b) { return uint8_t(b ^ kPxbXorByte); }
inline uint8_t scramble30(uint8_t b) { return uint8_t(b + kPxbAddByte); }
inline uint8_t unscramble30(uint8_t b) { return uint8_t(b - kPxbAddByte); }

}  // namespace qn::pxb
