// HLICM: the local database engine's own state block (1048 bytes): the
// handle table of the open FCBs, the trace's pending header and the
// terminal's line counter.
#pragma once
#include "qn/commons.h"

namespace qn::hlicm {

// Handle table: the HLI handles of the open FCBs, slot s (1-256) at
// 4(s - 1).
inline constexpr Table<Blk::HLICM, int32_t> HANDLES{0, 4, 256};
// The slot whose FCB state is loaded in the blocks (0: none).
inline constexpr Field<Blk::HLICM, int32_t> CURRENT_SLOT{1024};
// Count of open FCBs (at most 256).
inline constexpr Field<Blk::HLICM, int32_t> FCB_COUNT{1028};
// 1 once the file table and the page pool were set up; 0 again when the
// last FCB closes.
inline constexpr Field<Blk::HLICM, int16_t> INITIALISED{1034};
// Lines written to the terminal since its last pause or input: "+"
// (overprinting) lowers it, "0" adds 2, any other carriage control 1;
// reaching the page length (ENVIR 208) starts it again at 0, after the
// "MORE. . ." pause when paging is on (ENVIR 390).  Terminal input sets it
// to 0.
inline constexpr Field<Blk::HLICM, int16_t> TERMINAL_LINES{1036};
// 1 when the library is loaded, 0 once the trace wrote its header.
inline constexpr Field<Blk::HLICM, int32_t> TRACE_HEADER_PENDING{1040};
// Set to 1 at the library's start.
inline constexpr Field<Blk::HLICM, int32_t> STARTED{1044};

}  // namespace qn::hlicm
