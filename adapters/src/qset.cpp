// QSET: the file-action hook of the data-maintenance run for files that an
// adapter's maintenance routine serves.  An open describes the structure
// (the listed segments, one file entry per engine file type with its
// maintenance routine and its segment set) and calls every entry's
// routine with action code 11 (18 for "OPC"); "QRN" turns the caller's
// code into calls of the routine of the segment's entry; "CLO" calls every
// routine with code 12 and releases the open's storage.
//
// The open also describes the structure for the routines: the list
// position records (ancestry, key order, descendants and siblings), one
// segment request record per position, the field offsets inside each
// segment's record, the record lengths and the field bitmap; everything
// hangs on the control block's storage chain, released by the close.
// Codes 7 (a sub-tree, walked by the walk rule) and 8 (a descendant chain
// in key order) act over that description.
//
// The maintenance routine: six pointers (action code, value in/out, the
// 400-byte record buffer, return code out, the CVTX block, the request
// area).  Return codes: 0 done, 1 found, 2 (open) the indicator, 4 stop.
// Messages are lines of QRNSAM.ERR ("QRNSAM  ERRORS  **").
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/adapt/loader.h"
#include "qn/adapt/qset.h"
#include "qn/adapt/utility.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/options.h"
#include "qn/recio.h"
#include "qn/terminal.h"

