// ENVIR: the engine's run environment.
#pragma once
#include "qn/commons.h"

namespace qn::envir {

// Non-zero while commands come from a procedure rather than the terminal.
inline constexpr Field<Blk::ENVIR, int32_t> PROCEDURE_INPUT{0};
// Run mode: 2 and 3 select library-name variants, 4 hides the console
// icon by default; 2 and 4 are run-only.
inline constexpr Field<Blk::ENVIR, int32_t> RUN_MODE{402};

}  // namespace qn::envir
