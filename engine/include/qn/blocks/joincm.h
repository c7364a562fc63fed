// JOINCM: the state of joined files.
#pragma once
#include "qn/commons.h"

namespace qn::joincm {

// Number of joined files; set to 0 by FLDMODE.
inline constexpr Field<Blk::JOINCM, int16_t> JOINED_FILES{1736};

// Non-zero after a JOIN: the data-maintenance sequence clears RECDES 44
// after its routines ran.
inline constexpr Field<Blk::JOINCM, int32_t> JOIN_ACTIVE{4};

}  // namespace qn::joincm
