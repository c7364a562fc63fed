// LETCM: the LET substitution pools written by the LET command and read by
// the command scanner.
#pragma once
#include "qn/commons.h"

namespace qn::letcm {

// Non-zero while LET substitution is active.
inline constexpr Field<Blk::LETCM, int32_t> SUBSTITUTION_ACTIVE{0};
// Non-zero while further lines of a multi-line text are pending.
inline constexpr Field<Blk::LETCM, int32_t> LINES_PENDING{4};
// Integer address of the name pool.
inline constexpr Field<Blk::LETCM, uint32_t> NAME_POOL_ADDRESS{12};
// Integer address of the text pool.
inline constexpr Field<Blk::LETCM, uint32_t> TEXT_POOL_ADDRESS{16};
// Integer address of the buffer of pending lines (pieces of a length byte
// and the characters of one line).
inline constexpr Field<Blk::LETCM, uint32_t> PENDING_ADDRESS{20};
// Entry count: the number of LET words + 1; at most 1 means none.
inline constexpr Field<Blk::LETCM, int32_t> ENTRY_COUNT{24};
// Size in bytes of the buffer of pending lines (the LET command allocates
// it; the scanner never stores past it).
inline constexpr Field<Blk::LETCM, int32_t> PENDING_CAPACITY{28};
// Bytes of pending lines left in the buffer, counted from its start.
inline constexpr Field<Blk::LETCM, int32_t> PENDING_LEFT{32};
// Text pool entry: the text's first character lies 1 + this many bytes
// after its length byte.
inline constexpr Field<Blk::LETCM, int32_t> TEXT_GAP{36};
// Longest word length with a chain of its own (L max, at most 13); words
// of that length and longer share the last chain.
inline constexpr Field<Blk::LETCM, int32_t> LONGEST_CHAIN{44};
// The blank character put between a text and the rest of its line.
inline constexpr Field<Blk::LETCM, uint8_t> BLANK_CHARACTER{53};
// The parameter marker: the marker followed by the byte k stands for
// argument k in a text.
inline constexpr Field<Blk::LETCM, uint8_t> PARAMETER_MARKER{54};
// The line-split character of multi-line texts.
inline constexpr Field<Blk::LETCM, uint8_t> LINE_SPLIT{55};
// Per word length L = 1 .. L max: the number of words of that length
// (16-bit, at 8L + 60) and the offset of the chain's first entry in the
// name pool (32-bit, at 8L + 64).
inline constexpr uint32_t MAX_CHAINS = 13;
inline constexpr Table<Blk::LETCM, int16_t> CHAIN_COUNT{68, 8, MAX_CHAINS};
inline constexpr Table<Blk::LETCM, int32_t> CHAIN_OFFSET{72, 8, MAX_CHAINS};

// Name pool entry: a length byte n, the n characters, a 3-byte
// little-endian offset of the text in the text pool, a flag byte.
inline constexpr uint32_t NAME_ENTRY_EXTRA = 5;
// Flag bits (bit 2 and bit 3 counted from the high bit as TESBIT does).
inline constexpr uint8_t FLAG_MULTI_LINE = 0x40;
inline constexpr uint8_t FLAG_PARAMETERS = 0x20;

}  // namespace qn::letcm
