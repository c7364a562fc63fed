// LEVCM: the segment table of the current description: the number of
// segments, the segments a procedure refers to, and one 48-byte entry per
// segment (level, parent, type, field range, key fields, name).
//
// Segment s (from 1) begins at byte 12 + 48(s-1); every entry field below
// is named by its position inside the entry.  The local database engine's
// own LEVCM (3160 bytes) has the same layout; the database file's layout
// depends on the words marked "file" (qn/dbfile/directory.h):
//
//   0 level   2 parent   4 type (1 unsorted, 2 sorted ascending, 3 unique,
//   4 sorted descending; 5 unique and 6 multiple cross-reference; 7 and
//   above further cross-reference kinds)   8 data length in bytes (file)
//   10 first field   12 last field   14 pointer count: one per child
//   (file)   16 first child   18 next sibling   20 key fields
//   22 cross-reference key field of this segment   24 name (8)
//   32 instance length in 4-byte words (file)   34 renumbering slot
//   36 32-bit: when not 0 a reached instance's fields are not moved
//   40 first indexed field; 99 for a dynamic cross-reference (file)
//   42 key field in the parent   44 file number (8 bits, file)
//   45 "E" when stored enciphered (8 bits, file)
//
// Origins: some descriptions count from the entry at 48(s-1) without the
// 12-byte header, some in words (word n is byte 2n); everything here is
// counted from 12 + 48(s-1) in bytes.  Word 34 is the command engine's
// order key; the local engine uses it as a renumbering slot only while
// dynamic cross-references are removed, and restores it afterwards.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::levcm {

// Number of segments (segment levels; the case-record walk goes from 0 to
// this value).
inline constexpr Field<Blk::LEVCM, int16_t> SEGMENT_COUNT{0};
// Segments the procedure refers to (bit s); kept in a compiled procedure.
inline constexpr Bytes<Blk::LEVCM> USED_SEGMENTS{4, 8};

inline constexpr uint32_t SEGMENT_BASE = 12;
inline constexpr uint32_t SEGMENT_BYTES = 48;
// Segments the block can hold.
inline constexpr uint32_t MAX_SEGMENTS = 96;

// Positions inside a segment entry (16-bit words unless stated).
inline constexpr uint32_t SEGMENT_LEVEL = 0;          // 1 = root, 0 = dummy root of a joined structure
inline constexpr uint32_t SEGMENT_PARENT = 2;         // parent segment
inline constexpr uint32_t SEGMENT_TYPE = 4;           // segment type
inline constexpr uint32_t SEGMENT_OCCURS = 6;         // OCCURS of other kinds of files (a field: its negated number)
inline constexpr uint32_t SEGMENT_DATA_LENGTH = 8;    // data length of an instance in bytes
inline constexpr uint32_t SEGMENT_FIRST_FIELD = 10;   // first field (its key field)
inline constexpr uint32_t SEGMENT_LAST_FIELD = 12;    // last field
inline constexpr uint32_t SEGMENT_POINTER_WORDS = 14; // number of pointer words
inline constexpr uint32_t SEGMENT_FIRST_CHILD = 16;   // first child segment (0: none)
inline constexpr uint32_t SEGMENT_NEXT_SIBLING = 18;  // next sibling segment (0: none)
inline constexpr uint32_t SEGMENT_KEY_FIELDS = 20;    // number of key fields
inline constexpr uint32_t SEGMENT_MATCH_FIELD = 22;   // cross-reference: the field that must equal the key; AUTHCODE field
inline constexpr uint32_t SEGMENT_NAME = 24;          // 8 characters, or a long-name reference
inline constexpr uint32_t SEGMENT_NAME_LENGTH = 26;   // long name: its length
inline constexpr uint32_t SEGMENT_NAME_POINTER = 28;  // long name: far pointer into the name pool
inline constexpr uint32_t SEGMENT_NAME_BYTES = 8;
inline constexpr uint32_t SEGMENT_RENUMBER = 34;      // renumbering slot
inline constexpr uint32_t SEGMENT_FIRST_INDEX = 40;   // first indexed field; 99 marks a dynamic cross-reference
inline constexpr uint32_t SEGMENT_KEY_FIELD = 42;     // cross-reference key field (CRKEY), or the RESERVED field
// An OCCURS segment of an external file: the parent's field at which its
// occurrences begin (POSITION), in the same word.
inline constexpr uint32_t SEGMENT_POSITION_FIELD = 42;
inline constexpr uint32_t SEGMENT_FILE = 44;          // 8 bits: file number (FILCTL entry)
inline constexpr uint32_t SEGMENT_ENCIPHERED = 45;    // 8 bits: 'E' when stored enciphered

// Byte offset of segment s's entry.
inline constexpr uint32_t segment_offset(uint32_t s) {
  if (s < 1 || s > MAX_SEGMENTS) throw std::out_of_range("segment out of range");
  return SEGMENT_BASE + SEGMENT_BYTES * (s - 1);
}

