// The logical layout of a database file: the directory page (page 1 of
// every file), instance pages, the 4-byte instance pointer and its codes,
// chain heads and the freed-place list.  The page trailer is qn/dbfile/
// page.h's; index pages are the B-tree's.
//
// Directory page (offsets in the page, words little-endian; S segments and
// I indexed fields in the master, K directory entries, Z = 20(S+I) + 186,
// N = floor((4003 - Z) / 4) - 1):
//
//   0 .. 4N+3          instance area of the file's first segment
//   4(N+1) .. +7       password, enciphered with the page key (first 4
//                      bytes zero: none)
//   .. 0xDD ..         never written (bytes 0-3999 start as 0xDD, then the
//                      last Z bytes before 4000 are cleared)
//   3950-20K           segment entries in the master (S less the dynamic
//                      cross-references), just below the directory
//   3970-20j .. +19    directory entry j (1-based), growing downward:
//       +0 first page  +2 last page  +4 name (8)  +12 W6  +14 parent  +16
//       pages allocated  +18 W9           (a segment's entry)
//       +0 root page   +2 last page  +4 field name (12)  +16 pages  +18 0
//                                         (an index's entry)
//   3970               K (at most 64)
//   3972               root chain pointer (code 4, page 0, position 0: none)
//   3979               first segment stored in the file
//   3980               N (the capacity word of the trailer)
//   3982               1 (the page's own number)
//
// W9 = pointer count - (children of type > 4 with word 40 set) + 2, less 1
// for the master's first segment; W6 = W9 + ceil(data length / 4).  Byte 15
// of an entry is 0 for a segment (the high byte of its parent number) and
// a name character for an index; the segment entries are counted by the
// first entry from K down whose byte 15 is 0.
//
// Instance pointer (4 bytes): page (16 bits; 0 none), then a word whose
// bits 0-9 are the instance's word position in the page (1-based 4-byte
// words) and bits 10-15 the pointer code.
//
// Instance page trailer: 3980 capacity (993 on a new page), 3984 head of
// the freed places (word position; 0 none), 3986 next unused position.
// An instance at position p of W6 words lies at bytes 4(p-1) .. 4(p+W6-1)-1:
// its W9 pointer words (child chain heads, the next twin, the parent below
// the root), then its data.  A freed place has a code-8 pointer in its
// first word naming the previous head of the list.
#pragma once
#include <cstdint>

#include "qn/bytes.h"
#include "qn/dbfile/page.h"

