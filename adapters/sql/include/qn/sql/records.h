// The records the translator's routines are handed besides their blocks:
// the table entry and its location record (QSTABENT, QSLOCREC), the field
// information of a table context with its column names, the format entry
// (QSFMTENT) and the fields of the engine's file description that give a
// table its dotted name.  Positions are bytes from the record's start.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::sql::records {

// A table entry (204 bytes, numbered from 1): the uses count, the two
// 16-character names it was registered under, the owner's and the table's
// lengths and texts (between double quotes when they are quoted), and the
// far pointer to its location record.
inline constexpr uint32_t kTabEntryBytes = 204;
inline constexpr At<uint32_t> TAB_USES{32};
inline constexpr uint32_t TAB_FIRST16 = 36, TAB_SECOND16 = 76;
inline constexpr At<uint32_t> TAB_OWNER_LENGTH{92};
inline constexpr At<uint32_t> TAB_NAME_LENGTH{96};
inline constexpr uint32_t TAB_OWNER = 104, TAB_NAME = 136;
inline constexpr At<uint32_t> TAB_LOCATION{168};

// A location record (198 bytes): the location's length and text, then the
// three qualifiers' places and widths.
inline constexpr uint32_t kLocRecordBytes = 198;
inline constexpr At<uint32_t> LOC_LENGTH{0};
inline constexpr uint32_t LOC_NAME = 4;
inline constexpr uint32_t LOC_QUALIFIERS[3] = {34, 98, 130};
inline constexpr uint32_t kQualifierBytes[3] = {64, 32, 64};

// The field information (16 bytes; the table context's record at 56): the
// far pointer to the column names and their length in bytes.  A column
// name entry: the field number, the name's length, the name.
inline constexpr uint32_t kFieldInfoBytes = 16;
inline constexpr At<uint32_t> FI_NAMES{8};
inline constexpr At<uint32_t> FI_NAMES_LENGTH{12};
inline constexpr At<uint16_t> CN_FIELD{0};
inline constexpr At<uint16_t> CN_LENGTH{4};
inline constexpr uint32_t CN_NAME = 8;

// A format entry (28 bytes): the null indicator's bit, the SQL type, its
// decimals, the value's place in the record, its stored width and its
// SQL length.
inline constexpr uint32_t kFormatBytes = 28;
inline constexpr At<uint32_t> FM_NULL{0};
inline constexpr At<int32_t> FM_TYPE{4};
inline constexpr At<int32_t> FM_DECIMALS{8};
inline constexpr At<int32_t> FM_PLACE{12};
inline constexpr At<int32_t> FM_STORED{16};
inline constexpr At<int32_t> FM_LENGTH{24};

// The engine's file description: the dotted name's length and place, the
// places of the three qualifiers, and the description whose word at 236
// places the 32 bytes a table entry copies.
inline constexpr uint32_t kDescriptionBytes = 360;
inline constexpr At<uint16_t> FD_NAME_LENGTH{280};
inline constexpr At<uint16_t> FD_NAME_PLACE{284};
inline constexpr At<uint16_t> FD_QUALIFIER_PLACES[3] = {At<uint16_t>{308}, At<uint16_t>{332}, At<uint16_t>{356}};
inline constexpr At<uint32_t> FD_SUBDESCRIPTION{36};
inline constexpr At<uint16_t> SD_COPY_PLACE{236};

}  // namespace qn::sql::records
