// The records of a file the external file adapter serves (a master whose
// SUFFIX routes to VSAMX: FIX, VSAM, ISAM ...): the report reader plays
// the engine's file layer.  It lays out the interface request block over
// the description in force, binds the adapter's read entry through
// QNADAPT's loader (the routine of the SUFFIX's interface row) and calls
// it segment by segment:
//
//   first call      the adapter reads the access file, builds its model of
//                   the file, its key ranges from the screening tests, and
//                   opens the file through its driver
//   get calls       the next record of a segment under its parent's
//                   current record: above 0 a record (exactly the
//                   segment's length), 0 no more under the parent, -100
//                   the end of the data or an error (said by the adapter,
//                   its code in the interface file record)
//   end of use      status -1: the adapter closes the file and frees what
//                   it holds, whatever went before
//
// Each record delivered is converted from its ACTUAL form into the
// fields' own (the conversion list of its segment's fields, direction 0)
// in one record of every field at its record position, and screened by
// its segment's tests there: the key ranges only narrow what the adapter
// reads.  A line is printed for each record of a segment used by the
// request that has no used segment below it, its parents' fields beside
// its own; a record that fails its tests takes its children with it.
//
// Interface request block (laid out here, zero where not named; the
// adapter and its services read fields up to +436):
//   +0    far: the segment table (LEVCM, its count in its first word)
//   +4    far: the engine's file record, the file's name at +132
//   +8    far: the field-description block (RECDES)
//   +12   far: the file-control table (FILCTL)
//   +20   far: the request record: +352 the longest record
//   +76   far: the error area: +124 the adapter's error code
//   +116  far: the interface file record: +0 error code, +108 context
//   +120  0 on the first read of a child under a new parent record
//   +144  far: the first field descriptor; +148 far: the first segment
//   +164  far: the bit string of the segments the request uses
//   +300  the interface row of the master's SUFFIX
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn/adapt/conversion.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/loader.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/routing.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/engine_store.h"
#include "qn/dbfile/screen.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/xfile/vsamx.h"
#include "reader.h"

namespace qn::table {

namespace {

namespace xf = qn::xfile;
namespace rq = qn::adapt::request;

using VsamxFn = void(int32_t*, uint8_t*, int32_t*, int32_t*, const int32_t*, void*, void*, const int16_t*,
                     const uint8_t*, void*, void*, void*, uint8_t*);

// The interface request block as the file layer gives it.
constexpr uint32_t kRequestBytes = 512;
// The engine's file record (+4): the file's name from +132.
constexpr At<uint32_t> ENGINE_FILE{4};
constexpr uint32_t kEngineFileName = 132;
constexpr uint32_t kEngineFileBytes = 140;
constexpr uint32_t kNameBytes = 8;
constexpr uint32_t kSegmentBits = 8;
// Segments the adapter's bit strings can name.
constexpr int32_t kMostSegments = 64;
// A first call that opened the file leaves the returned length as it was.
constexpr int32_t kUntouched = INT32_MIN;
// The longest record read at all.
constexpr int32_t kLongestRecord = 32767;
// ACTUAL type codes of a counter field.
constexpr int16_t kActualInteger = 1;
constexpr int16_t kActualPacked = 4;
constexpr int32_t kEndUse = -1;
constexpr int16_t kPackedPlus = 0x0C;
// The error code of an OCCURS group refused for the record read.
constexpr int32_t kGroupRefused = xf::kErrorCodeBase + adapt::external_message(msgno::VX_OCCURS_COUNTER_BAD);

int32_t segments() { return std::min<int32_t>(levcm::SEGMENT_COUNT.get(), kMostSegments); }
int32_t field_count() { return std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(recdes::MAX_DESCRIPTORS)); }

// The most a counter field's ACTUAL form can count: n digits (text, zoned
// or packed), or a binary integer of n bytes.
int64_t counter_reach(int32_t f) {
  if (f < 1 || f > field_count()) return kLongestRecord;
  const int32_t n = std::max<int16_t>(recdes::FIELD_ACTUAL_LENGTH.at(uint32_t(f)).get(), 1);
  const int16_t type = recdes::FIELD_ACTUAL_TYPE.at(uint32_t(f)).get();
  const int32_t digits = type == kActualPacked ? 2 * n - 1 : type == kActualInteger ? 0 : n;
  if (type == kActualInteger) return n >= 2 ? kLongestRecord : 127;
  int64_t reach = 1;
  for (int32_t d = 0; d < digits && reach <= kLongestRecord; ++d) reach *= 10;
  return std::min<int64_t>(reach - 1, kLongestRecord);
}

bool has_bit(const uint8_t* map, int32_t n) { return (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }
void set_bit(uint8_t* map, int32_t n) { map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8)); }

