// OUTCM: the report writer's output state; the command loop releases its
// two output pools after a report.
#pragma once
#include "qn/commons.h"

namespace qn::outcm {

// Integer address and size of the two output pools of a report.
inline constexpr Field<Blk::OUTCM, uint32_t> POOL_1{136};
inline constexpr Field<Blk::OUTCM, int32_t> POOL_1_SIZE{140};
inline constexpr Field<Blk::OUTCM, uint32_t> POOL_2{156};
inline constexpr Field<Blk::OUTCM, int32_t> POOL_2_SIZE{160};

}  // namespace qn::outcm
