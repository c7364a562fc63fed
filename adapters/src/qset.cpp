// QSET: the file-action hook of the data-maintenance run for files that an
// adapter's maintenance routine serves.  An open describes the structure
// (the listed segments, one file entry per engine file type with its
// maintenance routine and its segment set) and calls every entry's
// routine with action code 11 (18 for "OPC"); "QRN" turns the caller's
// code into calls of the routine of the segment's entry; "CLO" calls every
// routine with code 12 and releases the open's storage.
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
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/recio.h"
#include "qn/terminal.h"

namespace {

using namespace qn;
namespace q = qn::adapt::qset;

using Routine = void(int32_t*, int32_t*, uint8_t*, int32_t*, uint8_t*, uint8_t*);

struct Entry {
  uint8_t master[8];
  uint8_t type[8];
  uint32_t routine = 0;   // code handle, 0 = not asked yet
  uint8_t segments[16];   // bit s from the high bit = segment s
};

struct State {
  bool allocated = false;
  uint32_t request_fp = 0;  // the 200-byte request area (emulated memory)
  uint32_t sets_fp = 0;     // the entries' segment sets handed through CVTX 164
  bool open = false;
  bool failed = false;
  int32_t entries = 0;
  Entry entry[q::kMaxEntries];
  int32_t segment_count = 0;
  int32_t entry_of_segment[levcm::MAX_SEGMENTS + 1] = {};
  uint8_t buffer[q::kRecordBytes] = {};
  uint8_t second[q::kRecordBytes] = {};
};

State& state() {
  static State s;
  return s;
}

uint8_t* request() { return mem::ptr(state().request_fp, q::kRequestBytes); }

void set_bit(uint8_t* set, int32_t s) { set[(s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8)); }

std::string word(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

// Message n of QRNSAM.ERR with its substitution texts.
void message(int32_t n, const std::string& first = {}, const std::string& second = {}) {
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

bool allocate() {
  State& s = state();
  if (s.allocated) return true;
  const uint16_t a = mem::alloc(q::kRequestBytes), b = mem::alloc(q::kSetsBytes);
  if (a == 0 || b == 0) return false;
  s.request_fp = mkfp(a, 0);
  s.sets_fp = mkfp(b, 0);
  std::memset(mem::ptr(s.request_fp, q::kRequestBytes), 0, q::kRequestBytes);
  std::memset(mem::ptr(s.sets_fp, q::kSetsBytes), 0, q::kSetsBytes);
  s.allocated = true;
  return true;
}

// The structure of the current description: one file entry per engine
// file type among the segments in use (a segment named DUMMY takes none).
bool prepare() {
  State& s = state();
  s.entries = 0;
  s.open = false;
  s.failed = false;
  std::memset(s.entry_of_segment, 0, sizeof s.entry_of_segment);
  const int32_t n = std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, int32_t(levcm::MAX_SEGMENTS));
  s.segment_count = n;
  for (int32_t seg = 1; seg <= n; ++seg) {
    if (levcm::LEVEL.at(uint32_t(seg)).get() == 0) continue;
    if (word(levcm::segment_name(uint32_t(seg)).ptr(), 8) == "DUMMY") continue;
    const uint32_t f = levcm::FILE.at(uint32_t(seg)).get();
    if (f < 1 || f > filctl::MAX_FILES) continue;
    uint8_t type[8];
    std::memcpy(type, filctl::suffix(f).ptr(), 8);
    int32_t e = 0;
    for (int32_t k = 1; k <= s.entries && e == 0; ++k)
      if (std::memcmp(s.entry[k - 1].type, type, 8) == 0) e = k;
    if (e == 0) {
      if (s.entries == q::kMaxEntries) {
        message(q::kNoStorage);
        s.failed = true;
        return false;
      }
      e = ++s.entries;
      Entry& en = s.entry[e - 1];
      en = Entry{};
      std::memcpy(en.master, filctl::name_type_mode(f).ptr(), 8);
      std::memcpy(en.type, type, 8);
    }
    s.entry_of_segment[seg] = e;
    set_bit(s.entry[e - 1].segments, seg);
  }
  s.open = true;
  return true;
}

// One call of entry e's routine with the code and the value.
int32_t call(int32_t e, int32_t code, int32_t* value, uint8_t* cvtx) {
  State& s = state();
  Entry& en = s.entry[e - 1];
  auto* f = en.routine ? code::as<Routine>(en.routine) : nullptr;
  if (f == nullptr) return 0;
  uint8_t* sets = mem::ptr(s.sets_fp, q::kSetsBytes);
  std::memcpy(sets + 16 * uint32_t(e - 1), en.segments, 16);
  if (cvtx) st<uint32_t>(cvtx + q::kCvtxSegmentSet, IADDR(s.sets_fp + 16 * uint32_t(e - 1)));
  int32_t rc = 0;
  f(&code, value, s.buffer, &rc, cvtx, request());
  return rc;
}

int32_t open_entries(int32_t code, int32_t* indicator, uint8_t* cvtx) {
  State& s = state();
  std::memset(request() + q::REQ_REFUSED, 0, 8);
  if (indicator) *indicator = 0;
  for (int32_t e = 1; e <= s.entries; ++e) {
    Entry& en = s.entry[e - 1];
    if (en.routine == 0) {
      char type[9] = {};
      std::memcpy(type, en.type, 8);
      MODLNK(type, &en.routine);
      if (en.routine == 0) {
        message(q::kNoRoutine, word(en.type, 8));
        s.failed = true;
        return 4;
      }
    }
    int32_t value = 0;
    const int32_t rc = call(e, code, &value, cvtx);
    if (rc == 4) return 4;
    if (rc == 2 && indicator) *indicator = 1;
  }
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
    message(q::kStatementKind);
    forget();
    return 4;
  }
  if (block == 0) {
    const uint16_t sel = mem::alloc(q::kStatementBytes);
    if (sel == 0) {
      message(q::kNoStorage);
      return 4;
    }
    block = mkfp(sel, 0);
    fill = 2;
  }
  const int32_t length = q::REC_FOUND.get(record);
  if (length < 0 || fill + uint32_t(length) > q::kStatementBytes) {
    message(q::kStatementTooLong);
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
    message(q::kNoRoutine, "ORACLE");
    state().failed = true;
  } else if (auto* f = code::as<Routine>(routine)) {
    int32_t code = 16, value = 0;
    rc = 0;
    f(&code, &value, state().buffer, &rc, cvtx, request());
  }
  forget();
  return rc;
}

int32_t act(int32_t code, uint8_t* record, uint8_t* cvtx) {
  State& s = state();
  if (!s.open || record == nullptr) return 0;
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
      for (int32_t e = 1; e <= s.entries; ++e) call(e, code, &value, cvtx);
      return 0;
    }
    case 17: {
      for (int32_t e = 1; e <= s.entries; ++e) {
        int32_t value = 0;
        if (const int32_t rc = call(e, code, &value, cvtx); rc != 0) return rc;
      }
      return 0;
    }
    default:
      break;
  }
  const int32_t segment = q::REC_SEGMENT.get(record);
  const int32_t e = segment >= 1 && segment <= s.segment_count ? s.entry_of_segment[segment] : 0;
  if (e == 0) return 4;  // a segment no entry serves
  const int32_t length = q::REC_LENGTH.get(record);
  if (code == 6) {
    q::REC_DONE.set(record, 0);
    if (length < 0 || 2 * length > int32_t(2 * q::kRecordBytes) || length > int32_t(q::kRecordBytes)) {
      message(q::kImageTooLong, std::to_string(length));
      return 4;
    }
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
  if (code == 7 || code == 8) {
    // Sub-tree walks and descendant chains are not carried by this hook.
    message(q::kNotCarried, std::to_string(code));
    return 4;
  }
  if (code == 22 || code == 23) {
    uint8_t* req = request();
    std::memcpy(req + q::REQ_PARAMETERS, record + q::REC_PARAMETERS, 16);
    int32_t value = segment;
    const int32_t rc = call(e, code, &value, cvtx);
    std::memcpy(record + q::REC_PARAMETERS + q::PARAMETER_ANSWER, request() + q::REQ_PARAMETERS + q::PARAMETER_ANSWER, 4);
    (void)req;
    return rc;
  }
  // The record action.
  if (length < 0 || length > int32_t(q::kRecordBytes)) {
    message(q::kImageTooLong, std::to_string(length));
    return 4;
  }
  int32_t sent = code, value = segment;
  if (code == 4 && q::REC_VALUE.get(record) != 0) {
    const int32_t v = q::REC_VALUE.get(record);
    sent = v < 100 ? 14 : 15;
    value = v < 100 ? v : v - 100;
  }
  std::memset(s.buffer, 0, sizeof s.buffer);
  std::memcpy(s.buffer, record + q::REC_IMAGE, size_t(length));
  q::REQ_IMAGE_LENGTH.set(request(), (length + 3) / 4 * 4);
  const int32_t rc = call(e, sent, &value, cvtx);
  q::REC_VALUE.set(record, value);
  if (rc == 0) q::REC_FOUND.set(record, 0);
  if (rc == 1) q::REC_FOUND.set(record, 1);
  return rc;
}

}  // namespace