const uint8_t* resolve(uint32_t address, uint32_t n) {
  try {
    return ia::ptr(address, n);
  } catch (...) {
    return nullptr;
  }
}

// One read of an external file: the blocks handed to the adapter, the
// record the fields are converted into, and the walk's state.
class ExternalRead {
 public:
  ExternalRead(const Request& r, int32_t row, Report& report) : r_(r), row_(row), report_(report) {}
  ~ExternalRead() {
    for (uint32_t& list : lists_) _NTCNVD(&list);
  }
  ExternalRead(const ExternalRead&) = delete;
  ExternalRead& operator=(const ExternalRead&) = delete;

  bool run();

 private:
  bool lay_out();
  void choose_segments();
  bool build_lists();
  void tests_at_record_positions();
  int32_t call(int32_t status, int32_t* segment, int32_t* length);
  int32_t error_code() const { return xf::filerec::ERROR_CODE.get(file_record_.p); }
  bool read_under(int32_t s);
  bool deliver(int32_t s);
  void mend_failed_fields(int32_t s);
  void set_missing(int32_t f);
  void set_missing_below(int32_t s);
  bool screened(int32_t s);

  const Request& r_;
  const int32_t row_;
  Report& report_;
  VsamxFn* vsamx_ = nullptr;
  Held block_{kRequestBytes}, engine_file_{kEngineFileBytes}, request_record_{xf::reqrec::kBytes},
      error_area_{xf::errarea::kBytes}, file_record_{xf::filerec::kBytes}, used_{kSegmentBits};
  std::unique_ptr<Held> buffer_, record_;
  uint32_t buffer_bytes_ = 0, record_bytes_ = 0;
  // Per segment (from 1): its conversion list, its used children.
  std::vector<uint32_t> lists_;
  std::vector<std::vector<int32_t>> children_;
  std::vector<bool> said_;
  bool stopped_ = false, failed_ = false;
};

