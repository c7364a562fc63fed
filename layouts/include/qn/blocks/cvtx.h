// CVTX, the CVT vector: 181 slots of 4 bytes (slot n at 4n; the routine
// slots hold code handles, qn/options.h names them), and the words among
// them that the adapters' refresh TEXTSM keeps current.
#pragma once
#include "qn/commons.h"

namespace qn::cvtx {

// Cleared by every refresh.
inline constexpr Field<Blk::CVTX, int32_t> REFRESH_WORD{116};
// Far pointer to the current screening-test entry of GTEST.
inline constexpr Field<Blk::CVTX, uint32_t> CURRENT_TEST{124};
// The number of segments (LEVCM word 0, sign-extended).
inline constexpr Field<Blk::CVTX, int32_t> SEGMENTS{152};
// RECDES words 0 and 4: the number of fields and the last field of the
// current range.
inline constexpr Field<Blk::CVTX, int32_t> FIELDS{156};
inline constexpr Field<Blk::CVTX, int32_t> RANGE_END{160};

}  // namespace qn::cvtx
