// Instances of a database file as the walk and the update commands handle
// them: the record images, the pointer slots of the link table, the index
// wrappers over the file's own pages, and the storing, deleting and
// freeing of instances with their chains.
//
// Positions (LINKT, qn/blocks/linkt.h): segment s's current instance is
// (word 8, page word 10), its previous one (4, 6), its walk position 14;
// word 22 is its pointer count + 1, so the next-twin word of an instance at
// position p lies at p + word 22 - 1, the chain head of its k-th child at
// p + k - 1 and, below the root, the parent pointer after the next twin.
// The pointer slots of the path list (slot i at LINKT 2316 + 4i) hold the
// pointers of the current instances, slot by path position.
//
// A field's value lies in an instance's data (after its pointer words) at
// descriptor word 52, in the record images DATREC and LINREC at word 58.
//
// Every routine answers a status: 0 done; DAMAGED when a page, position or
// chain of the file breaks its format (nothing more is written); the page
// store's statuses when a page cannot be had; the codes below.
#pragma once
#include <cstdint>
#include <functional>

#include "qn/blocks/linkt.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/directory.h"
#include "qn/dbfile/store.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

inline constexpr int32_t DAMAGED = msgno::DATABASE_DISAGREES;          // the file breaks its own layout
inline constexpr int32_t INSTANCE_GONE = 786;                          // freed, or no chain leads to it any more
inline constexpr int32_t PLACE_OUTSIDE = 454;                          // an instance reaching beyond its page
inline constexpr int32_t NO_PLACE = msgno::REJECTED_NO_SEGMENT;        // a new instance has nowhere to go
inline constexpr int32_t NOT_STORED = msgno::REJECTED_SEGMENT_EXISTS;  // the segment asked for was not stored
inline constexpr int32_t ENGINE_ABSENT = 806;                          // a facility this library does not hold

// The caller's address resolver for the integer addresses in the test
// records (16-bit offset, 8-bit selector index): n bytes, or nullptr when
// the address names nothing the caller has.
using AddressResolver = std::function<const uint8_t*(uint32_t address, uint32_t n)>;

// What every routine works on: the caller's blocks, its page store (the
// local store, or the engine's store over its page cache), its
// address resolver, and whether the file is open in load mode (changed
// pages are then not written through).
struct Db {
  const Blocks& b;
  RecordStore& store;
  AddressResolver values = nullptr;
  bool load_mode = false;
};

// Make pointer / split pointer as one 32-bit value (the 4 bytes as stored).
uint32_t make_pointer(uint8_t code, uint16_t position, uint16_t page);
Pointer split_pointer(uint32_t value);

// Pointer slot i of the link table (1-based).  Inline: the walk reads and
// writes them at every step.
inline Pointer slot(const Blocks& b, uint32_t i) {
  return unpack(b.at(Blk::LINKT, linkt::POINTER_WORD_BASE + 4 * (i - 1), 4));
}
inline void set_slot(const Blocks& b, uint32_t i, Pointer p) {
  if (i < 1 || i > linkt::MAX_POINTER_WORDS) [[unlikely]]
    Blocks::fault(Blk::LINKT);
  pack(b.at(Blk::LINKT, linkt::POINTER_WORD_BASE + 4 * (i - 1), 4), p);
}

// The walk-mode word of segment s (LINKT byte 26): bit 1 is the high bit
// of byte 26, bit 16 the low bit of byte 27.
inline bool mode_bit(const Blocks& b, uint32_t s, int bit) {
  const uint8_t* w = b.at(Blk::LINKT, linkt::position_offset(s) + linkt::POSITION_FLAGS, 2);
  return (w[(bit - 1) / 8] & (0x80 >> ((bit - 1) % 8))) != 0;
}
// Inline: every retrieval call sets the path's bits afresh.
inline void set_mode_bit(const Blocks& b, uint32_t s, int bit, bool on = true) {
  uint8_t* w = b.at(Blk::LINKT, linkt::position_offset(s) + linkt::POSITION_FLAGS, 2);
  const uint8_t m = uint8_t(0x80 >> ((bit - 1) % 8));
  if (on)
    w[(bit - 1) / 8] |= m;
  else
    w[(bit - 1) / 8] &= uint8_t(~m);
}
// The word as stored (0x00E8 ...).
inline void set_mode_word(const Blocks& b, uint32_t s, uint16_t word) { b.put(linkt::FLAGS_WORD, s, int16_t(word)); }