bool ExternalRead::lay_out() {
  uint8_t* e = block_.p;
  if (e == nullptr || engine_file_.p == nullptr || request_record_.p == nullptr || error_area_.p == nullptr ||
      file_record_.p == nullptr || used_.p == nullptr)
    return false;
  rq::SEGMENT_TABLE.set(e, block_far(Blk::LEVCM));
  rq::FIELD_BLOCK.set(e, block_far(Blk::RECDES));
  rq::FILE_CONTROL.set(e, block_far(Blk::FILCTL));
  rq::FIRST_DESCRIPTOR.set(e, mem::add(block_far(Blk::RECDES), recdes::HEADER_BYTES));
  rq::FIRST_SEGMENT.set(e, mem::add(block_far(Blk::LEVCM), levcm::SEGMENT_BASE));
  rq::INTERFACE_ROW.set(e, row_);
  std::memset(engine_file_.p + kEngineFileName, ' ', kNameBytes);
  std::memcpy(engine_file_.p + kEngineFileName, recdes::FILE_NAME.ptr(), kNameBytes);
  ENGINE_FILE.set(e, engine_file_.fp);
  // The longest record of the file: every segment's record in one, an
  // OCCURS group's occurrences at most as many as its OCCURS says (none
  // beyond a parent's field they lie in; a group counted by a field, as
  // many as the field's ACTUAL form can count).  A longer line is the
  // driver's error, never cut.
  int64_t longest = 0;
  for (int32_t s = 1; s <= segments(); ++s) {
    const int64_t length = std::max<int16_t>(levcm::DATA_LENGTH.at(uint32_t(s)).get(), 0);
    const int32_t occurs = levcm::OCCURS.at(uint32_t(s)).get();
    const bool positioned = occurs != 0 && levcm::POSITION_FIELD.at(uint32_t(s)).get() != 0;
    if (positioned) continue;
    longest += occurs > 0 ? occurs * length : occurs < 0 ? counter_reach(-occurs) * length : length;
    longest = std::min<int64_t>(longest, kLongestRecord);
  }
  longest = std::max<int64_t>(longest, 1);
  xf::reqrec::MAX_RECORD_LENGTH.set(request_record_.p, int32_t(longest));
  xf::request::REQUEST_RECORD.set(e, request_record_.fp);
  xf::request::ERROR_AREA.set(e, error_area_.fp);
  xf::request::FILE_RECORD.set(e, file_record_.fp);
  xf::request::REFERRED_SEGMENTS.set(e, used_.fp);
  buffer_bytes_ = uint32_t(longest);
  buffer_ = std::make_unique<Held>(buffer_bytes_);
  // The record of every field at its record position.
  record_bytes_ = 8;
  for (int32_t f = 1; f <= field_count(); ++f) {
    const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
    const int32_t len = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
    if (at >= 0 && len > 0) record_bytes_ = std::max(record_bytes_, uint32_t(at + len));
  }
  record_ = std::make_unique<Held>(record_bytes_);
  if (buffer_->p == nullptr || record_->p == nullptr) return false;
  for (int32_t f = 1; f <= field_count(); ++f) set_missing(f);
  return true;
}

// The segments the request uses: those of the fields printed and tested,
// and every segment above them.
void ExternalRead::choose_segments() {
  auto take = [&](int32_t s) {
    for (int guard = 0; s >= 1 && s <= segments() && guard < kMostSegments; ++guard) {
      set_bit(used_.p, s);
      s = levcm::PARENT.at(uint32_t(s)).get();
    }
  };
  take(1);
  for (int32_t f : r_.fields) take(recdes::FIELD_SEGMENT.at(uint32_t(f)).get());
  for (int32_t s = 1; s <= segments(); ++s)
    if (gtest::SEGMENT_WORD.at(uint32_t(s)).get() != 0) take(s);
  children_.assign(size_t(segments()) + 1, {});
  for (int32_t s = 2; s <= segments(); ++s) {
    const int32_t parent = levcm::PARENT.at(uint32_t(s)).get();
    if (has_bit(used_.p, s) && parent >= 1 && parent < s) children_[size_t(parent)].push_back(s);
  }
}

// A conversion list per used segment: its fields from their places in
// the segment's physical record into the record of every field.
bool ExternalRead::build_lists() {
  lists_.assign(size_t(segments()) + 1, 0);
  const int32_t count = field_count();
  if (count < 1) return true;
  const uint8_t* descriptors =
      block_ptr(Blk::RECDES, recdes::descriptor_offset(1), recdes::DESCRIPTOR_BYTES * uint32_t(count));
  for (int32_t s = 1; s <= segments(); ++s) {
    if (!has_bit(used_.p, s)) continue;
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
    const int32_t last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    if (first < 1 || last < first || last > count) continue;
    if (_NTCNVI(first, last, descriptors, &lists_[size_t(s)], 0, nullptr) != 0) return false;
  }
  return true;
}

