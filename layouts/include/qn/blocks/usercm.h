// USERCM: the lists of user libraries and user routines loaded by
// LOADFUSE.
#pragma once
#include "qn/commons.h"

namespace qn::usercm {

// Far pointer to the first user-library node.
inline constexpr Field<Blk::USERCM, uint32_t> FIRST_LIBRARY{60};
// Far pointer to the first user-routine node.
inline constexpr Field<Blk::USERCM, uint32_t> FIRST_ROUTINE{64};

}  // namespace qn::usercm
