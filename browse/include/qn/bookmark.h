// A bookmark entry of the record-browsing library's tables: seven 16-bit
// words, entry k (from 1) at byte 14(k - 1).
//
//   +0 segment (0: empty)   +2 previous position  +4 previous page
//   +6 current position     +8 current page       +10 link flag word
//   +12 1 when the segment's instance was brought by the last read
//
// The four position words are LINKT words 4-10 of the segment, in order.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::bookmark {

inline constexpr uint32_t ENTRY_BYTES = 14;
inline constexpr At<int16_t> SEGMENT{0};
inline constexpr uint32_t POSITIONS = 2;  // 8 bytes: LINKT 4-11 of the segment
inline constexpr uint32_t POSITION_BYTES = 8;
inline constexpr At<int16_t> CURRENT_POSITION{6};
inline constexpr At<uint16_t> CURRENT_PAGE{8};
inline constexpr uint32_t FLAGS = 10;     // 2 bytes: LINKT 26-27
inline constexpr At<int16_t> BROUGHT{12};

}  // namespace qn::bookmark
