// Field values between record images by their descriptors, and the small
// table and byte routines the database file's users share.
//
// A field descriptor is 72 bytes of RECDES (qn/blocks/recdes.h); a move
// copies the field's stored length (descriptor byte 46) from its offset in
// the source image (byte 52) to its offset in the record image (byte 58).
#pragma once
#include <cstdint>

#include "qn/blocks/recdes.h"
#include "qn/dbfile/blocks.h"

namespace qn::dbfile {

// FLDMOVE: copies fields first .. last from `source` (source_bytes long)
// to `destination` (destination_bytes long).  A field whose place lies
// outside either image, or a field number outside the descriptors, is not
// moved; the answer is the number of such fields (0: all moved).  Inline:
// the walk moves the fields of every instance it delivers.
inline int FLDMOVE(const Blocks& b, int first, int last, const uint8_t* source, uint32_t source_bytes,
                   uint8_t* destination, uint32_t destination_bytes) {
  int refused = 0;
  const Area& descriptors = b.area(Blk::RECDES);
  for (int i = first; i <= last; ++i) {
    if (i < 1 || recdes::descriptor_offset(uint32_t(i)) + recdes::DESCRIPTOR_BYTES > descriptors.size) {
      ++refused;
      continue;
    }
    if (uint32_t(i) > recdes::MAX_DESCRIPTORS) Blocks::fault(Blk::RECDES);
    // The whole descriptor lies inside the block: its words are read
    // straight from it (a walk moves the fields of every instance).
    const uint8_t* d = descriptors.base + recdes::descriptor_offset(uint32_t(i));
    uint32_t length = ld<uint16_t>(d + recdes::DESCRIPTOR_LENGTH);
    uint32_t from = ld<uint16_t>(d + recdes::DESCRIPTOR_SOURCE_OFFSET);
    uint32_t to = ld<uint16_t>(d + recdes::DESCRIPTOR_POSITION);
    if (uint64_t(from) + length > source_bytes || uint64_t(to) + length > destination_bytes) {
      ++refused;
      continue;
    }
    move_bytes(destination + to, source + from, length);
  }
  return refused;
}
// The walk's name for FLDMOVE.
inline int fldmove(const Blocks& b, int first, int last, const uint8_t* source, uint32_t source_bytes,
                   uint8_t* destination, uint32_t destination_bytes) {
  return FLDMOVE(b, first, last, source, source_bytes, destination, destination_bytes);
}

// The table look-up family: count entries of `stride` bytes from `table`
// (entry i at (i-1) x stride).  A negative stride searches from the last
// entry; the index is still counted from the first.
//
// LKP: the first entry whose first key_length bytes equal the key (a
// negative key length: the first whose first |key_length| bytes differ);
// 0 when none, or when count < 1, stride 0 or key length 0.  The alias
// form also compares the 12 bytes at entry offset 12.
int32_t lkp(const uint8_t* table, int32_t stride, int32_t key_length, int32_t count, const uint8_t* key,
            bool alias = false);
// LKPXA and PLKPXA: abbreviation look-up over names of name_length
// bytes (and the alias at entry offset 12): an exact match (the key then
// blanks) answers at once; otherwise the one entry that matched as an
// abbreviation, -1 when more than one did (stop_at_second: answer -1 as
// soon as a second one is met), 0 when none.
int32_t lkpxa(const uint8_t* table, int32_t stride, int32_t name_length, int32_t count, const uint8_t* key,
              int32_t key_length, bool stop_at_second = false);

// MVCLB: copies the shorter length; blanks the rest of a longer
// destination.
void mvclb(int32_t source_length, const uint8_t* source, int32_t destination_length, uint8_t* destination);

// FIRSTBIT: the first set bit among bits 1 .. n (bit 1 the high bit of
// byte 0), 0 when none or n < 1.
int32_t firstbit(int32_t n, const uint8_t* map);

// NUMTXT: the number with leading zeros to 2 digits below 100, 3 below
// 1000, 4 below 10000; "****" for a negative number or one of 10000 or
// more.  Answers the number of characters written.
int numtxt(int16_t number, char* out);

}  // namespace qn::dbfile