// Level of segment s (1 = root, 0 = dummy root of a joined structure).
inline constexpr Table<Blk::LEVCM, int16_t> LEVEL{SEGMENT_BASE + SEGMENT_LEVEL, SEGMENT_BYTES, MAX_SEGMENTS};
// Parent of segment s.
inline constexpr Table<Blk::LEVCM, int16_t> PARENT{SEGMENT_BASE + SEGMENT_PARENT, SEGMENT_BYTES, MAX_SEGMENTS};
// Type of segment s.
inline constexpr Table<Blk::LEVCM, int16_t> TYPE{SEGMENT_BASE + SEGMENT_TYPE, SEGMENT_BYTES, MAX_SEGMENTS};
// First field number of segment s (its key field).
inline constexpr Table<Blk::LEVCM, int16_t> FIRST_FIELD{SEGMENT_BASE + SEGMENT_FIRST_FIELD, SEGMENT_BYTES, MAX_SEGMENTS};
// Last field number of segment s.
inline constexpr Table<Blk::LEVCM, int16_t> LAST_FIELD{SEGMENT_BASE + SEGMENT_LAST_FIELD, SEGMENT_BYTES, MAX_SEGMENTS};
// Number of pointer words of segment s.
inline constexpr Table<Blk::LEVCM, int16_t> POINTER_WORDS{SEGMENT_BASE + SEGMENT_POINTER_WORDS, SEGMENT_BYTES, MAX_SEGMENTS};
// Number of key fields of segment s.
inline constexpr Table<Blk::LEVCM, int16_t> KEY_FIELDS{SEGMENT_BASE + SEGMENT_KEY_FIELDS, SEGMENT_BYTES, MAX_SEGMENTS};
// First word of segment s's name: 0 marks a long name.
inline constexpr Table<Blk::LEVCM, int16_t> NAME_MARKER{SEGMENT_BASE + SEGMENT_NAME, SEGMENT_BYTES, MAX_SEGMENTS};
// Length of segment s's long name.
inline constexpr Table<Blk::LEVCM, int16_t> NAME_LENGTH{SEGMENT_BASE + SEGMENT_NAME_LENGTH, SEGMENT_BYTES, MAX_SEGMENTS};
// Far pointer to segment s's long name in the name pool.
inline constexpr Table<Blk::LEVCM, uint32_t> NAME_POINTER{SEGMENT_BASE + SEGMENT_NAME_POINTER, SEGMENT_BYTES, MAX_SEGMENTS};

// Name of segment s: 8 characters, blank-padded, unless NAME_MARKER is 0.
inline constexpr Bytes<Blk::LEVCM> segment_name(uint32_t s) {
  return {segment_offset(s) + SEGMENT_NAME, SEGMENT_NAME_BYTES};
}

// Data length of an instance of segment s in bytes.
inline constexpr Table<Blk::LEVCM, int16_t> DATA_LENGTH{SEGMENT_BASE + SEGMENT_DATA_LENGTH, SEGMENT_BYTES, MAX_SEGMENTS};
// First child and next sibling of segment s (0: none).
inline constexpr Table<Blk::LEVCM, int16_t> FIRST_CHILD{SEGMENT_BASE + SEGMENT_FIRST_CHILD, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, int16_t> NEXT_SIBLING{SEGMENT_BASE + SEGMENT_NEXT_SIBLING, SEGMENT_BYTES, MAX_SEGMENTS};
// First indexed field of segment s, or 99 for a dynamic cross-reference.
inline constexpr Table<Blk::LEVCM, int16_t> FIRST_INDEX{SEGMENT_BASE + SEGMENT_FIRST_INDEX, SEGMENT_BYTES, MAX_SEGMENTS};
// Key field of a cross-reference segment s.
inline constexpr Table<Blk::LEVCM, int16_t> KEY_FIELD{SEGMENT_BASE + SEGMENT_KEY_FIELD, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, int16_t> POSITION_FIELD{SEGMENT_BASE + SEGMENT_POSITION_FIELD, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, int16_t> OCCURS{SEGMENT_BASE + SEGMENT_OCCURS, SEGMENT_BYTES, MAX_SEGMENTS};
// File number of segment s.
inline constexpr Table<Blk::LEVCM, uint8_t> FILE{SEGMENT_BASE + SEGMENT_FILE, SEGMENT_BYTES, MAX_SEGMENTS};

// The whole 48-byte entry of segment s.
inline constexpr Bytes<Blk::LEVCM> segment_entry(uint32_t s) { return {segment_offset(s), SEGMENT_BYTES}; }

// Local database engine and the database file: further words of an entry
// that the file's layout depends on.
inline constexpr uint32_t SEGMENT_INSTANCE_WORDS = 32;  // instance length in 4-byte words
inline constexpr uint32_t SEGMENT_NO_MOVE = 36;         // 32-bit
inline constexpr Table<Blk::LEVCM, int16_t> MATCH_FIELD{SEGMENT_BASE + SEGMENT_MATCH_FIELD, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, int16_t> INSTANCE_WORDS{SEGMENT_BASE + SEGMENT_INSTANCE_WORDS, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, int16_t> RENUMBER{SEGMENT_BASE + SEGMENT_RENUMBER, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, int32_t> NO_MOVE{SEGMENT_BASE + SEGMENT_NO_MOVE, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, uint8_t> CIPHER{SEGMENT_BASE + SEGMENT_ENCIPHERED, SEGMENT_BYTES, MAX_SEGMENTS};
// Word 40 of a dynamically cross-referenced segment.
inline constexpr int16_t DYNAMIC_XREF = 99;
// Segments the local engine's LEVCM holds: (3160 - 12) / 48.
inline constexpr uint32_t LOCAL_MAX_SEGMENTS = 65;

// Two run-time words of segment s, cleared when a description is reused.
inline constexpr Table<Blk::LEVCM, int16_t> RUN_WORD_36{SEGMENT_BASE + 36, SEGMENT_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LEVCM, int16_t> RUN_WORD_38{SEGMENT_BASE + 38, SEGMENT_BYTES, MAX_SEGMENTS};

}  // namespace qn::levcm
