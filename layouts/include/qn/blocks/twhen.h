// TWHEN: a work block; the screen designer keeps the screen's cells in it
// while an operating-system command runs.
#pragma once
#include "qn/commons.h"

namespace qn::twhen {

// The 2000 cells of the 80 by 25 screen (character, then attribute), row
// by row, saved around the operating-system command of the designer.
inline constexpr Bytes<Blk::TWHEN> DESIGN_SCREEN{0, 4000};

}  // namespace qn::twhen
