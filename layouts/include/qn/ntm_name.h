// The 18-byte name-type-mode record by which the engine names a file: an
// 8-character file name, an 8-character type and a 2-byte mode, each
// blank-padded.  The mode's first byte is a drive letter, "*" (any place
// the search looks), "+" (a path entry, whose number is the second byte)
// or blank; a blank mode is taken as "*" wherever a name is made from a
// typed or configured file name.
#pragma once
#include <cstdint>

namespace qn::ntmrec {

inline constexpr uint32_t kBytes = 18;
inline constexpr uint32_t NAME = 0;
inline constexpr uint32_t NAME_BYTES = 8;
inline constexpr uint32_t TYPE = 8;
inline constexpr uint32_t TYPE_BYTES = 8;
inline constexpr uint32_t MODE = 16;         // drive letter, '*', '+' or blank
inline constexpr uint32_t MODE_DETAIL = 17;  // ':' after a drive, the path entry after '+'
inline constexpr uint32_t MODE_BYTES = 2;

inline constexpr uint8_t kAnyPlace = '*';
inline constexpr uint8_t kPathEntry = '+';

// A blank mode becomes "*".
inline void default_mode(uint8_t* record) {
  if (record[MODE] == ' ') record[MODE] = kAnyPlace;
}

}  // namespace qn::ntmrec
