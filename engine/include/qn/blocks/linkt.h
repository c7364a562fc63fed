// LINKT: the link table through which retrieval and update reach the
// current instances: one 30-byte position record per segment, and the
// pointer words of the current instances' child chains.
//
// Segment k (from 1) has its position record at byte 30(k-1); every field
// below is named by its position inside the record.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::linkt {

inline constexpr uint32_t POSITION_BYTES = 30;
// Segments a description may have (the segment bit maps hold 64 bits).
inline constexpr uint32_t MAX_SEGMENTS = 64;

// Positions inside a position record (16-bit words unless stated).
inline constexpr uint32_t POSITION_FIRST_SLOT = 0;     // first pointer slot
inline constexpr uint32_t POSITION_SAVED_PAGE = 4;     // saved position: page (-1 = just deleted)
inline constexpr uint32_t POSITION_SAVED_SLOT = 6;     // saved position: slot
inline constexpr uint32_t POSITION_CURRENT_PAGE = 8;   // current position: page (0 = none)
inline constexpr uint32_t POSITION_CURRENT_SLOT = 10;  // current position: slot
inline constexpr uint32_t POSITION_FILE = 12;          // file number
inline constexpr uint32_t POSITION_CHAIN_INDEX = 14;   // chain index
inline constexpr uint32_t POSITION_INDEX_NUMBER = 16;  // index number
inline constexpr uint32_t POSITION_CHILD_CHAINS = 22;  // number of child chains
inline constexpr uint32_t POSITION_PARENT_CHAIN = 24;  // index of this segment's chain in the parent's pointer words
inline constexpr uint32_t POSITION_FLAGS = 26;         // flag byte

inline constexpr uint32_t position_offset(uint32_t k) {
  if (k < 1 || k > MAX_SEGMENTS) throw std::out_of_range("segment out of range");
  return POSITION_BYTES * (k - 1);
}

inline constexpr Table<Blk::LINKT, int16_t> FIRST_SLOT{POSITION_FIRST_SLOT, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> SAVED_PAGE{POSITION_SAVED_PAGE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> SAVED_SLOT{POSITION_SAVED_SLOT, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CURRENT_PAGE{POSITION_CURRENT_PAGE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CURRENT_SLOT{POSITION_CURRENT_SLOT, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> FILE{POSITION_FILE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CHAIN_INDEX{POSITION_CHAIN_INDEX, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> INDEX_NUMBER{POSITION_INDEX_NUMBER, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CHILD_CHAINS{POSITION_CHILD_CHAINS, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> PARENT_CHAIN{POSITION_PARENT_CHAIN, POSITION_BYTES, MAX_SEGMENTS};
// Flag byte of segment k: bit 1 stop here when climbing; bit 3 retrieve
// even when the keys are unchanged (shown as EXIT by INFO SEG); bits 1, 2
// and 3 set and bit 6 cleared for child positioning; bit 6 cleared before
// a next.
inline constexpr Table<Blk::LINKT, uint8_t> FLAGS{POSITION_FLAGS, POSITION_BYTES, MAX_SEGMENTS};

// File number of the first segment; copied to FILSTS 0 when a run starts.
inline constexpr Field<Blk::LINKT, int16_t> FIRST_SEGMENT_FILE{POSITION_FILE};

// Pointer word n (from 1): packed instance addresses of the current
// instances' child chains.
inline constexpr uint32_t POINTER_WORD_BASE = 2320;
inline constexpr uint32_t MAX_POINTER_WORDS = 200;
inline constexpr Table<Blk::LINKT, int32_t> POINTER_WORD{POINTER_WORD_BASE, 4, MAX_POINTER_WORDS};

// The flag byte of segment k with the byte after it, as a 16-bit word.
inline constexpr Table<Blk::LINKT, int16_t> FLAGS_WORD{POSITION_FLAGS, POSITION_BYTES, MAX_SEGMENTS};

}  // namespace qn::linkt
