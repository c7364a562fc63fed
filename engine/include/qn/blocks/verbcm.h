// VERBCM: verb state that the command loop keeps between commands.
#pragma once
#include "qn/commons.h"

namespace qn::verbcm {

// Skip the after-command clean-up once.
inline constexpr Field<Blk::VERBCM, int32_t> SKIP_CLEANUP{1178};
// Companion flag (-1 idle).
inline constexpr Field<Blk::VERBCM, int32_t> COMPANION{1222};

}  // namespace qn::verbcm