namespace {

using namespace qn;
namespace q = qn::adapt::qset;

// The operations by their place among QSET's six words.
constexpr int32_t kOpen = 1, kClose = 2, kAction = 5, kOpenChange = 6;

using Routine = void(int32_t*, int32_t*, uint8_t*, int32_t*, uint8_t*, uint8_t*);

// Module-held action state; the control block, the segment list area and
// the request area are segments of emulated memory got on the first call.
struct State {
  bool allocated = false;
  uint32_t control_fp = 0;
  uint32_t list_fp = 0;
  uint32_t request_fp = 0;
  uint8_t buffer[q::kRecordBytes] = {};
  uint8_t second[q::kRecordBytes] = {};
};

State& state() {
  static State s;
  return s;
}

uint8_t* request() { return mem::ptr(state().request_fp, q::kRequestBytes); }
uint8_t* control() { return mem::ptr(state().control_fp, q::kControlBytes); }
uint8_t* list_area() { return mem::ptr(state().list_fp, q::kListBytes); }

void set_bit(uint8_t* set, int32_t s) { set[(s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8)); }
bool bit(const uint8_t* set, int32_t s) { return (set[(s - 1) / 8] & (0x80 >> ((s - 1) % 8))) != 0; }

std::string word(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

// QSETMS: message n of QRNSAM.ERR with its substitution texts, written
// to the terminal.
void QSETMS(int32_t n, const std::string& first = {}, const std::string& second = {}) {
  static const uint8_t kName[19] = "QRNSAM  ERRORS  **";
  uint8_t line[recio::kMaxTextRecord] = {};
  int16_t length = 0;
  const int32_t record = n;
  const int32_t rc = ERRGET(&record, kName, line, &length);
  std::string text;
  if (rc != -1 && length > 0) {
    text = word(line, size_t(std::min<int16_t>(length, recio::kMaxTextRecord)));
    if (!first.empty()) text += " : " + first;
    if (!second.empty()) text += "/" + second;
  } else {
    char missing[64];
    std::snprintf(missing, sizeof missing, "  ERROR MESSAGE TEXT MISSING%8d", n);
    text = missing;
  }
  // The first character of a terminal line is its carriage control.
  text.insert(text.begin(), ' ');
  const int16_t k = int16_t(std::min<size_t>(text.size(), 32767));
  int16_t status = 0;
  TERMOT(&k, reinterpret_cast<const uint8_t*>(text.data()), &status);
}

// QSETAL: the three work areas (control block, segment list area, request
// area), got once for the life of the library.
bool QSETAL() {
  State& s = state();
  if (s.allocated) return true;
  const uint16_t a = mem::alloc(q::kControlBytes), b = mem::alloc(q::kListBytes), c = mem::alloc(q::kRequestBytes);
  if (a == 0 || b == 0 || c == 0) {
    for (uint16_t sel : {a, b, c})
      if (sel) mem::free(sel);
    return false;
  }
  s.control_fp = mkfp(a, 0);
  s.list_fp = mkfp(b, 0);
  s.request_fp = mkfp(c, 0);
  std::memset(control(), 0, q::kControlBytes);
  std::memset(list_area(), 0, q::kListBytes);
  std::memset(request(), 0, q::kRequestBytes);
  s.allocated = true;
  return true;
}

// ---- The prepared structure (all of it on the open's storage chain) ----

int32_t listed() { return q::CB_LISTED.get(control()); }

// List position record i (1 .. n).
uint8_t* position(int32_t i) {
  return mem::ptr(q::CB_POSITIONS.get(control()) + q::kPositionBytes * uint32_t(i - 1), q::kPositionBytes);
}
uint8_t* segment_request(int32_t i) {
  return mem::ptr(q::CB_SEGMENT_REQUESTS.get(control()) + q::kSegmentRequestBytes * uint32_t(i - 1),
                  q::kSegmentRequestBytes);
}
int32_t entry_count() { return q::CB_ENTRY_COUNT.get(control()); }
uint8_t* entry(int32_t e) {
  return mem::ptr(q::CB_ENTRIES.get(control()) + q::kEntryBytes * uint32_t(e - 1), q::kEntryBytes);
}

bool flag(const uint8_t* record, uint32_t at, int32_t k) { return bit(record + at, k); }
void raise(uint8_t* record, uint32_t at, int32_t k) { set_bit(record + at, k); }

int32_t segment_at(int32_t i) {
  return i >= 1 && i <= q::kMaxListed ? ld<int16_t>(list_area() + 2 * uint32_t(i - 1)) : 0;
}
int32_t position_of(int32_t s) {
  return s >= 1 && s <= q::kMaxListed ? ld<int16_t>(list_area() + q::LIST_POSITIONS + 2 * uint32_t(s - 1)) : 0;
}

bool refused(int32_t j) {
  return j >= 1 && j <= listed() && flag(segment_request(j), q::SREQ_FLAGS, q::SREQ_REFUSED);
}

// Work storage of this open: hung on the control block's chain, zeroed.
uint32_t get_storage(uint32_t bytes) {
  uint32_t chain = q::CB_STORAGE.get(control());
  const int32_t size = int32_t(bytes);
  farptr at = 0;
  GGETSP(&chain, &size, &at);
  q::CB_STORAGE.set(control(), chain);
  if (at == 0) {
    QSETMS(q::kNoStorage);
    q::CB_STATUS.set(control(), 1);
    return 0;
  }
  std::memset(mem::ptr(at, bytes), 0, bytes);
  return at;
}

// The record-layer routines of the shared module, reached by name.
template <class F>
F* shared(const char* name) {
  uint32_t entry = 0;
  if (_PROC_ADDR(name, "QNSHARE", &entry) != 0 || entry == 0) return nullptr;
  return code::as<F>(entry);
}

int16_t seg_word(int32_t s, uint32_t at) { return ld<int16_t>(levcm::segment_entry(uint32_t(s)).ptr() + at); }
void put_seg_word(int32_t s, uint32_t at, int16_t v) { st<int16_t>(levcm::segment_entry(uint32_t(s)).ptr() + at, v); }
bool in_use(int32_t s) { return s >= 1 && s <= int32_t(levcm::MAX_SEGMENTS) && seg_word(s, levcm::SEGMENT_LEVEL) != 0; }
int32_t seg_type(int32_t s) { return seg_word(s, levcm::SEGMENT_TYPE); }
bool passed_type(int32_t t) { return t == 3 || t == 5 || t == 8; }

// The per-field run-time records: from the place CVTX slot 36 names, else
// the descriptors after the first described segment record.
struct Fields {
  uint32_t base = 0;
  uint8_t* at(int32_t f) const {
    return base ? mem::ptr(mem::add(base, int64_t(q::FIELD_RECORD_BYTES) * (f - 1)), q::FIELD_RECORD_BYTES) : nullptr;
  }
};

Fields field_records(const uint8_t* cvtx) {
  Fields r;
  if (cvtx) r.base = ld<uint32_t>(cvtx + 4 * cvt::FIRST_SEGMENT_RECORD);
  if (r.base == 0 && block_far(Blk::RECDES) != 0) {
    const int32_t first = std::max<int32_t>(recdes::FIRST_SEGMENT_RECORD.get(), 0);
    r.base = mem::add(block_far(Blk::RECDES), recdes::HEADER_BYTES + int64_t(recdes::DESCRIPTOR_BYTES) * first);
  }
  return r;
}

// QSETPE: the list position records' ancestry and flags.
void QSETPE(int32_t n) {
  uint8_t* list = list_area();
  std::memset(list + q::LIST_POSITIONS, 0, q::kListBytes - q::LIST_POSITIONS);
  for (int32_t i = 1; i <= n; ++i) st<int16_t>(list + q::LIST_POSITIONS + 2 * uint32_t(segment_at(i) - 1), int16_t(i));
  const uint8_t* parser_set = gtest::SEGMENT_SET.ptr();
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = segment_at(i);
    uint8_t* p = position(i);
    std::memcpy(p + q::POS_NAME, levcm::segment_name(uint32_t(s)).ptr(), 8);
    const int32_t parent = seg_word(s, levcm::SEGMENT_PARENT);
    q::POS_PARENT.set(p, position_of(parent));
    if (i > 1) {
      int32_t t = parent, answer = 1;
      for (int32_t guard = 0; guard <= q::kMaxListed; ++guard) {
        if (t == 0 || position_of(t) == 0) break;
        if (!passed_type(seg_type(t))) {
          answer = position_of(t);
          break;
        }
        t = seg_word(t, levcm::SEGMENT_PARENT);
      }
      q::POS_ANCESTOR.set(p, answer);
    }
    q::POS_SEGMENT.set(p, s);
    q::POS_RECORD_LENGTH.set(p, seg_word(s, levcm::SEGMENT_DATA_LENGTH));
    // Every listed segment is in the set the preparation is handed.
    raise(p, q::POS_FLAGS, q::FLAG_IN_SET);
    raise(p, q::POS_FLAGS, q::FLAG_IN_SET_TOO);
    const int32_t type = seg_type(s);
    if (i > 1 && (passed_type(type) || type == 9)) raise(p, q::POS_FLAGS, q::FLAG_PASSED_TYPE);
    if (i == 1) raise(p, q::POS_FLAGS, q::FLAG_FIRST);
  }
  for (int32_t i = 1; i <= n; ++i) {
    uint8_t* p = position(i);
    if (flag(p, q::POS_FLAGS, q::FLAG_PASSED_TYPE)) continue;
    // Climb the ancestor links to the first position in the set.
    int32_t k = q::POS_ANCESTOR.get(p);
    for (int32_t guard = 0; k >= 1 && k <= n && guard <= n; ++guard) {
      if (flag(position(k), q::POS_FLAGS, q::FLAG_IN_SET)) {
        if (bit(parser_set, q::POS_SEGMENT.get(position(k)))) raise(p, q::POS_FLAGS, q::FLAG_ANCESTOR_IN_PARSER_SET);
        break;
      }
      const int32_t up = q::POS_ANCESTOR.get(position(k));
      if (up == k) break;
      k = up;
    }
  }
}

// QSETNV: levels, the key order, descendants and siblings.
void QSETNV(int32_t n) {
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = segment_at(i);
    q::POS_LEVEL.set(position(i), seg_word(s, levcm::SEGMENT_LEVEL));
    q::POS_KEY.set(position(i), seg_word(s, levcm::SEGMENT_RENUMBER));
  }
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t key = q::POS_KEY.get(position(i));
    int32_t next = 0, above = 0;
    for (int32_t k = 1; k <= n && next == 0; ++k)
      if (q::POS_KEY.get(position(k)) == key + 1) next = k;
    if (next == 0) {
      for (int32_t k = 1; k <= n; ++k) {
        const int32_t kk = q::POS_KEY.get(position(k));
        if (kk > key && (above == 0 || kk <= q::POS_KEY.get(position(above)))) above = k;
      }
      next = above;
    }
    q::POS_NEXT_IN_ORDER.set(position(i), next);
  }
  for (int32_t i = 1; i <= n; ++i) {
    uint8_t* p = position(i);
    const int32_t level = q::POS_LEVEL.get(p);
    int32_t k = q::POS_NEXT_IN_ORDER.get(p);
    for (int32_t guard = 0; k != 0 && guard < n; ++guard) {
      const int32_t lk = q::POS_LEVEL.get(position(k));
      if (lk > level) {
        if (!flag(p, q::POS_FLAGS, q::FLAG_HAS_DESCENDANTS)) {
          q::POS_DESCENDANT.set(p, k);
          raise(p, q::POS_FLAGS, q::FLAG_HAS_DESCENDANTS);
        }
      } else {
        if (lk == level) q::POS_SIBLING.set(p, k);
        break;
      }
      k = q::POS_NEXT_IN_ORDER.get(position(k));
    }
    if (!flag(p, q::POS_FLAGS, q::FLAG_HAS_DESCENDANTS)) {
      raise(p, q::POS_FLAGS, q::FLAG_NO_DESCENDANTS);
      q::POS_DESCENDANT.set(p, flag(p, q::POS_FLAGS, q::FLAG_PASSED_TYPE) ? q::POS_ANCESTOR.get(p) : i);
    }
    if (q::POS_SIBLING.get(p) == 0) {
      raise(p, q::POS_FLAGS, q::FLAG_NO_SIBLING);
      q::POS_SIBLING.set(p, q::POS_ANCESTOR.get(p));
    }
  }
}

