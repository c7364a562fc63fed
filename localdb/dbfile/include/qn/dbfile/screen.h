// The screening tests of a segment: the test chains of the GTEST block
// evaluated on an instance (or on a record image).
//
// GTEST (16-bit words, numbered from 1 at byte 528): word s of bytes 0-127
// holds the first test of segment s (0: none); the 32-bit word at 128 the
// next free test word.  A test record is 8 words at word t (byte 526 + 2t):
//
//   +0 field number     +2 relation code (8 bits)   +3 storage type (8)
//   +4 number of values +6 the field's offset in the stored instance
//   +8 stored length - 1 (8 bits)   +9 integer address of the first value
//   (16-bit offset, 8-bit selector index)   +12 next test (0: the last)
//   +14 0
//
// For CO and OM the record is followed by the text's length - 1 (16 bits)
// and the text, padded to whole words.  Several values lie one after the
// other, each of the stored length.
//
// Relation codes: 1 EQ, 2 EQ with a "$" mask, 3 NE, 4 NE with a mask, 5 LE,
// 6 LT, 7 GE, 8 GT, 9 CO (contains), 10 OM (omits), 11 includes, 12
// excludes, 13 not from-to, 14 from-to, 49 similar.  EQ and the masks hold
// when any value matches; NE when none does; the order relations compare
// with the first value; 13 and 14 take the first two values as the range;
// 11 and 12 as EQ and NE over the values; 49 has no routine here and
// compares as EQ.  Storage type 1 compares as 32-bit signed integers, 2 as
// single reals, 3 as double reals, every other type byte by byte.
#pragma once
#include <cstdint>

#include "qn/dbfile/records.h"

namespace qn::dbfile {

inline constexpr uint32_t TEST_AREA = 528;  // byte of test word 1

// Byte offset of test word t in GTEST.
constexpr uint32_t test_offset(uint32_t t) { return TEST_AREA + 2 * (t - 1); }

// One test, 16 bytes from its first word.
inline constexpr uint32_t TEST_BYTES = 16;
inline constexpr At<int16_t> TEST_FIELD{0};  // the field's number
inline constexpr At<uint8_t> TEST_RELATION{2};
inline constexpr At<uint8_t> TEST_TYPE{3};
inline constexpr At<uint16_t> TEST_COUNT{4};         // values to compare with
inline constexpr At<uint16_t> TEST_FIELD_OFFSET{6};  // the field's offset in the record
inline constexpr At<uint8_t> TEST_FIELD_LENGTH{8};   // its length less one
inline constexpr At<uint16_t> TEST_VALUES_LOW{9};    // the values' address, low 16 bits
inline constexpr At<uint8_t> TEST_VALUES_HIGH{11};   // and its high 8 bits
inline constexpr At<int16_t> TEST_NEXT{12};          // the next test, 0 at the chain's end
// Relations 9 and 10 (contains, excludes): the text's length less one
// follows the test, its characters after that.
inline constexpr At<int16_t> TEST_TEXT_LENGTH{16};
inline constexpr uint32_t TEST_TEXT = 18;

// Evaluates the chain from test `first` on `record` (`bytes` long): 1 when
// every test holds, 0 when one fails.  A test whose field lies outside the
// record, whose value cannot be resolved, or a chain that runs longer than
// the block holds, fails.
int evaluate_tests(const Db& d, int first, const uint8_t* record, uint32_t bytes);

}  // namespace qn::dbfile
