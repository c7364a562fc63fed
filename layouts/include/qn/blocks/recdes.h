// RECDES: the current master description: its field counts, the requested
// and current description names, the transaction source mode and the
// 72-byte field descriptors; a huge block of up to four units.
//
// Field n (from 1) has its descriptor at byte 56 + 72(n-1); every
// descriptor field below is named by its position inside the descriptor.
// The local database engine's own RECDES (64856 bytes, one segment) has
// the same layout; of its header the database file uses the field count
// (0), the count of indexed fields (16), the file name (28) and the master
// name (44); of a descriptor the segment (40), the stored length (46), the
// offsets of a field move (52 in the source, 58 in the record), the index
// chain (66: 0 no index, else the next indexed field of the segment, the
// last naming itself) and the link-table entry of the field's index (70).
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::recdes {

// Number of all fields of the current description (its own and the
// computed ones); after a load (count + 7) / 8 bytes of CURRNT 8 are set.
inline constexpr Field<Blk::RECDES, int32_t> FIELD_COUNT{0};
// The same word read as the count of described segments.
inline constexpr Field<Blk::RECDES, int32_t> DESCRIBED_SEGMENTS{0};
// Number of the description's own (database) fields; field bit maps hold
// (count - 1) / 16 + 1 words; fields OWN_FIELDS + 1 .. FIELD_COUNT are the
// computed fields.
inline constexpr Field<Blk::RECDES, int32_t> OWN_FIELDS{4};
// Number of DEFINE texts the master reader kept.
inline constexpr Field<Blk::RECDES, int32_t> DEFINE_COUNT{8};
// Number of fields added by the procedure (reset and raised by the field
// rebuild).
inline constexpr Field<Blk::RECDES, int32_t> ADDED_FIELDS{12};
// Number of indexed fields of the description.
inline constexpr Field<Blk::RECDES, int32_t> INDEXED_FIELDS{16};
// Descriptors that stand before field 1's where the record positions of
// two fields are compared (field n's descriptor is then descriptor number
// DESCRIPTOR_SHIFT + n); also the number of the first described segment
// record.
inline constexpr Field<Blk::RECDES, int32_t> DESCRIPTOR_SHIFT{20};
// Bytes of the header that a change of the field-name mode zeroes (the
// field counts and the words after them).
inline constexpr Bytes<Blk::RECDES> COUNTS{0, 20};
// Requested description name (blanked by PASS=).
inline constexpr Bytes<Blk::RECDES> REQUESTED_NAME{28, 8};
// DATA VIA reader name; ddname of the transaction data file (the FROM
// ddname is swapped in for FIXFORM and FREEFORM).
inline constexpr Bytes<Blk::RECDES> DATA_DDNAME{28, 8};
// File name of the description (8 characters).
inline constexpr Bytes<Blk::RECDES> FILE_NAME{28, 8};
// File name (8) and suffix (4), kept whole in a compiled procedure.
inline constexpr Bytes<Blk::RECDES> FILE_AND_SUFFIX{28, 20};
// Suffix of the description: "QRN " for the engine's own databases (set
// after a successful compile and at the end of a run); four blanks select
// FREEFORM mode -2.
inline constexpr Bytes<Blk::RECDES> SUFFIX{36, 4};
// Transaction source mode: set by the parser to 3 (terminal, the default),
// 1 (MATCH), 2 (DATA ON), 4 (screen), 5 (DATA VIA) or 6 (WINFORM); set by
// the run time to -1 (PROMPT), -2 or -3 (FREEFORM) or 0 (FIXFORM FROM).
inline constexpr Field<Blk::RECDES, int32_t> SOURCE_MODE{40};
// Name of the current description (the master file whose description is
// loaded); bytes 0-7 of a compiled procedure's header.
inline constexpr Bytes<Blk::RECDES> DESCRIPTION_NAME{44, 8};

// The local database engine's RECDES: 64856 bytes, (64856 - 56) / 72
// descriptors.
inline constexpr uint32_t LOCAL_BYTES = 64856;

// Bytes before the first field descriptor.
inline constexpr uint32_t HEADER_BYTES = 56;
// Size of one field descriptor.
inline constexpr uint32_t DESCRIPTOR_BYTES = 72;
// Field descriptor n (from 1), 72 bytes each.
inline constexpr uint32_t descriptor_offset(uint32_t n) { return HEADER_BYTES + DESCRIPTOR_BYTES * (n - 1); }
// Most field descriptors the block can hold.
inline constexpr uint32_t MAX_DESCRIPTORS = 3072;

// Positions inside a field descriptor (16-bit words unless stated).
inline constexpr uint32_t DESCRIPTOR_NAME = 0;             // 12 characters
inline constexpr uint32_t DESCRIPTOR_ALIAS = 12;           // 12 characters
inline constexpr uint32_t DESCRIPTOR_FORMAT = 24;          // 8 characters ("TX..." for text fields)
inline constexpr uint32_t DESCRIPTOR_ACCEPT_LIST = 32;     // number of the field's ACCEPT list (0: none)
inline constexpr uint32_t DESCRIPTOR_SEGMENT = 40;         // segment number
inline constexpr uint32_t DESCRIPTOR_TYPE = 42;            // type code
inline constexpr uint32_t DESCRIPTOR_CONVERSION = 44;      // decimals or date code; conversion flags
inline constexpr uint32_t DESCRIPTOR_LENGTH = 46;          // internal length
inline constexpr uint32_t DESCRIPTOR_WORDS = 48;           // length in words
inline constexpr uint32_t DESCRIPTOR_DISPLAY_LENGTH = 50;  // display length
inline constexpr uint32_t DESCRIPTOR_WORD_52 = 52;         // 0
inline constexpr uint32_t DESCRIPTOR_INPUT_DATE = 54;      // byte: the date order a form list reads the field in
inline constexpr uint32_t DESCRIPTOR_KEY_ANSWER = 54;      // word: a new master's key answer while it is painted
inline constexpr uint32_t DESCRIPTOR_INPUT_DATE_2 = 56;    // 4 when the form list said DATE (the field's own order)
inline constexpr uint32_t DESCRIPTOR_POSITION = 58;        // position in LINREC (record offset)
inline constexpr uint32_t DESCRIPTOR_WORD_62 = 62;         // 6; saved by FLDSAV
inline constexpr uint32_t DESCRIPTOR_WRITTEN_LENGTH = 64;  // written length; saved by FLDSAV
inline constexpr uint32_t DESCRIPTOR_INDEX = 66;           // index flag (0 = not indexed)
inline constexpr uint32_t DESCRIPTOR_FLAGS = 68;           // flags
// Flag: the form list gave a full date order (its code at DESCRIPTOR_INPUT_DATE).
inline constexpr uint16_t FLAG_INPUT_DATE_ORDER = 0x0080;
inline constexpr uint32_t DESCRIPTOR_INDEX_SEGMENT = 70;   // segment the database call names
// The same word as the local engine's set-up fills it: the link-table
// entry of the field's index (0 when none).
inline constexpr uint32_t DESCRIPTOR_INDEX_ENTRY = 70;
// The offset of a field's value in the source record of a field move.
inline constexpr uint32_t DESCRIPTOR_SOURCE_OFFSET = 52;
// A field of a file an adapter serves (an external master) carries its
// physical form beside the engine's: word 52 is its offset in the physical
// record, word 62 its ACTUAL type code (1 integer, 2 single, 3 double, 6
// alphanumeric ...), word 64 its ACTUAL length, and byte 69 marks a group
// field (0x01), a missing value defined (0x08) and a group member (0x10).
inline constexpr uint32_t DESCRIPTOR_PHYSICAL_OFFSET = 52;
inline constexpr uint32_t DESCRIPTOR_ACTUAL_TYPE = 62;
inline constexpr uint32_t DESCRIPTOR_ACTUAL_LENGTH = 64;
inline constexpr uint32_t DESCRIPTOR_EXTERNAL_FLAGS = 69;  // 8 bits
inline constexpr uint8_t EXTERNAL_GROUP = 0x01;
inline constexpr uint8_t EXTERNAL_MISSING = 0x08;
inline constexpr uint8_t EXTERNAL_MEMBER = 0x10;
inline constexpr uint32_t NAME_BYTES = 12;
inline constexpr uint32_t FORMAT_BYTES = 8;

inline constexpr Table<Blk::RECDES, int16_t> FIELD_ACCEPT_LIST{HEADER_BYTES + DESCRIPTOR_ACCEPT_LIST, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_SEGMENT{HEADER_BYTES + DESCRIPTOR_SEGMENT, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_TYPE{HEADER_BYTES + DESCRIPTOR_TYPE, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_CONVERSION{HEADER_BYTES + DESCRIPTOR_CONVERSION, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_LENGTH{HEADER_BYTES + DESCRIPTOR_LENGTH, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_WORDS{HEADER_BYTES + DESCRIPTOR_WORDS, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_DISPLAY_LENGTH{HEADER_BYTES + DESCRIPTOR_DISPLAY_LENGTH, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_WORD_52{HEADER_BYTES + DESCRIPTOR_WORD_52, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_POSITION{HEADER_BYTES + DESCRIPTOR_POSITION, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_WORD_62{HEADER_BYTES + DESCRIPTOR_WORD_62, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_WRITTEN_LENGTH{HEADER_BYTES + DESCRIPTOR_WRITTEN_LENGTH, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_INDEX{HEADER_BYTES + DESCRIPTOR_INDEX, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_FLAGS{HEADER_BYTES + DESCRIPTOR_FLAGS, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_INDEX_SEGMENT{HEADER_BYTES + DESCRIPTOR_INDEX_SEGMENT, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_INDEX_ENTRY{HEADER_BYTES + DESCRIPTOR_INDEX_ENTRY, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_SOURCE_OFFSET{HEADER_BYTES + DESCRIPTOR_SOURCE_OFFSET, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_PHYSICAL_OFFSET{HEADER_BYTES + DESCRIPTOR_PHYSICAL_OFFSET, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_ACTUAL_TYPE{HEADER_BYTES + DESCRIPTOR_ACTUAL_TYPE, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, int16_t> FIELD_ACTUAL_LENGTH{HEADER_BYTES + DESCRIPTOR_ACTUAL_LENGTH, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};
inline constexpr Table<Blk::RECDES, uint8_t> FIELD_EXTERNAL_FLAGS{HEADER_BYTES + DESCRIPTOR_EXTERNAL_FLAGS, DESCRIPTOR_BYTES, MAX_DESCRIPTORS};

inline constexpr uint32_t checked_descriptor(uint32_t n) {
  if (n < 1 || n > MAX_DESCRIPTORS) throw std::out_of_range("field descriptor out of range");
  return descriptor_offset(n);
}
// Name of field n (12 characters, blank-padded).
inline constexpr Bytes<Blk::RECDES> field_name(uint32_t n) { return {checked_descriptor(n) + DESCRIPTOR_NAME, NAME_BYTES}; }
// Alias of field n (12 characters, blank-padded).
inline constexpr Bytes<Blk::RECDES> field_alias(uint32_t n) { return {checked_descriptor(n) + DESCRIPTOR_ALIAS, NAME_BYTES}; }
// Format of field n (8 characters).
inline constexpr Bytes<Blk::RECDES> field_format(uint32_t n) { return {checked_descriptor(n) + DESCRIPTOR_FORMAT, FORMAT_BYTES}; }
// The whole descriptor of field n.
inline constexpr Bytes<Blk::RECDES> descriptor(uint32_t n) { return {checked_descriptor(n), DESCRIPTOR_BYTES}; }

// The first four bytes of the described file's name, cleared after a JOIN
// by the data-maintenance sequence so that the next FILE clause describes
// the file again.
inline constexpr Field<Blk::RECDES, int32_t> DESCRIPTION_WORD{44};

// Number of the first described segment record (the CVT vector points at
// descriptor FIRST_SEGMENT_RECORD + 1).
inline constexpr Field<Blk::RECDES, int32_t> FIRST_SEGMENT_RECORD{20};

// The master's whole 8-character SUFFIX.
inline constexpr Bytes<Blk::RECDES> MASTER_SUFFIX{36, 8};

}  // namespace qn::recdes
