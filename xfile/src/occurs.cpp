// The OCCURS layer (occurs.h): its set-up over the model's segment entries
// and field descriptors, and the walk that finds occurrences in the record
// of their real ancestor.
#include "occurs.h"
#include "occurs_internal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/message_ranges.h"
#include "qn/blocks/recsuf.h"
#include "qn/blocks/trace.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/xfile/acx.h"

namespace qn::xfile {
namespace fd = adapt::fd;
using namespace occ;
namespace {

constexpr int32_t kNoStorage = adapt::external_message(msgno::VX_NO_STORAGE);
constexpr int32_t kNotLast = adapt::external_message(msgno::VX_OCCURS_FIELD_NOT_LAST);
constexpr int32_t kNoMapField = adapt::external_message(msgno::VX_MAPVALUE_NO_MAP_FIELD);
constexpr int32_t kNotPositioned = adapt::external_message(msgno::VX_OCCURS_NOT_POSITIONED);
constexpr int32_t kCounterBad = adapt::external_message(msgno::VX_OCCURS_COUNTER_BAD);
constexpr int32_t kFormatsDiffer = adapt::external_message(msgno::VX_RECTYPE_FORMATS_DIFFER);
constexpr int32_t kValueBad = adapt::external_message(msgno::VX_RECTYPE_VALUE_BAD);

constexpr int32_t kMinRecord = 9192;
constexpr int32_t kScratch = 512;
constexpr int32_t kUnbounded = 4096;


}  // namespace


namespace {

const uint8_t* seg(const FileContext& c, int32_t s) { return c.segment(s); }
const uint8_t* fld(const FileContext& c, int32_t f) { return c.field(f); }
bool valid_field(const FileContext& c, int32_t f) { return f >= 1 && f <= c.in.field_count; }

bool word_at(const uint8_t* text, const char* word) { return std::memcmp(text, word, std::strlen(word)) == 0; }
bool alias_is(const FileContext& c, int32_t f, const char* word) { return word_at(fld(c, f) + fieldkey::ALIAS, word); }
bool name_has(const FileContext& c, int32_t f, const char* word) {
  for (int i = 0; i < 4; ++i)
    if (i + std::strlen(word) <= 12 && word_at(fld(c, f) + fd::NAME + i, word)) return true;
  return false;
}
std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}
std::string field_name(const FileContext& c, int32_t f) { return trimmed(fld(c, f) + fd::NAME, 12); }
int32_t phys_offset(const FileContext& c, int32_t f) { return fd::EXTERNAL_OFFSET.get(fld(c, f)); }
int32_t actual_length(const FileContext& c, int32_t f) { return fd::ACTUAL_LENGTH.get(fld(c, f)); }
int32_t actual_type(const FileContext& c, int32_t f) { return fd::ACTUAL_TYPE.get(fld(c, f)); }
bool group_field(const FileContext& c, int32_t f) { return (fieldkey::FLAGS.get(fld(c, f)) & fieldkey::kGroup) != 0; }

// The segment a field belongs to, 0 when none.
int32_t segment_of(const FileContext& c, int32_t f) {
  for (int32_t s = 1; s <= c.in.segment_count; ++s)
    if (f >= segentry::FIRST_FIELD.get(seg(c, s)) && f <= segentry::LAST_FIELD.get(seg(c, s))) return s;
  return 0;
}

void report(FileContext& c, int32_t n, const std::string& a, const std::string& b = {}) {
  fverr(c, n, int32_t(a.size()), a.data(), int32_t(b.size()), b.data());
}

// xoref: the segments the layer serves.  The number of selected OCCURS
// segments, 0 when none of them is referenced.
int32_t xoref(const FileContext& c, OccursSets& sets, SegmentBits& mask) {
  int32_t n = 0;
  bool referenced = false;
  for (int32_t s = 1; s <= c.in.segment_count && s <= kMaxIndexes; ++s) {
    const uint8_t* e = seg(c, s);
    const int32_t occurs = segentry::OCCURS.get(e);
    const int32_t parent = segentry::PARENT.get(e);
    if (occurs == 0) {
      if (has(sets.referenced, s)) sets.ordinary |= bit(s);
      continue;
    }
    if (parent >= 1 && parent < s && has(sets.ordinary, parent) && segentry::OCCURS.get(seg(c, parent)) == 0) {
      sets.occurs |= bit(s);
      mask |= bit(s) | bit(parent);
      sets.parents |= bit(parent);
    } else if (parent >= 1 && has(sets.occurs, parent)) {
      sets.occurs |= bit(s);
      mask |= bit(s);
    } else {
      continue;
    }
    ++n;
    referenced = referenced || has(sets.referenced, s);
  }
  return referenced ? n : 0;
}

// ntnavop: levels, next and down indexes over the selected segments.
void ntnavop(const FileContext& c, OccursContext& o) {
  const int32_t n = o.count();
  o.nav.assign(size_t(n), {});
  auto mapped = [&](int32_t s) { return s >= 1 && s <= kMaxIndexes ? o.to_index[size_t(s)] : 0; };
  // Children and siblings from the parent numbers (the segment entries'
  // own chains are not kept in the model's view).
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = o.to_segment[size_t(i)];
    const uint8_t* e = seg(c, s);
    NavEntry& v = o.nav[size_t(i - 1)];
    v.level = segentry::LEVEL.get(e);
    const int32_t type = segentry::TYPE.get(e);
    v.unique = type == 3 || type == 5 || type == 8 || type == 9 || type == 12;
    const int32_t parent = segentry::PARENT.get(e);
    int32_t next = 0;
    for (int32_t t = s + 1; t <= c.in.segment_count && next == 0; ++t)
      if (segentry::PARENT.get(seg(c, t)) == parent) next = mapped(t);
    if (next == 0) next = mapped(parent);
    v.next = next;
    int32_t down = 0;
    for (int32_t t = s + 1; t <= c.in.segment_count && down == 0; ++t)
      if (segentry::PARENT.get(seg(c, t)) == s) down = mapped(t);
    v.down = down != 0 ? down : v.unique ? v.next : i;
  }
}