// The screening reader puts in each test the field's place in a stored
// instance (for an external file, its place in the physical record); the
// records screened here hold the fields at their record positions.
void ExternalRead::tests_at_record_positions() {
  for (int32_t s = 1; s <= segments(); ++s) {
    std::vector<int32_t> seen;
    for (int32_t t = gtest::SEGMENT_WORD.at(uint32_t(s)).get(); t > 0 && seen.size() < 192;) {
      if (std::find(seen.begin(), seen.end(), t) != seen.end()) break;
      seen.push_back(t);
      uint8_t* e = block_ptr(Blk::GTEST, dbfile::test_offset(uint32_t(t)), dbfile::TEST_BYTES);
      const int32_t f = dbfile::TEST_FIELD.get(e);
      if (f >= 1 && f <= field_count())
        dbfile::TEST_FIELD_OFFSET.set(e, uint16_t(std::max<int16_t>(recdes::FIELD_POSITION.at(uint32_t(f)).get(), 0)));
      t = dbfile::TEST_NEXT.get(e);
    }
  }
}

int32_t ExternalRead::call(int32_t status, int32_t* segment, int32_t* length) {
  int32_t occurs = 0;
  const int16_t* first_tests = reinterpret_cast<const int16_t*>(block_ptr(Blk::GTEST, 0, 2 * kMostSegments));
  const uint8_t* tests = block_ptr(Blk::GTEST, dbfile::TEST_AREA, 2);
  vsamx_(length, buffer_->p, &occurs, segment, &status, nullptr, nullptr, first_tests, tests, nullptr, nullptr,
         nullptr, block_.p);
  return *length;
}

// Field f's value in the record is its missing value: blanks, or zero.
void ExternalRead::set_missing(int32_t f) {
  const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
  const int32_t len = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
  if (at < 0 || len <= 0 || uint32_t(at + len) > record_bytes_) return;
  const int16_t type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
  uint8_t* v = record_->p + at;
  std::memset(v, type >= 5 ? ' ' : 0, size_t(len));
  if (type == 4) v[len - 1] = uint8_t(kPackedPlus);
}

// The fields of segment s and the used segments below it are missing:
// a line of a sibling's records shows none of the values of this one's.
void ExternalRead::set_missing_below(int32_t s) {
  const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
  const int32_t last = levcm::LAST_FIELD.at(uint32_t(s)).get();
  for (int32_t f = std::max(first, 1); f <= std::min(last, field_count()); ++f) set_missing(f);
  for (int32_t child : children_[size_t(s)]) set_missing_below(child);
}

// A field whose value did not convert shows as missing (blanks, or zero),
// and is said once a read.
void ExternalRead::mend_failed_fields(int32_t s) {
  uint8_t* list = mem::ptr(lists_[size_t(s)], adapt::cnv::ENTRIES);
  if (list == nullptr) return;
  const int32_t n = adapt::cnv::COUNT.get(list);
  list = mem::ptr(lists_[size_t(s)], adapt::cnv::entry_offset(std::max(n, 0)));
  if (list == nullptr) return;
  bool to_say = false;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* entry = list + adapt::cnv::entry_offset(i);
    const int16_t word = adapt::cnv::FIELD_WORD.get(entry);
    if (word >= 0) continue;
    const int32_t f = -word;
    if (f >= 1 && f <= field_count()) {
      set_missing(f);
      if (said_.size() <= size_t(f)) said_.resize(size_t(f) + 1, false);
      if (said_[size_t(f)]) {
        // Said before: the mark goes without a second message.
        adapt::cnv::FIELD_WORD.set(entry, int16_t(f));
        continue;
      }
      said_[size_t(f)] = true;
    }
    to_say = true;
  }
  if (to_say) {
    const uint8_t* descriptors =
        block_ptr(Blk::RECDES, recdes::descriptor_offset(1), recdes::DESCRIPTOR_BYTES * uint32_t(field_count()));
    _NTCNER(&lists_[size_t(s)], descriptors);
  }
}

