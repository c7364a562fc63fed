// The fields of an interface's run-time environment block (QSENVBLK) as the
// SQL translator and the SQL driver name them: the switches through which
// a driver tells the translator what its database accepts, and the
// pending error of the last call.  The positions are those of the block's
// own header (qn/adapt/environment.h); these names say what the
// translator reads in them.
#pragma once
#include <cstdint>

#include "qn/adapt/environment.h"
#include "qn/bytes.h"

namespace qn::sql::env {

namespace block = qn::adapt::env;

inline constexpr uint32_t kBlockBytes = block::kBlockBytes;

inline constexpr At<uint32_t> SETTINGS = block::SETTINGS;
inline constexpr uint32_t SET_DEFDATE_OLD = 1u << 15;
// Bit 0 FOR FETCH ONLY, bit 1 EXPLAIN supported, bit 2 GOVERNOR supported.
inline constexpr At<uint8_t> STATEMENT_SWITCHES = block::DBMS_FEATURES;
// Bit 1 OPTIMIZE FOR n ROWS wanted.
inline constexpr At<uint8_t> OPTIMIZE_SWITCHES = block::OPTIMIZE_FOR;
// Bit 0 casts wanted, bit 1 character casts in upper case.
inline constexpr At<uint8_t> CAST_SWITCHES = block::CASTS;
// Bit 1 TRIM, bit 2 LIKE, bit 3 MIN/MAX, bit 4 nasty arithmetic, bits 5/6
// date arithmetic (6 also DAYS()), bit 15 concatenation as 0x6A 0x6A.
inline constexpr At<uint16_t> TRANSLATOR_SWITCHES = block::TRANSLATOR;
inline constexpr uint16_t TR_TRIM = 1u << 1, TR_LIKE = 1u << 2, TR_MINMAX = 1u << 3,
                          TR_NASTY = 1u << 4, TR_DATE5 = 1u << 5, TR_DATE6 = 1u << 6,
                          TR_BARS_6A = 1u << 15;
// 1 ":A001", 4 ":0001", 8 "?    ", other "?".
inline constexpr At<uint32_t> HOST_VARIABLE_STYLE{block::HOST_VARIABLES.off};
// Bit 0: COUNT names its column instead of "*".
inline constexpr At<uint8_t> COUNT_SWITCHES = block::COUNT_COLUMN;
// Bit 0 'YY/MM/DD', 1 'YYYY-MM-DD', 2 'DD-MON-YY', 3 TO_DATE, 4 integers, 5 {d }.
inline constexpr At<uint8_t> DATE_STYLE = block::DATE_LITERALS;
// Bit 0: the decimal point is ".".
inline constexpr At<uint8_t> DECIMAL_POINT = block::DECIMAL_POINT;
// Bit 5 index name from the bare table name, bit 6 no "IX".
inline constexpr At<uint8_t> INDEX_NAME_SWITCHES = block::INDEX_NAMES;
// 0 "^=", 1 "!=", 2 "<>".
inline constexpr At<uint16_t> NOT_EQUAL_FORM = block::NOT_EQUAL;
// Bit 0 location prefix, bit 1 location suffix, bit 3 two-part names are location.table.
inline constexpr At<uint8_t> LOCATION_SWITCHES = block::LOCATIONS;
inline constexpr At<int32_t> LAST_SQL_CODE = block::SQL_CODE;
inline constexpr At<uint16_t> CONVERSION_REPORT = block::CONVERSION_REPORT;
inline constexpr At<int32_t> PENDING_MESSAGE = block::PENDING_MESSAGE;
inline constexpr At<int32_t> PENDING_TEXT_LENGTH = block::PENDING_TEXT_LENGTH;
inline constexpr uint32_t PENDING_TEXT = block::PENDING_TEXT;
inline constexpr uint32_t PENDING_TEXT_MAX = block::kPendingTextRoom;

}  // namespace qn::sql::env
