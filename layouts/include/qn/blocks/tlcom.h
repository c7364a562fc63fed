// TLCOM: the control area of the data-adapter route: the request the
// engine hands to the adapter and the status the adapter answers with.
#pragma once
#include "qn/commons.h"

namespace qn::tlcom {

// The whole adapter control area.
inline constexpr Bytes<Blk::TLCOM> CONTROL{0, 200};
// File name (18 characters).
inline constexpr Bytes<Blk::TLCOM> FILE_NAME{0, 18};
// Request word, "SU  ".
inline constexpr Bytes<Blk::TLCOM> REQUEST_WORD{20, 4};
// The file's SUFFIX word.
inline constexpr Bytes<Blk::TLCOM> SUFFIX{32, 8};
// User name.
inline constexpr Bytes<Blk::TLCOM> USER_NAME{40, 20};
// Command word, "MODIFY  ".
inline constexpr Bytes<Blk::TLCOM> COMMAND_WORD{60, 8};
// Password word.
inline constexpr Bytes<Blk::TLCOM> PASSWORD{72, 8};
// Status answered by the adapter.
inline constexpr Field<Blk::TLCOM, int32_t> STATUS{92};
// Return code answered by the adapter.
inline constexpr Field<Blk::TLCOM, int32_t> RETURN_CODE{96};
// Record length.
inline constexpr Field<Blk::TLCOM, int32_t> RECORD_LENGTH{100};
// Length of the field list.
inline constexpr Field<Blk::TLCOM, int32_t> FIELD_LIST_LENGTH{124};
// Twice the number of segments.
inline constexpr Field<Blk::TLCOM, int32_t> SEGMENT_WORDS{128};

}  // namespace qn::tlcom