// xosgx: the index entries.  0, 2 for an unpositioned group under a
// positioned parent.
int32_t xosgx(FileContext& c, OccursContext& o, int32_t& failed) {
  o.field_bits.assign(size_t(c.in.field_count / 8 + 1), 0);  // field n at bit n
  for (int32_t i = 1; i <= o.count(); ++i) {
    OccEntry& x = o.at(i);
    const int32_t s = o.to_segment[size_t(i)];
    const uint8_t* e = seg(c, s);
    x.segment = s;
    x.name = trimmed(e + segentry::NAME, 8);
    x.occ_length = segentry::RECORD_LENGTH.get(e);
    const int32_t occurs = segentry::OCCURS.get(e);
    if (occurs == 0) {
      x.role = kReal;
      x.base = i;
      continue;
    }
    const int32_t ps = segentry::PARENT.get(e);
    const int32_t p = ps >= 1 && ps <= kMaxIndexes ? o.to_index[size_t(ps)] : 0;
    if (p == 0 || p >= i) return failed = i, 2;
    x.parent = p;
    OccEntry& parent = o.at(p);
    if (parent.first_child == 0) parent.first_child = i;
    x.base = (parent.role & kReal) ? p : parent.base;
    parent.children |= bit(i);
    for (int32_t a = p; a != 0; a = o.at(a).parent) o.at(a).descendants |= bit(i);
    const int32_t pf = segentry::HOST_FIELD.get(e);
    if (pf != 0) {
      if (!valid_field(c, pf)) return failed = i, 2;
      x.kind |= kPositioned;
      parent.role |= kPositionedChild;
      adapt::set_bit(o.field_bits.data(), pf);
      if (alias_is(c, pf, "OFFSET ")) {
        x.offset_field = pf;
        QN_VXTRACE(c, "pos fld found seg = %.12s fld = %.12s\n", x.name.c_str(), field_name(c, pf).c_str());
      } else {
        x.position_offset = phys_offset(c, pf);
      }
    } else if (parent.kind & kPositioned) {
      return failed = i, 2;
    }
    if (occurs < 0) {
      const int32_t f = -occurs;
      const int32_t hs = valid_field(c, f) ? segment_of(c, f) : 0;
      const int32_t h = hs >= 1 && hs <= kMaxIndexes ? o.to_index[size_t(hs)] : 0;
      // The counter must be a field of an ancestor the layer serves.
      bool ancestor = false;
      for (int32_t a = p; a != 0 && !ancestor; a = o.at(a).parent) ancestor = a == h;
      if (!ancestor) return failed = i, 2;
      x.kind |= kCounted;
      x.counter_field = f;
      x.counter_holder = h;
      adapt::set_bit(o.field_bits.data(), f);
      o.at(h).role |= kHoldsCounter;
    } else {
      x.count = occurs;
      x.kind |= occurs < kUnbounded ? kFixed : kBounded;
    }
  }
  return 0;
}

// xosgtp: the fields of each entry classified.  0 or the message number.
int32_t xosgtp(FileContext& c, OccursContext& o) {
  for (int32_t i = 1; i <= o.count(); ++i) {
    OccEntry& x = o.at(i);
    const uint8_t* e = seg(c, x.segment);
    const int32_t first = segentry::FIRST_FIELD.get(e), last = segentry::LAST_FIELD.get(e);
    if (!valid_field(c, first) || !valid_field(c, last) || last < first) continue;
    x.first = first;
    x.last = last;
    x.last_data = last;
    bool misplaced = false;
    for (int32_t f = last; f >= first; --f) {
      if (!(x.role & kReal)) {
        if (name_has(c, f, "RECTYPE ")) {
          x.kind |= kRecType;
          x.rectype_field = f;
          o.at(x.parent).role |= kTypedChild;
          QN_VXTRACE(c, "rectype found seg = %.12s fld = %.12s\n", x.name.c_str(), field_name(c, f).c_str());
        } else if (name_has(c, f, "MAPVALUE")) {
          x.kind |= kMapValue;
          QN_VXTRACE(c, "mapvalue found seg = %.12s fld = %.12s\n", x.name.c_str(), field_name(c, f).c_str());
          if (f != x.last_data) misplaced = true;
          if (!(o.at(x.parent).kind & kMapField)) {
            report(c, kNoMapField, x.name, field_name(c, f));
            return kNoMapField;
          }
          x.mapvalue_field = f;
          x.last_data = f - 1;
        } else if (alias_is(c, f, "ORDER ")) {
          x.kind |= kOrder;
          QN_VXTRACE(c, "order found seg = %.12s fld = %.12s\n", x.name.c_str(), field_name(c, f).c_str());
          if (f != x.last_data) misplaced = true;
          x.order_field = f;
          x.last_data = f - 1;
        }
      } else if (alias_is(c, f, "DKEY ") && f == x.last_data) {
        x.last_data = f - 1;
      }
      if (alias_is(c, f, "MAPFIELD ") || alias_is(c, f, "MAP_FIELD ")) {
        x.kind |= kMapField;
        QN_VXTRACE(c, "mapfield found seg = %.12s fld = %.12s\n", x.name.c_str(), field_name(c, f).c_str());
        x.map_field = f;
        x.map_offset = phys_offset(c, f);
        x.map_length = actual_length(c, f);
        x.map_format = actual_type(c, f);
      }
    }
    if (misplaced) {
      report(c, kNotLast, x.name);
      return kNotLast;
    }
    if (!(x.kind & (kPositioned | kMapValue | kRecType)) && (x.kind & kFixed)) {
      x.role |= kSimple;
      if (x.parent) o.at(x.parent).role |= kSimpleChild;
    }
    if (x.first_child == 0 && !(x.kind & (kMapValue | kRecType))) x.role |= kLeaf;
    if (!(x.kind & (kMapField | kMapValue | kRecType))) x.role |= kUntyped;
    x.field_count = std::max(0, x.last_data - first + 1) + (x.order_field ? 1 : 0);
    x.first_internal = fd::INTERNAL_OFFSET.get(fld(c, first));
    x.occ_length = 0;
    for (int32_t f = first; f <= x.last_data; ++f)
      if (!group_field(c, f)) x.occ_length = std::max(x.occ_length, phys_offset(c, f) + actual_length(c, f));
  }
  for (int32_t i = 1; i <= o.count(); ++i) {
    OccEntry& x = o.at(i);
    if (x.kind & kPositioned) {
      x.method = kByPosition;
    } else if ((x.kind & kCounted) && (x.role & kLeaf)) {
      x.method = kCountedSkip;
    } else {
      bool fixed = x.descendants != 0 || (x.kind & kFixed);
      for (int32_t d = 1; d <= o.count(); ++d)
        if (has(x.descendants, d) && !(o.at(d).kind & kFixed)) fixed = false;
      // A group of a map value is in the record only when its parent's
      // map field names it: it is walked, never skipped by its size.
      x.method = fixed && !(x.role & kReal) && (x.kind & kFixed) && !(x.kind & kMapValue) ? kFixedSkip : kWalk;
    }
  }
  return 0;
}

