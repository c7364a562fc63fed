// The core-chain block of one compiled COMPUTE, VALIDATE or IF statement
// (COMCTM writes it, XQPOLV runs it, the compiled-procedure store saves,
// relocates and re-reads it).  Every block is a block of engine core
// (YGETCR); BINS 572 holds the integer address of the chain's first block
// and each block's first word that of the next.
//
// Block:
//   +0  integer address of the next block of the core chain (0: the last)
//   +4  size of the block in bytes (16 bits; +6 is 0)
//   +8  name of the file the procedure maintains (RECDES 44-51)
//   +16 segment of the statement's chain (16 bits; 0 the main line)
//   +18 statement kind (16 bits: 1 COMPUTE or IF, 2 VALIDATE, 3 restriction)
//   +20 block kind, 3 for a compiled statement (16 bits)
//   +24 the op area
//
// Op area (offsets from its first byte):
//   +0  integer address of the next block of the same statement chain
//   +4  integer address of the block's value area
//   +8  target field number (16 bits; 0 for a bare test)
//   +10 target's type code (1 I, 2 F, 3 D/P, 6 A; 0 for a bare test)
//   +12 target's internal length
//   +14 offset of the op list's last word (0: the statement only defines
//       its field); the list is read downwards to a 0 word, each word the
//       offset of a token
//   +16 offset of the first token; +18 number of tokens
//   +20 offset of the value area; +22 its size in bytes
//   +24 far pointer to the value area (kept for relocation; the evaluator
//       never follows it)
//   +28 flags (bit 0: the statement added its target field)
//   +30 number of field entries; +32 the field entries, 24 bytes each:
//       name (12), format (8), segment (16 bits), flags (16 bits)
//   then the tokens (12 bytes each), the value area, the op list.
//
// Token:
//   +0  op code (1 field, 3 database field, 8 constant, 11 date
//       conversion, 12-21 arithmetic, 22 end of statement, 27 MIN, 28 MAX, 29 EDIT, 31 "|", 32 "||",
//       33-40 relations, 41 AND, 42 OR, 43 NOT, 45 THEN, 46 ELSE, 47 end
//       of IF)
//   +1  value type (1 I, 2 F, 3 D, 6 A; 8 a logical value)
//   +2  value length less one
//   +3  fields and integer constants: the date-format code of a date value
//       (0 none); date conversion: the code the value is converted to
//   +4  date conversion: the date-format code the value has (0: digits
//       or a text as written, read as a date of the code at +3); THEN and ELSE: the index (from 0) of the token to go on at; EDIT
//       of a number: the digits' width (0: as many as the value has)
//   +6  constants: offset of the value in the value area (16 bits); fields:
//       far pointer to the value in LINREC or DATREC (kept for relocation)
//   +7  EDIT: operand count less one
//   +10 fields: the field number
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::exprchain {

// Block header.
inline constexpr At<uint32_t> NEXT_BLOCK{0};
inline constexpr At<uint16_t> BLOCK_SIZE{4};
inline constexpr At<uint16_t> BLOCK_SIZE_HIGH{6};
inline constexpr uint32_t FILE_NAME = 8;
inline constexpr uint32_t FILE_NAME_BYTES = 8;
inline constexpr At<int16_t> SEGMENT{16};
inline constexpr At<int16_t> STATEMENT_KIND{18};
inline constexpr At<int16_t> BLOCK_KIND{20};
inline constexpr int16_t kStatementBlock = 3;
inline constexpr uint32_t OP_AREA = 24;

// Op area.
inline constexpr At<uint32_t> NEXT_STATEMENT{0};
inline constexpr At<uint32_t> VALUE_AREA_ADDRESS{4};
inline constexpr At<int16_t> TARGET_FIELD{8};
inline constexpr At<int16_t> TARGET_TYPE{10};
inline constexpr At<int16_t> TARGET_LENGTH{12};
inline constexpr At<uint16_t> OP_LIST_LAST{14};
inline constexpr At<uint16_t> FIRST_TOKEN{16};
inline constexpr At<uint16_t> TOKEN_COUNT{18};
inline constexpr At<uint16_t> VALUE_AREA{20};
inline constexpr At<uint16_t> VALUE_AREA_BYTES{22};
inline constexpr At<uint32_t> VALUE_AREA_FAR{24};
inline constexpr At<uint16_t> FLAGS{28};
inline constexpr uint16_t kAddedField = 1;
inline constexpr At<uint16_t> FIELD_ENTRIES{30};
inline constexpr uint32_t FIELD_ENTRY_AREA = 32;
inline constexpr uint32_t OP_HEADER_BYTES = 32;

// Field entry.
inline constexpr uint32_t FIELD_ENTRY_BYTES = 24;
inline constexpr uint32_t ENTRY_NAME = 0;
inline constexpr uint32_t ENTRY_NAME_BYTES = 12;
inline constexpr uint32_t ENTRY_FORMAT = 12;
inline constexpr uint32_t ENTRY_FORMAT_BYTES = 8;
inline constexpr At<int16_t> ENTRY_SEGMENT{20};
inline constexpr At<uint16_t> ENTRY_FLAGS{22};

// Token.
inline constexpr uint32_t TOKEN_BYTES = 12;
inline constexpr At<uint8_t> TOKEN_OP{0};
inline constexpr At<uint8_t> TOKEN_TYPE{1};
inline constexpr At<uint8_t> TOKEN_LENGTH_LESS_ONE{2};
inline constexpr At<uint8_t> TOKEN_DATE_FORMAT{3};
inline constexpr At<uint8_t> TOKEN_SOURCE_DATE_FORMAT{4};
inline constexpr At<int16_t> TOKEN_JUMP{4};
inline constexpr At<int16_t> TOKEN_EDIT_WIDTH{4};
inline constexpr At<uint16_t> TOKEN_VALUE_OFFSET{6};
inline constexpr At<uint32_t> TOKEN_FAR{6};
inline constexpr At<uint8_t> TOKEN_OPERANDS_LESS_ONE{7};
inline constexpr At<int16_t> TOKEN_FIELD{10};

// Op codes.
enum Op : uint8_t {
  OP_FIELD = 1,
  OP_DB_FIELD = 3,
  OP_CONSTANT = 8,
  OP_DATE_FORMAT = 11,
  OP_ADD = 12,
  OP_SUBTRACT = 13,
  OP_MULTIPLY = 14,
  OP_DIVIDE = 15,
  OP_MINUS = 16,
  OP_POWER = 17,
  OP_LOG = 18,
  OP_SQRT = 19,
  OP_INT = 20,
  OP_ABS = 21,
  OP_END = 22,
  OP_MIN = 27,
  OP_MAX = 28,
  OP_EDIT = 29,
  OP_CONCAT = 31,
  OP_STRONG_CONCAT = 32,
  OP_EQ = 33,
  OP_NE = 34,
  OP_LT = 35,
  OP_GT = 36,
  OP_LE = 37,
  OP_GE = 38,
  OP_CONTAINS = 39,
  OP_OMITS = 40,
  OP_AND = 41,
  OP_OR = 42,
  OP_NOT = 43,
  OP_THEN = 45,
  OP_ELSE = 46,
  OP_END_IF = 47,
};

// Value types of a token.
inline constexpr uint8_t TYPE_INTEGER = 1;
inline constexpr uint8_t TYPE_SINGLE = 2;
inline constexpr uint8_t TYPE_DOUBLE = 3;
inline constexpr uint8_t TYPE_ALPHA = 6;
inline constexpr uint8_t TYPE_LOGICAL = 8;

}  // namespace qn::exprchain
