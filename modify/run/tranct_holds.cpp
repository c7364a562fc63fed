// HOLD, GETHOLD and SORTHOLD of a MODIFY run, and the small services the
// interpreter calls beside them: SORTHL with its passes (HQSORT, HISORT),
// the key comparison HCOMP and the swap HSWAP; the UMF request UMFCAL;
// the bit-map routines SEGAND and BITOFF.
#include "tranct_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generic_route.h"
#include "qn/blocks/colcm.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/share_input.h"

namespace qn::modify::tranct {

// ---- HOLD, GETHOLD and SORTHOLD ------------------------------------------------------

namespace {

// The REPEAT loop around the element ends: the walk goes on after its
// ENDREPEAT.
Point end_repeat_loop() { return transfer("EXITREPEAT", 0, run().in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT); }

}  // namespace

Point run_hold(int32_t kind) {
  Run& r = run();
  const Point go_on = r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
  const int32_t k = word(r.pos + 2);
  if (k < 1 || uint32_t(k) > crtstr::MAX_HOLD_SLOTS || crtstr::HOLD_COLUMNS.at(uint32_t(k)).get() <= 0) {
    if (kind == 61 || kind == 47 || kind == 54) return go_on;
    show(msgno::HOLD_AREA_IO);
    return END_OF_RUN;
  }
  int32_t rc = 0;
  if (kind == 61 || kind == 47 || kind == 54) {
    const int32_t holdindex = crtstr::HOLD_HOLDINDEX.at(uint32_t(k)).get();
    if (holdindex >= 1) st<int32_t>(linrec::LOAD_AREA.ptr(), uint32_t(field_word(holdindex, recdes::DESCRIPTOR_POSITION)), 1);
    if (word(r.pos + 3) == 1) return go_on;
    crtstr::HOLD_INITIALISED.put(1);
    const int32_t reset = 3;
    POKONO(&reset, &k, present_map(), r.data_map, &rc);
    if (rc == 100) return end_repeat_loop();
    if (rc != 0) {
      show(msgno::HOLD_AREA_FULL);
      return END_OF_RUN;
    }
    return go_on;
  }
  if (kind == 62 || kind == 48 || kind == 55) {
    const int32_t add = 1;
    POKONO(&add, &k, present_map(), r.data_map, &rc);
    if (rc == 100) return end_repeat_loop();
    if (rc != 0) {
      show(rc == 1 ? msgno::HOLD_AREA_FULL : msgno::HOLD_AREA_IO);
      return END_OF_RUN;
    }
    return go_on;
  }
  const int32_t get = 2;
  POKONO(&get, &k, present_map(), r.data_map, &rc);
  if (rc != 0) {
    show(msgno::HOLD_AREA_IO);
    return END_OF_RUN;
  }
  recompute_process_map();
  return go_on;
}

namespace {

// The key descriptor of a pass: the key's place in the hold record (from
// 0), its length, its type code and its direction (down: descending).
struct HoldKey {
  int32_t at, length, type;
  bool down;
};

// The key of record a against the key in b: -1, 0 or 1, turned round for
// a descending key.  Reals compare by value, characters as unsigned bytes,
// every other type as signed 32-bit integers.
int hold_compare(const HoldKey& k, const uint8_t* a, const uint8_t* b) {
  int r = 0;
  const uint8_t* x = a + k.at;
  const uint8_t* y = b + k.at;
  if (k.type == 2) {
    const float p = ld<float>(x, 0), q = ld<float>(y, 0);
    r = p < q ? -1 : (p > q ? 1 : 0);
  } else if (k.type == 3 || k.type == 4) {
    const double p = ld<double>(x, 0), q = ld<double>(y, 0);
    r = p < q ? -1 : (p > q ? 1 : 0);
  } else if (k.type == 5 || k.type == 6) {
    r = std::memcmp(x, y, size_t(k.length));
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
  } else {
    const int32_t p = ld<int32_t>(x, 0), q = ld<int32_t>(y, 0);
    r = p < q ? -1 : (p > q ? 1 : 0);
  }
  return k.down ? -r : r;
}

// The records of a paged hold, reached one at a time through the record
// layer: a record's bytes stay where they are only until the next record
// is placed, so every move goes through the two record buffers.
struct PagedRecords {
  int32_t hold = 0, length = 0;
  uint32_t window = 0;
  bool failed = false;
  std::vector<uint8_t> one, two;  // buffers 1 and 2
  std::vector<uint8_t> spare;     // stands in for a record that could not be placed

