// HEADCM: a huge block of up to 16 units of 64 KB; the screen store and
// work area of MODIFY procedures.
#pragma once
#include "qn/commons.h"

namespace qn::headcm {

// Bytes in use; it decides how many 64 KB segments a compiled procedure
// saves.
inline constexpr Field<Blk::HEADCM, int32_t> BYTES_IN_USE{4};

// Cleared by LOAD before a compiled procedure is loaded.
inline constexpr Bytes<Blk::HEADCM> LOAD_AREA{0, 6140};

}  // namespace qn::headcm
