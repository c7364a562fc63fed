// The hold records of a MODIFY run: POKONO adds the current values of a
// hold's columns as a new record (1), gets the record HOLDINDEX names back
// into LINREC (2) and starts the hold afresh (3); PKCEXP gives a record's
// place; PKAEXP answers whether holds are paged (they never are here: the
// records stay in the hold's work area, which grows as they come).
//
// A hold slot (CRTSTR 2080 + 64(k - 1)) gives the record length, the work
// area (size and integer address), the column count and the field numbers
// of HOLDINDEX and HOLDCOUNT, whose 32-bit values are in LINREC.  The
// column table (CRTSTR 2064) has 16-byte entries: length (byte 4), LINREC
// position (byte 6) and the 1-based position in the hold record (byte 8).
#include <algorithm>
#include <cstring>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/share_input.h"

namespace {

using namespace qn;

constexpr uint32_t kColumnBytes = 16;
constexpr At<int16_t> kColumnLength{4};
constexpr At<int16_t> kColumnLinrec{6};
constexpr At<int16_t> kColumnStart{8};
constexpr int32_t kFirstRecords = 64;

int32_t& linrec_word(int32_t field) {
  static int32_t none = 0;
  if (field < 1 || field > recdes::FIELD_COUNT.get()) return none;
  const int16_t at = recdes::FIELD_POSITION.at(uint32_t(field)).get();
  return *reinterpret_cast<int32_t*>(block_ptr(Blk::LINREC, uint32_t(at), 4));
}

}  // namespace

QN_EXPORT void PKAEXP(const int32_t* area, int32_t* answer) {
  (void)area;
  *answer = 1;  // not paged
}

QN_EXPORT void PKCEXP(const int32_t* record_length, const int32_t* n, int32_t* position) {
  *position = *record_length * (*n - 1) + 1;
}

QN_EXPORT void POKONO(const int32_t* operation, const int32_t* hold, uint8_t* present_map, const uint8_t* segment_map,
                      int32_t* return_code) {
  (void)segment_map;
  *return_code = 0;
  const int32_t k = *hold;
  if (k < 1 || uint32_t(k) > crtstr::MAX_HOLD_SLOTS || crtstr::HOLD_COLUMNS.at(uint32_t(k)).get() <= 0) {
    *return_code = 2;
    return;
  }
  const uint32_t slot = uint32_t(k);
  const int32_t length = std::max(crtstr::HOLD_RECORD_LENGTH.at(slot).get(), 1);
  const int32_t columns = crtstr::HOLD_COLUMNS.at(slot).get();
  const uint32_t table = crtstr::HOLD_TABLE_ADDRESS.get();
  int32_t& count = linrec_word(crtstr::HOLD_HOLDCOUNT.at(slot).get());
  int32_t& index = linrec_word(crtstr::HOLD_HOLDINDEX.at(slot).get());
  if (*operation == 3) {
    count = 0;
    index = 1;
    return;
  }
  if (table == 0) {
    *return_code = 2;
    return;
  }
  const uint8_t* entries = ia::ptr(table, kColumnBytes * uint32_t(columns));
  if (*operation == 1) {
    const int32_t n = count + 1;
    int32_t size = crtstr::HOLD_WORK_SIZE.at(slot).get();
    uint32_t area = crtstr::HOLD_WORK_ADDRESS.at(slot).get();
    if (int64_t(n) * length > size) {
      // The work area doubles, the records held so far copied.
      int32_t grown = std::max<int32_t>(size * 2, kFirstRecords * length);
      if (int64_t(grown) < int64_t(n) * length) grown = n * length;
      int32_t iaddr = 0, rc = 1;
      YGETCR(&grown, &iaddr, &rc);
      if (rc != 0 || iaddr == 0) {
        *return_code = 1;
        return;
      }
      if (area != 0) {
        std::memcpy(ia::ptr(uint32_t(iaddr), uint32_t(size)), ia::ptr(area, uint32_t(size)), size_t(size));
        int32_t old = int32_t(area);
        YFRECR(&size, &old, &rc);
      }
      area = uint32_t(iaddr);
      size = grown;
      crtstr::HOLD_WORK_ADDRESS.at(slot).put(area);
      crtstr::HOLD_WORK_SIZE.at(slot).put(size);
    }
    int32_t at = 0;
    PKCEXP(&length, &n, &at);
    uint8_t* record = ia::ptr(area + uint32_t(at - 1), uint32_t(length));
    for (int32_t j = 0; j < columns; ++j) {
      const uint8_t* e = entries + kColumnBytes * uint32_t(j);
      const int16_t len = kColumnLength.get(e), from = kColumnLinrec.get(e), to = kColumnStart.get(e);
      if (len <= 0 || to < 1 || to - 1 + len > length) continue;
      std::memcpy(record + to - 1, block_ptr(Blk::LINREC, uint32_t(from), uint32_t(len)), size_t(len));
    }
    count = n;
    crtstr::HOLD_HELD.at(slot).put(n);
    return;
  }
  if (*operation == 2) {
    // A hold never started with INIT-HOLD is read from its first record.
    const int32_t n = index < 1 ? 1 : index;
    const uint32_t area = crtstr::HOLD_WORK_ADDRESS.at(slot).get();
    if (n < 1 || n > count || area == 0) {
      *return_code = 100;
      return;
    }
    int32_t at = 0;
    PKCEXP(&length, &n, &at);
    const uint8_t* record = ia::ptr(area + uint32_t(at - 1), uint32_t(length));
    for (int32_t j = 0; j < columns; ++j) {
      const uint8_t* e = entries + kColumnBytes * uint32_t(j);
      const int16_t len = kColumnLength.get(e), to = kColumnLinrec.get(e), from = kColumnStart.get(e);
      if (len <= 0 || from < 1 || from - 1 + len > length) continue;
      std::memcpy(block_ptr(Blk::LINREC, uint32_t(to), uint32_t(len)), record + from - 1, size_t(len));
      // The field whose value this is counts as given.
      for (int32_t f = 1; present_map && f <= recdes::FIELD_COUNT.get(); ++f)
        if (recdes::FIELD_POSITION.at(uint32_t(f)).get() == to) {
          present_map[(f - 1) / 8] |= uint8_t(0x80 >> ((f - 1) % 8));
          break;
        }
    }
    index = n + 1;
    return;
  }
  *return_code = 2;
}
