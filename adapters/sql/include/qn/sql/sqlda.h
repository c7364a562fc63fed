// SQL descriptor areas and column action lists, as the SQL driver and the
// translator hand them to each other in emulated memory.
//
// SQLDA (16 + 44 n bytes):
//   +0 "SQLDA   "  +8 total length (32)  +12 entries allocated (16)  +14 in use (16)
//   entry k at 16 + 44 k:
//   +0 SQL type (16)  +2 SQL length (16)  +4 data (far)  +8 null indicator (far)
//   +12 name length (16)  +14 name (30 characters, blank-padded)
//
// Column action list: two 32-bit counts, then 22-byte entries:
//   +0 field (16)  +2 relation (16)  +4 record offset (32)  +8 buffer offset (32)
//   +12 type (16)  +14 decimals / date format (16)  +16 SQL length (16)
//   +18 stored length (16)  +20 missing-value switch (16)
// In the row buffer each column is a 16-bit null indicator and its value.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::sql {

namespace sqlda {
inline constexpr uint32_t HEADER_BYTES = 16;
inline constexpr uint32_t ENTRY_BYTES = 44;
inline constexpr uint32_t NAME_BYTES = 30;
inline constexpr uint32_t EYECATCHER = 0;  // 8 characters
inline constexpr At<uint32_t> TOTAL_LENGTH{8};
inline constexpr At<uint16_t> ALLOCATED{12};
inline constexpr At<uint16_t> IN_USE{14};
// Fields of one entry, from the entry's start.
inline constexpr At<uint16_t> SQLTYPE{0};
inline constexpr At<uint16_t> SQLLEN{2};
inline constexpr At<uint32_t> DATA{4};
inline constexpr At<uint32_t> INDICATOR{8};
inline constexpr At<uint16_t> NAME_LENGTH{12};
inline constexpr uint32_t NAME = 14;
constexpr uint32_t bytes_for(uint32_t n) { return HEADER_BYTES + ENTRY_BYTES * n; }
constexpr uint32_t entry_at(uint32_t k) { return HEADER_BYTES + ENTRY_BYTES * k; }
}  // namespace sqlda

// SQL type codes (nullable forms).
namespace sqltype {
inline constexpr uint16_t DATE = 385, CHAR = 453, LONG_VARCHAR = 457, GRAPHIC = 469,
                          FLOAT = 481, DECIMAL = 485, INTEGER = 497, SMALLINT = 501;
}

namespace actlist {
inline constexpr uint32_t HEADER_BYTES = 8;
inline constexpr uint32_t ENTRY_BYTES = 22;
inline constexpr At<uint32_t> COUNT{0};
inline constexpr At<uint32_t> COUNT2{4};
inline constexpr At<uint16_t> FIELD{0};
inline constexpr At<uint16_t> RELATION{2};
inline constexpr At<uint32_t> RECORD_OFFSET{4};
inline constexpr At<uint32_t> BUFFER_OFFSET{8};
inline constexpr At<uint16_t> TYPE{12};
inline constexpr At<uint16_t> DECIMALS{14};
inline constexpr At<uint16_t> SQL_LENGTH{16};
inline constexpr At<uint16_t> STORED_LENGTH{18};
inline constexpr At<uint16_t> MISSING_SWITCH{20};
constexpr uint32_t entry_at(uint32_t k) { return HEADER_BYTES + ENTRY_BYTES * k; }
}  // namespace actlist

// A long-text engine value (column type 12): a 32-bit length word (the
// characters + 2) and the far address of the first text block; each block
// holds 3,944 characters and the far address of the next after them.
namespace longtext {
inline constexpr uint32_t kBlockText = 3944;
inline constexpr At<uint32_t> LENGTH{0};
inline constexpr At<uint32_t> FIRST_BLOCK{4};
inline constexpr At<uint32_t> NEXT_BLOCK{kBlockText};
}  // namespace longtext

// Null indicators.
inline constexpr int16_t kIndNull = -1;
inline constexpr int16_t kIndNotConverted = -2;

}  // namespace qn::sql

QN_EXPORT uint32_t _QSGACTL(int32_t n);
QN_EXPORT int32_t _QSGBUFL(uint32_t list);
QN_EXPORT uint32_t _QSALCSDA(int32_t n);
QN_EXPORT int32_t _QSAPNSDA(uint32_t da, uint32_t entries, int32_t n, uint32_t field_info);
QN_EXPORT void _QSSDAFX(uint32_t first, int32_t n, uint32_t base, uint32_t segment);
QN_EXPORT int32_t SQLPRTYPE(int16_t code, uint32_t name_out);
QN_EXPORT int32_t _QSQN2SQL(uint32_t missing, int32_t n, uint32_t entries, uint32_t record,
                            uint32_t rowbuf, uint32_t envfp);
QN_EXPORT int32_t _QSSQ2QRN(uint32_t missing, int32_t n, uint32_t entries, uint32_t rowbuf,
                            uint32_t record);
