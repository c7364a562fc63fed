// LONGCM: the limits of field and segment names.
#pragma once
#include "qn/commons.h"

namespace qn::longcm {

// Longest field name: 66 with long names, 12 otherwise.
inline constexpr Field<Blk::LONGCM, int32_t> LONGEST_NAME{0};
// Segment-name length, 8.
inline constexpr Field<Blk::LONGCM, int32_t> SEGMENT_NAME_LENGTH{4};
// Cleared at start-up; handed to the field-name routines.
inline constexpr Field<Blk::LONGCM, int32_t> WORD_776{776};

// The name work area (a field's name as GETNAM gives it).
inline constexpr Bytes<Blk::LONGCM> NAME_AREA{8, 512};

// Work areas for one field's name and its alias while it is renamed.
inline constexpr Bytes<Blk::LONGCM> NAME_WORK{8, 512};
inline constexpr Bytes<Blk::LONGCM> ALIAS_WORK{520, 256};

}  // namespace qn::longcm