// xobuf: the work buffer of the file's maximum record length, and each
// entry's conversion lists: with data maintenance its data fields both
// ways (the counters, which the layer keeps itself, written as 0; a
// trailing MAPVALUE or ORDER field has no bytes in the occurrence and is
// never written into the record); a counted
// entry's counter readers unless the counter is an integer, read in
// place; an OFFSET field's reader.  0, or 1 when memory runs out.
int32_t xobuf(FileContext& c, OccursContext& o) {
  o.max_record = std::max(c.max_record_length, kMinRecord);
  try {
    o.work.assign(size_t(o.max_record + kScratch), 0);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  for (int32_t i = 1; i <= o.count(); ++i) {
    OccEntry& x = o.at(i);
    if (o.maintenance && x.first >= 1 && x.last_data >= x.first &&
        (_NTCNVI(x.first, x.last_data, c.in.fields, &x.to_physical, 1, o.field_bits.data()) != 0 ||
         _NTCNVI(x.first, x.last_data, c.in.fields, &x.to_engine, 0, nullptr) != 0))
      return 1;
    if ((x.kind & kCounted) && valid_field(c, x.counter_field)) {
      if (actual_type(c, x.counter_field) == fd::kInteger) {
        x.counter_length = actual_length(c, x.counter_field);
        x.counter_offset = phys_offset(c, x.counter_field);
      } else if (_NTCNVC(x.counter_field, c.in.fields, &x.counter_writer, 3) != 0 ||
                 _NTCNVC(x.counter_field, c.in.fields, &x.counter_reader, 2) != 0) {
        return 1;
      }
    }
    if (x.offset_field != 0 && _NTCNVC(x.offset_field, c.in.fields, &x.offset_reader, 2) != 0) return 1;
  }
  return 0;
}

// The cell of the missing values of the request's master description,
// else the engine's own (the patterns of value types 1 to 6); null when
// neither can be had.
const uint8_t* missing_cell(const FileContext& c) {
  const uint32_t cell = c.in.request != nullptr ? _NTMTAB(c.in.request) : 0;
  if (const uint8_t* p = cell != 0 ? mem::ptr(cell, trace::MISSING_CELL.len) : nullptr) return p;
  try {
    return trace::MISSING_CELL.ptr();
  } catch (const MemFault&) {
    return nullptr;
  }
}

// xodum: every entry's empty image, an occurrence in which each field
// that is no group holds the missing value of its ACTUAL format when it
// has one defined (flag byte +69, bit 3) and the neutral value of its
// format otherwise, laid by the adapters' value-cell routines; and the
// insert images of the parents of simple groups.
int32_t xodum(FileContext& c, OccursContext& o) {
  const uint8_t* cell = missing_cell(c);
  for (int32_t i = 1; i <= o.count(); ++i) {
    OccEntry& x = o.at(i);
    x.empty.assign(size_t(std::max(0, x.occ_length)), 0);
    for (int32_t f = x.first; f >= 1 && f <= x.last_data; ++f) {
      if (group_field(c, f)) continue;
      const int32_t off = phys_offset(c, f), len = actual_length(c, f);
      if (off < 0 || len <= 0 || off + len > x.occ_length) continue;
      const int32_t t = actual_type(c, f);
      uint8_t* at = x.empty.data() + off;
      if ((fieldkey::FLAGS.get(fld(c, f)) & fieldkey::kMissing) && cell != nullptr) _NTFMVL(cell, t, len, at);
      else _NTFMVL2(cell, t, len, at);
    }
  }
  for (int32_t i = 1; i <= o.count(); ++i) {
    OccEntry& x = o.at(i);
    if (!(x.role & kSimpleChild)) continue;
    std::vector<uint8_t> image;
    for (int32_t d = 1; d <= o.count(); ++d) {
      if (!has(x.descendants, d) || !(o.at(d).role & kSimple)) continue;
      const OccEntry& y = o.at(d);
      if (int64_t(image.size()) + int64_t(y.count) * int64_t(y.empty.size()) > o.max_record) return kNoStorage;
      for (int32_t k = 0; k < y.count; ++k) image.insert(image.end(), y.empty.begin(), y.empty.end());
    }
    x.insert = std::move(image);
  }
  return 0;
}

// A type value from a field's alias, laid out in the type field's form:
// characters padded with blanks, or a number.  False when it cannot be.
bool alias_value(const FileContext& c, int32_t f, int32_t length, int32_t format, std::vector<uint8_t>& out) {
  const std::string text = trimmed(fld(c, f) + 12, 12);
  if (text.empty() || length <= 0 || length > 12) return false;
  out.assign(size_t(length), ' ');
  if (format == fd::kInteger) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == nullptr || *end != 0) return false;
    std::fill(out.begin(), out.end(), uint8_t(0));
    for (int32_t k = 0; k < length && k < 8; ++k) out[size_t(k)] = uint8_t(uint64_t(v) >> (8 * k));
    return true;
  }
  if (int32_t(text.size()) > length) return false;
  std::memcpy(out.data(), text.data(), text.size());
  return true;
}