QN_EXPORT void QSET(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code, int32_t* fifth) {
  if (status) *status = 1;
  if (!allocate()) {
    message(q::kNoStorage);
    return;
  }
  static const char* const kOperations[] = {"OPN", "CLO", "SAV", "REL", "QRN", "OPC"};
  int32_t op = 0;
  for (int32_t k = 0; k < 6 && operation != nullptr; ++k)
    if (std::memcmp(operation, kOperations[k], 3) == 0) op = k + 1;
  if (op == 0) return;
  State& s = state();
  int32_t rc = 0;
  switch (op) {
    case 1:
    case 6:
      // An open with no listed segment has nothing prepared: refused.
      if (!prepare() || s.failed || s.entries == 0) return;
      rc = open_entries(op == 1 ? 11 : 18, fifth, cvtx);
      if (rc == 4) s.failed = true;
      break;
    case 2:
      if (s.open) {
        for (int32_t e = 1; e <= s.entries; ++e) {
          int32_t value = 0;
          call(e, 12, &value, cvtx);
        }
      }
      s.open = false;
      s.entries = 0;
      break;
    case 5:
      rc = act(code ? *code : 0, reinterpret_cast<uint8_t*>(fifth), cvtx);
      break;
    default:
      break;
  }
  if (status) *status = rc == 4 ? 1 : 0;
}
