// CORE: the engine's pooled memory, a huge block of up to 32 units of
// 64 KB managed in 32-byte granules.
#pragma once
#include "qn/commons.h"

namespace qn::core {

// Far pointer to the 8192-byte allocation bitmap (all 0xFF at start); kept
// with the CORE units when the inherited state is saved to QUARN.ENV.
inline constexpr Field<Blk::CORE, uint32_t> BITMAP_POINTER{0};
// Size of the allocation bitmap.
inline constexpr uint32_t BITMAP_BYTES = 8192;

}  // namespace qn::core
