// CURRNT: the state of the command being read and run.
#pragma once
#include "qn/commons.h"

namespace qn::currnt {

// Error flag: 1 while the current command has failed (32-bit form).
inline constexpr Field<Blk::CURRNT, int32_t> ERROR_FLAG32{144};
// Status / message number of the current error.
inline constexpr Field<Blk::CURRNT, int32_t> MESSAGE_NUMBER{152};

}  // namespace qn::currnt
