// The command routine VSAMXCMD: the engine's file commands (open, match,
// next, update, delete, include, close and the rest) over the same model
// of a file that the read entry builds, so that records are changed
// through the physical driver.  The table of command names, the
// dispatcher fvdo and the update paths fvmatch, fvnext, fvupd, fvinc,
// fvdel, with the lookup fvlook and the conversion fvcnvr.
//
// A command-mode context gives every segment a cursor of its own, builds
// each segment's two conversion lists (engine record to file record and
// back) and opens the primary paths of the segments the request changes
// for update.  The engine's record a command writes from is the command
// host (request +92); the record a retrieval converts into is the host
// record (request +24).
//
// Answers: 0 done (a record found), 1 no record or refused, 4 a driver
// error (its message shown, 1000 + the message number in the command
// block's +124, the driver's database code in +0).  A command with no
// action answers 0 for codes 0 and 16, 1 for any other.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/conversion.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/loader.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/trace.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/chain.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/vsamx_request.h"
#include "acx_internal.h"
#include "driver.h"
#include "frame.h"
#include "occurs.h"
#include "qn/xfile/vsamx.h"
#include "qn/xfile/vxdrv.h"

namespace qn::xfile {
namespace {

// What a caller lays out for the command routine is what it reads.
static_assert(vsamxreq::FIELD_BLOCK.off == request::FIELD_BLOCK.off &&
              vsamxreq::REQUEST_RECORD.off == request::REQUEST_RECORD.off &&
              vsamxreq::HOST_RECORD.off == request::HOST_RECORD.off &&
              vsamxreq::ERROR_AREA.off == request::ERROR_AREA.off &&
              vsamxreq::COMMAND_HOST.off == request::COMMAND_HOST.off &&
              vsamxreq::FILE_RECORD.off == request::FILE_RECORD.off &&
              vsamxreq::FIRST_SEGMENT.off == request::FIRST_SEGMENT.off &&
              vsamxreq::COMMAND_TESTS.off == request::COMMAND_TESTS.off &&
              vsamxreq::COMMAND_FIRST_TESTS.off == request::COMMAND_FIRST_TESTS.off &&
              vsamxreq::COMMAND_REQUEST.off == request::COMMAND_REQUEST.off &&
              vsamxreq::RR_ACCESS_FIELD.off == reqrec::ACCESS_FIELD.off &&
              vsamxreq::RR_MAX_RECORD_LENGTH.off == reqrec::MAX_RECORD_LENGTH.off &&
              vsamxreq::CB_DATABASE_CODE.off == cmdblock::DATABASE_CODE.off &&
              vsamxreq::CB_CHANGED_FIELDS.off == cmdblock::CHANGED_FIELDS.off &&
              vsamxreq::CB_FOUND.off == cmdblock::FOUND.off && vsamxreq::CB_CONTEXT.off == cmdblock::CONTEXT.off &&
              vsamxreq::CB_ERROR_CODE.off == cmdblock::ERROR_CODE.off &&
              vsamxreq::CR_INCLUDED == cmdreq::INCLUDED && vsamxreq::kTestBytes == adapt::kr::kTestBytes);

constexpr int32_t kNoStorage = adapt::external_message(msgno::VX_NO_STORAGE);
constexpr int32_t kNoKeyFields = adapt::external_message(msgno::VX_NO_KEY_FIELDS);
constexpr int32_t kKeyChanged = adapt::external_message(msgno::VX_KEY_FIELD_CHANGED);
constexpr int32_t kNotConverted = adapt::external_message(msgno::VX_RECORD_NOT_CONVERTED);

// Engine command codes.
constexpr int32_t kMatch = 2, kUpdate = 6, kDelete = 7, kInclude = 8, kHlifst = 9, kHlinxt = 10, kNext = 14,
                  kRepos = 15, kLookup = 22, kFind = 23;
constexpr int32_t kNoRecord = 1;

const char* const kNames[] = {"",         "Extopen",  "Match",    "Match",    "Match",    "Qrntyp05",
                              "Update",   "Delete",   "Include",  "Hlifst  ", "Hlinxt  ", "Open",
                              "Close",    "Save",     "Next",     "Repos",    "Control",  "Create",
                              "Release",  "Fcontrol", "Ocsave",   "Qrntyp21", "Lookup",   "Find",
                              "Qrntyp24", "Qrntyp25", "Qrntyp26", "Qrntyp27", "Qrntyp28"};

const char* command_name(int32_t code) { return code >= 1 && code <= 28 ? kNames[code] : ""; }

// The screening of a command: the tests the request block names.
Screening screening_of(FileContext& c) {
  Screening s;
  s.description = c.seg_index;
  uint8_t* rb = c.driver.request_block;
  if (rb == nullptr) return s;
  s.tests = request::COMMAND_TESTS.get(rb);
  const int32_t n = std::max(c.in.segment_count, 1);
  s.first_test = reinterpret_cast<const int16_t*>(mem::ptr(request::COMMAND_FIRST_TESTS.get(rb), 2u * uint32_t(n)));
  if (s.first_test == nullptr) s.tests = 0;
  return s;
}

// The field the request reads by (its request record +194), 0 = none.
int32_t access_field_of(const FileContext& c) {
  int32_t field = c.in.access_field;
  if (c.driver.request_block != nullptr)
    if (const uint8_t* rr = mem::ptr(request::REQUEST_RECORD.get(c.driver.request_block), reqrec::kBytes))
      field = reqrec::ACCESS_FIELD.get(rr);
  return field;
}

template <typename F>
void each_test(const Screening& s, int32_t segment, F visit) {
  if (s.tests == 0 || s.first_test == nullptr) return;
  for (int n = s.first_test[segment - 1], guard = 0; n > 0 && guard < 32768; ++guard) {
    const uint8_t* t = mem::ptr(mem::add(s.tests, 2 * int64_t(n - 1)), adapt::kr::kTestBytes);
    if (t == nullptr) return;
    visit(t);
    n = adapt::kr::TEST_NEXT.get(t);
  }
}

bool has_tests(const Screening& s, int32_t segment) {
  bool any = false;
  each_test(s, segment, [&](const uint8_t*) { any = true; });
  return any;
}

bool key_has_field(FileContext& c, int32_t entry, int32_t field) {
  for (int32_t p = c.key(entry).first_part; p != 0; p = c.part(p).next)
    if (c.part(p).field == field && c.part(p).join_length == 0) return true;
  return false;
}

// A top segment's key path from the command's tests: the first key whose
// parts a usable test names, else the primary key.
void choose_key(FileContext& c, int32_t k, const Screening& s) {
  Descriptor& d = c.at(k);
  int32_t chosen = 0;
  for (int32_t e = d.first_key_entry; e != 0 && e < d.first_key_entry + d.key_count && chosen == 0; ++e) {
    if (c.key(e).first_part == 0) continue;
    each_test(s, d.segment, [&](const uint8_t* t) {
      if (chosen == 0 && usable_relation(adapt::kr::TEST_RELATION.get(t)) &&
          key_has_field(c, e, adapt::kr::TEST_FIELD.get(t)))
        chosen = e;
    });
  }
  d.current_key = chosen != 0 ? chosen : d.primary_key;
}

int32_t path_of(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  if (d.current_key >= 1 && d.current_key <= int32_t(c.key_entries.size())) return c.key(d.current_key).path;
  return d.file_entry >= 1 && d.file_entry <= int32_t(c.files.size()) ? c.file_of(k).first_path : 0;
}

// Opens segment k's cursor on its current path when it is on no path or
// on another: 0, or the driver's code with its message shown.
int32_t open_path(FileContext& c, int32_t k, bool* opened) {
  Descriptor& d = c.at(k);
  const int32_t p = path_of(c, k);
  Cursor& cu = cursor(c, d.cursor);
  *opened = false;
  if (cu.path_handle != 0 && cu.path == p) return 0;
  *opened = true;
  const int32_t rc = fvopnp(c, k, d.cursor, p, c.driver.status);
  if (rc != 0) report_driver(c, p, c.driver.status);
  return rc;
}

int32_t driver_failed(FileContext& c, int32_t k, int32_t rc) {
  report_driver(c, path_of(c, k), c.driver.status);
  return rc;
}

bool sequential(FileContext& c, int32_t k) {
  const FileEntry& f = c.file_of(k);
  return f.access_method == kFix || f.access_method == kSequentialVsam || has_record_types(c, c.at(k).file_entry) ||
         c.at(k).key_count == 0;
}

// An emulated copy of n bytes (freed by its owner).
struct Emulated {
  uint16_t sel = 0;
  uint8_t* p = nullptr;
  explicit Emulated(int32_t n) {
    sel = mem::alloc(uint32_t(std::max(n, 1)));
    p = sel != 0 ? mem::ptr(mkfp(sel, 0), uint32_t(std::max(n, 1))) : nullptr;
  }
  ~Emulated() {
    if (sel != 0) mem::free(sel);
  }
  farptr far() const { return sel != 0 ? mkfp(sel, 0) : 0; }
};

// The record into the engine's host record: the segment's buffer takes
// the record (a short one over the initial image), its assembled keys are
// filled, then the file-to-engine list converts it.  0, or 1 with error
// 133 and every field that failed named.
int32_t fvcnvr(FileContext& c, int32_t k, const RecordPair& pair) {
  Descriptor& d = c.at(k);
  const int32_t L = std::max(d.record_length, 0) + d.assembled_keys;
  Emulated buffer(L);
  if (buffer.p == nullptr) {
    fverr(c, kNoStorage, 0, nullptr, 0, nullptr);
    return 1;
  }
  std::memset(buffer.p, 0, size_t(L));
  std::memcpy(buffer.p, d.initial_image.data(), std::min(d.initial_image.size(), size_t(L)));
  if (pair.record != nullptr && pair.length > 0)
    std::memcpy(buffer.p, pair.record, size_t(std::min(pair.length, d.record_length)));
  if (d.assembled_keys != 0) fvputk(c, k, buffer.p);
  if (c.host_record == 0 || d.to_engine_list == 0) return 0;
  int32_t rc = 0;
  const uint32_t source = buffer.far(), target = c.host_record;
  _NTCNVR(&d.to_engine_list, &rc, &source, &target, nullptr);
  if (rc != 0) {
    std::string name = c.file_of(k).name;
    name.erase(name.find_last_not_of(' ') + 1);
    fverr(c, kNotConverted, int32_t(name.size()), name.data(), 0, nullptr);
    _NTCNER(&d.to_engine_list, c.in.fields);
    return 1;
  }
  return 0;
}

// The read loop of Match and Next: records of the cursor's ranges, each
// converted into the host record and screened, until one passes.
int32_t read_loop(FileContext& c, int32_t k, const Screening& s, bool restart) {
  Descriptor& d = c.at(k);
  using TestFn = int32_t(const uint8_t*, const uint8_t*, uint8_t*, const int32_t*);
  static TestFn* const segment_test = host::bind<TestFn>("_CSEGTST", "QNSTUB");
  const bool screened = has_tests(s, d.segment);
  RecordPair pair;
  for (;;) {
    int32_t rc = 0;
    if (restart) {
      restart = false;
      rc = fvrdky(c, k, d.cursor, pair, c.driver.status);
    } else {
      rc = fvrdnx(c, d.cursor, pair, c.driver.status);
    }
    if (rc != 0) return driver_failed(c, k, rc);
    if (pair.length <= 0 || pair.record == nullptr) {
      // This range is done: the next one, if any.
      if (sequential(c, k) || d.range_list == 0 || fvrngn(c, k) == 0) break;
      restart = true;
      continue;
    }
    // In a file of several record types only this segment's records count.
    if (has_record_types(c, d.file_entry)) {
      int32_t type = k;
      if (ntrg(c, d.file_entry, pair.record, pair.length, &type) == 0) continue;
    }
    if (fvcnvr(c, k, pair) != 0) return 1;
    if (!screened || segment_test == nullptr) break;
    int32_t word = s.first_test[d.segment - 1];
    const uint8_t* host = mem::ptr(c.host_record, 1);
    if (segment_test(host, mem::ptr(s.tests, 1), c.work_area.data(), &word) != 0) break;
  }
  if (pair.length <= 0 || pair.record == nullptr) {
    d.read_state |= 6;
    c.last_return = kNoRecord;
    return kNoRecord;
  }
  fvsavk(c, k, pair.record);
  d.read_state |= rs::kDelivered;
  c.last_return = 0;
  return 0;
}

int32_t fvmatch(FileContext& c, int32_t k, int32_t code) {
  Descriptor& d = c.at(k);
  const Screening s = screening_of(c);
  if (d.parent == 0 && !has_record_types(c, d.file_entry)) choose_key(c, k, s);
  bool opened = false;
  if (int32_t rc = open_path(c, k, &opened)) return rc;
  if (d.read_state & rs::kDelivered) fvrstd(c, k);
  d.read_state = 0;
  if (!sequential(c, k)) {
    const int32_t r = fvrngb(c, k, s);
    if (r == 1) {
      fverr(c, kNoStorage, 0, nullptr, 0, nullptr);
      return 4;
    }
    if (r != 0) {
      d.read_state |= rs::kEnded;
      c.last_return = kNoRecord;
      return kNoRecord;
    }
    range_reset(c, k);
    if (fvrngn(c, k) == 0) {
      d.read_state |= rs::kEnded;
      c.last_return = kNoRecord;
      return kNoRecord;
    }
  } else {
    d.low_key_length = d.high_key_length = 0;
  }
  const int32_t r = read_loop(c, k, s, true);
  if (r == 0 && code == kHlifst && (d.read_state & rs::kUniqueHit)) d.range_active = 0;
  return r;
}

int32_t fvnext(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  bool opened = false;
  if (int32_t rc = open_path(c, k, &opened)) return rc;
  const Screening s = screening_of(c);
  if (opened || !(d.read_state & rs::kDelivered)) {
    // A child under a new parent starts from the parent's key.
    range_reset(c, k);
    return read_loop(c, k, s, true);
  }
  return read_loop(c, k, s, false);
}

// The record a write starts from: the cursor's current record (or the
// segment's initial image), at least the segment's length.
std::vector<uint8_t> current_record(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  const Cursor& cu = cursor(c, d.cursor);
  std::vector<uint8_t> r(d.initial_image);
  r.resize(size_t(std::max(d.record_length, 0)), 0);
  const uint8_t* now = cu.last_length > 0 ? mem::ptr(cu.last_record, uint32_t(cu.last_length)) : nullptr;
  if (now != nullptr) {
    if (size_t(cu.last_length) > r.size()) r.resize(size_t(cu.last_length));
    std::memcpy(r.data(), now, size_t(cu.last_length));
  }
  return r;
}

// The command host's fields converted into the file's record r.
int32_t to_file(FileContext& c, int32_t k, std::vector<uint8_t>& r) {
  Descriptor& d = c.at(k);
  if (c.command_host == 0 || d.to_file_list == 0) return 0;
  Emulated target(int32_t(r.size()));
  if (target.p == nullptr) {
    fverr(c, kNoStorage, 0, nullptr, 0, nullptr);
    return 1;
  }
  std::memcpy(target.p, r.data(), r.size());
  int32_t rc = 0;
  const uint32_t source = c.command_host, to = target.far();
  _NTCNVR(&d.to_file_list, &rc, &source, &to, nullptr);
  if (rc != 0) {
    std::string name = c.file_of(k).name;
    name.erase(name.find_last_not_of(' ') + 1);
    fverr(c, kNotConverted, int32_t(name.size()), name.data(), 0, nullptr);
    _NTCNER(&d.to_file_list, c.in.fields);
    return 1;
  }
  std::memcpy(r.data(), target.p, r.size());
  return 0;
}

int32_t write_failed(FileContext& c, int32_t rc) {
  c.last_return = rc;
  return rc;
}

int32_t fvupd(FileContext& c, int32_t k) {
  bool opened = false;
  if (int32_t rc = open_path(c, k, &opened)) return rc;
  std::vector<uint8_t> r = current_record(c, k);
  if (to_file(c, k, r) != 0) return 1;
  c.last_return = 0;
  const int32_t rc = fvwrite(c, k, kWriteRewrite, r.data(), int32_t(r.size()), 0);
  return rc != 0 ? write_failed(c, rc) : 0;
}

int32_t fvdel(FileContext& c, int32_t k) {
  bool opened = false;
  if (int32_t rc = open_path(c, k, &opened)) return rc;
  std::vector<uint8_t> r = current_record(c, k);
  c.last_return = 0;
  const int32_t rc = fvwrite(c, k, kWriteDelete, r.data(), int32_t(r.size()), 0);
  if (rc != 0) return write_failed(c, rc);
  c.at(k).read_state = 0;
  return 0;
}

int32_t fvinc(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  bool opened = false;
  if (int32_t rc = open_path(c, k, &opened)) return rc;
  std::vector<uint8_t> r(d.initial_image);
  r.resize(size_t(std::max(d.record_length, 0)), 0);
  if (to_file(c, k, r) != 0) return 1;
  // A child's record carries its parent's key: the parent's key image
  // over the parent's primary key length, at the child's primary key.
  if (d.parent != 0 && d.primary_key != 0 && c.at(d.parent).primary_key != 0) {
    const int32_t n = std::min(c.key(c.at(d.parent).primary_key).length, kKeyAreaBytes);
    for (int32_t s = c.path(c.key(d.primary_key).path).first_segment; s != 0; s = c.key_segment(s).next) {
      const KeySegment& ks = c.key_segment(s);
      const int32_t m = std::min(ks.length, n - ks.key_offset);
      if (m <= 0 || ks.record_offset < 0 || ks.record_offset + m > int32_t(r.size())) continue;
      std::memcpy(r.data() + ks.record_offset, c.at(d.parent).key_image() + ks.key_offset, size_t(m));
    }
  }
  d.read_state = rs::kInsertPending;
  fvsavk(c, k, r.data());
  const int32_t rc = fvwrite(c, k, kWriteInsert, r.data(), int32_t(r.size()), 0);
  d.read_state = 0;
  if (rc != 0) return write_failed(c, rc);
  c.last_return = 0;
  return 0;
}

// Lookup and Find: the key from the access field of the command host (a
// Find) or from the host through the join set, a keyed read, the found
// flag in the command block.
int32_t fvlook(FileContext& c, int32_t k, int32_t code, uint8_t* block) {
  Descriptor& d = c.at(k);
  const int32_t access_field = access_field_of(c);
  int32_t entry = 0;
  if (code == kFind && access_field > 0) {
    for (int32_t e = d.first_key_entry; e != 0 && e < d.first_key_entry + d.key_count && entry == 0; ++e)
      if (key_has_field(c, e, access_field)) entry = e;
  }
  if (entry == 0) entry = d.primary_key;
  if (entry == 0) {
    if (block != nullptr) cmdblock::FOUND.set(block, 0);
    c.last_return = kNoRecord;
    return kNoRecord;
  }
  d.current_key = entry;
  // The key's parts converted from their fields in the command host into
  // the low key (each part's list converts one value, from its start).
  int32_t length = 0;
  Emulated area(kKeyAreaBytes);
  for (int32_t p = c.key(entry).first_part; p != 0 && area.p != nullptr; p = c.part(p).next) {
    const KeyPart& part = c.part(p);
    if (part.conversion == 0 || part.offset < 0 || part.length <= 0 || part.offset + part.length > kKeyAreaBytes)
      continue;
    std::memset(area.p, 0, kKeyAreaBytes);
    int32_t rc = 0;
    const uint32_t source = mem::add(c.command_host, adapt::fd::INTERNAL_OFFSET.get(c.field(part.field)));
    const uint32_t target = area.far();
    _NTCNVR(&part.conversion, &rc, &source, &target, nullptr);
    if (rc != 0) continue;
    std::memcpy(d.low_key() + part.offset, area.p, size_t(part.length));
    length = std::max(length, part.offset + part.length);
  }
  std::memcpy(d.high_key(), d.low_key(), size_t(length));
  d.low_key_length = d.high_key_length = length;
  bool opened = false;
  if (int32_t rc = open_path(c, k, &opened)) return rc;
  RecordPair pair;
  if (int32_t rc = fvrdky(c, k, d.cursor, pair, c.driver.status)) return driver_failed(c, k, rc);
  const bool found = pair.length > 0 && pair.record != nullptr;
  if (found && code == kLookup && fvcnvr(c, k, pair) != 0) return 1;
  if (found) fvsavk(c, k, pair.record);
  if (block != nullptr) cmdblock::FOUND.set(block, found ? 1 : 0);
  c.last_return = found ? 0 : kNoRecord;
  return c.last_return;
}

// True when a field the update changes lies on a byte of key entry e.
bool changes_key(FileContext& c, int32_t k, int32_t e, const uint8_t* changed, int32_t fields) {
  if (e == 0 || changed == nullptr) return false;
  Descriptor& d = c.at(k);
  const int32_t base = adapt::fd::EXTERNAL_OFFSET.get(c.field(d.first_field));
  for (int32_t f = d.first_field; f < d.first_field + d.field_count && f <= fields; ++f) {
    if (!adapt::test_bit(changed, f)) continue;
    const int32_t from = adapt::fd::EXTERNAL_OFFSET.get(c.field(f)) - base;
    const int32_t to = from + adapt::fd::ACTUAL_LENGTH.get(c.field(f));
    for (int32_t s = c.path(c.key(e).path).first_segment; s != 0; s = c.key_segment(s).next) {
      const KeySegment& ks = c.key_segment(s);
      if (from < ks.record_offset + ks.length && ks.record_offset < to) return true;
    }
  }
  return false;
}

int32_t refuse(FileContext& c, int32_t k, int32_t message) {
  std::string name = c.at(k).name;
  name.erase(name.find_last_not_of(' ') + 1);
  fverr(c, message, int32_t(name.size()), name.data(), 0, nullptr);
  c.last_return = kNoRecord;
  return kNoRecord;
}

int32_t fvdo(FileContext& c, uint8_t* block, int32_t k, int32_t code) {
  Descriptor& d = c.at(k);
  const bool keyed = (d.current_key != 0 && c.key(d.current_key).first_part != 0) || d.primary_key != 0;
  switch (code) {
    case kMatch:
    case kHlifst:
      QN_VXTRACE(c, "Routine fvmatch called  seg = %d\n", int(d.segment));
      {
        const int32_t r = fvmatch(c, k, code);
        QN_VXTRACE(c, "Return from fvmatch %d\n", int(r));
        return r;
      }
    case kUpdate: {
      if (!keyed) return refuse(c, k, kNoKeyFields);
      const uint32_t bytes = uint32_t(c.in.field_count / 8 + 1);
      const uint8_t* changed = block != nullptr ? mem::ptr(cmdblock::CHANGED_FIELDS.get(block), bytes) : nullptr;
      if (changes_key(c, k, d.current_key, changed, c.in.field_count) ||
          (d.primary_key != d.current_key && changes_key(c, k, d.primary_key, changed, c.in.field_count)))
        return refuse(c, k, kKeyChanged);
      // The counter of a group in the record is the OCCURS layer's to keep.
      if (changes_counter(c.occurs, d.segment, changed)) return refuse(c, k, kKeyChanged);
      QN_VXTRACE(c, "Routine fvupd  called  seg = %d\n", int(d.segment));
      const int32_t r = fvupd(c, k);
      QN_VXTRACE(c, "Return from fvupd %d\n", int(r));
      return r;
    }
    case kDelete: {
      if (!keyed) return refuse(c, k, kNoKeyFields);
      QN_VXTRACE(c, "Routine fvdel  called  seg = %d\n", int(d.segment));
      const int32_t r = fvdel(c, k);
      QN_VXTRACE(c, "Return from fvdel %d\n", int(r));
      return r;
    }
    case kInclude: {
      if (!keyed) return refuse(c, k, kNoKeyFields);
      QN_VXTRACE(c, "Routine fvinc  called  seg = %d\n", int(d.segment));
      const int32_t r = fvinc(c, k);
      QN_VXTRACE(c, "Return from fvinc %d\n", int(r));
      return r;
    }
    case kHlinxt:
    case kNext: {
      QN_VXTRACE(c, "Routine fvnext called  seg = %d\n", int(d.segment));
      const int32_t r = fvnext(c, k);
      QN_VXTRACE(c, "Return from fvnext %d\n", int(r));
      return r;
    }
    case kRepos:
      if (d.read_state & rs::kDelivered) fvrstd(c, k);
      d.read_state = 0;
      return 0;
    case kLookup:
    case kFind:
      return fvlook(c, k, code, block);
    default:
      return 0;
  }
}

// The OCCURS hand-off of a command: the record the command read or wrote
// becomes its groups' base record, in place in the path's buffer, which
// it may grow up to the smaller of the driver's buffer and the file's
// largest record.  The record length and the bound stay apart.
void handoff(FileContext& c, int32_t k, int32_t code) {
  Descriptor& d = c.at(k);
  Cursor& cu = cursor(c, d.cursor);
  const int32_t room = c.max_record_length > 0 ? std::min(cu.announced, c.max_record_length) : cu.announced;
  const int32_t length = std::clamp(cu.last_length, 0, std::max(room, 0));
  uint8_t* record = room > 0 ? mem::ptr(cu.last_record, uint32_t(room)) : nullptr;
  const uint8_t* answered = length > 0 ? mem::ptr(cu.last_record, uint32_t(length)) : nullptr;
  if (record == nullptr && answered != nullptr) {
    // The driver answered the record in an area of its own length: the
    // groups change a copy of the buffer's size, which the write-back
    // then sends.
    if (d.command_base == 0 || d.command_base_bytes < room) {
      const uint16_t sel = mem::alloc(uint32_t(room));
      if (sel != 0) {
        c.driver.owned.push_back(sel);
        d.command_base = mkfp(sel, 0);
        d.command_base_bytes = room;
      }
    }
    if (uint8_t* copy = d.command_base != 0 ? mem::ptr(d.command_base, uint32_t(room)) : nullptr) {
      std::memmove(copy, answered, size_t(length));
      cu.last_record = d.command_base;
      record = copy;
    }
  }
  const int32_t op = code == kInclude ? kBaseIncluded : code == kUpdate ? kBaseUpdated : kBaseRead;
  QN_VXTRACE(c, "Routine xobase is called  seg = %d\n", int(d.segment));
  if (code != kDelete) xobase(c.occurs, d.segment, op, &d.pending_length, record, length, room);
  QN_VXTRACE(c, "Return from xobase  \n");
}

// Command-mode open: the access file (errors 96 to 98), the model with
// both conversion lists and the update marks, the sequential checks.
int32_t open_commands(Context* c, uint8_t* request_block) {
  FileContext& m = c->model;
  const int32_t r = fvacx(request::FIELD_BLOCK.get(request_block), request::FIRST_SEGMENT.get(request_block));
  if (r != 0) {
    fverr(c, request_block, r - kAcxErrorShift, 0, nullptr, 0, nullptr);
    return 4;
  }
  const int32_t built = build_model(c, request_block, 1);
  if (built != 0 || m.descriptors.empty()) {
    const std::string& value = m.error_value;
    if (m.error != 0) fverr(c, request_block, m.error, int32_t(value.size()), value.data(), 0, nullptr);
    return 4;
  }
  QN_VXTRACE(m, "Routine fvsqch is called \n");
  fvsqch(m);
  QN_VXTRACE(m, "Return from fvsqch  \n");
  return 0;
}

}  // namespace
}  // namespace qn::xfile

