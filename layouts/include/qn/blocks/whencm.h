// WHENCM: a small state block; the engine start-up clears its first 72
// bytes and the COMMON initialisation sets its word at byte 36.
#pragma once
#include "qn/commons.h"

namespace qn::whencm {

// Set to 1 by the COMMON initialisation.
inline constexpr Field<Blk::WHENCM, int32_t> WORD_36{36};

// The 72 bytes cleared at engine start-up.
inline constexpr Bytes<Blk::WHENCM> STARTUP_AREA{0, 72};

}  // namespace qn::whencm