// QSETSR: the segment requests and the field offsets inside each segment's
// record.
void QSETSR(int32_t n, const Fields& fields) {
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = segment_at(i);
    uint8_t* r = segment_request(i);
    const int32_t first = seg_word(s, levcm::SEGMENT_FIRST_FIELD), last = seg_word(s, levcm::SEGMENT_LAST_FIELD);
    int32_t offset = 0;
    for (int32_t f = std::max(first, 1); f <= last && fields.base; ++f) {
      uint8_t* d = fields.at(f);
      q::FIELD_RECORD_OFFSET.set(d, int16_t(offset));
      if (!bit(d + q::FIELD_RECORD_FLAGS, q::FIELD_TAKES_NO_ROOM)) offset += q::FIELD_RECORD_LENGTH.get(d);
    }
    std::memcpy(r + q::SREQ_NAME, levcm::segment_name(uint32_t(s)).ptr(), 8);
    if (!in_use(s) || seg_word(s, levcm::SEGMENT_OCCURS) != 0) continue;
    set_bit(r + q::SREQ_POSITIONS, i);
    const int32_t level = seg_word(s, levcm::SEGMENT_LEVEL);
    for (int32_t t = s + 1; t <= int32_t(levcm::MAX_SEGMENTS) && t <= q::kMaxListed; ++t) {
      if (seg_word(t, levcm::SEGMENT_LEVEL) <= level) break;
      if (position_of(t) != 0 && seg_word(t, levcm::SEGMENT_OCCURS) == 0) set_bit(r + q::SREQ_POSITIONS, position_of(t));
    }
  }
}