using namespace qn;
using namespace qn::xfile;

QN_EXPORT void VSAMXCMD(const int32_t* command, const int32_t* segment, void*, int32_t* return_code,
                        uint8_t* request_block, uint8_t* command_block) {
  if (return_code == nullptr) return;
  const int32_t given = command ? *command : kCmdNone;
  uint8_t* block = command_block;
  if (given == kCmdNone || given == kCmdControl) {
    *return_code = 0;
    return;
  }
  if (given == kCmdDisconnect || given == kCmdDisconnectAll) {
    NTLNK1(request_block);
    // The driver of the file's interface row, when one is bound.
    if (request_block != nullptr) fvterm(request_block);
    *return_code = 0;
    return;
  }
  Context* c = block != nullptr ? find(cmdblock::CONTEXT.get(block)) : nullptr;
  if (given == kCmdOpen || given == kCmdFcontrol) {
    NTLNK1(request_block);
    if (c != nullptr) release(c);
    c = block != nullptr && request_block != nullptr ? create() : nullptr;
    if (c == nullptr) {
      fverr(nullptr, request_block, kNoStorage, 0, nullptr, 0, nullptr);
      if (block != nullptr) cmdblock::ERROR_CODE.set(block, kErrorCodeBase + kNoStorage);
      *return_code = 4;
      return;
    }
    cmdblock::CONTEXT.set(block, mkfp(c->stub, 0));
    FileContext& m = c->model;
    m.trace_general = _NTTROP(0);
    m.trace_switch = _NTTROP(5);
    m.driver.request_block = request_block;
    c->request_block = request_block;
    m.command_mode = 1;
    m.in.command_mode = 1;
    QN_VXTRACE(m, "Routine fvenvr is called \n");
    const int32_t bound = fvenvr(request_block, m);
    QN_VXTRACE(m, "Return from fvenvr  %d\n", int(bound));
    if (bound != 0) {
      if (m.error_code == 0) fverr(c, request_block, kNoStorage, 0, nullptr, 0, nullptr);
      cmdblock::ERROR_CODE.set(block, m.error_code);
      cmdblock::DATABASE_CODE.set(block, m.driver.database_code);
      release(c);
      cmdblock::CONTEXT.set(block, 0);
      *return_code = 4;
      return;
    }
  }
  if (block == nullptr || c == nullptr) {
    // No open file: nothing to work on.
    if (block != nullptr) {
      cmdblock::DATABASE_CODE.set(block, 0);
      cmdblock::ERROR_CODE.set(block, 0);
    }
    *return_code = given == kCmdClose ? 0 : 1;
    return;
  }
  FileContext& m = c->model;
  cmdblock::DATABASE_CODE.set(block, 0);
  cmdblock::ERROR_CODE.set(block, 0);
  m.error_code = 0;
  m.driver.database_code = 0;
  const int32_t code = given >= 2 && given <= 4 ? kMatch : given;
  const int32_t s = segment ? *segment : 0;
  int32_t rc = 1;
  switch (code) {
    case kCmdOpen:
      rc = open_commands(c, request_block);
      break;
    case kCmdClose: {
      QN_VXTRACE(m, "Command %s segment %d\n", command_name(given), int(s));
      // The driver writes back and commits as the file closes: a failure
      // there is the close's answer.
      const int32_t ended = fvend(m);
      cmdblock::ERROR_CODE.set(block, m.error_code);
      cmdblock::DATABASE_CODE.set(block, m.driver.database_code);
      release(c);
      cmdblock::CONTEXT.set(block, 0);
      *return_code = ended;
      return;
    }
    case kCmdFcontrol: {
      fvctl(m, cmdblock::CONTROL_VALUE.get(block), &rc);
      cmdblock::ERROR_CODE.set(block, m.error_code);
      release(c);
      cmdblock::CONTEXT.set(block, 0);
      *return_code = rc;
      return;
    }
    case kMatch: case kUpdate: case kDelete: case kInclude: case kHlifst: case kHlinxt: case kNext: case kRepos:
    case kLookup: case kFind: {
      const int32_t k = s >= 1 && s <= kMaxIndexes ? m.to_index[size_t(s)] : 0;
      if (m.descriptors.empty()) {
        rc = 1;
        break;
      }
      if ((k < 1 || k > m.index_count()) && m.occurs == nullptr) {
        // A segment neither the model nor an OCCURS layer serves.
        not_present(c, request_block, "VSAMXCMD");
        rc = 4;
        break;
      }
      if (k < 1 || k > m.index_count()) {
        // A segment the OCCURS layer serves: its occurrences lie in the
        // record of their real ancestor, which it changes in place.
        const Screening sc = screening_of(m);
        const uint32_t bytes = uint32_t(m.in.field_count / 8 + 1);
        const uint8_t* changed = mem::ptr(cmdblock::CHANGED_FIELDS.get(block), bytes);
        int32_t not_found = 1;
        const bool change = code == kUpdate || code == kDelete || code == kInclude;
        const std::vector<uint8_t> was = change ? base_bytes(m.occurs, s) : std::vector<uint8_t>();
        QN_VXTRACE(m, "Routine xodo is called %s seg = %d\n", command_name(given), int(s));
        rc = xodo(m, &m.occurs, s, code, changed, sc.first_test, sc.tests, &not_found);
        QN_VXTRACE(m, "Return from xodo  %d\n", int(rc));
        if (rc == 0 && not_found != 0 && code != kUpdate && code != kDelete && code != kInclude && code != kRepos)
          rc = kNoRecord;
        // A changed record goes back to the file at once, so that a write
        // the driver refuses is this command's answer, never a later
        // one's: the change is then not stored and the command says so.
        const int32_t bs = base_segment(m.occurs, s);
        const int32_t bk = bs >= 1 && bs <= kMaxIndexes ? m.to_index[size_t(bs)] : 0;
        if (rc == 0 && bk >= 1 && bk <= m.index_count() && m.at(bk).pending_length != 0) {
          QN_VXTRACE(m, "Routine fvocsv is called %s seg = %d\n", command_name(given), int(bs));
          const int32_t w = fvocsv(m, bk);
          QN_VXTRACE(m, "Return from fvocsv  %d\n", int(w));
          if (w != 0) {
            // Not stored: the record is put back as the file holds it.
            restore_base(m.occurs, s, was);
            rc = w;
          }
        }
        break;
      }
      Descriptor& d = m.at(k);
      if (d.flags_b & fb::kDummy) {
        if (code == kHlifst) d.pass_counter = 0;
        rc = d.pass_counter == 0 ? 0 : 1;
        ++d.pass_counter;
        break;
      }
      if (d.pending_length != 0) {
        QN_VXTRACE(m, "Routine fvocsv is called %s seg = %d\n", command_name(given), int(s));
        const int32_t w = fvocsv(m, k);
        QN_VXTRACE(m, "Return from fvocsv  %d\n", int(w));
        // A write-back the driver refused is this command's answer.
        if (w != 0) {
          rc = w;
          break;
        }
      }
      QN_VXTRACE(m, "Routine fvdo is called %s seg = %d\n", command_name(given), int(s));
      rc = fvdo(m, block, k, code);
      QN_VXTRACE(m, "Return from fvdo  %d\n", int(rc));
      if (rc == 0 && m.occurs != nullptr && (d.flags_a & fa::kOccursChildren)) handoff(m, k, code);
      break;
    }
    default:
      // Codes with no action.
      rc = 1;
      break;
  }
  *return_code = rc;
  c->error_code = m.error_code;
  cmdblock::ERROR_CODE.set(block, m.error_code);
  cmdblock::DATABASE_CODE.set(block, m.driver.database_code);
  QN_VXTRACE(m, "Command %s segment %d  retc= %d, code= %d,dbcode= %d\n", command_name(given), int(s), int(rc),
             int(m.error_code), int(m.driver.database_code));
}
