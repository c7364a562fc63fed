// ADREC: the display item list of SCAN's record display: the number of
// items and, from byte 16, one 32-bit integer address per shown field
// (the field's value in DATREC).  During one display an item whose field's
// segment has no current instance carries the FORMAT editor's missing
// mark that passes the value over (0x2000 in its high word): it shows as nothing.
#pragma once
#include "qn/commons.h"

namespace qn::adrec {

inline constexpr Field<Blk::ADREC, int32_t> ITEM_COUNT{0};
inline constexpr uint32_t MAX_ITEMS = 635;
inline constexpr Table<Blk::ADREC, uint32_t> ITEM{16, 4, MAX_ITEMS};
inline constexpr Bytes<Blk::ADREC> CLEARED_AT_START{0, 1376};
inline constexpr uint32_t NO_INSTANCE_BIT = 0x20000000;

// The screen designer's message look-up gathers the far pointers of a
// message's lines (at most 75) here.
inline constexpr uint32_t DESIGN_MAX_LINES = 75;
inline constexpr Table<Blk::ADREC, uint32_t> DESIGN_LINE{1820, 4, DESIGN_MAX_LINES};

}  // namespace qn::adrec
