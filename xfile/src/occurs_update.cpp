// The OCCURS layer's updates (occurs.h): the next occurrence under the
// current parent record for a command, and the change, addition and
// removal of occurrences inside the record of their real ancestor, with
// the counter fields, the record-type values and the places of the other
// current occurrences kept in step.  The grown or shrunk record's length
// goes to the base segment's length cell, from which the command routine
// writes the record back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "occurs.h"
#include "occurs_internal.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/loader.h"
#include "qn/adapt/message_ranges.h"
#include "qn/chain.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"

namespace qn::xfile {
namespace fd = adapt::fd;
using namespace occ;
namespace {

constexpr int32_t kCounterChanged = adapt::external_message(msgno::VX_KEY_FIELD_CHANGED);
constexpr int32_t kTooBig = adapt::external_message(msgno::VX_RECORD_TOO_BIG);
constexpr int32_t kOrderFixed = adapt::external_message(msgno::VX_ORDER_FIXED_GROUP);
constexpr int32_t kGroupFull = adapt::external_message(msgno::VX_GROUP_FULL);
constexpr int32_t kNotConverted = adapt::external_message(msgno::VX_RECORD_NOT_CONVERTED);

// Engine command codes.
constexpr int32_t kMatch = 2, kUpdate = 6, kDelete = 7, kInclude = 8, kHlifst = 9, kHlinxt = 10, kNext = 14,
                  kRepos = 15;

std::string name_of(const OccEntry& x) {
  std::string n = x.name;
  n.erase(n.find_last_not_of(' ') + 1);
  return n;
}

int32_t refuse(FileContext& c, int32_t message, const OccEntry& x) {
  const std::string n = name_of(x);
  fverr(c, message, int32_t(n.size()), n.data(), 0, nullptr);
  return 1;
}

// Runs a conversion list from one emulated place to another: true when
// every field converted.
// changed: only the fields it marks (field n at bit n), null for all.
bool convert(FileContext& c, const OccEntry& x, const uint32_t* list, uint32_t source, uint32_t target,
             const uint8_t* changed) {
  if (*list == 0 || source == 0 || target == 0) return true;
  int32_t rc = 0;
  _NTCNVR(list, &rc, &source, &target, changed);
  if (rc == 0) return true;
  const std::string n = name_of(x);
  fverr(c, kNotConverted, int32_t(n.size()), n.data(), 0, nullptr);
  _NTCNER(list, c.in.fields);
  return false;
}

// Writes counted entry i's counter: in place for an integer field, else
// through its writer.  False when the field lies outside the record.
bool write_counter(OccursContext& o, int32_t i, int32_t value) {
  FileContext& c = *o.model;
  OccEntry& x = o.at(i);
  OccEntry& b = o.at(x.base);
  const int32_t f = x.counter_field;
  const int32_t off = holder_offset(o, x.counter_holder) + fd::EXTERNAL_OFFSET.get(c.field(f));
  const int32_t len = fd::ACTUAL_LENGTH.get(c.field(f));
  if (b.record == nullptr || off < 0 || len <= 0 || int64_t(off) + len > b.record_length) return false;
  uint8_t* p = b.record + off;
  if (fd::ACTUAL_TYPE.get(c.field(f)) == fd::kInteger) {
    if (len == 1) p[0] = uint8_t(int8_t(value));
    else if (len == 2 || len == 3) st<int16_t>(p + len - 2, int16_t(value));
    else if (len == 4) st<int32_t>(p, value);
    else return false;
    return true;
  }
  const uint8_t* list = x.counter_writer != 0 ? mem::ptr(x.counter_writer, adapt::cnv::entry_offset(1)) : nullptr;
  if (list == nullptr || adapt::cnv::COUNT.get(list) != 1) return false;
  uint8_t entry[adapt::cnv::kEntryBytes];
  std::memcpy(entry, list + adapt::cnv::entry_offset(0), sizeof entry);
  if (adapt::cnv::SOURCE_LENGTH.get(entry) != 4 || adapt::cnv::TARGET_LENGTH.get(entry) != len) return false;
  adapt::cnv::SOURCE_OFFSET.set(entry, 0);
  adapt::cnv::TARGET_OFFSET.set(entry, 0);
  uint8_t number[4];
  st<int32_t>(number, value);
  return adapt::cnv::convert_entry(entry, number, p) == 0;
}

// ntrgset: the type value of child i into its place in the record of its
// map's holder, starting at `at`.
void ntrgset(OccursContext& o, const TypeMap& m, int32_t i, int32_t at) {
  OccEntry& b = o.at(o.at(i).base);
  QN_VXTRACE(*o.model, "ntrgset is called \n");
  if (i >= 1 && i <= int32_t(m.values.size()) && !m.values[size_t(i - 1)].empty()) {
    const std::vector<uint8_t>& v = m.values[size_t(i - 1)].front();
    if (int32_t(v.size()) == m.length && at >= 0 && int64_t(at) + m.offset + m.length <= b.record_length)
      std::memcpy(b.record + at + m.offset, v.data(), v.size());
  }
  QN_VXTRACE(*o.model, "retunt from ntrgset \n");
}

// The current occurrences of the base's other descendants at or after
// `from` move by `by` bytes.
void shift_others(OccursContext& o, int32_t a, int32_t from, int32_t by) {
  OccEntry& b = o.at(o.at(a).base);
  for (int32_t d = 1; d <= o.count(); ++d) {
    if (d == a || !has(b.descendants, d)) continue;
    OccEntry& y = o.at(d);
    if ((y.state & kCurrent) && y.occ_offset >= from) {
      y.occ_offset += by;
      o.pos(d).offset += by;
    }
  }
}

void report_length(OccEntry& b) {
  if (b.length_cell != nullptr) *b.length_cell = b.record_length;
}

// xonxt: the next occurrence of index a under its current parent; the
// walk of the reads.  False after a reported error.  When none follows,
// x.occ_offset is where a new one would go and the state is 4.
bool xonxt(FileContext& c, OccursContext& o, int32_t a) {
  OccEntry& x = o.at(a);
  OccEntry& b = o.at(x.base);
  if (x.state == kNoFurther || x.state == kExhausted) return true;
  if (!(x.state & kCurrent) && !(x.kind & kPositioned) && x.parent != 0) {
    // No occurrence current: the walk starts again after the parent
    // occurrence's own data, the navigator on the parent, its children's
    // positions cleared.
    const OccEntry& p = o.at(x.parent);
    if (!(p.role & kReal) && !(p.state & kCurrent)) return true;
    for (int32_t d = 1; d <= o.count(); ++d)
      if (o.at(d).parent == x.parent) {
        o.at(d).state = kNone;
        o.at(d).number = 0;
        o.pos(d) = Position{};
      }
    b.walk = std::min((p.role & kReal) ? p.occ_length : holder_offset(o, x.parent) + p.occ_length, b.record_length);
    o.nav_start = o.nav_current = x.parent;
    o.nav_descend = 1;
  }
  std::vector<uint8_t> scratch(size_t(std::max(x.occ_length, 0) + 4));
  int32_t length = 0, seg = x.segment;
  const int32_t before = x.occ_offset;
  const bool was_current = (x.state & kCurrent) != 0;
  OccursContext* p = &o;
  if (xoget(c, &length, scratch.data(), int32_t(scratch.size()), nullptr, &seg, &p) != 0) return false;
  if (x.state & kCurrent) return true;
  // A positioned group whose slots are all used (or end with its parent)
  // has no place for another: that stays so.
  const bool exhausted = x.state == kExhausted;
  // No further occurrence: the place after the last one, or where the
  // walk stopped for an empty group.
  if (was_current) x.occ_offset = before + x.occ_length;
  else if (!(x.kind & kPositioned)) x.occ_offset = b.walk;
  x.state = o.pos(a).skip || exhausted ? kExhausted : kNoFurther;
  o.pos(a).skip = 0;
  o.pos(a).offset = x.occ_offset;
  return true;
}

// The current occurrence into the host record of read mode.
bool deliver(FileContext& c, OccursContext& o, int32_t a) {
  OccEntry& x = o.at(a);
  OccEntry& b = o.at(x.base);
  if (c.host_record == 0 || x.to_engine == 0) return true;
  if (!convert(c, x, &x.to_engine, mem::far(b.record + x.occ_offset), c.host_record, nullptr)) return false;
  if (x.order_field >= 1 && x.order_field <= c.in.field_count)
    if (uint8_t* at = mem::ptr(mem::add(c.host_record, fd::INTERNAL_OFFSET.get(c.field(x.order_field))), 4))
      st<int32_t>(at, x.number);
  return true;
}

// Whether the current occurrence of entry x holds its empty image.
bool empty_at(const OccEntry& x, const OccEntry& b, int32_t at) {
  return !x.empty.empty() && at >= 0 && int64_t(at) + int64_t(x.empty.size()) <= b.record_length &&
         std::memcmp(b.record + at, x.empty.data(), x.empty.size()) == 0;
}

// A counted group below entry h whose counter field h holds and the
// update changes, 0 when none.
int32_t changed_counter(const OccursContext& o, int32_t h, const uint8_t* changed) {
  if (changed == nullptr || h < 1 || h > o.count()) return 0;
  for (int32_t d = 1; d <= o.count(); ++d) {
    const OccEntry& y = o.entries[size_t(d - 1)];
    if ((y.kind & kCounted) && y.counter_holder == h && y.counter_field >= 1 && adapt::test_bit(changed, y.counter_field))
      return d;
  }
  return 0;
}

int32_t xoupd(FileContext& c, OccursContext& o, int32_t a, const uint8_t* changed) {
  OccEntry& x = o.at(a);
  OccEntry& b = o.at(x.base);
  if (!(x.state & kCurrent)) return 1;
  // A counter is the layer's to keep: a change of one held here is refused.
  if (x.role & kHoldsCounter)
    if (const int32_t d = changed_counter(o, a, changed)) return refuse(c, kCounterChanged, o.at(d));
  if (x.occ_offset < 0 || int64_t(x.occ_offset) + x.occ_length > b.record_length) return 1;
  // Only the fields the update changes are written: the others (a counter
  // among them) keep what the record holds.
  if (!convert(c, x, &x.to_physical, c.command_host, mem::far(b.record + x.occ_offset), changed)) return 1;
  report_length(b);
  return 0;
}

// The record grows by `added` bytes at `at`: the rest moves up and
// `image` (added bytes) takes the place.  False, the record unchanged,
// when it would pass room (said).
bool grow(FileContext& c, OccEntry& x, OccEntry& b, int32_t at, const std::vector<uint8_t>& image) {
  const int32_t added = int32_t(image.size());
  const int32_t room = std::min(b.room, b.max_record);
  if (int64_t(b.record_length) + added > room) {
    QN_VXTRACE(c, "record is too big recln = %d\n max = %d\n", int(b.record_length + added), int(room));
    refuse(c, kTooBig, x);
    return false;
  }
  std::memmove(b.record + at + added, b.record + at, size_t(b.record_length - at));
  std::memcpy(b.record + at, image.data(), image.size());
  b.record_length += added;
  return true;
}

// The bytes from `at` to `at` + n taken out of the record.
void shrink(OccEntry& b, int32_t at, int32_t n) {
  std::memmove(b.record + at, b.record + at + n, size_t(b.record_length - at - n));
  b.record_length -= n;
}

// One place of entry x: its empty image, then the insert image of its
// simple groups.
std::vector<uint8_t> empty_place(const OccEntry& x) {
  std::vector<uint8_t> place(size_t(std::max(x.occ_length, 0)), 0);
  std::memcpy(place.data(), x.empty.data(), std::min(x.empty.size(), place.size()));
  place.insert(place.end(), x.insert.begin(), x.insert.end());
  return place;
}

int32_t xoinc(FileContext& c, OccursContext& o, int32_t a) {
  OccEntry& x = o.at(a);
  OccEntry& b = o.at(x.base);
  // The occurrence number of a fixed group is its place, which an
  // include cannot give.
  if ((x.kind & kFixed) && (x.kind & kOrder)) return refuse(c, kOrderFixed, x);
  // The place after the last occurrence under the current parent.  The
  // places of a fixed group (and the slots of a positioned group numbered
  // by an ORDER field) are all read as occurrences: an empty one among
  // them is where the new one goes.
  const bool places = ((x.kind & kFixed) && !(x.kind & kPositioned)) ||
                      ((x.kind & kPositioned) && (x.kind & kOrder) && !(x.kind & kCounted));
  x.state = kNone;
  x.number = 0;
  int32_t met = 0, free_at = -1;
  for (int32_t guard = 0; guard <= b.record_length + 1; ++guard) {
    if (!xonxt(c, o, a)) return 1;
    if (!(x.state & kCurrent)) break;
    ++met;
    if (places && free_at < 0 && empty_at(x, b, x.occ_offset)) free_at = x.occ_offset;
  }
  if (x.state & kCurrent) return 1;
  if (b.record == nullptr) return 1;
  // Every slot of a positioned group in use; or a group the parent's
  // record type excludes, which is no error of the include.
  if (free_at < 0 && x.state == kExhausted) return (x.kind & kPositioned) ? refuse(c, kGroupFull, x) : 1;
  const int32_t at = free_at >= 0 ? free_at : x.occ_offset;
  if (at < 0 || at > b.record_length) return 1;
  int32_t count = 0;
  if ((x.kind & kCounted) && !counter(o, a, count)) return 1;
  int32_t added = 0;
  if (free_at >= 0 || (x.kind & kPositioned)) {
    // Into a place the record holds: nothing moves.
    // A positioned group never grows the record: a slot past its end is
    // no slot of the group.
    if (int64_t(at) + x.occ_length > b.record_length) return refuse(c, kGroupFull, x);
    std::vector<uint8_t> was(b.record + at, b.record + at + x.occ_length);
    if (!convert(c, x, &x.to_physical, c.command_host, mem::far(b.record + at), nullptr)) {
      std::memcpy(b.record + at, was.data(), was.size());
      return 1;
    }
  } else if ((x.kind & kFixed) && (x.kind & kMapValue) && met == 0) {
    // The first occurrence of a group of a map value: the whole group is
    // laid out, empty, and the parent's map field names it.
    std::vector<uint8_t> group;
    const std::vector<uint8_t> place = empty_place(x);
    for (int32_t k = 0; k < x.count; ++k) group.insert(group.end(), place.begin(), place.end());
    const OccEntry& p = o.at(x.parent);
    const int32_t map_at = holder_offset(o, x.parent) + p.map.offset;
    if (!p.has_map || map_at < 0 || int64_t(map_at) + p.map.length > at) return 1;
    std::vector<uint8_t> map_was(b.record + map_at, b.record + map_at + p.map.length);
    if (!grow(c, x, b, at, group)) return 1;
    ntrgset(o, p.map, a, holder_offset(o, x.parent));
    if (!convert(c, x, &x.to_physical, c.command_host, mem::far(b.record + at), nullptr)) {
      shrink(b, at, int32_t(group.size()));
      std::memcpy(b.record + map_at, map_was.data(), map_was.size());
      return 1;
    }
    o.pos(x.parent).type = a;
    added = int32_t(group.size());
  } else {
    // A group bounded by a number it already holds takes no more.
    if ((x.kind & (kFixed | kBounded)) && met >= x.count) return refuse(c, kGroupFull, x);
    const std::vector<uint8_t> place = empty_place(x);
    if (!grow(c, x, b, at, place)) return 1;
    if (!convert(c, x, &x.to_physical, c.command_host, mem::far(b.record + at), nullptr) ||
        ((x.kind & kCounted) && !write_counter(o, a, count + 1))) {
      shrink(b, at, int32_t(place.size()));
      if (x.kind & kCounted) write_counter(o, a, count);
      return 1;
    }
    if ((x.kind & kRecType) && o.at(x.base).has_map) ntrgset(o, o.at(x.base).map, a, at);
    added = int32_t(place.size());
  }
  if (added != 0) shift_others(o, a, at, added);
  report_length(b);
  x.state = kNone;
  x.number = 0;
  return 0;
}

int32_t xodel(FileContext& c, OccursContext& o, int32_t a) {
  OccEntry& x = o.at(a);
  OccEntry& b = o.at(x.base);
  if (!(x.state & kCurrent)) return 1;
  const int32_t at = x.occ_offset, size = x.occ_length;
  if (b.record == nullptr || at < 0 || int64_t(at) + size > b.record_length) return 1;
  int32_t count = 0;
  if ((x.kind & kCounted) && !counter(o, a, count)) return 1;
  const bool positioned = (x.kind & kPositioned) != 0;
  if ((x.kind & kFixed) || positioned) {
    // The group's places (a positioned group's slots, up to its count and
    // the end of what holds them).
    const int32_t step = positioned ? size : size + int32_t(x.insert.size());
    const int64_t start = int64_t(at) - int64_t(x.number - 1) * step;
    int64_t end = std::min<int64_t>(start + int64_t(x.count) * step, b.record_length);
    if (positioned) end = std::min<int64_t>(end, o.pos(a).limit);
    const int32_t last = int32_t(std::max<int64_t>(end, int64_t(at) + size));
    // The last occurrence of a group of a map value: the group leaves the
    // record and the parent's map field is empty again.
    bool alone = (x.kind & kMapValue) && !positioned && x.number == 1 && x.parent != 0;
    for (int64_t k = at + step; alone && k < last; k += step)
      if (!empty_at(x, b, int32_t(k))) alone = false;
    if (alone) {
      const OccEntry& p = o.at(x.parent);
      const int32_t holder = holder_offset(o, x.parent);
      shrink(b, at, last - at);
      shift_others(o, a, last, -(last - at));
      if (p.map_length > 0 && holder + p.map_offset >= 0 && holder + p.map_offset + p.map_length <= b.record_length) {
        std::vector<uint8_t> blank(size_t(p.map_length), 0);
        if (int64_t(p.map_offset) + p.map_length <= int64_t(p.empty.size()))
          std::memcpy(blank.data(), p.empty.data() + p.map_offset, blank.size());
        std::memcpy(b.record + holder + p.map_offset, blank.data(), blank.size());
      }
      o.pos(x.parent).type = 0;
    } else {
      // A fixed group keeps its size: the following places move down and
      // the freed last place is empty again.
      if (last - step > at) std::memmove(b.record + at, b.record + at + step, size_t(last - step - at));
      const int32_t free_at = std::max(at, last - step);
      const std::vector<uint8_t> place = empty_place(x);
      std::memcpy(b.record + free_at, place.data(), std::min<size_t>(place.size(), size_t(last - free_at)));
      if ((x.kind & kCounted) && !write_counter(o, a, std::max(count - 1, 0))) return 1;
    }
  } else {
    shrink(b, at, size);
    shift_others(o, a, at + size, -size);
    if ((x.kind & kCounted) && !write_counter(o, a, std::max(count - 1, 0))) return 1;
  }
  report_length(b);
  x.state = kNone;
  x.number = 0;
  o.pos(a) = Position{};
  return 0;
}

}  // namespace

int32_t xodo(FileContext& c, OccursContext** context, int32_t segment, int32_t code, const uint8_t* changed,
             const int16_t* screening_words, uint32_t tests, int32_t* not_found) {
  OccursContext* o = context != nullptr ? *context : nullptr;
  if (not_found != nullptr) *not_found = 1;
  if (o == nullptr || segment < 1 || segment > kMaxIndexes || o->to_index[size_t(segment)] == 0) return 1;
  const int32_t a = o->to_index[size_t(segment)];
  OccEntry& x = o->at(a);
  if (x.role & kReal) return 1;
  OccEntry& b = o->at(x.base);
  if (b.record == nullptr || b.record_length == 0) return 0;
  int32_t rc = 0;
  switch (code) {
    case kMatch:
    case kHlifst:
    case kHlinxt:
    case kNext: {
      using TestFn = int32_t(const uint8_t*, const uint8_t*, uint8_t*, const int32_t*);
      static TestFn* const segment_test = host::bind<TestFn>("_CSEGTST", "QNSTUB");
      for (int32_t d = 1; d <= o->count(); ++d)
        if (o->at(d).parent == a) {
          o->at(d).state = kNone;
          o->at(d).number = 0;
        }
      if (code == kMatch || code == kHlifst) {
        // The first occurrence under the current parent.
        x.state = kNone;
        x.number = 0;
      }
      const int32_t word = code != kNext && screening_words != nullptr ? screening_words[segment - 1] : 0;
      for (int32_t guard = 0; guard <= b.record_length + 1; ++guard) {
        QN_VXTRACE(c, "xonxt is called  segment %d\n", int(segment));
        const bool ok = xonxt(c, *o, a);
        QN_VXTRACE(c, "Return from xonxt   rc= %d\n", int(!ok));
        if (!ok) return 1;
        if (!(x.state & kCurrent)) break;
        if (!deliver(c, *o, a)) return 1;
        if (word == 0 || tests == 0 || segment_test == nullptr) break;
        const int32_t w = word;
        if (segment_test(mem::ptr(c.host_record, 1), mem::ptr(tests, 1), c.work_area.data(), &w) != 0) break;
      }
      break;
    }
    case kUpdate:
      QN_VXTRACE(c, "xoupd is called  segment %d\n", int(segment));
      rc = xoupd(c, *o, a, changed);
      QN_VXTRACE(c, "Return from xoupd   rc= %d\n", int(rc));
      break;
    case kDelete:
      QN_VXTRACE(c, "xodel is called  segment %d\n", int(segment));
      rc = xodel(c, *o, a);
      QN_VXTRACE(c, "Return from xodel   rc= %d\n", int(rc));
      break;
    case kInclude:
      QN_VXTRACE(c, "xoinc is called  segment %d\n", int(segment));
      rc = xoinc(c, *o, a);
      QN_VXTRACE(c, "Return from xoinc  rc = %d\n", int(rc));
      break;
    case kRepos:
      x.state = kNone;
      x.number = 0;
      break;
    default:
      break;
  }
  if (not_found != nullptr) *not_found = (x.state & kCurrent) ? 0 : 1;
  return rc;
}

int32_t base_segment(const OccursContext* o, int32_t segment) {
  if (o == nullptr || segment < 1 || segment > kMaxIndexes) return 0;
  const int32_t i = o->to_index[size_t(segment)];
  if (i < 1 || i > o->count()) return 0;
  const int32_t b = o->entries[size_t(i - 1)].base;
  return b >= 1 && b <= o->count() ? o->entries[size_t(b - 1)].segment : 0;
}

std::vector<uint8_t> base_bytes(const OccursContext* o, int32_t segment) {
  const int32_t bs = base_segment(o, segment);
  if (bs == 0) return {};
  const OccEntry& b = o->entries[size_t(o->to_index[size_t(bs)] - 1)];
  if (b.record == nullptr || b.record_length <= 0) return {};
  return std::vector<uint8_t>(b.record, b.record + b.record_length);
}

void restore_base(OccursContext* o, int32_t segment, const std::vector<uint8_t>& bytes) {
  const int32_t bs = base_segment(o, segment);
  if (bs == 0) return;
  OccEntry& b = o->at(o->to_index[size_t(bs)]);
  if (b.record == nullptr || int64_t(bytes.size()) > b.room) return;
  std::memcpy(b.record, bytes.data(), bytes.size());
  xobase(o, bs, kBaseRead, b.length_cell, b.record, int32_t(bytes.size()), b.room);
}

bool changes_counter(const OccursContext* o, int32_t segment, const uint8_t* changed) {
  if (o == nullptr || segment < 1 || segment > kMaxIndexes) return false;
  const int32_t h = o->to_index[size_t(segment)];
  return h != 0 && (o->entries[size_t(h - 1)].role & kHoldsCounter) && changed_counter(*o, h, changed) != 0;
}

}  // namespace qn::xfile