bool skipped(int32_t s) { return !in_use(s) || word(levcm::segment_name(uint32_t(s)).ptr(), 8) == "DUMMY"; }

// QSETFE: the file entries, their segment sets, the field bitmap and the
// record lengths.
bool QSETFE(int32_t n, const Fields& fields) {
  const uint32_t sets = get_storage(q::kSetsBytes);
  if (sets == 0) return false;
  int32_t count = 0;
  q::CB_ENTRY_COUNT.set(control(), 0);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = segment_at(i);
    if (skipped(s)) continue;
    uint8_t type[8];
    if (seg_word(s, levcm::SEGMENT_OCCURS) != 0) {
      std::memcpy(type, "OCCURS  ", 8);
    } else {
      const uint32_t f = levcm::FILE.at(uint32_t(s)).get();
      if (f >= 1 && f <= filctl::MAX_FILES) std::memcpy(type, filctl::suffix(f).ptr(), 8);
      else std::memset(type, ' ', 8);
    }
    int32_t e = 0;
    for (int32_t k = 1; k <= count && e == 0; ++k)
      if (std::memcmp(entry(k) + q::ENTRY_TYPE, type, 8) == 0) e = k;
    if (e == 0) {
      if (count == q::kMaxEntries) {
        QSETMS(q::kNoStorage);
        q::CB_STATUS.set(control(), 1);
        return false;
      }
      e = ++count;
      q::CB_ENTRY_COUNT.set(control(), count);
      uint8_t* en = entry(e);
      const uint32_t f = levcm::FILE.at(uint32_t(s)).get();
      if (f >= 1 && f <= filctl::MAX_FILES) std::memcpy(en + q::ENTRY_MASTER, filctl::name_type_mode(f).ptr(), 8);
      else std::memset(en + q::ENTRY_MASTER, ' ', 8);
      std::memcpy(en + q::ENTRY_TYPE, type, 8);
      q::ENTRY_SEGMENTS.set(en, sets + 16 * uint32_t(e - 1));
    }
    q::POS_ENTRY.set(position(i), e);
  }
  const int32_t last_segment = segment_at(n);
  const int32_t last_field = std::max<int32_t>(seg_word(last_segment, levcm::SEGMENT_LAST_FIELD), 0);
  q::CB_LAST_FIELD.set(control(), last_field);
  const uint32_t bitmap_bytes = uint32_t(last_field) / 8 + 1;
  const uint32_t bitmap = get_storage(bitmap_bytes);
  if (bitmap == 0) return false;
  uint8_t* bits = mem::ptr(bitmap, bitmap_bytes);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = segment_at(i), occurs = seg_word(s, levcm::SEGMENT_OCCURS);
    if (occurs < 0 && -occurs <= last_field) set_bit(bits, -occurs);
    if (occurs != 0) set_bit(request() + q::REQ_OCCURS_SEGMENTS, s);
  }
  q::REQ_FIELD_BITMAP.set(request(), bitmap);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = segment_at(i);
    if (skipped(s)) continue;
    const int32_t e = q::POS_ENTRY.get(position(i));
    set_bit(mem::ptr(q::ENTRY_SEGMENTS.get(entry(e)), 16), s);
    const int32_t f = seg_word(s, levcm::SEGMENT_LAST_FIELD);
    if (f < 1 || fields.base == 0) continue;
    const uint8_t* d = fields.at(f);
    put_seg_word(s, levcm::SEGMENT_DATA_LENGTH, int16_t(q::FIELD_RECORD_OFFSET.get(d) + q::FIELD_RECORD_LENGTH.get(d)));
    if (word(d + q::FIELD_RECORD_NAME, 12) == "MAPFIELD" && f <= last_field) set_bit(bits, f);
  }
  return true;
}

