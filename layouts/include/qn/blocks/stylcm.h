// STYLCM: page and style settings of report output; the command loop
// writes their defaults.
#pragma once
#include "qn/commons.h"

namespace qn::stylcm {

// Style, default 0.
inline constexpr Field<Blk::STYLCM, int32_t> STYLE{0};
// Page width in points, default 792.
inline constexpr Field<Blk::STYLCM, int32_t> PAGE_WIDTH{8};
// Page height in points, default 612.
inline constexpr Field<Blk::STYLCM, int32_t> PAGE_HEIGHT{60};
// The four page margins (32-bit reals), default 0.25 each.
inline constexpr Table<Blk::STYLCM, float> MARGINS{120, 4, 4};
// Default 100.
inline constexpr Field<Blk::STYLCM, int16_t> WORD_230{230};
// The top, bottom, left and right margins in points, default 18 each
// (read by the styled viewer).
inline constexpr Table<Blk::STYLCM, int16_t> MARGIN_POINTS{234, 2, 4};
// Four words, default 0, 4, 4, 0.
inline constexpr Table<Blk::STYLCM, int16_t> WORDS_360{360, 2, 4};
// Eight characters (not a word), default "ON" and blanks.
inline constexpr Bytes<Blk::STYLCM> BYTES_414{414, 8};

// Further defaults set when the command loop first starts.
inline constexpr Field<Blk::STYLCM, int32_t> WORD_4{4};
// The printer page-size code (42, with the following word 0, lays a styled
// report out to a window's width); default 0.
inline constexpr Field<Blk::STYLCM, int32_t> PAGE_SIZE_CODE{32};
// The printer orientation code; default 0.
inline constexpr Field<Blk::STYLCM, int32_t> ORIENTATION{36};
inline constexpr Field<Blk::STYLCM, int32_t> WORD_40{40};
inline constexpr Field<Blk::STYLCM, int32_t> WORD_64{64};
inline constexpr Field<Blk::STYLCM, int16_t> WORD_314{314};

// The styled viewer's fields.  The page-size code's high half (34): the
// code selects the viewer's screen layout only as the 32-bit value 42.
inline constexpr Field<Blk::STYLCM, int16_t> PAGE_SIZE_CODE_HIGH{34};
// The orientation code's low word, the only part the viewer reads and
// writes back (its high word stays 0).
inline constexpr Field<Blk::STYLCM, int16_t> ORIENTATION_WORD{36};
// The low word of PAGE_HEIGHT: the report width in points for the screen
// layout.
inline constexpr Field<Blk::STYLCM, int16_t> SCREEN_WIDTH_POINTS{60};
// Far pointer to the drill-down definition list the engine leaves for the
// styled viewer, which owns it from then on.
inline constexpr Field<Blk::STYLCM, uint32_t> DRILL_LIST{112};
inline constexpr Field<Blk::STYLCM, int16_t> TOP_MARGIN_POINTS{234};
inline constexpr Field<Blk::STYLCM, int16_t> BOTTOM_MARGIN_POINTS{236};
inline constexpr Field<Blk::STYLCM, int16_t> LEFT_MARGIN_POINTS{238};
inline constexpr Field<Blk::STYLCM, int16_t> RIGHT_MARGIN_POINTS{240};
// Non-zero: the styled viewer prints the report at once, unseen.
inline constexpr Field<Blk::STYLCM, int16_t> PRINT_AT_ONCE{368};

}  // namespace qn::stylcm