// Record images.  Move segment fields: each field of segment j from
// `source` at its record position (word 58) to `target` at its stored
// offset (word 52); fields outside either image are left alone.
void move_segment_fields(const Blocks& b, int j, const uint8_t* source, uint32_t source_bytes, uint8_t* target,
                         uint32_t target_bytes);
// Clear fields: blanks for storage type 6, zeros otherwise, at word 58.
void clear_fields(const Blocks& b, int first, int last, uint8_t* image, uint32_t bytes);
// Empty stored record: blanks for types 5-7, zeros for 1-3, at word 58.
void empty_stored_record(const Blocks& b, int first, int last, uint8_t* image, uint32_t bytes);
// Compare keys of fields first .. last between two images at word 58:
// -1, 0 or 1 at the first difference.
int compare_keys(const Blocks& b, int first, int last, const uint8_t* a, const uint8_t* b_image);
// One value of storage type `type`, `length` bytes: -1, 0 or 1 (type 1
// signed 32-bit, 2 single widened to double, 3 double, others unsigned
// bytes).
int compare_value(int type, const uint8_t* a, const uint8_t* b, uint32_t length);

// Pointer copy: the n pointers of an instance into the slots from `first`,
// with walk-mode bits 16 (slots holding an empty kept cross-reference are
// passed over) and 11 (the first slot takes the last pointer).
void pointer_copy(const Blocks& b, uint32_t n, const uint8_t* source, uint32_t first, uint32_t mode_segment);

// The index wrappers over the pages of the index's file.  `entry` is the
// index's link-table entry (descriptor word 70 of its field).
int32_t ix_add(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, uint32_t value);
int32_t ix_del(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, uint32_t value);
// IX_DONE and *value, or IX_MISSING (*value's position word 0).
int32_t ix_get(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, uint32_t* value);
// The ordered scan of one key's entries (length 0: all) with the caller's
// cursor; IX_DONE and *value for each entry read.
int32_t ix_next(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, int32_t* cursor_page,
                int32_t* cursor_position, uint32_t* value);

// Loads page `page` of `file` when the file has it (1 .. highest page).
uint8_t* load_page(const Db& d, int16_t file, int32_t page, int32_t* status);
// Whether page `page` lies in file `file`: within what the file table
// knows (FILCTL highest page), or within what the disk holds now, which
// the file table then takes (another process may have added pages).
bool file_reaches(const Db& d, int16_t file, int32_t page);

// Update check: INSTANCE_GONE when the current instance of FILSTS's
// segment is a freed place.
int32_t update_check(const Db& d);
// Find predecessor: s's previous-instance words name the instance that
// really precedes its current one (0 for the first under a parent, the
// imaginary instance above the root for the first root instance).
int32_t find_predecessor(const Db& d, int s);
// Delete instance: unlinks s's current instance and frees it with all its
// dependants (STATCM 40 counts each).  Afterwards s's current instance is
// its predecessor (none: the parent's walk position names s's chain head)
// so that a next step goes on with the successor.
int32_t delete_instance(const Db& d, int s);
// Free instance: the place of the current instance of FILSTS's segment.
int32_t free_instance(const Db& d);
// Store instance: a new instance of s from LINREC, linked by code c (4:
// after the twin whose next-twin word is word w of page pg; 3: first under
// the parent, w its chain-head word) with successor n.
int32_t store_instance(const Db& d, int s, uint16_t w, uint16_t pg, Pointer n, uint8_t c);
// Store new instance: s and each following deeper segment marked in the
// segment map (bit k the k-th bit from the high bit of byte 0; nullptr:
// only s) are stored from LINREC after their current instance (none: first
// under the parent's current instance, or first in the file for the root).
// When s itself is not stored (a cross-reference segment) NOT_STORED, and
// when a marked segment has no place to go NO_PLACE, each with 806 and the
// error flag in CURRNT (the engine's messages for them are absent here).
int32_t store_new_instance(const Db& d, int s, uint8_t* segment_map);
// Write changed fields: the fields of s marked in the changed-field map
// (bit n for field n, as above) and in the update map go from DATREC into
// s's current instance, their index keys follow, and the page is written
// through.  The update map names the fields the caller's run may change
// at all (MODIFY's update-field map); nullptr when the changed-field map
// is that map itself (CHA), so that every field it marks is written.
int32_t write_changed_fields(const Db& d, const uint8_t* field_map, int s, const uint8_t* update_map = nullptr);
// Write through: the changed page `page` of s's file goes to disk now
// (unless load mode is on), its run stamp the count of accepted
// transactions (STATCM 28).
int32_t write_through(const Db& d, int32_t page, int s);

}  // namespace qn::dbfile