// QSETPR: the structure of the current description, written for the
// maintenance routines on an open; a failure leaves the control block's
// status nonzero.
void QSETPR(const uint8_t* cvtx) {
  uint8_t* cb = control();
  q::CB_STATUS.set(cb, 0);
  q::CB_LIST.set(cb, IADDR(state().list_fp));
  q::CB_POSITION_TABLE.set(cb, IADDR(state().list_fp + q::LIST_POSITIONS));
  std::memset(request(), 0, q::kRequestBytes);

  const int32_t segments = std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, q::kMaxListed);
  uint8_t set[8] = {};
  for (int32_t s = 1; s <= segments; ++s) set_bit(set, s);
  std::memset(list_area(), 0, q::kListBytes);
  int32_t list[q::kMaxListed] = {}, n = 0;
  const int32_t mode = 2;
  if (auto* ptol = shared<void(int32_t*, int32_t*, const uint8_t*, const int32_t*)>("PTOL")) {
    ptol(list, &n, set, &mode);
  } else {
    for (int32_t s = 1; s <= segments; ++s) list[n++] = s;
  }
  n = std::clamp<int32_t>(n, 0, q::kMaxListed);
  for (int32_t i = 1; i <= n; ++i) st<int16_t>(list_area() + 2 * uint32_t(i - 1), int16_t(list[i - 1]));
  q::CB_LISTED.set(control(), n);
  if (n == 0) return;

  const uint32_t positions = get_storage(q::kPositionBytes * uint32_t(n) + 4);
  if (positions == 0) return;
  q::CB_POSITIONS.set(control(), positions);
  q::CB_POSITIONS_COPY.set(control(), positions);
  q::CB_POSITIONS_WORKER.set(control(), positions);
  QSETPE(n);

  // The navigation step leaves the segment table as it found it.
  uint8_t* table = levcm::segment_entry(1).ptr();
  auto* retvw1 = shared<void(const int32_t*, const uint8_t*, uint8_t*, int32_t*)>("RETVW1");
  auto* retvw2 = shared<void(const uint8_t*, uint8_t*, const int32_t*)>("RETVW2");
  static uint8_t kept[1280];
  int32_t held = 0;
  if (retvw1) retvw1(&segments, table, kept, &held);
  QSETNV(n);
  if (retvw2) retvw2(kept, table, &segments);

  q::CB_ENTRY_COUNT.set(control(), q::kMaxEntries);
  q::CB_ENTRY_SIZE.set(control(), q::kEntryBytes);
  const uint32_t entries = get_storage(q::kEntryBytes * q::kMaxEntries);
  if (entries == 0) return;
  q::CB_ENTRIES.set(control(), entries);
  const uint32_t requests = get_storage(q::kSegmentRequestStride * uint32_t(n));
  if (requests == 0) return;
  q::CB_SEGMENT_REQUESTS.set(control(), requests);
  const Fields fields = field_records(cvtx);
  QSETSR(n, fields);
  if (!QSETFE(n, fields)) return;
  const uint32_t area = get_storage(uint32_t(std::max<int32_t>(recdes::FIELD_COUNT.get(), 0)) / 8 + 1);
  if (area == 0) return;
  q::CB_FIELD_AREA.set(control(), area);
}

// The walk rule of the sub-tree action: the next position under start
// from cur, 0 when the walk ends.
int32_t QSETWK(int32_t start, int32_t cur, int32_t descend) {
  const int32_t n = listed();
  if (cur < 1 || cur > n || start < 1 || start > n) return 0;
  uint8_t* c = position(cur);
  int32_t next = 0;
  if (descend != 0 || flag(c, q::POS_FLAGS, q::FLAG_PASSED_TYPE)) {
    q::POS_MARK.set(c, descend);
    next = q::POS_DESCENDANT.get(c);
    if (next < 1 || next > n) return 0;
    if (flag(c, q::POS_FLAGS, q::FLAG_HAS_DESCENDANTS)) q::POS_MARK.set(position(next), 0);
  } else {
    next = q::POS_SIBLING.get(c);
    if (next < 1 || next > n) return 0;
    q::POS_MARK.set(c, 0);
    if (!flag(c, q::POS_FLAGS, q::FLAG_NO_SIBLING)) q::POS_MARK.set(position(next), 0);
  }
  return q::POS_LEVEL.get(position(next)) > q::POS_LEVEL.get(position(start)) ? next : 0;
}

// One call of entry e's routine with the code and the value.
int32_t call(int32_t e, int32_t code, int32_t* value, uint8_t* cvtx) {
  if (e < 1 || e > entry_count()) return 0;
  uint8_t* en = entry(e);
  const uint32_t routine = q::ENTRY_ROUTINE.get(en);
  auto* f = routine ? code::as<Routine>(routine) : nullptr;
  if (f == nullptr) return 0;
  q::CB_ENTRY_IN_USE.set(control(), e);
  if (cvtx) st<uint32_t>(cvtx + q::kCvtxSegmentSet, IADDR(q::ENTRY_SEGMENTS.get(en)));
  int32_t rc = 0;
  f(&code, value, state().buffer, &rc, cvtx, request());
  return rc;
}

