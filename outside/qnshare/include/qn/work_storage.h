// The 16-byte header before a block of work storage that GETSP hands out
// (qn/share_module.h), and MODIFY's MODGETSP in core-storage mode: the
// label "GETSP   ", the chain head before the block (the integer address
// of the previous block's link word, 0 for the first) and the whole size
// taken, the caller's bytes and 32.  The chain head names the link word.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::workstorage {

inline constexpr uint32_t HEADER_BYTES = 16;
inline constexpr uint32_t LABEL = 0;  // 8 characters
inline constexpr At<int32_t> LINK{8};
inline constexpr At<int32_t> SIZE{12};

}  // namespace qn::workstorage
