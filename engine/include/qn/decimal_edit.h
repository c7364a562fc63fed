// The decimal edit of the engine's numbers, shared as a static library by
// QNCORE (its CVD, CVDL and EDMK exports) and the local database engine
// (its FORMAT editor): each links a private, hidden copy.
//
// Digits: 19 decimal digits, high first, and a sign character ("+" or
// "-"), 20 bytes.  Pattern: the first byte is the fill character; 0xA0 is a
// digit selector, 0xA1 a selector that starts significance; any other byte
// is kept once significance has started and becomes the fill character
// before (a separator, a decimal point, a suffix such as " CR").
#pragma once
#include <cstdint>

namespace qn::decimal {

inline constexpr uint8_t kDigit = 0xA0;
inline constexpr uint8_t kSignificance = 0xA1;
inline constexpr uint8_t kFieldSeparator = 0xA2;
inline constexpr int32_t kNonZero = 0x10000;

// The 19 digits and the sign of v.
void digits19(int64_t v, uint8_t* out20);

// Edits the digits into the pattern of length bytes in place.  Zeros
// before significance starts become the fill character, and so does the
// zero at a significance-start selector; after the last digit,
// significance stays on only for a negative sign, so a suffix shows for
// negative numbers alone.  The result is the position of the first
// significant character (length when there is none), with kNonZero added
// when a digit other than 0 was met.
int32_t edit(uint8_t* pattern, const uint8_t* digits, int length);

}  // namespace qn::decimal
