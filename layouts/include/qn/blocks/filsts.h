// FILSTS: the current position of the page cache and of retrieval: the
// current file, page, segment and buffer, and the outcome of the last
// retrieval.
#pragma once
#include "qn/commons.h"

namespace qn::filsts {

// Number of the current file (its FILCTL entry): the open-file entry of the
// current file, the file of the current record.
inline constexpr Field<Blk::FILSTS, int32_t> CURRENT_FILE{0};
// The same number where it is read or written as a 16-bit word.
inline constexpr Field<Blk::FILSTS, int16_t> CURRENT_FILE_16{0};
// CURRENT_FILE value of the browse verb given without a FILE clause.
inline constexpr int32_t NO_FILE = 666;
// Current page number (page cache).
inline constexpr Field<Blk::FILSTS, int16_t> CURRENT_PAGE{4};
// Slot of the current instance within its page (retrieval).
inline constexpr Field<Blk::FILSTS, int32_t> INSTANCE_SLOT{4};
// Default page word of the page cache.
inline constexpr Field<Blk::FILSTS, int16_t> DEFAULT_PAGE_WORD{12};
// Current segment number (0 = the main list); names the segment of a
// remote page request.
inline constexpr Field<Blk::FILSTS, int32_t> CURRENT_SEGMENT{12};
// The same number where it is read as a 16-bit word.
inline constexpr Field<Blk::FILSTS, int16_t> CURRENT_SEGMENT_16{12};
// Local database engine: the current page as 32 bits, the owner recorded
// for a page whose owner byte is 0, the last transfer's status.
inline constexpr Field<Blk::FILSTS, int32_t> CURRENT_PAGE_32{4};
inline constexpr Field<Blk::FILSTS, int16_t> OWNER_TO_RECORD{12};
inline constexpr Field<Blk::FILSTS, int32_t> TRANSFER_STATUS{20};
// Buffer chosen by the page cache.
inline constexpr Field<Blk::FILSTS, int16_t> CHOSEN_BUFFER{16};
// The chosen buffer where it is cleared as a 32-bit word.
inline constexpr Field<Blk::FILSTS, int32_t> CHOSEN_BUFFER_32{16};
// Return code of the buffer pool.
inline constexpr Field<Blk::FILSTS, int32_t> POOL_RETURN_CODE{20};
// Position of the chosen buffer in BINS2 (4-byte words).
inline constexpr Field<Blk::FILSTS, int16_t> BUFFER_POSITION{24};
// Base index in BINS2 of the current page's pointer words.
inline constexpr Field<Blk::FILSTS, int32_t> POINTER_WORDS_BASE{24};
// The current instance's screening result, which every read leaves (1
// accepted): 1 = the walk stays at the instance at the saved position and
// goes on into its dependants without advancing to its next twin; 0 = it
// passes them by.
inline constexpr Field<Blk::FILSTS, int32_t> READ_IN_PLACE{28};
// Outcome of the last retrieval: 0 found (MATCHED), 1 NOMATCHED, 2 NO CHILD,
// 3 END CHAIN, other values PREM EOF; 4 ends the run; 5 after a keyed
// search repeats the retrieval by the ordinary path.
inline constexpr Field<Blk::FILSTS, int32_t> RETRIEVAL_OUTCOME{32};
// Segment of the last completed retrieval.
inline constexpr Field<Blk::FILSTS, int32_t> LAST_SEGMENT{36};

// The current-file number 666 tells SCANCL that BROWSE named no file.
inline constexpr int32_t NO_FILE_NAMED = 666;

}  // namespace qn::filsts
