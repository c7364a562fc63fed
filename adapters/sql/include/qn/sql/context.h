// The SQL translator's table context and the records hung on it, all in
// emulated memory (32-bit values, far addresses).
//
// CDTABCTX (100 bytes):
//   +0 items (far)  +4 item count  +8 items in SQL  +12 items with the engine
//   +16 further list (far)  +28 tests with the engine  +32 tests (far)
//   +36 test count  +40 tests in SQL  +44 actions (far)  +48 environment block
//   +52 missing-value table (8 bytes per type)  +56 field information (far)
//   +60 file block  +64 far address of the verb table  +68 argument 7
//   +72 verb formats  +76 argument 9  +80 per-field words  +84 segment of
//   each action  +88 action count  +92 report switch  +96 range work area
// CDITEM (30 bytes): +4 tree  +8 SQL text (compact buffer)  +12 column
//   entries  +16 capacity  +20 filled  +24 item number  +28 state (1 SQL)
//   +29 bit 0: has a tree
// CDACTION (28 bytes): +0 tests  +4 count  +8 join fields  +12 count
//   +16 item numbers  +20 count  +24 caller's value
// CDTEST (56 bytes): +0 item  +4 field or verb  +8 relation  +12 type
//   +16 decimals / date code  +20 values  +24 value length  +36 values (far)
//   +40 flags (16)  +44 parameter entries  +48 capacity  +52 filled
// CDCOLENT (28 bytes): +0 field  +4 type  +8 decimals  +12 length  +16 extra
//   +20 missing-value check  +24 record offset
// Field information (16 bytes): +0 header (its +4: stored fields)
//   +4 descriptors (72 bytes each; +40 correlation number, 16-bit)
//   +8 column-name list  +12 its length
// CDNODE (40 bytes): +0 parent  +4 first child  +8 next sibling  +12 token
//   +16 option flags  +20 aggregate flags  +24 value area  +36 type (16)
//   +38 subtype (16)
// Polish token: +0 operation  +1 type  +2 length - 1  +3 date code
//   +6 value offset (16)  +7 EDIT operand count - 1  +10 field number (16)
// CDLITREQ (324 bytes): +0 value (far)  +4 length  +8 type  +12 decimals
//   +16 style A  +17 style B  +18 style C  +20 result length (16)  +24 text
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::sql::cd {

inline constexpr uint32_t kContextBytes = 100;
inline constexpr At<uint32_t> CTX_ITEMS{0};
inline constexpr At<uint32_t> CTX_ITEM_COUNT{4};
inline constexpr At<uint32_t> CTX_ITEMS_SQL{8};
inline constexpr At<uint32_t> CTX_ITEMS_ENGINE{12};
inline constexpr At<uint32_t> CTX_FURTHER{16};
inline constexpr At<uint32_t> CTX_TESTS_ENGINE{28};
inline constexpr At<uint32_t> CTX_TESTS{32};
inline constexpr At<uint32_t> CTX_TEST_COUNT{36};
inline constexpr At<uint32_t> CTX_TESTS_SQL{40};
inline constexpr At<uint32_t> CTX_ACTIONS{44};
inline constexpr At<uint32_t> CTX_ENV{48};
inline constexpr At<uint32_t> CTX_MISSING{52};
inline constexpr At<uint32_t> CTX_FIELD_INFO{56};
inline constexpr At<uint32_t> CTX_FILE_BLOCK{60};
inline constexpr At<uint32_t> CTX_VERB_TABLE{64};
inline constexpr At<uint32_t> CTX_ARG7{68};
inline constexpr At<uint32_t> CTX_VERB_FORMATS{72};
inline constexpr At<uint32_t> CTX_ARG9{76};
inline constexpr At<uint32_t> CTX_FIELD_WORDS{80};
inline constexpr At<uint32_t> CTX_ACTION_SEGMENTS{84};
inline constexpr At<uint32_t> CTX_ACTION_COUNT{88};
inline constexpr At<uint32_t> CTX_REPORT{92};
inline constexpr At<uint32_t> CTX_RANGE_AREA{96};

inline constexpr uint32_t kItemBytes = 30;
inline constexpr At<uint32_t> IT_TREE{4};
inline constexpr At<uint32_t> IT_TEXT{8};
inline constexpr At<uint32_t> IT_COLS{12};
inline constexpr At<uint32_t> IT_COL_CAPACITY{16};
inline constexpr At<uint32_t> IT_COL_FILLED{20};
inline constexpr At<uint32_t> IT_NUMBER{24};
inline constexpr At<uint8_t> IT_STATE{28};
inline constexpr At<uint8_t> IT_BITS{29};
// Bit 1 of the item's byte 29: its tree was made by _CDPOL and goes with
// the context.
inline constexpr uint8_t kOwnTree = 0x02;

inline constexpr uint32_t kActionBytes = 28;
inline constexpr At<uint32_t> AC_TESTS{0};
inline constexpr At<uint32_t> AC_TEST_COUNT{4};
inline constexpr At<uint32_t> AC_JOIN_FIELDS{8};
inline constexpr At<uint32_t> AC_JOIN_COUNT{12};
inline constexpr At<uint32_t> AC_ITEMS{16};
inline constexpr At<uint32_t> AC_ITEM_COUNT{20};
inline constexpr At<uint32_t> AC_VALUE{24};

inline constexpr uint32_t kTestBytes = 56;
inline constexpr At<uint32_t> TS_ITEM{0};
inline constexpr At<uint32_t> TS_FIELD{4};
inline constexpr At<uint32_t> TS_RELATION{8};
inline constexpr At<uint32_t> TS_TYPE{12};
inline constexpr At<uint32_t> TS_DECIMALS{16};
inline constexpr At<uint32_t> TS_VALUE_COUNT{20};
inline constexpr At<uint32_t> TS_VALUE_LENGTH{24};
inline constexpr At<uint32_t> TS_VALUES{36};
inline constexpr At<uint16_t> TS_FLAGS{40};
inline constexpr At<uint32_t> TS_PARAMS{44};
inline constexpr At<uint32_t> TS_PARAM_CAPACITY{48};
inline constexpr At<uint32_t> TS_PARAM_FILLED{52};
inline constexpr uint16_t F_SQL = 0x0001, F_BARE = 0x0002, F_NOT = 0x0004, F_NULL = 0x0008,
                          F_NOT_NULL = 0x0010, F_TAKEN = 0x0020, F_HOST = 0x0040, F_MERGED = 0x0080;

inline constexpr uint32_t kColBytes = 28;
inline constexpr At<uint32_t> CO_FIELD{0};
inline constexpr At<uint32_t> CO_TYPE{4};
inline constexpr At<uint32_t> CO_DECIMALS{8};
inline constexpr At<uint32_t> CO_LENGTH{12};
inline constexpr At<uint32_t> CO_EXTRA{16};
inline constexpr At<uint32_t> CO_CHECK{20};
inline constexpr At<uint32_t> CO_RECORD_OFFSET{24};

inline constexpr uint32_t kFieldInfoBytes = 16;
inline constexpr At<uint32_t> FI_HEADER{0};
inline constexpr At<uint32_t> FI_DESCRIPTORS{4};
inline constexpr At<uint32_t> FI_NAMES{8};
inline constexpr At<uint32_t> FI_NAMES_LENGTH{12};
inline constexpr At<uint32_t> FH_STORED{4};
inline constexpr uint32_t kDescriptorBytes = 72;
inline constexpr At<uint16_t> DS_CORRELATION{40};

inline constexpr uint32_t kVerbBytes = 28;
inline constexpr At<uint16_t> VB_FIELD_POSITION{16};
inline constexpr At<uint16_t> VB_AGGREGATE{22};
inline constexpr At<uint32_t> VF_FIELD{0};
inline constexpr At<uint32_t> VF_LENGTH{12};
inline constexpr At<uint32_t> VF_TYPE{16};
inline constexpr At<uint32_t> VF_DECIMALS{20};

// The request's file block (context +60): at 4 the far address of its
// request record, which holds the verb tests' chain.
inline constexpr uint32_t kFileBlockBytes = 8;
inline constexpr At<uint32_t> FB_REQUEST{4};
inline constexpr uint32_t kRequestRecordBytes = 140;
inline constexpr At<int16_t> RQ_FIRST_VERB_TEST{132};  // test index, 0 = none
inline constexpr At<uint16_t> RQ_VERB_COUNT{134};      // entries of the verb table
inline constexpr At<uint32_t> RQ_VERB_TESTS{136};      // far address of the test table

inline constexpr uint32_t kNodeBytes = 40;
inline constexpr At<uint32_t> ND_PARENT{0};
inline constexpr At<uint32_t> ND_CHILD{4};
inline constexpr At<uint32_t> ND_SIBLING{8};
inline constexpr At<uint32_t> ND_TOKEN{12};
inline constexpr At<uint32_t> ND_OPTIONS{16};
inline constexpr At<uint32_t> ND_AGGREGATE{20};
inline constexpr At<uint32_t> ND_VALUES{24};
inline constexpr At<uint16_t> ND_TYPE{36};
inline constexpr At<uint16_t> ND_SUBTYPE{38};
inline constexpr uint32_t kTokenBytes = 12;
inline constexpr At<uint8_t> TK_OP{0};
inline constexpr At<uint8_t> TK_TYPE{1};
inline constexpr At<uint8_t> TK_LENGTH_LESS_1{2};
inline constexpr At<uint8_t> TK_DATE_CODE{3};
inline constexpr At<uint16_t> TK_VALUE_OFFSET{6};
inline constexpr At<uint8_t> TK_EDIT_OPERANDS{7};
inline constexpr At<uint16_t> TK_FIELD{10};

// Aggregate flags (bits of the node word at 20).
inline constexpr uint32_t AG_IF = 1u << 31, AG_USERFUN = 1u << 30, AG_SUBSTR = 1u << 29,
                          AG_DATE_EXPR = 1u << 28, AG_NASTY = 1u << 27, AG_COMPILED = 1u << 26,
                          AG_RELATION = 1u << 25, AG_IF_SUBTREE = 1u << 24, AG_WEAK_CONCAT = 1u << 23,
                          AG_BAD = 1u << 22, AG_EDIT = 1u << 21, AG_DECODE = 1u << 20,
                          AG_SELF = 1u << 19, AG_MIXED = 1u << 18, AG_MINMAX = 1u << 17,
                          AG_NO_TREE = 1u << 16, AG_STRONG_CONCAT = 1u << 15, AG_GOOD_EDIT = 1u << 14,
                          AG_LIKE = 1u << 13, AG_DATE_FORMAT = 1u << 12, AG_BIT11 = 1u << 11,
                          AG_DATE_OPERAND = 1u << 10;

inline constexpr uint32_t kLitReqBytes = 324;
inline constexpr At<uint32_t> LR_VALUE{0};
inline constexpr At<uint32_t> LR_LENGTH{4};
inline constexpr At<uint32_t> LR_TYPE{8};
inline constexpr At<uint32_t> LR_DECIMALS{12};
inline constexpr At<uint8_t> LR_STYLE_A{16};
inline constexpr At<uint8_t> LR_STYLE_B{17};
inline constexpr At<uint8_t> LR_STYLE_C{18};
inline constexpr At<uint16_t> LR_RESULT_LENGTH{20};
inline constexpr uint32_t LR_TEXT = 24;
inline constexpr uint32_t kLiteralMax = 300;

// Whether a tree whose root carries aggregate flags f goes into the SQL
// under the translator switches w (environment block word 232).
QN_API bool translatable(uint32_t f, uint16_t w);

}  // namespace qn::sql::cd

