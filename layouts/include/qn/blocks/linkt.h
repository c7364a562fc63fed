// LINKT: the link table through which retrieval and update reach the
// current instances: one 30-byte entry per directory entry of the database
// file (the segments first, then the indexes), the path list, and the
// pointer slots of the current instances.  The command engine's record
// layer and the local database engine's own LINKT share this layout; the
// set-up from a file's directory page (qn/dbfile/setup.h) builds it.
//
// Entry k (from 1) lies at byte 30(k-1), at most 64 entries; every field
// below is named by its position inside the entry.
//
//   0     first path-list index of the segment's path (the entry after
//         the last holds the end of the list)
//   2     length of the segment's path (pointer words of an instance)
//   4-11  position token handed to callers:
//         4 previous current instance's word position (-1: positioned
//           without a predecessor), 6 its page,
//         8 current instance word position (0: none), 10 its page
//   12    file number       14 walk position within the path
//   16    first page        18 last page (directory entry words 0, 1)
//   20    0 for a segment; 10j + 1 for an index whose directory entry is j
//   22    pointer count + 1: the next-twin pointer's place in an instance
//   24    ordinal among the parent's children (from 1)
//   26    walk-mode flags, bit 1 the high bit of byte 26
//   28    segments: 127 x (children of type 6) + (children of type > 4);
//         indexes: the field number
//   1920  path list: 200 16-bit segment numbers (index i at 1920 + 2(i-1))
//   2320  pointer slots: 200 instance pointers (slot p at 2316 + 4p)
//
// Origins: some descriptions count these positions in words (word n is
// byte 2n); one description swaps the names of bytes 4-10 (page before
// position).  The layout above holds everywhere: byte 8 is the current
// position, byte 10 its page.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::linkt {

inline constexpr uint32_t POSITION_BYTES = 30;
// Segments a description may have (the segment bit maps hold 64 bits).
inline constexpr uint32_t MAX_SEGMENTS = 64;

// Positions inside an entry (16-bit words unless stated).
inline constexpr uint32_t POSITION_FIRST_SLOT = 0;        // first path-list index
inline constexpr uint32_t POSITION_PATH_LENGTH = 2;       // length of the path
inline constexpr uint32_t POSITION_PREVIOUS_SLOT = 4;     // previous position (-1 = none before)
inline constexpr uint32_t POSITION_PREVIOUS_PAGE = 6;     // previous position: page
inline constexpr uint32_t POSITION_CURRENT_SLOT = 8;      // current position (0 = none)
inline constexpr uint32_t POSITION_CURRENT_PAGE = 10;     // current position: page
inline constexpr uint32_t POSITION_FILE = 12;             // file number
inline constexpr uint32_t POSITION_CHAIN_INDEX = 14;      // walk position within the path
inline constexpr uint32_t POSITION_FIRST_PAGE = 16;       // first page (root page of an index)
inline constexpr uint32_t POSITION_LAST_PAGE = 18;        // last page
inline constexpr uint32_t POSITION_INDEX_ENTRY = 20;      // 10j + 1 for an index of directory entry j
inline constexpr uint32_t POSITION_CHILD_CHAINS = 22;     // pointer count + 1
inline constexpr uint32_t POSITION_PARENT_CHAIN = 24;     // ordinal among the parent's children
inline constexpr uint32_t POSITION_FLAGS = 26;            // flag byte
inline constexpr uint32_t POSITION_CHILD_KINDS = 28;      // child counts, or an index's field number
// The first page word as the command engine's record layer names it.
inline constexpr uint32_t POSITION_INDEX_NUMBER = POSITION_FIRST_PAGE;

inline constexpr uint32_t position_offset(uint32_t k) {
  if (k < 1 || k > MAX_SEGMENTS) throw std::out_of_range("segment out of range");
  return POSITION_BYTES * (k - 1);
}

inline constexpr Table<Blk::LINKT, int16_t> FIRST_SLOT{POSITION_FIRST_SLOT, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> PATH_LENGTH{POSITION_PATH_LENGTH, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> PREVIOUS_SLOT{POSITION_PREVIOUS_SLOT, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, uint16_t> PREVIOUS_PAGE{POSITION_PREVIOUS_PAGE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CURRENT_SLOT{POSITION_CURRENT_SLOT, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, uint16_t> CURRENT_PAGE{POSITION_CURRENT_PAGE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> FILE{POSITION_FILE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CHAIN_INDEX{POSITION_CHAIN_INDEX, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> INDEX_NUMBER{POSITION_INDEX_NUMBER, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, uint16_t> FIRST_PAGE{POSITION_FIRST_PAGE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, uint16_t> LAST_PAGE{POSITION_LAST_PAGE, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> INDEX_ENTRY{POSITION_INDEX_ENTRY, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CHILD_KINDS{POSITION_CHILD_KINDS, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> CHILD_CHAINS{POSITION_CHILD_CHAINS, POSITION_BYTES, MAX_SEGMENTS};
inline constexpr Table<Blk::LINKT, int16_t> PARENT_CHAIN{POSITION_PARENT_CHAIN, POSITION_BYTES, MAX_SEGMENTS};
// Flag byte of segment k: bit 1 stop here when climbing; bit 3 retrieve
// even when the keys are unchanged (shown as EXIT by INFO SEG); bits 1, 2
// and 3 set and bit 6 cleared for child positioning; bit 6 cleared before
// a next.
inline constexpr Table<Blk::LINKT, uint8_t> FLAGS{POSITION_FLAGS, POSITION_BYTES, MAX_SEGMENTS};

// File number of the first segment; copied to FILSTS 0 when a run starts.
inline constexpr Field<Blk::LINKT, int16_t> FIRST_SEGMENT_FILE{POSITION_FILE};

// Path list: 200 16-bit segment numbers from byte 1920.
inline constexpr uint32_t PATH_LIST_BASE = 1920;
inline constexpr uint32_t MAX_PATH_WORDS = 200;
inline constexpr Table<Blk::LINKT, int16_t> PATH_WORD{PATH_LIST_BASE, 2, MAX_PATH_WORDS};

// Pointer word n (from 1): instance pointers copied out of the current
// instances (the pointer slots of the path positions).
inline constexpr uint32_t POINTER_WORD_BASE = 2320;
inline constexpr uint32_t MAX_POINTER_WORDS = 200;
inline constexpr Table<Blk::LINKT, int32_t> POINTER_WORD{POINTER_WORD_BASE, 4, MAX_POINTER_WORDS};

// The flag byte of segment k with the byte after it, as a 16-bit word.
inline constexpr Table<Blk::LINKT, int16_t> FLAGS_WORD{POSITION_FLAGS, POSITION_BYTES, MAX_SEGMENTS};

}  // namespace qn::linkt