  uint8_t* at(int32_t n) {
    colcm::HOLD_PAGED_SLOT.put(int16_t(hold));
    int32_t position = 0;
    PKCEXP(&length, &n, &position);
    if (position < 1) {
      failed = true;
      spare.assign(size_t(length), 0);
      return spare.data();
    }
    return ia::ptr(window + uint32_t(position - 1), uint32_t(length));
  }
  void get(int32_t n, std::vector<uint8_t>& to) { std::memcpy(to.data(), at(n), size_t(length)); }
  void put(int32_t n, const std::vector<uint8_t>& from) {
    std::vector<uint8_t> copy = from;  // `from` may be the scratch record
    std::memcpy(at(n), copy.data(), size_t(length));
  }
};

// HCOMP (key descriptor, record number n, buffer): the key of record n
// against the key in the buffer, -1, 0 or 1 (turned round for a
// descending key).
int HCOMP(PagedRecords& h, const HoldKey& key, int32_t n, const std::vector<uint8_t>& buffer) {
  return hold_compare(key, h.at(n), buffer.data());
}

// HSWAP (i, j): record i to buffer 1, record j to buffer 2, buffer 2 to
// record i, buffer 1 to record j.
void HSWAP(PagedRecords& h, int32_t i, int32_t j) {
  h.get(i, h.one);
  h.get(j, h.two);
  h.put(i, h.two);
  h.put(j, h.one);
}

// HISORT: the stable insertion pass over records 1..n: from the end down, a record
// greater than its successor moves up behind the last record it is
// greater than; records between move one place down, in one block move
// when both ends lie in the resident page.
void HISORT(PagedRecords& h, const HoldKey& k, int32_t n) {
  if (n < 2 || h.length < 1 || k.length < 1) return;
  for (int32_t i = n - 1; i >= 1 && !h.failed; --i) {
    h.get(i + 1, h.one);
    if (HCOMP(h, k, i, h.one) != 1) continue;
    int32_t p = n;
    for (; p > i; --p) {
      h.get(p, h.one);
      if (HCOMP(h, k, i, h.one) == 1) break;
    }
    h.get(i, h.one);
    uint8_t* first = h.at(i);
    const int16_t page = colcm::RESIDENT_PAGE.get();
    uint8_t* last = h.at(p);
    if (colcm::RESIDENT_PAGE.get() == page && last > first) {
      std::memmove(first, first + h.length, size_t(last - first));
    } else {
      for (int32_t q = i + 1; q <= p; ++q) {
        h.get(q, h.two);
        h.put(q - 1, h.two);
      }
    }
    h.put(p, h.one);
  }
}

// HQSORT: the quicksort pass: ranges kept on a stack of 75 pairs, the larger part
// pushed and the smaller sorted next (so the stack never holds more pairs
// than the count has binary digits).  Not stable.
void HQSORT(PagedRecords& h, const HoldKey& k, int32_t n) {
  struct Range {
    int32_t first, last;
  };
  std::vector<Range> stack;
  constexpr size_t kPairs = 75;
  Range r{1, n};
  for (;;) {
    if (h.failed) return;
    if (r.last - r.first < 1) {
      if (stack.empty()) return;
      r = stack.back();
      stack.pop_back();
      continue;
    }
    if (r.last - r.first == 1) {
      h.get(r.last, h.one);
      if (HCOMP(h, k, r.first, h.one) == 1) HSWAP(h, r.first, r.last);
      r = Range{1, 0};
      continue;
    }
    const int32_t middle = (r.first + r.last) / 2;
    std::vector<uint8_t> pivot(size_t(h.length));
    h.get(middle, pivot);
    h.get(r.first, h.one);
    h.put(middle, h.one);
    int32_t i = r.first + 1, j = r.last;
    for (;;) {
      while (i <= j && HCOMP(h, k, i, pivot) != 1) ++i;
      while (j >= i && HCOMP(h, k, j, pivot) != -1) --j;
      if (i >= j) break;
      HSWAP(h, i, j);
      --j;
    }
    h.get(j, h.one);
    h.put(r.first, h.one);
    h.put(j, pivot);
    if (stack.size() >= kPairs) return;
    if (r.first + r.last >= 2 * j) {
      stack.push_back({j + 1, r.last});
      r = Range{r.first, j - 1};
    } else {
      stack.push_back({r.first, j - 1});
      r = Range{j + 1, r.last};
    }
  }
}

// The sort keys of hold slot k for the field list (at most 8, ending at
// the first 0), in key order: each field's column, found by its LINREC
// position and its internal or written length.  0, or 11 when a field is
// no column of the hold.
int32_t sort_keys(uint32_t slot, const int16_t* fields, uint8_t descending, int32_t length, std::vector<HoldKey>& keys) {
  const int32_t columns = crtstr::HOLD_COLUMNS.at(slot).get();
  if (length < 1 || columns < 1 || crtstr::HOLD_TABLE_ADDRESS.get() == 0) return 11;
  const uint8_t* entries = ia::ptr(crtstr::HOLD_TABLE_ADDRESS.get(), 16u * uint32_t(columns));
  for (int j = 0; j < 8 && fields[j] != 0; ++j) {
    const int32_t f = fields[j];
    if (f < 1 || f > recdes::FIELD_COUNT.get()) return 11;
    const int16_t pos = field_word(f, recdes::DESCRIPTOR_POSITION);
    const int16_t len = field_word(f, recdes::DESCRIPTOR_LENGTH), written = field_word(f, recdes::DESCRIPTOR_WRITTEN_LENGTH);
    int32_t found = -1;
    for (int32_t c = 0; c < columns && found < 0; ++c) {
      const uint8_t* e = entries + 16u * uint32_t(c);
      if (HOLD_COLUMN_LINREC.get(e) == pos && (HOLD_COLUMN_LENGTH.get(e) == len || HOLD_COLUMN_LENGTH.get(e) == written))
        found = c;
    }
    if (found < 0) return 11;
    const uint8_t* e = entries + 16u * uint32_t(found);
    const HoldKey key{HOLD_COLUMN_START.get(e) - 1, HOLD_COLUMN_LENGTH.get(e), field_word(f, recdes::DESCRIPTOR_TYPE),
                      (descending & (0x80 >> j)) != 0};
    if (key.at < 0 || key.length < 1 || key.at + key.length > length) return 11;
    keys.push_back(key);
  }
  return 0;
}

}  // namespace

// SORTHL (sort field list, descending bits, hold number, return code):
// hold k's HOLDCOUNT records ordered by the keys, one pass a key from the
// least significant, each pass after the first stable.  Paged holds: the
// first pass is a quicksort (HQSORT) when there are more than 256
// records, the others insertion passes (HISORT).  Unpaged holds: every
// record is in the work area, and each pass is a stable sort (the order
// the insertion pass gives, at far fewer moves).  Return code 0 done, 11
// a field that is no column of the hold, 12 no work area.
void SORTHL(const int16_t* fields, const uint8_t* descending, const int32_t* hold, int32_t* rc) {
  const int32_t k = *hold;
  *rc = 0;
  if (k < 1 || uint32_t(k) > crtstr::MAX_HOLD_SLOTS) {
    *rc = 11;
    return;
  }
  const uint32_t slot = uint32_t(k);
  const int32_t countfield = crtstr::HOLD_HOLDCOUNT.at(slot).get();
  const int32_t n = countfield >= 1 ? ld<int32_t>(linrec::LOAD_AREA.ptr(), uint32_t(field_word(countfield, recdes::DESCRIPTOR_POSITION))) : 0;
  if (n <= 1) return;
  const int32_t length = crtstr::HOLD_RECORD_LENGTH.at(slot).get();
  std::vector<HoldKey> keys;
  if ((*rc = sort_keys(slot, fields, *descending, length, keys)) != 0) return;
  if (colcm::HOLD_PAGED.get() == 1) {
    PagedRecords h;
    h.hold = k;
    h.length = length;
    h.window = crtstr::HOLD_WORK_ADDRESS.at(slot).get();
    if (h.window == 0) {
      *rc = 12;
      return;
    }
    h.one.assign(size_t(length), 0);
    h.two.assign(size_t(length), 0);
    for (size_t j = keys.size(); j-- > 0;) {
      if (j + 1 == keys.size() && n > 256) HQSORT(h, keys[j], n);
      else HISORT(h, keys[j], n);
    }
    *rc = h.failed ? 12 : 0;
    return;
  }
  uint8_t* area = ia::ptr(crtstr::HOLD_WORK_ADDRESS.at(slot).get(), uint32_t(n * length));
  std::vector<std::vector<uint8_t>> records(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) records[size_t(i)].assign(area + i * length, area + (i + 1) * length);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    const HoldKey kk = *key;
    std::stable_sort(records.begin(), records.end(), [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      return hold_compare(kk, a.data(), b.data()) < 0;
    });
  }
  for (int32_t i = 0; i < n; ++i) std::memcpy(area + i * length, records[size_t(i)].data(), size_t(length));
}

