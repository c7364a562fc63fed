// BINS2: the page buffers of the page cache; at start-up it first holds the
// effective command text.
#pragma once
#include "qn/commons.h"

namespace qn::bins2 {

// Length of the start-up command text; the text follows from byte 1,
// ended by a NUL.  Rewritten by the %NAME% expansion.
inline constexpr Field<Blk::BINS2, uint8_t> STARTUP_TEXT_LENGTH{0};
inline constexpr uint32_t STARTUP_TEXT = 1;
// Work copy of the start-up text while %NAME% references are replaced.
inline constexpr uint32_t STARTUP_WORK = 4096;

// The page cache's buffers, one database page each, from the block's
// start.  The count leaves one page's room over, as the screen images
// kept in the buffers take (count + 1) x 4096 - 400 bytes.
inline constexpr uint32_t BUFFER_BYTES = 4096;
inline constexpr int16_t ENGINE_BUFFERS = int16_t(block_size(Blk::BINS2) / BUFFER_BYTES - 1);

}  // namespace qn::bins2
