// CKIVEN: words the CRTFORM run time keeps beside VERBCM.
#pragma once
#include "qn/commons.h"

namespace qn::ckiven {

// Word index in VERBCM of the CRTFORM screen table (qn/blocks/verbcm.h,
// qn::verbcm::screens).
inline constexpr Field<Blk::CKIVEN, int32_t> SCREEN_TABLE_INDEX{8};

}  // namespace qn::ckiven
