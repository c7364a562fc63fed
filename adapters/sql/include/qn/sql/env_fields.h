// The fields of an interface's run-time environment block (QSENVBLK, 1,000
// bytes in emulated memory) that the SQL translator and the SQL driver read
// and write: the switches through which a driver tells the translator what
// its database accepts, and the pending error of the last call.
//
//   +224 stmt  +225 opt  +228 cast  +232 translator  +236 host-variable style
//   +240 count +244 date +245 decimal point  +248 index  +252 not-equal
//   +256 location  +400 SQL code  +408 message  +412 text length  +416 text
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::sql::env {

inline constexpr uint32_t kBlockBytes = 1000;

inline constexpr At<uint32_t> SETTINGS{8};
inline constexpr uint32_t SET_DEFDATE_OLD = 1u << 15;
// Bit 0 FOR FETCH ONLY, bit 1 EXPLAIN supported, bit 2 GOVERNOR supported.
inline constexpr At<uint8_t> STATEMENT_SWITCHES{224};
// Bit 1 OPTIMIZE FOR n ROWS wanted.
inline constexpr At<uint8_t> OPTIMIZE_SWITCHES{225};
// Bit 0 casts wanted, bit 1 character casts in upper case.
inline constexpr At<uint8_t> CAST_SWITCHES{228};
// Bit 1 TRIM, bit 2 LIKE, bit 3 MIN/MAX, bit 4 nasty arithmetic, bits 5/6
// date arithmetic (6 also DAYS()), bit 15 concatenation as 0x6A 0x6A.
inline constexpr At<uint16_t> TRANSLATOR_SWITCHES{232};
inline constexpr uint16_t TR_TRIM = 1u << 1, TR_LIKE = 1u << 2, TR_MINMAX = 1u << 3,
                          TR_NASTY = 1u << 4, TR_DATE5 = 1u << 5, TR_DATE6 = 1u << 6,
                          TR_BARS_6A = 1u << 15;
// 1 ":A001", 4 ":0001", 8 "?    ", other "?".
inline constexpr At<uint32_t> HOST_VARIABLE_STYLE{236};
// Bit 0: COUNT names its column instead of "*".
inline constexpr At<uint8_t> COUNT_SWITCHES{240};
// Bit 0 'YY/MM/DD', 1 'YYYY-MM-DD', 2 'DD-MON-YY', 3 TO_DATE, 4 integers, 5 {d }.
inline constexpr At<uint8_t> DATE_STYLE{244};
// Bit 0: the decimal point is ".".
inline constexpr At<uint8_t> DECIMAL_POINT{245};
// Bit 5 index name from the bare table name, bit 6 no "IX".
inline constexpr At<uint8_t> INDEX_NAME_SWITCHES{248};
// 0 "^=", 1 "!=", 2 "<>".
inline constexpr At<uint16_t> NOT_EQUAL_FORM{252};
// Bit 0 location prefix, bit 1 location suffix, bit 3 two-part names are location.table.
inline constexpr At<uint8_t> LOCATION_SWITCHES{256};
inline constexpr At<int32_t> LAST_SQL_CODE{400};
inline constexpr At<uint16_t> CONVERSION_REPORT{406};
inline constexpr At<int32_t> PENDING_MESSAGE{408};
inline constexpr At<int32_t> PENDING_TEXT_LENGTH{412};
inline constexpr uint32_t PENDING_TEXT = 416;
inline constexpr uint32_t PENDING_TEXT_MAX = kBlockBytes - PENDING_TEXT;

}  // namespace qn::sql::env
