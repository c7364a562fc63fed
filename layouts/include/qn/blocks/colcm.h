// COLCM: paging of the hold records of a MODIFY run.
#pragma once
#include "qn/commons.h"

namespace qn::colcm {

// 1 when hold records are paged (set at the start of a transaction run when
// CRTSTR 2060 is non-zero and the record layer's PKAEXP answers 0).
inline constexpr Field<Blk::COLCM, uint8_t> HOLD_PAGED{0};
// While holds are paged: the hold whose records PKCEXP places (set to 1
// together with HOLD_PAGED; the hold services set it).
inline constexpr Field<Blk::COLCM, int16_t> HOLD_PAGED_SLOT{2};
// Set to 0 together with HOLD_PAGED.
inline constexpr Field<Blk::COLCM, int16_t> WORD_4{4};
// Page of the paged hold area now resident; changes when PKCEXP switches
// pages.
inline constexpr Field<Blk::COLCM, int16_t> RESIDENT_PAGE{6};
// Where the argument of the record layer's PKAEXP begins (its width and
// layout are the record layer's).
inline constexpr uint32_t PAGING_ARGUMENT = 8;
// Scratch word of the integer key compare of SORTHOLD.
inline constexpr Field<Blk::COLCM, int32_t> KEY_COMPARE_SCRATCH{264};

// COLCM byte 0 read as a 32-bit count by REPLOT: positive when a graph
// left its own count in COLCM 4.
inline constexpr Field<Blk::COLCM, int32_t> GRAPH_COUNT_FLAG{0};

}  // namespace qn::colcm