// The engine's record-type value list of field f (RECSUF +72), null when
// it keeps none for the field.
const uint8_t* value_list(int32_t f) {
  uint32_t block = 0;
  try {
    block = recsuf::RECORD_TYPE_VALUES.get();
  } catch (const MemFault&) {
    return nullptr;
  }
  // A field's block is at most 3072 / 256 links down the chain.
  for (int32_t n = f - 1; block != 0 && n >= 0; n -= int32_t(recsuf::typevalues::kEntries)) {
    const uint8_t* b = mem::ptr(block, recsuf::typevalues::kBlockBytes);
    if (b == nullptr) return nullptr;
    if (n < int32_t(recsuf::typevalues::kEntries)) {
      const uint32_t list = ld<uint32_t>(b + 4 * uint32_t(n));
      return list != 0 ? mem::ptr(list, adapt::kr::kTestBytes) : nullptr;
    }
    block = ld<uint32_t>(b + recsuf::typevalues::NEXT);
  }
  return nullptr;
}

// The type values of field f in the type field's form (length bytes of
// the ACTUAL format): the values of the engine's value list for the field
// converted from their internal form, else the field's alias.  *range
// when the list is of the range kind.  False when a value cannot be had
// in that form.
bool type_values(const FileContext& c, int32_t f, int32_t length, int32_t format,
                 std::vector<std::vector<uint8_t>>& out, bool* range) {
  out.clear();
  *range = false;
  const uint8_t* list = value_list(f);
  if (list == nullptr) {
    std::vector<uint8_t> v;
    if (!alias_value(c, f, length, format, v)) return false;
    out.push_back(std::move(v));
    return true;
  }
  namespace kr = adapt::kr;
  const int32_t type = kr::TEST_TYPE.get(list), count = kr::TEST_COUNT.get(list);
  const int32_t value_length = kr::TEST_LENGTH.get(list) + 1;
  const int32_t stride = (type == fd::kZoned || type == fd::kAlpha) ? (value_length + 1) & ~1 : value_length;
  uint32_t ia = uint32_t(kr::TEST_VALUES_LOW.get(list)) | (uint32_t(kr::TEST_VALUES_HIGH.get(list)) << 16), at = 0;
  IADDR24(&ia, &at);
  const uint8_t* values = count > 0 ? mem::ptr(at, uint32_t(stride) * uint32_t(count)) : nullptr;
  if (values == nullptr || actual_length(c, f) != length || length <= 0 || length > 12) return false;
  // The field's conversion from its internal form into its ACTUAL form,
  // run on each value alone.
  uint32_t to_actual = 0;
  if (_NTCNVI(f, f, c.in.fields, &to_actual, 1, nullptr) != 0) return false;
  uint8_t entry[adapt::cnv::kEntryBytes];
  const uint8_t* e = mem::ptr(to_actual, adapt::cnv::entry_offset(1));
  bool ok = e != nullptr;
  if (ok) {
    std::memcpy(entry, e + adapt::cnv::entry_offset(0), sizeof entry);
    adapt::cnv::SOURCE_OFFSET.set(entry, 0);
    adapt::cnv::TARGET_OFFSET.set(entry, 0);
    ok = adapt::cnv::SOURCE_LENGTH.get(entry) == value_length && adapt::cnv::TARGET_LENGTH.get(entry) == length;
  }
  for (int32_t i = 0; ok && i < count; ++i) {
    std::vector<uint8_t> v(size_t(length), 0);
    ok = adapt::cnv::convert_entry(entry, values + stride * i, v.data()) == 0;
    out.push_back(std::move(v));
  }
  _NTCNVD(&to_actual);
  *range = kr::TEST_RELATION.get(list) == recsuf::typevalues::kRange;
  return ok && !out.empty();
}

// xorctp: the record-type maps.
int32_t xorctp(FileContext& c, OccursContext& o) {
  for (int32_t i = 1; i <= o.count(); ++i) {
    OccEntry& x = o.at(i);
    if (!(x.role & kTypedChild) && !(x.kind & kMapField)) continue;
    TypeMap m;
    m.values.assign(size_t(o.count()), {});
    m.range.assign(size_t(o.count()), 0);
    bool first = true, any = false;
    for (int32_t d = 1; d <= o.count(); ++d) {
      if (!has(x.children, d)) continue;
      const OccEntry& y = o.at(d);
      const int32_t f = y.rectype_field ? y.rectype_field : y.mapvalue_field;
      if (f == 0) continue;
      int32_t length = actual_length(c, f), offset = phys_offset(c, f), format = actual_type(c, f);
      if (x.kind & kMapField) {
        length = x.map_length;
        offset = x.map_offset;
        format = x.map_format;
      }
      if (first) {
        m.length = length;
        m.offset = offset;
        m.format = format;
        m.first = d;
        first = false;
      } else if (actual_length(c, f) != m.length && !(x.kind & kMapField)) {
        report(c, kTypeFieldsDiffer, y.name);
        return kTypeFieldsDiffer;
      } else if (offset != m.offset) {
        report(c, kTypeFieldsDiffer, y.name);
        return kTypeFieldsDiffer;
      } else if (format != m.format) {
        report(c, kFormatsDiffer, y.name);
        return kFormatsDiffer;
      }
      bool range = false;
      if (!type_values(c, f, m.length, m.format, m.values[size_t(d - 1)], &range)) {
        report(c, kValueBad, y.name, field_name(c, f));
        return kValueBad;
      }
      m.range[size_t(d - 1)] = range;
      m.count = d - m.first + 1;
      any = true;
    }
    if (any) {
      x.map = std::move(m);
      x.has_map = true;
    }
  }
  return 0;
}