QN_EXPORT uint32_t _CDTAB(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                          uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9, uint32_t a10,
                          uint32_t a11, uint32_t a12);
QN_EXPORT void _CDCLU(uint32_t ctx);
QN_EXPORT int32_t _CDCON(int32_t item, uint32_t ctx);
QN_EXPORT int32_t _CDREL(int32_t item, uint32_t ctx);
QN_EXPORT int32_t _CDACTX(uint32_t ctx, int32_t n, uint32_t joins, int32_t d, uint32_t items,
                          int32_t c, uint32_t value);
QN_EXPORT uint32_t _CDGACTF(uint32_t ctx, int32_t n);
QN_EXPORT int32_t _CDGFLD(uint32_t ctx, uint32_t buf, int32_t field, int32_t cast, int32_t actual);
QN_EXPORT int32_t _CDGVRB(uint32_t ctx, uint32_t buf, int32_t verb, int32_t cast);
QN_EXPORT int32_t _CDIFRL(uint32_t ctx, int32_t n, uint32_t buf, int32_t fields, uint32_t base_offset,
                          uint32_t base_segment);
QN_EXPORT int32_t _CDJOIN(uint32_t ctx, int32_t n, uint32_t buf, int32_t mode, int32_t sw,
                          uint32_t table);
QN_EXPORT int32_t _CDGEN(uint32_t ctx, uint32_t buf, int32_t literals);
QN_EXPORT void CDLITFMT(uint32_t req);
// Builds the test list of every action entry from the engine's record
// tests: the per-segment chain heads and the test table (test t at
// chain + 2(t - 1)), as the screening reader leaves them in GTEST.
// Makes the context's generated items from the computed fields of the
// engine's compiled statements: the number of computed fields.
QN_EXPORT int32_t _CDPOL(uint32_t ctx);
// Builds the main table's test list (context +32, +36, +40) from the
// engine's tests on verbs; the last test's analysis: 1 when it goes into
// the SQL, 0 when it stays, -1 when there was no room.
QN_EXPORT int32_t _CDIFTL(uint32_t ctx, int32_t literals, uint32_t result);
QN_EXPORT int32_t _CDIFS(uint32_t ctx, uint32_t heads, uint32_t chain, int32_t literals, uint32_t result,
                         uint32_t flag, int32_t computed);

namespace qn::sql::cd {
// The test analysis: decides what one test writes (flags), given the
// context's missing-value table and switches.
QN_API void analyse_test(uint32_t ctx, uint8_t* test);
// Merges adjacent LE / GE pairs on one field into BETWEEN tests.
QN_API void merge_ranges(uint32_t ctx, uint32_t tests, uint32_t count);
QN_API void merge_ranges_from(uint32_t ctx, uint32_t tests, uint32_t count, uint32_t* used);
}  // namespace qn::sql::cd
