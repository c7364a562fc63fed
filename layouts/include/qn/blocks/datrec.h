// DATREC: a record work area of the engine; the LOAD command clears its start.
#pragma once
#include "qn/commons.h"

namespace qn::datrec {

// Cleared by LOAD before a compiled procedure is loaded.
inline constexpr Bytes<Blk::DATREC> LOAD_AREA{0, 4096};

}  // namespace qn::datrec