int32_t xostp(FileContext& c, OccursContext& o) {
  int32_t n = 0;
  for (int32_t s = 1; s <= c.in.segment_count && s <= kMaxIndexes; ++s)
    if (has(o.mask, s)) {
      ++n;
      o.to_index[size_t(s)] = int16_t(n);
      o.to_segment[size_t(n)] = int16_t(s);
    }
  o.entries.assign(size_t(n), {});
  o.positions.assign(size_t(n), {});
  QN_VXTRACE(c, "Routine ntnavop is called \n");
  ntnavop(c, o);
  QN_VXTRACE(c, "Return from ntnavop  %d\n", 0);
  QN_VXTRACE(c, "Routine xosgx is called \n");
  int32_t failed = 0;
  int32_t r = xosgx(c, o, failed);
  QN_VXTRACE(c, "Return from xosgx  %d\n", int(r));
  if (r != 0) {
    report(c, kNotPositioned, failed ? o.at(failed).name : std::string());
    return 2;
  }
  QN_VXTRACE(c, "Routine xosgtp is called \n");
  r = xosgtp(c, o);
  QN_VXTRACE(c, "Return from xosgtp  %d\n", int(r));
  if (r != 0) return r;
  QN_VXTRACE(c, "Routine xobuf is called \n");
  r = xobuf(c, o);
  QN_VXTRACE(c, "Return from xobuf  %d\n", int(r));
  if (r != 0) {
    report(c, kNoStorage, {});
    return 1;
  }
  QN_VXTRACE(c, "Routine xodum is called \n");
  r = xodum(c, o);
  QN_VXTRACE(c, "Return from xodum  %d\n", int(r));
  if (r != 0) {
    report(c, kNoStorage, {});
    return 1;
  }
  QN_VXTRACE(c, "Routine xorctp is called \n");
  r = xorctp(c, o);
  QN_VXTRACE(c, "Return from xorctp  %d\n", int(r));
  return r;
}

}  // namespace

int32_t xoset(FileContext& c, OccursSets& sets, int32_t maintenance, OccursContext** context) {
  if (context == nullptr) return 1;
  *context = nullptr;
  QN_VXTRACE(c, "occurs interf is called \n");
  auto o = std::make_unique<OccursContext>();
  o->model = &c;
  o->maintenance = maintenance;
  QN_VXTRACE(c, "Routine xoref is called\n");
  const int32_t n = xoref(c, sets, o->mask);
  QN_VXTRACE(c, "Return from xoref N of occ seg  %d\n", int(n));
  if (n == 0) {
    QN_VXTRACE(c, "Return from xoset  %d\n", 0);
    return 0;
  }
  QN_VXTRACE(c, "Routine xostp is called\n");
  const int32_t r = xostp(c, *o);
  QN_VXTRACE(c, "Return from xostp  %d\n", int(r));
  const int32_t result = r == 0 ? 0 : 1;
  if (result == 0) *context = o.release();
  QN_VXTRACE(c, "Return from xoset  %d\n", int(result));
  return result;
}

void xoend(OccursContext** context) {
  if (context == nullptr || *context == nullptr) return;
  delete *context;
  *context = nullptr;
}


// The walk, shared with the updates (occurs_internal.h).

// A counter or OFFSET field read in the base record, where the occurrence
// that holds it starts at `at`.  False when it lies outside the record or
// does not hold a number.
bool read_number(const FileContext& c, const OccEntry& base, int32_t f, uint32_t reader, int32_t at,
                 int64_t& value) {
  const int32_t off = at + phys_offset(c, f), len = actual_length(c, f);
  if (base.record == nullptr || off < 0 || len <= 0 || int64_t(off) + len > base.record_length) return false;
  const uint8_t* p = base.record + off;
  if (actual_type(c, f) == fd::kInteger) {
    if (len == 1) return value = int8_t(p[0]), true;
    if (len == 2 || len == 3) return value = ld<int16_t>(p + len - 2), true;
    if (len == 4) return value = ld<int32_t>(p), true;
    return false;
  }
  // Any other form through the field's reader, run on the field's bytes
  // alone.
  const uint8_t* list = reader != 0 ? mem::ptr(reader, adapt::cnv::entry_offset(1)) : nullptr;
  if (list == nullptr || adapt::cnv::COUNT.get(list) != 1) return false;
  uint8_t entry[adapt::cnv::kEntryBytes];
  std::memcpy(entry, list + adapt::cnv::entry_offset(0), sizeof entry);
  if (adapt::cnv::SOURCE_LENGTH.get(entry) != len || adapt::cnv::TARGET_LENGTH.get(entry) != 4) return false;
  adapt::cnv::SOURCE_OFFSET.set(entry, 0);
  adapt::cnv::TARGET_OFFSET.set(entry, 0);
  uint8_t number[4] = {};
  if (adapt::cnv::convert_entry(entry, p, number) != 0) return false;
  value = ld<int32_t>(number);
  return true;
}

// Where the occurrence of index h that is current starts in its base
// record (a real segment's own record starts at 0).
int32_t holder_offset(OccursContext& o, int32_t h) {
  if (h == 0 || (o.at(h).role & kReal)) return 0;
  return o.pos(h).offset;
}

