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

}  // namespace qn::bins2