int32_t open_entries(int32_t code, int32_t* indicator, uint8_t* cvtx) {
  uint8_t* req = request();
  std::memset(req + q::REQ_REFUSED, 0, 8);
  q::REQ_LISTED.set(req, uint32_t(listed()));
  q::REQ_SEGMENT_REQUESTS.set(req, q::CB_SEGMENT_REQUESTS.get(control()));
  q::REQ_POSITIONS.set(req, q::CB_POSITIONS_WORKER.get(control()));
  q::REQ_LIST.set(req, q::CB_LIST.get(control()));
  if (indicator) *indicator = 0;
  for (int32_t e = 1; e <= entry_count(); ++e) {
    uint8_t* en = entry(e);
    if (q::ENTRY_ROUTINE.get(en) == 0) {
      char type[9] = {};
      std::memcpy(type, en + q::ENTRY_TYPE, 8);
      uint32_t routine = 0;
      MODLNK(type, &routine);
      q::ENTRY_ROUTINE.set(en, routine);
      if (routine == 0) {
        QSETMS(q::kNoRoutine, word(en + q::ENTRY_TYPE, 8));
        q::CB_STATUS.set(control(), 1);
        return 4;
      }
    }
    int32_t value = 0;
    const int32_t rc = call(e, code, &value, cvtx);
    if (rc == 4) return 4;
    if (rc == 2 && indicator) *indicator = 1;
  }
  // The segments the routines refused during the open.
  for (int32_t j = 1; j <= listed(); ++j)
    if (bit(request() + q::REQ_REFUSED, segment_at(j))) raise(segment_request(j), q::SREQ_FLAGS, q::SREQ_REFUSED);
  return 0;
}

// Code 16: a statement text in pieces, handed whole (its length word
// first) to the ORACLE routine after the last piece.
int32_t statement_piece(uint8_t* record, uint8_t* cvtx) {
  static uint32_t block = 0;  // far address of the text block, 0 = none
  static uint32_t fill = 0;
  auto forget = [] {
    if (block) mem::free(fpsel(block));
    block = 0;
    fill = 0;
  };
  if (q::REC_SEGMENT.get(record) != 1) {
    QSETMS(q::kStatementKind);
    forget();
    return 4;
  }
  if (block == 0) {
    const uint16_t sel = mem::alloc(q::kStatementBytes);
    if (sel == 0) {
      QSETMS(q::kNoStorage);
      return 4;
    }
    block = mkfp(sel, 0);
    fill = 2;
  }
  const int32_t length = q::REC_FOUND.get(record);
  if (length < 0 || fill + uint32_t(length) > q::kStatementBytes) {
    QSETMS(q::kStatementTooLong);
    forget();
    return 4;
  }
  const uint8_t* piece = length ? ia::ptr(q::REC_PIECE.get(record), uint32_t(length)) : nullptr;
  if (length && piece == nullptr) {
    forget();
    return 4;
  }
  uint8_t* text = mem::ptr(block, q::kStatementBytes);
  if (length) std::memcpy(text + fill, piece, size_t(length));
  fill += uint32_t(length);
  if (q::REC_MORE.get(record) != 0) return 0;
  st<uint16_t>(text, uint16_t(fill - 2));
  q::REQ_STATEMENT.set(request(), IADDR(block));
  uint32_t routine = 0;
  MODLNK("ORACLE  ", &routine);
  int32_t rc = 4;
  if (routine == 0) {
    QSETMS(q::kNoRoutine, "ORACLE");
    q::CB_STATUS.set(control(), 1);
  } else if (auto* f = code::as<Routine>(routine)) {
    int32_t code = 16, value = 0;
    rc = 0;
    f(&code, &value, state().buffer, &rc, cvtx, request());
  }
  forget();
  return rc;
}

// The name texts of message 108: the serving entry's master and the segment.
void refused_message(int32_t j, int32_t segment_position) {
  const int32_t e = q::POS_ENTRY.get(position(j));
  const std::string master = e >= 1 && e <= entry_count() ? word(entry(e) + q::ENTRY_MASTER, 8) : std::string();
  QSETMS(q::kRefusedSegment, master, word(position(segment_position) + q::POS_NAME, 8));
}

bool image_fits(int32_t length) {
  if (length >= 0 && length <= int32_t(q::kRecordBytes)) return true;
  QSETMS(q::kImageTooLong, std::to_string(length));
  return false;
}

void load_image(const uint8_t* record, int32_t length) {
  std::memset(state().buffer, 0, q::kRecordBytes);
  std::memcpy(state().buffer, record + q::REC_IMAGE, size_t(length));
  q::REQ_IMAGE_LENGTH.set(request(), (length + 3) / 4 * 4);
}

