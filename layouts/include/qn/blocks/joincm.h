// JOINCM: the state of joined files.
#pragma once
#include "qn/commons.h"

namespace qn::joincm {

// Number of joined files; set to 0 by FLDMODE.
inline constexpr Field<Blk::JOINCM, int16_t> JOINED_FILES{1736};

// Non-zero after a JOIN: the data-maintenance sequence clears RECDES 44
// after its routines ran.
inline constexpr Field<Blk::JOINCM, int32_t> JOIN_ACTIVE{4};

// Both non-zero: the cross-referenced files' fields are renamed by their
// prefixes and the name below is shown instead of the data file's.
inline constexpr Field<Blk::JOINCM, int16_t> JOIN_PREFIXES_IN_USE{1738};
inline constexpr Bytes<Blk::JOINCM> SHOWN_NAME{1740, 8};
// The j-th cross-referenced file's entry (12 bytes from byte 1768); its
// first 4 characters are the file's field-name prefix.
inline constexpr uint32_t JOIN_ENTRY_BASE = 1768;
inline constexpr uint32_t JOIN_ENTRY_BYTES = 12;
inline constexpr uint32_t JOIN_PREFIX_BYTES = 4;
inline constexpr uint32_t MAX_JOIN_ENTRIES = 64;
inline constexpr Bytes<Blk::JOINCM> join_prefix(uint32_t j) {
  return {JOIN_ENTRY_BASE + JOIN_ENTRY_BYTES * (j - 1), JOIN_PREFIX_BYTES};
}

}  // namespace qn::joincm