// The counter of counted entry i, bounded by what its base record can
// hold.  False (message 24 reported) when it cannot be had.
bool counter(OccursContext& o, int32_t i, int32_t& value) {
  FileContext& c = *o.model;
  OccEntry& x = o.at(i);
  const OccEntry& b = o.at(x.base);
  int64_t v = 0;
  const int32_t most = x.occ_length > 0 ? b.record_length / x.occ_length : 0;
  if (!read_number(c, b, x.counter_field, x.counter_reader, holder_offset(o, x.counter_holder), v) || v < 0 ||
      v > most) {
    report(c, kCounterBad, x.name, field_name(c, x.counter_field));
    return false;
  }
  value = int32_t(v);
  return true;
}

int32_t ntnav(OccursContext& o) {
  if (o.nav_current < 1 || o.nav_current > o.count() || o.nav_start < 1 || o.nav_start > o.count()) return 0;
  const NavEntry& v = o.nav[size_t(o.nav_current - 1)];
  const int32_t next = o.nav_descend ? v.down : v.next;
  // A down index that is the entry itself walks its next occurrence.
  if (next < 1 || next > o.count()) return 0;
  o.nav_current = next;
  if (o.nav[size_t(next - 1)].level <= o.nav[size_t(o.nav_start - 1)].level) return 0;
  return next;
}

// A type field inside the range from the first to the last value of a
// value list of the range kind, compared in the type field's class.
bool in_range(const std::vector<std::vector<uint8_t>>& values, bool range, const uint8_t* field, int32_t length,
              int32_t format) {
  if (!range || values.size() < 2) return false;
  const std::vector<uint8_t>&low = values.front(), &high = values.back();
  if (int32_t(low.size()) != length || int32_t(high.size()) != length) return false;
  return _QRNKEYCMP(field, low.data(), length, format) >= 0 && _QRNKEYCMP(field, high.data(), length, format) <= 0;
}

// ntrg over a map at a place of a record: the child recognised, 0 when
// none (only `only` is tried when it is nonzero).
int32_t ntrg(const TypeMap& m, const uint8_t* record, int32_t length, int32_t at, int32_t only) {
  if (record == nullptr || at < 0 || int64_t(at) + m.offset + m.length > length || m.length <= 0) return 0;
  const uint8_t* field = record + at + m.offset;
  for (int32_t d = m.first; d < m.first + m.count && d <= int32_t(m.values.size()); ++d) {
    if (only != 0 && d != only) continue;
    const std::vector<std::vector<uint8_t>>& values = m.values[size_t(d - 1)];
    if (in_range(values, m.range[size_t(d - 1)] != 0, field, m.length, m.format)) return d;
    for (const std::vector<uint8_t>& v : values) {
      if (int32_t(v.size()) != m.length) continue;
      if (std::memcmp(v.data(), field, v.size()) == 0) return d;
      if (m.format == fd::kPacked && (v.back() & 0x0F) > 9 && (field[m.length - 1] & 0x0F) > 9 &&
          std::memcmp(v.data(), field, v.size() - 1) == 0 && (v.back() & 0xF0) == (field[m.length - 1] & 0xF0))
        return d;
    }
  }
  return 0;
}

// The bounds test of entry x's current occurrence in base b.
bool inside(const OccEntry& x, const OccEntry& b) {
  return x.occ_length > 0 && x.occ_offset >= 0 && int64_t(x.occ_offset) + x.occ_length <= b.record_length &&
         x.number < x.count;
}

// The typed step for index i at walk offset w: the offset after the
// occurrence found, or w.
int32_t typed_step(OccursContext& o, int32_t i, int32_t w, bool& error) {
  OccEntry& x = o.at(i);
  OccEntry& b = o.at(x.base);
  Position& r = o.pos(i);
  if (!r.found) {
    r.counted = 0;
    if ((x.role & kLeaf) && x.parent != 0) {
      const Position& pr = o.pos(x.parent);
      if (pr.type != 0 && pr.type != i) {
        r.skip = 1;
        return w;
      }
    }
    // A group of a map value lies in the record only when the parent's map
    // field names it; one that names another group excludes it.
    if ((x.kind & kMapValue) && x.parent != 0) {
      const Position& pr = o.pos(x.parent);
      if (pr.type != i) {
        r.skip = pr.type != 0;
        return w;
      }
    }
    int32_t n = x.count;
    if (x.kind & kCounted) {
      if (!counter(o, i, n)) return error = true, w;
    }
    r.limit = n;
    QN_VXTRACE(*o.model, "occurs num =  %d\n", int(n));
  }
  if (x.kind & kRecType) {
    const OccEntry& holder = o.at(x.base);
    if (!holder.has_map || ntrg(holder.map, b.record, b.record_length, w, i) == 0) {
      r.found = 0;
      return w;
    }
  }
  if ((x.kind & kMapField) && x.has_map) r.type = ntrg(x.map, b.record, b.record_length, w, 0);
  ++r.counted;
  QN_VXTRACE(*o.model, "occurs caunter =  %d\n", int(r.counted));
  if (r.counted <= r.limit && x.occ_length > 0 && int64_t(w) + x.occ_length <= b.record_length) {
    r.offset = w;
    r.found = 1;
    return w + x.occ_length;
  }
  r.found = 0;
  return w;
}

// xortv for an index met during a walk.
void xortv(OccursContext& o, int32_t i, bool& error) {
  OccEntry& x = o.at(i);
  OccEntry& b = o.at(x.base);
  QN_VXTRACE(*o.model, "xortv is called \n  sgx %d segoff  %d\n", int(i), int(b.walk));
  switch (x.method) {
    case kWalk:
      b.walk = typed_step(o, i, b.walk, error);
      o.nav_descend = o.pos(i).found;
      break;
    case kByPosition:
      o.nav_descend = 0;
      break;
    case kFixedSkip: {
      const int64_t w = int64_t(b.walk) + int64_t(x.count) * (x.occ_length + int64_t(x.insert.size()));
      b.walk = int32_t(std::min<int64_t>(w, b.record_length));
      o.nav_descend = 0;
      break;
    }
    case kCountedSkip: {
      int32_t n = 0;
      if (!counter(o, i, n)) {
        error = true;
        break;
      }
      const int64_t w = int64_t(b.walk) + int64_t(n) * x.occ_length;
      b.walk = int32_t(std::min<int64_t>(w, b.record_length));
      o.nav_descend = 0;
      break;
    }
  }
  QN_VXTRACE(*o.model, "Return from xortv glboff  %d rc %d\n", int(b.walk), int(error));
}

