// DIALOG: dialogue state shared with the middleware hand-off; the engine
// keeps there the length of the line it hands over.
#pragma once
#include "qn/commons.h"

namespace qn::dialog {

// Length of the line handed to CALL_MESTRALO operation 1.
inline constexpr Field<Blk::DIALOG, int16_t> MESTRALO_LINE_LENGTH{44};

}  // namespace qn::dialog
