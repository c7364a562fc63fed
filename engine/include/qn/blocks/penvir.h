// PENVIR: the engine's presentation and policy settings.
#pragma once
#include "qn/commons.h"

namespace qn::penvir {

// Cleared by the COMMON initialisation.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_262{262};
// Operating-system command rule: 1 refused at the terminal (NODOS),
// 2 refused always (NEVERDOS).
inline constexpr Field<Blk::PENVIR, int16_t> OS_COMMAND_RULE{552};

}  // namespace qn::penvir