// xopos: the next occurrence of positioned entry i.  False after a
// reported error.
bool xopos(OccursContext& o, int32_t i) {
  FileContext& c = *o.model;
  OccEntry& x = o.at(i);
  OccEntry& b = o.at(x.base);
  const int32_t parent_at = holder_offset(o, x.parent);
  const OccEntry& p = o.at(x.parent);
  Position& r = o.pos(i);
  if (x.number == 0) {
    r.limit = (p.role & kReal) ? b.record_length : parent_at + p.occ_length;
    if (x.kind & kCounted) {
      if (!counter(o, i, x.count)) return false;
    }
    if (x.offset_field != 0) {
      int64_t v = 0;
      if (!read_number(c, b, x.offset_field, x.offset_reader, parent_at, v) || v - 4 < 0 ||
          v - 4 > b.record_length) {
        report(c, kCounterBad, x.name, field_name(c, x.offset_field));
        return false;
      }
      x.position_offset = int32_t(v - 4);
      r.limit = b.record_length;
    }
    r.limit = std::min(r.limit, b.record_length);
  }
  const int64_t at = int64_t(x.number) * x.occ_length + parent_at + x.position_offset;
  if (x.number >= x.count || x.occ_length <= 0 || at + x.occ_length > r.limit) {
    x.state = kExhausted;
    return true;
  }
  x.occ_offset = int32_t(at);
  r.offset = x.occ_offset;
  if (!(x.kind & kOrder) && int32_t(x.empty.size()) == x.occ_length &&
      std::memcmp(b.record + x.occ_offset, x.empty.data(), x.empty.size()) == 0) {
    x.state = kNoFurther;
    return true;
  }
  x.state |= kCurrent;
  ++x.number;
  return true;
}

int32_t xobase(OccursContext* o, int32_t segment, int32_t operation, int32_t* pending, uint8_t* record,
               int32_t length, int32_t room) {
  if (o == nullptr || segment < 1 || segment > kMaxIndexes) return length;
  const int32_t i = o->to_index[size_t(segment)];
  if (i == 0 || !(o->at(i).role & kReal)) return length;
  OccEntry& b = o->at(i);
  if (pending != nullptr) *pending = 0;
  b.length_cell = pending;
  switch (operation) {
    case kBaseRecord:
    case kBaseIncluded:
    case kBaseUpdated:
    case kBaseRead:
      break;
    case kBaseSavedLength:
      if (pending != nullptr) *pending = b.record_length;
      return length;
    case kBaseClearLength:
      b.record_length = 0;
      return length;
    case kBaseAppendInserts: {
      // The empty occurrences of the simple groups go after the record,
      // only when its buffer holds them.
      const int64_t grown = int64_t(std::max(length, 0)) + int64_t(b.insert.size());
      if (record == nullptr || length < 0 || grown > room) return -1;
      if (!b.insert.empty()) std::memcpy(record + length, b.insert.data(), b.insert.size());
      length = int32_t(grown);
      break;
    }
    default:
      return length;
  }
  b.record = record;
  b.room = std::max(0, room);
  b.record_length = record == nullptr ? 0 : std::clamp(length, 0, b.room);
  b.max_record = o->max_record;
  b.walk = std::min(b.occ_length, b.record_length);
  for (int32_t d = 1; d <= o->count(); ++d) {
    if (!has(b.descendants, d)) continue;
    o->at(d).state = kNone;
    o->at(d).number = 0;
    o->pos(d) = Position{};
  }
  o->nav_start = o->nav_current = i;
  o->nav_descend = 1;
  if ((b.kind & kMapField) && b.has_map) {
    QN_VXTRACE(*o->model, "ntrg is called \n");
    o->pos(i).type = ntrg(b.map, record, b.record_length, 0, 0);
    QN_VXTRACE(*o->model, "return from ntrg rcg = %d  sgx recog = %d\n", int(o->pos(i).type != 0),
               int(o->pos(i).type));
  }
  return length;
}