// Code 7: the sub-tree under list position j, walked by the walk rule;
// word 16 counts the segments acted on.
int32_t sub_tree(int32_t j, uint8_t* record, uint8_t* cvtx) {
  const int32_t start = j;
  q::REC_VALUE.set(record, 0);
  if (refused(start)) {
    refused_message(start, start);
    return 0;
  }
  int32_t value = q::REC_SEGMENT.get(record), count = 0;
  bool acting = true;
  for (;;) {
    if (acting) {
      q::CB_DESCEND.set(control(), 1);
      const int32_t rc = call(q::POS_ENTRY.get(position(j)), 7, &value, cvtx);
      if (rc != 0) {
        q::REC_VALUE.set(record, 0);
        return rc;
      }
      q::REC_VALUE.set(record, ++count);
      // The routine may leave another segment in the value.
      if (const int32_t at = position_of(value); at != 0) j = at;
    }
    j = QSETWK(start, j, q::CB_DESCEND.get(control()));
    if (j == 0) {
      q::REC_FOUND.set(record, 0);
      return 0;
    }
    value = segment_at(j);
    const int32_t e = q::POS_ENTRY.get(position(j));
    if (refused(j) || e == 0 || flag(position(j), q::POS_FLAGS, q::FLAG_SKIP_IN_WALK)) {
      q::CB_DESCEND.set(control(), 0);
      if (const int32_t at = position_of(value); at != 0) j = at;
      acting = false;
      continue;
    }
    const int32_t rc = call(e, 14, &value, cvtx);
    if (rc == 4) {
      q::REC_VALUE.set(record, 0);
      return 4;
    }
    acting = rc == 0;
    if (!acting) q::CB_DESCEND.set(control(), 0);
  }
}

// Code 8: the start position and the positions after it in key order at a
// deeper level whose segments are in the record's segment set.
int32_t descendant_chain(int32_t j, uint8_t* record, uint8_t* cvtx) {
  const int32_t start = j, length = q::REC_LENGTH.get(record);
  auto clear = [record] {
    q::REC_MORE.set(record, 0);
    q::REC_VALUE.set(record, 0);
    std::memset(record + q::REC_CHAIN_SET, 0, 8);
  };
  if (!image_fits(length)) {
    clear();
    return 4;
  }
  load_image(record, length);
  const int32_t start_level = q::POS_LEVEL.get(position(start));
  int32_t calls = 0, last = 0;
  while (j != 0) {
    if (refused(j)) {
      refused_message(j, start);
      clear();
      return 4;
    }
    int32_t value = segment_at(j);
    const int32_t rc = call(q::POS_ENTRY.get(position(j)), 8, &value, cvtx);
    if (rc != 0) {
      clear();
      return rc;
    }
    ++calls;
    last = value;
    int32_t k = q::POS_NEXT_IN_ORDER.get(position(j));
    j = 0;
    for (int32_t guard = 0; k >= 1 && k <= listed() && guard < listed(); ++guard) {
      if (q::POS_LEVEL.get(position(k)) <= start_level) break;
      if (bit(record + q::REC_CHAIN_SET, segment_at(k))) {
        j = k;
        break;
      }
      k = q::POS_NEXT_IN_ORDER.get(position(k));
    }
  }
  q::REC_FOUND.set(record, 0);
  q::REC_PIECE.set(record, uint32_t(last));
  q::REC_MORE.set(record, 0);
  q::REC_VALUE.set(record, calls);
  std::memset(record + q::REC_CHAIN_SET, 0, 8);
  return 0;
}

bool prepared() { return q::CB_STORAGE.get(control()) != 0 && q::CB_STATUS.get(control()) == 0 && listed() > 0; }

