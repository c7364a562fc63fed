// The name table through which the field-name routines reach the current
// description, and the laid-out records of the long-name structures: the
// name-pool and long-text-pool blocks and the 12-byte long-text handle.
//
// A name table is 104 bytes of emulated memory: nine far pointers (to the
// field count, the first field descriptor, the long-name table, the
// segment table, the long-name switch, the longest-name length, the
// segment-name length, the qualifier character and LONGCM 776), then the
// state of the name-order walk (QFNEXT): a 32-bit count and up to 16
// field numbers.  The exported short forms use the engine's default table,
// whose pointers lead to RECDES, RECDES 56, RECSUF, LEVCM, PENVIR 536,
// LONGCM 0, LONGCM 4, PENVIR 540 and LONGCM 776; the _H_ forms take a
// table as their first argument (a native pointer to its 104 bytes).
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::nametab {

inline constexpr uint32_t TABLE_BYTES = 104;

// Far pointers.
inline constexpr At<uint32_t> FIELD_COUNT{0};          // 32-bit number of fields (RECDES 0)
inline constexpr At<uint32_t> DESCRIPTORS{4};          // descriptor of field 1 (RECDES 56)
inline constexpr At<uint32_t> LONG_NAME_TABLE{8};      // RECSUF 0
inline constexpr At<uint32_t> SEGMENTS{12};            // LEVCM 0
inline constexpr At<uint32_t> LONG_NAMES{16};          // 32-bit long-name switch (PENVIR 536)
inline constexpr At<uint32_t> LONGEST_NAME{20};        // 32-bit longest field name (LONGCM 0)
inline constexpr At<uint32_t> SEGMENT_NAME_LENGTH{24}; // 32-bit segment-name length (LONGCM 4)
inline constexpr At<uint32_t> QUALIFIER{28};           // qualifier character (PENVIR 540)
inline constexpr At<uint32_t> WORD_776{32};            // LONGCM 776
inline constexpr uint32_t POINTERS = 9;

// State of the name-order walk: fields of one name, in hand-out order.
inline constexpr At<int32_t> ORDER_COUNT{36};
inline constexpr uint32_t ORDER_FIELDS = 40;  // 32-bit field numbers
inline constexpr uint32_t ORDER_MAX = 16;

}  // namespace qn::nametab

namespace qn::namepool {

// Name-pool block (1024 bytes from the core pool): far pointer to the next
// block, 16-bit fill position (starts at 6), then the texts one after
// another without terminators.
inline constexpr uint32_t BLOCK_BYTES = 1024;
inline constexpr At<uint32_t> NAME_NEXT{0};
inline constexpr At<uint16_t> NAME_FILL{4};
inline constexpr uint16_t NAME_FIRST_TEXT = 6;

// Long-text pool block (1024 bytes): far pointer to the next block,
// 32-bit count of live texts, 32-bit fill position (starts at 12), then
// the texts.
inline constexpr At<uint32_t> TEXT_NEXT{0};
inline constexpr At<int32_t> TEXT_LIVE{4};
inline constexpr At<int32_t> TEXT_FILL{8};
inline constexpr int32_t TEXT_FIRST_TEXT = 12;

// Long-text handle (12 bytes): the text itself, 12 characters blank-padded
// (first 16-bit word non-zero), or the pooled form: 16-bit 0, the length,
// a far pointer to the text and a far pointer to its block.
inline constexpr uint32_t HANDLE_BYTES = 12;
inline constexpr At<uint16_t> HANDLE_MARK{0};
inline constexpr At<int16_t> HANDLE_LENGTH{2};
inline constexpr At<uint32_t> HANDLE_TEXT{4};
inline constexpr At<uint32_t> HANDLE_BLOCK{8};

}  // namespace qn::namepool

namespace qn::names {

// The engine's default name table (native address of its 104 bytes, which
// lie in emulated memory), its nine pointers set from this library's
// COMMON pointer table.  Start-up fills it; every short form refreshes
// the pointers before it uses them, so the table follows a block that
// moves.
uint8_t* default_table();

}  // namespace qn::names
