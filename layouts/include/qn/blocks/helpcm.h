// HELPCM: the head of the list of help texts.
#pragma once
#include "qn/commons.h"

namespace qn::helpcm {

// Far pointer to the first node of the help-text list.
inline constexpr Field<Blk::HELPCM, uint32_t> HELP_LIST{0};

}  // namespace qn::helpcm
