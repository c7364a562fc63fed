// JOINCM: the state of joined files.
#pragma once
#include "qn/commons.h"

namespace qn::joincm {

// Number of joined files; set to 0 by FLDMODE.
inline constexpr Field<Blk::JOINCM, int16_t> JOINED_FILES{1736};

}  // namespace qn::joincm
