// LETCM: the LET substitution pools written by the LET command and read by
// the command scanner.
#pragma once
#include "qn/commons.h"

namespace qn::letcm {

// Non-zero while LET substitution is active.
inline constexpr Field<Blk::LETCM, int32_t> SUBSTITUTION_ACTIVE{0};
// Non-zero while further lines of a multi-line text are pending.
inline constexpr Field<Blk::LETCM, int32_t> LINES_PENDING{4};
// Integer address of the name pool.
inline constexpr Field<Blk::LETCM, uint32_t> NAME_POOL_ADDRESS{12};
// Integer address of the text pool.
inline constexpr Field<Blk::LETCM, uint32_t> TEXT_POOL_ADDRESS{16};

}  // namespace qn::letcm
