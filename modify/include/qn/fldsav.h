// FLDSAV (mode, first field description, field count, block): mode 1 (any
// mode but 2) copies the 16-bit words 62 and 64 of each of the count
// descriptions (72 bytes apart) into a block of engine core of 4 bytes a
// field and gives its integer address; no core: message 417 and the error
// flag set, the address 0.  Mode 2 copies the words back from the block
// and releases it (the address becomes 0; an address of 0 does nothing).
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void FLDSAV(const int32_t* mode, uint8_t* first_description, const int32_t* count, int32_t* block);

namespace qn::fldsav {
inline constexpr int32_t kKeep = 1;
inline constexpr int32_t kRestore = 2;
}  // namespace qn::fldsav
