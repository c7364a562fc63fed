#pragma once
#include "qn/commons.h"

namespace qn::whencm {

// Set to 1 by the COMMON initialisation.
inline constexpr Field<Blk::WHENCM, int32_t> WORD_36{36};

}  // namespace qn::whencm
