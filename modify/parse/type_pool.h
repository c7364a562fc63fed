// The TYPE text pool: the texts of the procedure's TYPE statements in the
// compact form of the record layer's text-item parser, kept in one engine
// block whose integer address, size and base are at CRTSTR 8, 12 and 16.
//
//   pool +0   32-bit  bytes in use (header included)
//   pool +4   the texts, one after the other:
//     text +0   16-bit  text number (the element's text word, from 1)
//     text +2   16-bit  number of lines
//     text +4   32-bit  bytes of the whole text entry
//     text +8   the lines:  16-bit byte length n of the compact line, 16-bit
//               0, then the n bytes (a multiple of 4)
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::modify::typepool {

inline constexpr int32_t kFirstSize = 2048;
inline constexpr At<int32_t> USED{0};
inline constexpr uint32_t FIRST_TEXT = 4;
inline constexpr At<int16_t> TEXT_NUMBER{0};
inline constexpr At<int16_t> TEXT_LINES{2};
inline constexpr At<int32_t> TEXT_BYTES{4};
inline constexpr uint32_t TEXT_HEADER = 8;
inline constexpr At<int16_t> LINE_BYTES{0};
inline constexpr uint32_t LINE_HEADER = 4;

}  // namespace qn::modify::typepool
