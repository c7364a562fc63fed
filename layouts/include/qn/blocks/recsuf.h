// RECSUF: the long-name table of the current description (its sorted
// index, the per-field slots, the name pools), the tag table, and the
// segment second-name table.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::recsuf {

// The integer address of the field-title chain (0: none), read by the
// screen designer's field commands.
inline constexpr Field<Blk::RECSUF, uint32_t> TITLE_CHAIN{68};
// Far pointer to the first block of the record-type value lists, 0 when
// there are none: blocks of 256 far pointers, field n's list at entry
// (n - 1) mod 256 of block (n - 1) / 256 (0: the field has none), the
// next block's far pointer after them.  A list is laid out as a
// screening test (qn/adapt/key_range.h): its kind (+2: 14 a range from
// its first to its last value, any other kind its values one by one),
// the values' type (+3), count (+4), length - 1 (+8) and the integer
// address of the values in the field's internal form (+9, +11).
inline constexpr Field<Blk::RECSUF, uint32_t> RECORD_TYPE_VALUES{72};
namespace typevalues {
inline constexpr uint32_t kEntries = 256;
inline constexpr uint32_t NEXT = 4 * kEntries;
inline constexpr uint32_t kBlockBytes = NEXT + 4;
inline constexpr int32_t kRange = 14;
}  // namespace typevalues

// Number of entries in the long-name index.
inline constexpr Field<Blk::RECSUF, int32_t> INDEX_COUNT{1240};
// Far pointer to the long-name index: 16-bit words, sorted by text; bits
// 0-14 hold 3(n-1) for field n, bit 15 marks an alias entry.
inline constexpr Field<Blk::RECSUF, uint32_t> INDEX{1244};
inline constexpr uint16_t INDEX_ALIAS_BIT = 0x8000;
// Far pointer to the slot array: one 12-byte slot per field.
inline constexpr Field<Blk::RECSUF, uint32_t> SLOTS{1248};
// Slot capacity in fields (grows by 64).
inline constexpr Field<Blk::RECSUF, int32_t> SLOT_CAPACITY{1252};
// Far pointer to the first block of the name pool (1024-byte blocks).
inline constexpr Field<Blk::RECSUF, uint32_t> FIRST_NAME_BLOCK{1256};
// Far pointer to the current block of the name pool.
inline constexpr Field<Blk::RECSUF, uint32_t> NAME_BLOCK{1260};
// Far pointer to the current block of the long-text pool.
inline constexpr Field<Blk::RECSUF, uint32_t> TEXT_BLOCK{1264};
// Number of tags.
inline constexpr Field<Blk::RECSUF, int32_t> TAG_COUNT{1268};
// Largest number of qualifier characters found in any long name.
inline constexpr Field<Blk::RECSUF, int32_t> MOST_QUALIFIERS{1612};
// Far pointer to the segment second-name table (10-byte entries).
inline constexpr Field<Blk::RECSUF, uint32_t> SECOND_NAMES{1640};
// Its allocated size in bytes (grows by 160).
inline constexpr Field<Blk::RECSUF, int32_t> SECOND_NAMES_SIZE{1644};
// Its number of entries.
inline constexpr Field<Blk::RECSUF, int32_t> SECOND_NAMES_COUNT{1648};

// Slot of field n in the slot array (12 bytes from slot array + 12(n-1)):
// a length of 0 means none.
inline constexpr uint32_t SLOT_BYTES = 12;
inline constexpr At<int16_t> SLOT_NAME_LENGTH{0};
inline constexpr At<uint32_t> SLOT_NAME{2};          // far pointer to the name text
inline constexpr At<int16_t> SLOT_ALIAS_LENGTH{6};
inline constexpr At<uint32_t> SLOT_ALIAS{8};         // far pointer to the alias text
// Inside either item of a slot (its length, then its pointer): the pointer.
inline constexpr uint32_t SLOT_ITEM_POINTER = 2;

// Entry of the segment second-name table: segment number (16-bit; bits 14
// and 15 are flags), then the 8-character second name.
inline constexpr uint32_t SECOND_NAME_ENTRY_BYTES = 10;
inline constexpr At<uint16_t> SECOND_NAME_SEGMENT{0};
inline constexpr uint32_t SECOND_NAME_TEXT = 2;

// Tag t (from 1): 20 bytes from 1252 + 20t.
inline constexpr uint32_t TAG_BASE = 1252 + 20;
inline constexpr uint32_t TAG_BYTES = 20;
inline constexpr uint32_t MAX_TAGS = 17;
// Positions inside a tag.
inline constexpr uint32_t TAG_NAME = 0;          // 8 characters
inline constexpr uint32_t TAG_SECOND_NAME = 8;   // 8 characters
inline constexpr uint32_t TAG_FIRST = 16;        // 16-bit: first field
inline constexpr uint32_t TAG_FIELDS = 18;       // 16-bit: number of fields

inline constexpr uint32_t tag_offset(uint32_t t) {
  if (t < 1 || t > MAX_TAGS) throw std::out_of_range("tag out of range");
  return TAG_BASE + TAG_BYTES * (t - 1);
}
// Name of tag t.
inline constexpr Bytes<Blk::RECSUF> tag_name(uint32_t t) { return {tag_offset(t) + TAG_NAME, 8}; }
// Second name of tag t.
inline constexpr Bytes<Blk::RECSUF> tag_second_name(uint32_t t) { return {tag_offset(t) + TAG_SECOND_NAME, 8}; }
// First field of tag t.
inline constexpr Table<Blk::RECSUF, int16_t> TAG_FIRST_FIELD{TAG_BASE + TAG_FIRST, TAG_BYTES, MAX_TAGS};
// Number of fields of tag t.
inline constexpr Table<Blk::RECSUF, int16_t> TAG_FIELD_COUNT{TAG_BASE + TAG_FIELDS, TAG_BYTES, MAX_TAGS};

}  // namespace qn::recsuf