int32_t act(int32_t code, uint8_t* record, uint8_t* cvtx) {
  if (!prepared() || record == nullptr) return 0;
  switch (code) {
    case 16:
      return statement_piece(record, cvtx);
    case 19: {
      // The result the routine left: a length and a destination, both
      // named by the record's word 12.
      const uint8_t* named = ia::ptr(q::REC_PIECE.get(record), 8);
      const uint32_t from = q::REQ_RESULT.get(request());
      if (named == nullptr || from == 0) return 4;
      const int32_t n = q::COPY_LENGTH.get(named);
      const uint32_t to = q::COPY_TARGET.get(named);
      if (n <= 0) return 0;
      const uint8_t* source = ia::ptr(from, uint32_t(n));
      uint8_t* target = ia::ptr(to, uint32_t(n));
      if (source == nullptr || target == nullptr) return 4;
      std::memmove(target, source, size_t(n));
      return 0;
    }
    case 1: case 5: case 9: case 10: case 11: case 12: case 14: case 15: case 18: case 20: case 21:
      return 0;
    case 13: case 24: {
      int32_t value = 0;
      for (int32_t e = 1; e <= entry_count(); ++e) call(e, code, &value, cvtx);
      return 0;
    }
    case 17: {
      for (int32_t e = 1; e <= entry_count(); ++e) {
        int32_t value = 0;
        if (const int32_t rc = call(e, code, &value, cvtx); rc != 0) return rc;
      }
      return 0;
    }
    default:
      break;
  }
  // Locate: the segment's list position and the entry that serves it.
  const int32_t segment = q::REC_SEGMENT.get(record);
  const int32_t j = position_of(segment);
  const int32_t e = j != 0 ? q::POS_ENTRY.get(position(j)) : 0;
  if (e == 0) return 4;  // a segment no entry serves
  q::CB_ENTRY_IN_USE.set(control(), e);
  const int32_t length = q::REC_LENGTH.get(record);
  if (code == 7) return sub_tree(j, record, cvtx);
  if (code == 8) return descendant_chain(j, record, cvtx);
  State& s = state();
  if (code == 6) {
    q::REC_DONE.set(record, 0);
    if (refused(j)) {
      refused_message(j, j);
      return 4;
    }
    if (!image_fits(length)) return 4;
    std::memset(s.buffer, 0, sizeof s.buffer);
    std::memset(s.second, 0, sizeof s.second);
    std::memcpy(s.buffer, record + q::REC_IMAGE + uint32_t(length), size_t(length));
    std::memcpy(s.second, record + q::REC_IMAGE, size_t(length));
    const int32_t units = (length + 3) / 4;
    bool any = false;
    for (int32_t k = 0; k < 4 * units; ++k) any |= (s.buffer[k] &= s.second[k]) != 0;
    int32_t rc = 0;
    if (any) {
      q::REQ_IMAGE_LENGTH.set(request(), 4 * units);
      int32_t value = segment;
      rc = call(e, code, &value, cvtx);
      if (rc == 0) q::REC_DONE.set(record, 1);
    }
    if (rc == 0) q::REC_FOUND.set(record, 0);
    return rc;
  }
  if (code == 22 || code == 23) {
    std::memcpy(request() + q::REQ_PARAMETERS, record + q::REC_PARAMETERS, 16);
    int32_t value = segment;
    const int32_t rc = call(e, code, &value, cvtx);
    std::memcpy(record + q::REC_PARAMETERS + q::PARAMETER_ANSWER, request() + q::REQ_PARAMETERS + q::PARAMETER_ANSWER, 4);
    return rc;
  }
  // The record action.
  if (!image_fits(length)) return 4;
  int32_t sent = code, value = segment;
  if (code == 4 && q::REC_VALUE.get(record) != 0) {
    const int32_t v = q::REC_VALUE.get(record);
    sent = v < 100 ? 14 : 15;
    value = v < 100 ? v : v - 100;
  }
  load_image(record, length);
  const int32_t rc = call(e, sent, &value, cvtx);
  q::REC_VALUE.set(record, value);
  if (rc == 0) q::REC_FOUND.set(record, 0);
  if (rc == 1) q::REC_FOUND.set(record, 1);
  return rc;
}

// The open's work storage, released in one step.
void release() {
  uint32_t chain = q::CB_STORAGE.get(control());
  if (chain != 0) GFRESP(&chain);
  q::CB_STORAGE.set(control(), 0);
  q::CB_ENTRY_COUNT.set(control(), 0);
  q::CB_LISTED.set(control(), 0);
}

// QSETAC: the action worker, by operation (1 "OPN", 2 "CLO", 5 "QRN", 6
// "OPC"; "SAV" and "REL" do nothing): an open calls every entry's routine
// with action code 11 (18 for "OPC"), the fifth argument its indicator;
// a close calls every routine with code 12; "QRN" acts on the caller's
// record with its code.  Answers the return code (4: stop).
int32_t QSETAC(int32_t op, const int32_t* code, int32_t* fifth, uint8_t* cvtx) {
  switch (op) {
    case kOpen:
    case kOpenChange:
      return open_entries(op == kOpen ? 11 : 18, fifth, cvtx);
    case kClose:
      if (q::CB_STORAGE.get(control()) != 0) {
        for (int32_t e = 1; e <= entry_count(); ++e) {
          int32_t value = 0;
          call(e, 12, &value, cvtx);
        }
      }
      return 0;
    case kAction:
      return act(code ? *code : 0, reinterpret_cast<uint8_t*>(fifth), cvtx);
    default:
      return 0;
  }
}

}  // namespace

QN_EXPORT void QSET(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code, int32_t* fifth) {
  if (status) *status = 1;
  if (!QSETAL()) {
    QSETMS(q::kNoStorage);
    return;
  }
  static const char* const kOperations[] = {"OPN", "CLO", "SAV", "REL", "QRN", "OPC"};
  int32_t op = 0;
  for (int32_t k = 0; k < 6 && operation != nullptr; ++k)
    if (std::memcmp(operation, kOperations[k], 3) == 0) op = k + 1;
  if (op == 0) return;
  if (op == kOpen || op == kOpenChange) {
    // A new open: what an earlier one left goes first.
    release();
    std::memset(control(), 0, q::kControlBytes);
    QSETPR(cvtx);
    if (q::CB_STATUS.get(control()) != 0 || q::CB_STORAGE.get(control()) == 0) return;
  }
  const int32_t rc = QSETAC(op, code, fifth, cvtx);
  if (op == kClose) release();
  if (status) *status = rc == 4 ? 1 : 0;
}