int32_t xoget(FileContext& c, int32_t* length, uint8_t* buffer, int32_t buffer_room, int32_t*, const int32_t* segment,
              OccursContext** context) {
  if (length == nullptr) return 1;
  *length = 0;
  OccursContext* o = context ? *context : nullptr;
  // VSAMX traces the call and its result.
  const int32_t s = segment ? *segment : 0;
  if (o == nullptr || s < 1 || s > kMaxIndexes || o->to_index[size_t(s)] == 0) return 1;
  const int32_t a = o->to_index[size_t(s)];
  OccEntry& x = o->at(a);
  if (x.role & kReal) return 1;
  OccEntry& b = o->at(x.base);
  if (b.record == nullptr) return 0;
  bool error = false;
  if (x.kind & kPositioned) {
    // Every occurrence is placed by its number, so that an empty slot
    // ends the group and the parent's end bounds it.
    if (x.state == kNoFurther || x.state == kExhausted) return 0;
    x.state &= ~kCurrent;
    QN_VXTRACE(c, "xopos is called \n");
    if (!xopos(*o, a)) error = true;
    QN_VXTRACE(c, "return from xopos rc = %d\n", int(error));
  } else if ((x.role & kLeaf) && (x.state & kCurrent)) {
    x.occ_offset += x.occ_length;
    if (!inside(x, b)) {
      x.state = kNone;
      x.number = 0;
      o->nav_descend = 0;
    } else {
      ++x.number;
      b.walk += x.occ_length;
    }
  } else {
    bool reached = false;
    // Every step that stays on an index has moved the walk on by one
    // occurrence inside the record, so the walk ends.
    const int32_t steps = b.record_length + 4 * o->count() + 4;
    for (int32_t guard = 0; guard <= steps && !error; ++guard) {
      QN_VXTRACE(c, "ntnav is called  curr  sgx  %d\n", int(o->nav_current));
      const int32_t i = ntnav(*o);
      QN_VXTRACE(c, "Return from ntnav  next sgx  %d\n", int(i));
      if (i == 0) break;
      if (i == a) {
        reached = true;
        break;
      }
      xortv(*o, i, error);
    }
    if (!error && reached) {
      x.occ_offset = b.walk;
      Position& r = o->pos(a);
      if (x.role & kUntyped) {
        if (r.found == 0 && x.number == 0) {
          int32_t n = x.count;
          if ((x.kind & kCounted) && !counter(*o, a, n)) error = true;
          x.count = n;
        }
        QN_VXTRACE(c, "simpl rtv \n sgx %d segoff %d num %d cnt %d\n", int(a), int(x.occ_offset), int(x.number),
                   int(x.count));
        if (!error && inside(x, b)) {
          x.state = kCurrent;
          ++x.number;
          r.offset = x.occ_offset;
          r.found = 1;
          b.walk += x.occ_length;
          o->nav_descend = 1;
        } else {
          x.state = kNone;
          x.number = 0;
        }
      } else {
        const int32_t w = typed_step(*o, a, b.walk, error);
        if (!error && r.found) {
          x.occ_offset = r.offset;
          x.state = kCurrent;
          ++x.number;
          b.walk = w;
          o->nav_descend = 1;
        } else {
          x.state = kNone;
        }
      }
    } else if (!error) {
      x.state = kNone;
    }
  }
  if (error) return 1;
  if (!(x.state & kCurrent) || buffer == nullptr) return 0;
  if (x.occ_offset < 0 || int64_t(x.occ_offset) + x.occ_length > b.record_length) return 0;
  const int32_t extra = (x.kind & kOrder) ? 4 : 0;
  if (x.occ_length + extra > buffer_room) return 1;
  std::memcpy(buffer, b.record + x.occ_offset, size_t(x.occ_length));
  if (extra) st<int32_t>(buffer + x.occ_length, x.number);
  *length = x.occ_length + extra;
  return 0;
}

int32_t fvrctp(FileContext& c) {
  int32_t result = 0;
  for (FileEntry& file : c.files) {
    RecordTypeTable t;
    bool first = true, failed = false;
    for (int32_t k = 1; k <= c.index_count() && !failed; ++k) {
      if (!has(file.segments, k)) continue;
      const Descriptor& d = c.at(k);
      if (d.segment < 1 || d.segment > c.in.segment_count) continue;
      const uint8_t* e = seg(c, d.segment);
      const int32_t lo = segentry::FIRST_FIELD.get(e), hi = segentry::LAST_FIELD.get(e);
      for (int32_t f = std::max(lo, 1); f <= hi && f <= c.in.field_count; ++f) {
        if (!name_has(c, f, "RECTYPE ")) continue;
        const int32_t length = actual_length(c, f), offset = phys_offset(c, f), format = actual_type(c, f);
        if (first) {
          t.length = length;
          t.offset = offset;
          t.format = format;
          first = false;
        } else if (length != t.length || offset != t.offset) {
          report(c, kTypeFieldsDiffer, d.name);
          failed = true;
          break;
        } else if (format != t.format) {
          report(c, kFormatsDiffer, d.name);
          failed = true;
          break;
        }
        std::vector<std::vector<uint8_t>> values;
        bool range = false;
        if (!type_values(c, f, t.length, t.format, values, &range)) {
          report(c, kValueBad, d.name, field_name(c, f));
          failed = true;
          break;
        }
        if (range && values.size() >= 2) t.ranges.push_back({k, values.front(), values.back()});
        for (std::vector<uint8_t>& v : values) t.values.emplace_back(k, std::move(v));
        break;
      }
    }
    if (failed) result = 1;
    else file.record_types = std::move(t);
  }
  return result;
}

bool has_record_types(const FileContext& c, int32_t file) {
  if (file < 1 || file > int32_t(c.files.size())) return false;
  const RecordTypeTable& t = c.files[size_t(file - 1)].record_types;
  return !t.values.empty() || !t.ranges.empty();
}

int32_t ntrg(const FileContext& c, int32_t file, const uint8_t* record, int32_t length, int32_t* index) {
  if (!has_record_types(c, file) || record == nullptr || index == nullptr) return 0;
  const RecordTypeTable& t = c.files[size_t(file - 1)].record_types;
  if (t.length <= 0 || t.offset < 0 || int64_t(t.offset) + t.length > length) return 0;
  const uint8_t* field = record + t.offset;
  for (const auto& [k, value] : t.values) {
    if (*index != 0 && k != *index) continue;
    if (int32_t(value.size()) != t.length) continue;
    bool same = std::memcmp(field, value.data(), value.size()) == 0;
    // A packed type field matches again with both signs cleared.
    if (!same && t.format == fd::kPacked && (value.back() & 0x0F) > 9 && (field[t.length - 1] & 0x0F) > 9)
      same = std::memcmp(field, value.data(), value.size() - 1) == 0 &&
             (value.back() & 0xF0) == (field[t.length - 1] & 0xF0);
    if (same) {
      *index = k;
      return 1;
    }
  }
  for (const RecordTypeTable::Range& r : t.ranges) {
    if (*index != 0 && r.index != *index) continue;
    if (in_range({r.low, r.high}, true, field, t.length, t.format)) {
      *index = r.index;
      return 1;
    }
  }
  return 0;
}

}  // namespace qn::xfile