bool ExternalRead::screened(int32_t s) {
  const int32_t first = gtest::SEGMENT_WORD.at(uint32_t(s)).get();
  if (first == 0) return true;
  dbfile::EngineCache cache;
  const dbfile::Blocks blocks = dbfile::Blocks::from_table(commons());
  dbfile::EngineStore store{blocks, cache};
  const dbfile::Db db{blocks, store, resolve};
  return dbfile::evaluate_tests(db, first, record_->p, record_bytes_) == 1;
}

// The record of segment s just delivered: its fields converted, its
// tests, then its line or its children.  False when the read is to end.
bool ExternalRead::deliver(int32_t s) {
  if (lists_[size_t(s)] != 0) {
    const uint32_t source = buffer_->fp, target = record_->fp;
    int32_t rc = 0;
    _NTCNVR(&lists_[size_t(s)], &rc, &source, &target, nullptr);
    if (rc != 0) mend_failed_fields(s);
  }
  if (!screened(s)) return true;
  if (children_[size_t(s)].empty()) {
    report_.line(record_->p);
    // The break key ends the report after the line shown.
    if (oscom::BREAK.get() != 0) {
      stopped_ = true;
      return false;
    }
    return true;
  }
  for (int32_t child : children_[size_t(s)]) {
    if (!read_under(child)) return false;
    if (children_[size_t(s)].size() > 1) set_missing_below(child);
  }
  return true;
}

// The records of segment s under its parent's current record (the root's:
// the whole file).
bool ExternalRead::read_under(int32_t s) {
  for (bool first = true;; first = false) {
    // A child with a cursor of its own starts again under a new parent.
    xf::request::RESTART_CHILD.set(block_.p, first ? 0 : 1);
    int32_t segment = s, length = 0;
    call(0, &segment, &length);
    if (length == 0) return true;
    if (length < 0) {
      // A group whose counter or offset the record belies is refused for
      // that record alone (the adapter has said so): the parent's next
      // record reads on.  Anything else is the end of the data, or an
      // error the adapter has said.
      if (s != 1 && error_code() == kGroupRefused) {
        failed_ = true;
        return true;
      }
      if (error_code() != 0) failed_ = true;
      return false;
    }
    // A reader that met a record of a requested sibling names it.
    const int32_t got = segment >= 1 && segment <= segments() && has_bit(used_.p, segment) ? segment : s;
    if (!deliver(got)) return false;
  }
}

bool ExternalRead::run() {
  const int32_t rank = row_;
  char routine[9] = {};
  NTGMNM(&rank, routine);
  uint32_t entry = 0;
  if (VXFMOD(routine, &entry) != 1 || (vsamx_ = code::as<VsamxFn>(entry)) == nullptr) {
    // The installation has no adapter: its loader has said so.
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  if (!lay_out()) {
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    return false;
  }
  CoreArea values;
  if (values.p == nullptr) {
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    return false;
  }
  if (!screening_tests(r_.conditions, values.p)) return false;
  choose_segments();
  if (!build_lists()) {
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    clear_tests();
    return false;
  }
  // The end of use, whatever happens: the adapter closes the file and
  // frees its context.
  struct EndOfUse {
    ExternalRead* read;
    ~EndOfUse() {
      try {
        int32_t segment = 1, length = 0;
        read->call(kEndUse, &segment, &length);
      } catch (...) {
      }
    }
  } end_of_use{this};
  // The first call opens the file (its key ranges from the tests).
  int32_t segment = 1, length = kUntouched;
  call(0, &segment, &length);
  bool good = true;
  if (length == xf::kEndOfData) {
    // The adapter has said why the file cannot be read.
    good = false;
  } else {
    tests_at_record_positions();
    report_.heading();
    // 0: no record can pass the tests.
    if (length != 0) {
      read_under(1);
      good = !failed_;
    }
  }
  clear_tests();
  report_.close();
  if (!good) currnt::ERROR_FLAG.put(1);
  return good;
}

}  // namespace

bool read_external_file(const Request& r, int32_t row, Report& report) {
  ExternalRead read(r, row, report);
  return read.run();
}

}  // namespace qn::table
