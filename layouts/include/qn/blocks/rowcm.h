// ROWCM: work words of the record browser (and MODIFY's hold columns,
// reached through CRTSTR).
#pragma once
#include "qn/commons.h"

namespace qn::rowcm {

// The browse form to read: its number in the form file (0-based), or -1
// when the file and form come from the operands of the command.
inline constexpr Field<Blk::ROWCM, int16_t> BROWSE_FORM{0};

}  // namespace qn::rowcm