Point run_sorthold() {
  Run& r = run();
  int16_t fields[8];
  for (int j = 0; j < 8; ++j) fields[j] = word(r.pos + 4 + j);
  const uint8_t order = uint8_t(uint16_t(word(r.pos + 3)) & 0xFF);
  const int32_t k = word(r.pos + 2);
  int32_t rc = 0;
  SORTHL(fields, &order, &k, &rc);
  if (rc != 0) return INTERNAL_ERROR;
  return r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
}

// ---- The UMF request and the bit-map routines -------------------------------------

// UMFCAL: on the generic interface route (a QSET-route file served by the
// QMF entries) the statement goes to the interface as one request
// (DBCALL 18); a status it answers, or one it leaves in PARMS 1808, is the
// return code.  Off that route nothing happens.
void UMFCAL(const int32_t* a, const int32_t* flag, const int32_t* b, const uint32_t* data, int32_t* rc) {
  if (parms::QSET_ROUTE.get() == 0 || !route::generic()) return;
  DbArgs request;
  request.request[0] = *a;
  request.request[1] = *flag;
  request.request[2] = *b;
  request.request[3] = int32_t(IADDR(*data));
  *rc = DBCALL(DB_REQUEST, request);
  if (*rc == 0) *rc = parms::ROUTE_RETURN_CODE.get();
}

void SEGAND(uint8_t* process, const uint8_t* data) {
  for (uint32_t i = 0; i < parms::SEGMENT_MAP_BYTES; ++i) process[i] = uint8_t(process[i] & data[i]);
}

void BITOFF(const int32_t* count, uint8_t* map, const int32_t* first) {
  for (int32_t n = *first; n < *first + *count; ++n) clear(map, n);
}

}  // namespace qn::modify::tranct
