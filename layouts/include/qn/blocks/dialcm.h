// DIALCM: the dialogue block, allocated only when the start selects it;
// the engine reads its guided-tool availability word.
#pragma once
#include "qn/commons.h"

namespace qn::dialcm {

// Availability of the guided tools (CAN_WE_DO_TMURL).
inline constexpr Field<Blk::DIALCM, int16_t> GUIDED_TOOLS{126};

}  // namespace qn::dialcm
