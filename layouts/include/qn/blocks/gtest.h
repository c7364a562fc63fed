// GTEST: the field-test table of the record layer (which fields of which
// segments are compared), and the status of the last database action.
#pragma once
#include "qn/commons.h"

namespace qn::gtest {

// The case's field-test area (from case record word 38), or zeros.
inline constexpr Bytes<Blk::GTEST> FIELD_TEST_AREA{0, 128};
// Per-segment word of segment k: non-zero compares all fields, not only
// the keys; saved and restored around DBCALL operation 5.
inline constexpr Table<Blk::GTEST, int16_t> SEGMENT_WORD{0, 2, 64};
// Next free field-test entry number (starts at 1, steps by 8).
inline constexpr Field<Blk::GTEST, int32_t> NEXT_TEST_ENTRY{128};
// Number of field entries from GTEST 528 (at most 1536 for the adapter).
inline constexpr Field<Blk::GTEST, int32_t> FIELD_ENTRIES{128};
// Status of the last database action (non-zero: a field test failed; 3 is
// special); copied to the status field.
inline constexpr Field<Blk::GTEST, int32_t> ACTION_STATUS{132};
// Field number of the field that failed its test.
inline constexpr Field<Blk::GTEST, int32_t> FAILING_FIELD{136};
// Field number of the status field.
inline constexpr Field<Blk::GTEST, int32_t> STATUS_FIELD{136};
// Number of the current screening-test entry; the adapters' CVTX refresh
// (TEXTSM) points CVTX 124 at its 16-byte entry from TEST_ENTRIES.
inline constexpr Field<Blk::GTEST, int16_t> CURRENT_TEST{140};
inline constexpr uint32_t TEST_ENTRIES = 144;
inline constexpr uint32_t TEST_ENTRY_BYTES = 16;

// SCAN: the display field map's index word, the display field map (a bit
// per field, 3072 fields) and the segment set cleared at its start.
inline constexpr Field<Blk::GTEST, int32_t> DISPLAY_MAP_INDEX{140};
inline constexpr Bytes<Blk::GTEST> DISPLAY_FIELDS{144, 384};
inline constexpr Bytes<Blk::GTEST> SCAN_SEGMENT_SET{3600, 16};
// The test table: 16-bit test words from byte 528 (test n at 528 + 2(n - 1)).
inline constexpr Bytes<Blk::GTEST> TEST_TABLE{528, 3072};

// The 64-bit segment set the parser keeps; cleared by the data-maintenance
// set-up and read by the file-action hook's preparation.
inline constexpr Bytes<Blk::GTEST> SEGMENT_SET{3600, 8};

// The field-use bit map (3072 fields): the fields the procedure's forms
// and MATCH statements name; its first 8 bytes start all ones.
inline constexpr Bytes<Blk::GTEST> FIELD_USE_MAP{144, 384};

}  // namespace qn::gtest
