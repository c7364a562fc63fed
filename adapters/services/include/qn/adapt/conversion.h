// Field access and conversion lists of the data adapters.
//
// A conversion list (NTCNVLST) describes how every field of a record moves
// between two buffers, converting its value between the external (ACTUAL)
// and internal (display) formats.  One block of emulated memory:
//
//   0   count of entries (32-bit)
//   4   field number of entry 0 (32-bit; entry i stands for field first+i)
//   8   entries, 20 bytes each:
//
//   | src type 16 | tgt type 16 | src len 16 | tgt len 16 |
//   | src offset 32 | tgt offset 32 |
//   | ACTUAL decimals 8 | display decimals 8 | field word 16 |
//
//   Type 0 is an entry that converts nothing (a group field's).  The field
//   word is the field number (direction external to internal), 0 (the
//   other direction), a group's member count, or 4096 for the constant
//   integer 0 as source; it is negative while the field's conversion has
//   failed, until _NTCNER reports it.
//
// Conversions of numbers go through QNSTUB's converters and QNSHARE's
// CHARCW (bound by name); packed values are checked, so a bad digit or
// sign nibble fails the field.  A field whose conversion fails keeps what
// the converter left in the target and is named by _NTCNER with message
// 130; an unsupported type pair is reported with message 133 and moves
// nothing.
//
// The value cell read by _NTFMVL (at least 41 bytes): an integer at 0, a
// single at 8, a double at 16, a packed value ending at 32, a zoned value
// ending at 40, a character at 40.
//
// C calling order.  Descriptors are the caller's array of 72-byte field
// descriptors (qn/adapt/field_descriptor.h) from field 1; a list variable
// and a buffer variable hold far pointers; bit maps count bit 1 from the
// high bit of byte 0.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::adapt::cnv {

inline constexpr At<int32_t> COUNT{0};
inline constexpr At<int32_t> FIRST{4};
inline constexpr uint32_t ENTRIES = 8;
inline constexpr uint32_t kEntryBytes = 20;
inline constexpr uint32_t kBaseBytes = 48;

inline constexpr At<int16_t> SOURCE_TYPE{0};
inline constexpr At<int16_t> TARGET_TYPE{2};
inline constexpr At<int16_t> SOURCE_LENGTH{4};
inline constexpr At<int16_t> TARGET_LENGTH{6};
inline constexpr At<int32_t> SOURCE_OFFSET{8};
inline constexpr At<int32_t> TARGET_OFFSET{12};
inline constexpr At<uint8_t> ACTUAL_DECIMALS{16};
inline constexpr At<uint8_t> DISPLAY_DECIMALS{17};
inline constexpr At<int16_t> FIELD_WORD{18};

inline constexpr int16_t kConstantZero = 4096;

inline constexpr uint32_t entry_offset(int32_t i) { return ENTRIES + kEntryBytes * uint32_t(i); }

// The value cell.
inline constexpr uint32_t CELL_INTEGER = 0;
inline constexpr uint32_t CELL_TEXT_LENGTH = 4;  // type 12: the text's place
inline constexpr uint32_t CELL_SINGLE = 8;
inline constexpr uint32_t CELL_DOUBLE = 16;
inline constexpr uint32_t CELL_PACKED_END = 32;
inline constexpr uint32_t CELL_ZONED_END = 40;
inline constexpr uint32_t CELL_CHARACTER = 40;
// Type 12's 8-byte target: the length, then the far address.
inline constexpr At<int32_t> TEXT_REF_LENGTH{0};
inline constexpr At<uint32_t> TEXT_REF_ADDRESS{4};

// Converts one entry of a list from source to target (buffers native); 0
// converted (or nothing to do), 1 the conversion failed, 2 the type pair
// is not supported (reported with message 133).
QN_API int convert_entry(uint8_t* entry, const uint8_t* source, uint8_t* target);

}  // namespace qn::adapt::cnv

QN_EXPORT void _NTFMVL(const uint8_t* cell, int32_t type, int32_t length, uint8_t* target);
QN_EXPORT void _NTFMVL2(const uint8_t* cell, int32_t type, int32_t length, uint8_t* target);
QN_EXPORT int32_t _NTBTYP(int32_t type);
QN_EXPORT void _NTFORM(const uint8_t* descriptors, int32_t field, int32_t flag, int16_t* type, int16_t* decimals,
                       int16_t* length);
// The far address 1848 bytes into the block whose far address the
// interface request block holds at its offset 72.
QN_EXPORT uint32_t _NTMTAB(const uint8_t* request);
QN_EXPORT int32_t _NTCNVI(int32_t first, int32_t last, const uint8_t* descriptors, uint32_t* list,
                          int32_t direction, const uint8_t* bit_map);
QN_EXPORT int32_t _NTCNVF(int32_t source_field, int32_t target_field, int32_t direction,
                          const uint8_t* descriptors, uint32_t* list, int32_t* length);
QN_EXPORT int32_t _NTCNVC(int32_t field, const uint8_t* descriptors, uint32_t* list, int32_t kind);
QN_EXPORT void _NTCNVR(const uint32_t* list, int32_t* return_code, const uint32_t* source, const uint32_t* target,
                       const uint8_t* bit_map);
QN_EXPORT void _NTCNER(const uint32_t* list, const uint8_t* descriptors);
QN_EXPORT void _NTCNVD(uint32_t* list);

namespace qn::adapt {

// Bit n (from 1 at the high bit of byte 0) of a bit string.
inline bool test_bit(const uint8_t* map, int32_t n) {
  return n >= 1 && (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0;
}
inline void set_bit(uint8_t* map, int32_t n) {
  if (n >= 1) map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8));
}

}  // namespace qn::adapt
