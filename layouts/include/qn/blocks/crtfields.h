// The CRTFORM field table: one 14-byte entry a field reference of a
// stored screen, in the order of the screen's rows, held in an engine
// memory block while the statement is compiled.
//
//   0    16-bit  the field's number; LINE_END for the end of a row
//   2    16-bit  how many references in a row (the same field met again at
//                once raises it); DISPLAY_ONLY is added for a field that
//                is shown only
//   4    8 bytes the field's name as the reference wrote it, cut to 8,
//                blank-padded
//   12   byte    the field's cell attribute
//   13   byte    its use: 'D' shown only, 'T' turnaround, ' ' input
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::crtfields {

inline constexpr uint32_t ENTRY_BYTES = 14;
inline constexpr At<int16_t> FIELD_NUMBER{0};
inline constexpr At<int16_t> REPEAT_COUNT{2};
inline constexpr uint32_t NAME = 4;
inline constexpr uint32_t NAME_BYTES = 8;
inline constexpr At<uint8_t> ATTRIBUTE{12};
inline constexpr At<uint8_t> USE{13};

inline constexpr int16_t LINE_END = -9999;
inline constexpr int16_t DISPLAY_ONLY = 2000;
// Entries of the first block; a full block gives way to one three times
// the count plus 1024 bytes larger.
inline constexpr int32_t FIRST_ENTRIES = 290;
inline constexpr int32_t GROWTH_BYTES = 1024;

}  // namespace qn::crtfields
