// The access-description reader: a text file of 80-column records holding
// entries "keyword=value, keyword=value, ... $", read entry by entry into
// the caller's value buffer.  A record whose first column is "*" is a
// comment.  After "$" reading goes on at the next record.  A first record
// that carries the description marker ("QNAD", or its two halves
// exchanged, "ADQN", in columns 69-72) marks the description: its columns
// 68-79 are blanked before they are read and every entry is read with
// status 2.
//
// The caller's keyword table, 24 bytes an entry, the entries of one group
// side by side:
//
//   | group 32 | keyword 12, blank-padded | longest value 32 | offset 32 |
//
// When every entry of a group gives offset 0 the reader lays the group's
// values out one after the other.
//
// The file environment block (_ENVCRTF, 30 bytes of emulated memory):
// ddname (0, 8), file name (8, 8), file type (16, 8), mode (24, 2), kind
// (26, 32-bit: 2 a name-type-mode file, 1 a ddname).
//
// Errors in an entry (interface 3, severity 3, with the token and the
// record number): 134 no "$" after an error, 135 keyword not in the table,
// 136 value too long, 137 keyword given twice, 138 entry begins with a
// value, 139 keyword without value, 140 token out of place, 141 value
// without a keyword left for it, 142 keyword of another group.  A record
// longer than 256 characters is refused whole with 143 (the record's first
// characters and its number): nothing after it is read, and the entry it
// falls in, or the description when it is the first record, is refused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::acx {

inline constexpr uint32_t kKeywordBytes = 24;
inline constexpr At<int32_t> KW_GROUP{0};
inline constexpr uint32_t KW_WORD = 4;
inline constexpr uint32_t kWordBytes = 12;
inline constexpr At<int32_t> KW_LONGEST{16};
inline constexpr At<int32_t> KW_OFFSET{20};

inline constexpr uint32_t kEnvBytes = 30;
inline constexpr uint32_t ENV_DDNAME = 0;
inline constexpr uint32_t ENV_NAME = 8;
inline constexpr uint32_t ENV_TYPE = 16;
inline constexpr uint32_t ENV_MODE = 24;
inline constexpr At<int32_t> ENV_KIND{26};

inline constexpr uint32_t kRecordColumns = 80;
inline constexpr uint32_t MARKER = 68;  // columns 69-72
inline constexpr char kMarker[] = "QNAD";
inline constexpr char kMarkerSwapped[] = "ADQN";

// An entry of an SQL master's description NAME.ACX: the segment, the
// table that holds it and its KEYS, in capitals without trailing blanks.
struct TableRecord {
  std::string segment, table, keys;
};
// Reads every entry of `file`'s description that names a table into
// `out`.  False when the reader refused the description for a record too
// long to read (its message shown); no description at all is no error,
// and an entry in error is reported by the reader, the entries before it
// kept.
QN_API bool read_table_records(const std::string& file, std::vector<TableRecord>* out);

}  // namespace qn::adapt::acx

// Opens the description named by the 18-character name-type-mode name:
// status 0 (and the value buffer's size), -1 it cannot be read, -2 no memory,
// 143 its first record is too long (reported).
QN_EXPORT void NTPROP(const uint8_t* keywords, const int32_t* count, const uint8_t* name, const int32_t* unused,
                      void** context, int32_t* buffer_size, int32_t* status);
// The next entry: status 0 read, 2 the end (or a marked description),
// 134-143 an error in the entry (reported); after 143 every call gives 143.
QN_EXPORT void NTPRRD(void* const* context, uint8_t* values, int32_t* group, int32_t* status);
QN_EXPORT void NTPRCL(void** context);
QN_EXPORT int32_t _ENVCRTF(uint32_t* place, const char* name, const char* type);
QN_EXPORT void _ENVDELF(uint32_t* place);
