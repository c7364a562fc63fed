// LINREC: a record work area of the engine; the LOAD command clears its start.
#pragma once
#include "qn/commons.h"

namespace qn::linrec {

// Cleared by LOAD before a compiled procedure is loaded.
inline constexpr Bytes<Blk::LINREC> LOAD_AREA{0, 6146};

}  // namespace qn::linrec
