// RECDES: the field descriptors of the current master description; a huge
// block of up to four units.
#pragma once
#include "qn/commons.h"

namespace qn::recdes {

// Bytes before the first field descriptor.
inline constexpr uint32_t HEADER_BYTES = 56;
// Size of one field descriptor.
inline constexpr uint32_t DESCRIPTOR_BYTES = 72;
// Field descriptor n (from 1), 72 bytes each.
inline constexpr uint32_t descriptor_offset(uint32_t n) { return HEADER_BYTES + DESCRIPTOR_BYTES * (n - 1); }
// Most field descriptors the block can hold.
inline constexpr uint32_t MAX_DESCRIPTORS = 3072;

}  // namespace qn::recdes
