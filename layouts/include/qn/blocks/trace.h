// TRACE: run-time state read by the command loop and by CLEAR: the trace
// value, the map of fields with missing values and the missing-value
// patterns by value type.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::trace {

// Cleared at the start of a run.
inline constexpr Field<Blk::TRACE, int32_t> WORD_8{8};
// The data word of a form read: 1 before the read, 0 after it when the
// input has ended.
inline constexpr Field<Blk::TRACE, int32_t> FORM_DATA{8};
// Trace value read by the command loop; set to 1 when a break stops the
// run.
inline constexpr Field<Blk::TRACE, int32_t> TRACE_VALUE{272};
// The two words of the trace value as the styled viewer writes them with
// a break request: 1 and 0.
inline constexpr Field<Blk::TRACE, int16_t> BREAK_MARK{272};
inline constexpr Field<Blk::TRACE, int16_t> BREAK_MARK_HIGH{274};
// Missing-value map: bit n set when field n has a missing value.
inline constexpr Bytes<Blk::TRACE> MISSING_FIELDS{1080, 384};
// Missing-value pattern of value type k (1-6): 8 bytes from 1840 + 8k.
inline constexpr uint32_t PATTERN_BASE = 1840;
inline constexpr uint32_t PATTERN_BYTES = 8;
inline constexpr uint32_t VALUE_TYPES = 6;
inline constexpr Bytes<Blk::TRACE> missing_pattern(uint32_t k) {
  if (k < 1 || k > VALUE_TYPES) throw std::out_of_range("value type out of range");
  return {PATTERN_BASE + PATTERN_BYTES * k, PATTERN_BYTES};
}
// The patterns of value types 1 to 6 as one value cell (an integer at 0,
// a single at 8, a double at 16, packed ending at 32, zoned ending at 40,
// the character at 40), as the adapters' value-cell routines read it.
inline constexpr Bytes<Blk::TRACE> MISSING_CELL{PATTERN_BASE + PATTERN_BYTES, PATTERN_BYTES * VALUE_TYPES};
// Missing character of alphanumeric fields (the first byte of type 6's
// pattern).
inline constexpr Field<Blk::TRACE, uint8_t> MISSING_CHARACTER{1888};

// 256 bytes blanked by the start-up defaults.
inline constexpr Bytes<Blk::TRACE> BLANKS_1916{1916, 256};
// Cleared by the start-up defaults.
inline constexpr Field<Blk::TRACE, int32_t> WORD_2172{2172};
inline constexpr Field<Blk::TRACE, double> REAL_2176{2176};

// The retrieval map: bit s (from the high bit of byte 0) when the last
// read brought an instance of segment s.
inline constexpr Bytes<Blk::TRACE> RETRIEVED_SEGMENTS{0, 8};

// The segments the procedure's MATCH statements use (a copy of LEVCM
// bytes 4-11 made at the end of the parse).
inline constexpr Bytes<Blk::TRACE> MATCHED_SEGMENTS{0, 8};

// Set by the form reader when a screen's part is left for a later read
// (the form is then deferred); cleared before each part is read.
inline constexpr Field<Blk::TRACE, int32_t> PART_LEFT{1896};

}  // namespace qn::trace