namespace qn::dbfile {

namespace dir {

inline constexpr uint32_t ENTRY_BYTES = 20;
inline constexpr uint32_t MAX_ENTRIES = 64;
inline constexpr At<uint16_t> COUNT{3970};
inline constexpr uint32_t ROOT_CHAIN = 3972;
inline constexpr At<uint8_t> FIRST_SEGMENT{3979};
inline constexpr At<uint16_t> LAST_WORD{3980};

// Positions inside an entry.
inline constexpr uint32_t FIRST_PAGE = 0;
inline constexpr uint32_t LAST_PAGE = 2;
inline constexpr uint32_t NAME = 4;
inline constexpr uint32_t W6 = 12;
inline constexpr uint32_t PARENT = 14;
inline constexpr uint32_t KIND_BYTE = 15;
inline constexpr uint32_t PAGE_COUNT = 16;
inline constexpr uint32_t W9 = 18;
inline constexpr uint32_t SEGMENT_NAME_BYTES = 8;
inline constexpr uint32_t FIELD_NAME_BYTES = 12;

constexpr uint32_t entry_offset(uint32_t j) { return 3970 - ENTRY_BYTES * j; }
constexpr uint32_t cleared_tail(uint32_t entries) { return 20 * entries + 186; }
constexpr uint32_t last_word(uint32_t z) { return (4003 - z) / 4 - 1; }
constexpr uint32_t password_offset(uint32_t n) { return 4 * (n + 1); }
inline constexpr uint32_t PASSWORD_BYTES = 8;

inline uint16_t first_page(const uint8_t* page, uint32_t j) { return ld<uint16_t>(page + entry_offset(j) + FIRST_PAGE); }
inline uint16_t last_page(const uint8_t* page, uint32_t j) { return ld<uint16_t>(page + entry_offset(j) + LAST_PAGE); }
inline uint16_t w6(const uint8_t* page, uint32_t j) { return ld<uint16_t>(page + entry_offset(j) + W6); }
inline uint16_t w9(const uint8_t* page, uint32_t j) { return ld<uint16_t>(page + entry_offset(j) + W9); }
inline uint16_t parent(const uint8_t* page, uint32_t j) { return ld<uint16_t>(page + entry_offset(j) + PARENT); }
inline const uint8_t* name(const uint8_t* page, uint32_t j) { return page + entry_offset(j) + NAME; }
inline bool segment_entry(const uint8_t* page, uint32_t j) { return page[entry_offset(j) + KIND_BYTE] == 0; }

// What a directory page says about itself, checked against its limits.
enum class Damage {
  None,
  TooManyEntries,  // K above 64
  LastWord,        // N does not leave room for the password below the directory
};
struct Shape {
  uint32_t count = 0;      // K
  uint32_t last_word = 0;  // N
  Damage damage = Damage::None;
};
Shape shape(const uint8_t* page);

// The number of segment entries: the first entry j from K down whose byte
// 15 is 0; K + 1 when there is none (K must be checked first).
uint32_t segment_entries(const uint8_t* page, uint32_t k);

// The highest last-page word of entries 1 .. K, as unsigned numbers.
uint16_t highest_page(const uint8_t* page, uint32_t k);

// True when the password place holds a password (its first 4 bytes are
// not all zero).
bool has_password(const uint8_t* page, uint32_t n);

}  // namespace dir

// The 4-byte instance pointer.
enum PointerCode : uint8_t {
  UNIQUE_XREF_HEAD = 1,
  MULTIPLE_XREF_HEAD = 2,
  CHAIN_HEAD = 3,
  NEXT_TWIN = 4,
  PARENT_POINTER = 5,
  END_OF_WALK_6 = 6,
  END_OF_WALK_7 = 7,
  FREED = 8,  // a freed place's first word; as a path pointer: physical order
  SKIP = 9,
  UNIQUE_XREF_KEPT = 10,
  MULTIPLE_XREF_KEPT = 11,
};

struct Pointer {
  uint16_t page = 0;
  uint16_t position = 0;  // 0-1023
  uint8_t code = 0;       // 0-63
  bool operator==(const Pointer&) const = default;
};

inline void pack(uint8_t* at, Pointer p) {
  st<uint16_t>(at, p.page);
  st<uint16_t>(at + 2, uint16_t((uint16_t(p.code & 0x3F) << 10) | (p.position & 0x3FF)));
}
inline Pointer unpack(const uint8_t* at) {
  uint16_t w = ld<uint16_t>(at + 2);
  return {ld<uint16_t>(at), uint16_t(w & 0x3FF), uint8_t(w >> 10)};
}

// The chain head a new instance gets for a child of type `child_type`:
// code 1 for type 5, code 2 for type 6, code 3 otherwise; empty.
inline Pointer empty_chain_head(int child_type) {
  uint8_t code = child_type == 5 ? UNIQUE_XREF_HEAD : child_type == 6 ? MULTIPLE_XREF_HEAD : CHAIN_HEAD;
  return {0, 0, code};
}

// A place holds no instance when its first pointer word has code 8 or more.
// The first word of an instance whose first child is a cross-reference is
// that child's chain head, so a kept pointer (code 10 or 11) can only stand
// in a later word: this library never writes one there (it stores code 1
// or 2 and keeps the code it finds when it remembers a pointer), and a
// file that has one in the first word reads as a freed place.
inline bool holds_instance(const uint8_t* first_word) { return unpack(first_word).code < FREED; }

// Byte offset of the word at position p (1-based) in a page's data area.
constexpr uint32_t word_offset(uint32_t p) { return 4 * (p - 1); }

// True when an instance of `words` 4-byte words at position p fits the page
// whose capacity word is `capacity` (p + words <= capacity, and the
// capacity inside the data area).  Inline: the walk asks it at every
// instance.
inline bool instance_fits(uint32_t p, uint32_t words, uint32_t capacity) {
  return p >= 1 && words >= 1 && capacity <= DATA_BYTES / 4 + 1 && p + words <= capacity;
}

// Frees the instance of W6 `words` and W9 `pointers` at position p of an
// instance page: its first pointer word becomes a code-8 pointer naming the
// previous head of the freed list (and, when the file's use count is above
// 0, this page); its first data word takes the former first pointer word,
// the other data words the code-8 pointer; the list head takes p.  False
// (nothing changed) when the place does not fit the page.
bool free_place(uint8_t* page, uint32_t p, uint32_t words, uint32_t pointers, bool in_use);

// Takes the most recently freed place for reuse: its position, and the list
// head moves to the place it named; 0 when the list is empty or its head is
// not a freed place that fits the page.
uint32_t take_freed_place(uint8_t* page, uint32_t words);

}  // namespace qn::dbfile
