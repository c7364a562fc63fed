// The record layer's small routines: work storage in pool chains, bit
// maps, the fields of record images, and the page buffers.
//
// Bit maps number their bits from 1, bit 1 being the high bit of the first
// byte (as the engine's ONEBIT and TESBIT number them).  Field numbers,
// counts and results are 32-bit; fields are found through their
// descriptors (RECDES layout: the position word 58 in the record image,
// the stored length 46, the type 42, the source offset 52 in instance
// data).
#include <algorithm>
#include <cstring>

#include "qn/blocks/bins.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/pool.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/screen.h"
#include "qn/expressions.h"
#include "qn/iaddr.h"
#include "qn/share_module.h"

namespace {

using namespace qn;

// A work-storage block: 8-character label, the chain head before it (the
// integer address of the previous block's link word), its whole size;
// the caller's storage follows.
constexpr int32_t kHeaderBytes = 16;
constexpr int32_t kExtraBytes = 32;
constexpr uint32_t kLinkAt = 8;
constexpr uint32_t kSizeAt = 12;  // the block's whole size, for its release
constexpr char kLabel[9] = "GETSP   ";
// Longest chain FREESP follows: a damaged chain ends there.
constexpr int kMostBlocks = 1 << 20;

constexpr int16_t kAlphanumeric = 6;

bool bit_set(const uint8_t* map, int32_t n) { return (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }

const uint8_t* descriptor(const uint8_t* descriptors, int32_t n) {
  return descriptors + recdes::DESCRIPTOR_BYTES * uint32_t(n - 1);
}

}  // namespace

QN_EXPORT void GETSP(int32_t* head, const int32_t* size, int32_t* address) {
  *address = 0;
  if (*size < 0 || *size > 0x7FFFFFFF - kExtraBytes) return;
  int32_t total = *size + kExtraBytes, iaddr = 0, rc = 1;
  YGETCR(&total, &iaddr, &rc);
  if (rc != 0 || iaddr == 0) return;
  uint8_t* block = ia::ptr(uint32_t(iaddr), kHeaderBytes);
  std::memcpy(block, kLabel, 8);
  st<int32_t>(block + kLinkAt, *head);
  st<int32_t>(block + kSizeAt, total);
  *head = iaddr + int32_t(kLinkAt);
  *address = iaddr + kHeaderBytes;
}

QN_EXPORT void FREESP(int32_t* head) {
  for (int n = 0; *head != 0 && n < kMostBlocks; ++n) {
    int32_t iaddr = *head - int32_t(kLinkAt);
    const uint8_t* block = ia::ptr(uint32_t(iaddr), kHeaderBytes);
    if (std::memcmp(block, kLabel, 8) != 0) break;  // not a block of ours: left alone
    const int32_t previous = ld<int32_t>(block + kLinkAt);
    int32_t total = ld<int32_t>(block + kSizeAt), rc = 0;
    YFRECR(&total, &iaddr, &rc);
    *head = previous;
  }
  *head = 0;
}

QN_EXPORT void FIRSTB(const int32_t* count, const uint8_t* map, int32_t* number) {
  *number = 0;
  for (int32_t n = 1; n <= *count; ++n)
    if (bit_set(map, n)) {
      *number = n;
      return;
    }
}

QN_EXPORT int32_t ISBTS(const int32_t* first, const int32_t* last, const uint8_t* map) {
  for (int32_t n = std::max(*first, 1); n <= *last; ++n)
    if (bit_set(map, n)) return 1;
  return 0;
}

QN_EXPORT int32_t RCLC(const int32_t* first, const int32_t* last, const uint8_t* a, const uint8_t* b) {
  const uint8_t* descriptors = recdes::descriptor(1).ptr();
  for (int32_t n = std::max(*first, 1); n <= *last && uint32_t(n) <= recdes::MAX_DESCRIPTORS; ++n) {
    const uint8_t* d = descriptor(descriptors, n);
    const int32_t at = ld<int16_t>(d + recdes::DESCRIPTOR_POSITION);
    const int32_t length = ld<int16_t>(d + recdes::DESCRIPTOR_LENGTH);
    if (length > 0 && std::memcmp(a + at, b + at, size_t(length)) != 0) return 1;
  }
  return 0;
}

QN_EXPORT void SFINIT(const int32_t* first, const int32_t* last, uint8_t* record, const uint8_t* descriptors) {
  for (int32_t n = std::max(*first, 1); n <= *last && uint32_t(n) <= recdes::MAX_DESCRIPTORS; ++n) {
    const uint8_t* d = descriptor(descriptors, n);
    const int32_t at = ld<int16_t>(d + recdes::DESCRIPTOR_POSITION);
    const int32_t length = ld<int16_t>(d + recdes::DESCRIPTOR_LENGTH);
    if (length <= 0 || at < 0) continue;
    std::memset(record + at, ld<int16_t>(d + recdes::DESCRIPTOR_TYPE) == kAlphanumeric ? ' ' : 0, size_t(length));
  }
}

QN_EXPORT void DEPRS(const int32_t* first, const int32_t* last, const uint8_t* instance, uint8_t* record,
                     const uint8_t* descriptors) {
  for (int32_t n = std::max(*first, 1); n <= *last && uint32_t(n) <= recdes::MAX_DESCRIPTORS; ++n) {
    const uint8_t* d = descriptor(descriptors, n);
    const int32_t from = ld<int16_t>(d + recdes::DESCRIPTOR_SOURCE_OFFSET);
    const int32_t at = ld<int16_t>(d + recdes::DESCRIPTOR_POSITION);
    const int32_t length = ld<int16_t>(d + recdes::DESCRIPTOR_LENGTH);
    if (length <= 0 || at < 0 || from < 0) continue;
    std::memmove(record + at, instance + from, size_t(length));
  }
}

QN_EXPORT void PTOL(int32_t* list, int32_t* count, const uint8_t* map, const int32_t* mode) {
  (void)mode;
  *count = 0;
  for (int32_t s = 1; s <= 64; ++s)
    if (bit_set(map, s)) list[(*count)++] = s;
}

QN_EXPORT void ZBINS(const int32_t* first, const int32_t* last) {
  const dbfile::Blocks b = dbfile::Blocks::from_table(commons(), {Blk::BINS, Blk::BINS2, Blk::FILSTS});
  const dbfile::Pool pool(b);
  const int from = std::max(*first, 1), to = std::min<int32_t>(*last, pool.layout().slots);
  for (int s = from; s <= to; ++s) {
    pool.forget(s);
    bins::BUFFER_AGE.at(uint32_t(s)).put(0);
  }
}

// Pointer words: a 32-bit word as stored in an instance (page, position
// 0-1023, kind 0-63).  UPOINT takes it apart (position 0: no instance);
// NPOINT makes one, and answers 0 (no instance) for a kind, position or
// page that does not fit, rather than a word that names another place.
QN_EXPORT void UPOINT(const uint32_t* word, int32_t* kind, int32_t* position, int32_t* page) {
  const dbfile::Pointer p = dbfile::split_pointer(*word);
  *kind = p.code;
  *position = p.position;
  *page = p.page;
}

QN_EXPORT void NPOINT(uint32_t* word, const int32_t* kind, const int32_t* position, const int32_t* page) {
  if (*kind < 0 || *kind > 63 || *position < 0 || *position > 1023 || *page < 0 || *page > 0xFFFF) {
    *word = 0;
    return;
  }
  *word = dbfile::make_pointer(uint8_t(*kind), uint16_t(*position), uint16_t(*page));
}

// A screening test entry of 16 bytes: field, relation (8 bits), storage
// type (8 bits), number of values, the field's offset in the stored
// instance, stored length - 1 (8 bits), the address of the first value
// (24 bits: 16-bit offset, 8-bit selector index), the next test, 0.  For
// CO and OM (relations 9 and 10) the text's length - 1 follows as a word;
// the caller places the text after it.
QN_EXPORT void PACTES(uint8_t* entry, const int32_t* field, const int32_t* relation, const int32_t* type,
                      const int32_t* count, const int32_t* offset, const int32_t* stored_length,
                      const int32_t* length, const int32_t* value_address, const int32_t* next) {
  using namespace qn::dbfile;
  std::memset(entry, 0, TEST_BYTES);
  TEST_FIELD.set(entry, int16_t(*field));
  TEST_RELATION.set(entry, uint8_t(*relation));
  TEST_TYPE.set(entry, uint8_t(*type));
  TEST_COUNT.set(entry, uint16_t(int16_t(*count)));
  TEST_FIELD_OFFSET.set(entry, uint16_t(int16_t(*offset)));
  TEST_FIELD_LENGTH.set(entry, uint8_t(*stored_length > 0 ? *stored_length - 1 : 0));
  const uint32_t address = uint32_t(*value_address) & 0xFFFFFF;
  TEST_VALUES_LOW.set(entry, uint16_t(address));
  TEST_VALUES_HIGH.set(entry, uint8_t(address >> 16));
  TEST_NEXT.set(entry, int16_t(*next));
  if (*relation == 9 || *relation == 10) TEST_TEXT_LENGTH.set(entry, int16_t(*length > 0 ? *length - 1 : 0));
}
