// Key-range lists: see qn/adapt/key_range.h.
#include "qn/adapt/key_range.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "list_run.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/segment_index.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/packed_decimal.h"

namespace kr = qn::adapt::kr;
namespace fd = qn::adapt::fd;

namespace {

// A list gets room for at least this many entries, however few items it starts with.
constexpr int kMinEntries = 64;
constexpr uint32_t kMinValueBytes = 1024;

// A value and its code while the list is built; the values lie in one
// pool (items refer to their bytes by place).
struct Item {
  uint32_t at;
  int32_t length;
  int32_t code;
};

// Hands out offsets because the vector may move its bytes when it grows. A pointer from at() must
// therefore not be kept across a later add().
struct Pool {
  std::vector<uint8_t> bytes;
  uint32_t add(const uint8_t* p, size_t n) {
    const uint32_t at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), p, p + n);
    return at;
  }
  const uint8_t* at(const Item& it) const { return bytes.data() + it.at; }
};

// Orders stored key values by the key's class.
struct KeyOrder {
  // Field class from the descriptor; it selects the branch in numeric().
  int type;
  // <0, 0, >0.
  int compare(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) const {
    const size_t n = std::min(an, bn);
    // Numbers are compared by value if both have the same length. Otherwise, or when numeric()
    // answers 2, the common bytes decide and then the length: "AB" comes before "ABC".
    if (an == bn) {
      const int c = numeric(a, b, int(n));
      if (c != 2) return c;
    }
    const int c = n ? std::memcmp(a, b, n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return an < bn ? -1 : an > bn ? 1 : 0;
  }
  // The numeric comparison of two values of one length; 2 when the class
  // is compared byte by byte (or a value is no valid number).
  int numeric(const uint8_t* a, const uint8_t* b, int n) const {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    // Stored numbers do not sort correctly byte by byte: as a two-byte integer -1 is FFFF, which
    // would land above 1.
    switch (type) {
      case fd::kInteger:
      case fd::kEditedInteger:
        if (n == 1) return cmp(int8_t(a[0]), int8_t(b[0]));
        if (n == 2) return cmp(qn::ld<int16_t>(a), qn::ld<int16_t>(b));
        if (n == 4) return cmp(qn::ld<int32_t>(a), qn::ld<int32_t>(b));
        if (n == 8) return cmp(qn::ld<int64_t>(a), qn::ld<int64_t>(b));
        return 2;
      case fd::kSingle:
        return n == 4 ? cmp(qn::ld<float>(a), qn::ld<float>(b)) : 2;
      case fd::kDouble:
        return n == 8 ? cmp(qn::ld<double>(a), qn::ld<double>(b)) : 2;
      case fd::kPacked:
      case fd::kZoned: {
        qn::packed::Decimal x, y;
        const bool ok = type == fd::kPacked
                            ? qn::packed::read_packed(a, n, &x) && qn::packed::read_packed(b, n, &y)
                            : qn::packed::read_zoned(a, n, &x) && qn::packed::read_zoned(b, n, &y);
        if (!ok) return 2;
        // The sign decides first. For two negatives the digit order is turned round: -5 against -3
        // compares the digits as greater, and the result becomes -1.
        if (x.negative != y.negative) return x.negative ? -1 : 1;
        const int c = std::memcmp(x.digits, y.digits, qn::packed::kMaxDigits);
        const int m = c < 0 ? -1 : c > 0 ? 1 : 0;
        return x.negative ? -m : m;
      }
      default: return 2;
    }
  }
};

// Rank of a code among values that compare equal: a lower bound before
// an exact value before an upper bound, so that touching ranges merge.
int rank(int32_t code) { return code == kr::kLowerIn || code == kr::kLowerOut ? 0 : code == kr::kExact ? 1 : 2; }
// Code that tests for neither a lower bound nor an exact value treats what remains as an upper
// bound.
bool is_lower(int32_t code) { return code == kr::kLowerIn || code == kr::kLowerOut; }

// Integer keys of one length sort by their values directly.
bool sort_integers(std::vector<Item>* items, const Pool& pool, const KeyOrder& order) {
  // False means nothing was sorted and the caller has to use the general sort; items are not
  // changed in that case.
  if (order.type != fd::kInteger && order.type != fd::kEditedInteger) return false;
  if (items->empty()) return true;
  const int n = items->front().length;
  if (n != 1 && n != 2 && n != 4 && n != 8) return false;
  struct Keyed {
    int64_t key;
    int rank;
    uint32_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    const Item& it = (*items)[i];
    // One value of another length makes the direct comparison impossible, so the whole list goes
    // back to the general sort.
    if (it.length != n) return false;
    const uint8_t* v = pool.at(it);
    const int64_t k = n == 1 ? int8_t(v[0]) : n == 2 ? qn::ld<int16_t>(v) : n == 4 ? qn::ld<int32_t>(v) : qn::ld<int64_t>(v);
    keyed.push_back({k, rank(it.code), uint32_t(i)});
  }
  // The original index as last criterion gives equal items a fixed order, the same one a stable
  // sort would leave.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.rank != b.rank ? a.rank < b.rank : a.index < b.index;
  });
  std::vector<Item> sorted;
  sorted.reserve(items->size());
  for (const Keyed& k : keyed) sorted.push_back((*items)[k.index]);
  *items = std::move(sorted);
  return true;
}

// Sorts the items and sweeps over them, counting the open ranges in depth, so that overlapping
// ranges become one. The ranges 10-20 and 15-30 sort as 10, 15, 20, 30 with depths 1, 2, 1, 0; the
// bounds 10 and 30 are kept.
void sort_and_merge(std::vector<Item>* items, const Pool& pool, const KeyOrder& order) {
  auto cmp = [&](const Item& a, const Item& b) {
    return order.compare(pool.at(a), size_t(a.length), pool.at(b), size_t(b.length));
  };
  if (!sort_integers(items, pool, order))
    std::stable_sort(items->begin(), items->end(), [&](const Item& a, const Item& b) {
      const int c = cmp(a, b);
      return c != 0 ? c < 0 : rank(a.code) < rank(b.code);
    });
  std::vector<Item> out;
  out.reserve(items->size());
  int depth = 0;
  for (const Item& it : *items) {
    if (it.code == kr::kExact) {
      // An exact value inside an open range is already covered by it.
      if (depth > 0) continue;
      // Equal values are neighbours after the sort, so looking at the last kept item is enough to
      // drop duplicates.
      if (!out.empty() && out.back().code == kr::kExact && cmp(out.back(), it) == 0) continue;
      out.push_back(it);
    } else if (is_lower(it.code)) {
      if (depth++ == 0) out.push_back(it);
    } else {
      if (depth > 0 && --depth == 0) out.push_back(it);
    }
  }
  *items = std::move(out);
}

// Returns a selector, or 0 on failure. A size above one unit is rounded up to whole units: kUnit +
// 1 bytes take 2.
uint16_t alloc_bytes(uint32_t bytes) {
  if (bytes <= qn::mem::kUnit) return qn::mem::alloc(bytes);
  return qn::mem::alloc_huge((bytes + qn::mem::kUnit - 1) / qn::mem::kUnit, bytes);
}

// Lays out a list of the items; 0 when memory runs out.
uint32_t make_list(const std::vector<Item>& items, const Pool& pool, int32_t key_length, int32_t exact,
                   int sized_for) {
  // sized_for may ask for more room than the items need but must not be less than their number,
  // since the loop below does not check. One spare entry is added on top.
  const int n = std::max(sized_for, kMinEntries);
  const uint32_t entry_bytes = kr::kEntryBytes * uint32_t(n + 1);
  const uint32_t value_bytes = std::max<uint32_t>(uint32_t(n + 1) * uint32_t(std::max(key_length, 1)), kMinValueBytes);
  const uint16_t ls = qn::mem::alloc(kr::kListBytes);
  // Each block is requested only if the one before it was obtained, so vs is 0 whichever of the
  // three failed, and what exists is released in reverse order.
  const uint16_t es = ls ? alloc_bytes(entry_bytes) : 0;
  const uint16_t vs = es ? alloc_bytes(value_bytes) : 0;
  if (vs == 0) {
    if (es) qn::mem::free(es);
    if (ls) qn::mem::free(ls);
    return 0;
  }
  const uint32_t list = qn::mkfp(ls, 0), entries = qn::mkfp(es, 0), values = qn::mkfp(vs, 0);
  uint8_t* l = qn::mem::ptr(list, kr::kListBytes);
  uint8_t* e = qn::mem::ptr(entries, entry_bytes);
  uint8_t* v = qn::mem::ptr(values, value_bytes);
  std::memcpy(l, kr::kEyecatcher, 8);
  std::memcpy(l + kr::WORKING_EYECATCHER, kr::kWorkingEyecatcher, 8);
  kr::WORKING.set(l, qn::mem::add(list, kr::WORKING_EYECATCHER));
  kr::ENTRIES.set(l, entries);
  kr::VALUES.set(l, values);
  kr::KEY_LENGTH.set(l, key_length);
  kr::WORKING_KEY_LENGTH.set(l, key_length);
  kr::EXACT.set(l, exact);
  kr::ENTRY_COUNT.set(l, int32_t(items.size()));
  // Counts ranges as read_range will deliver them: exact 5, lower 10, upper 20, lower 30 are four
  // entries but three ranges.
  int32_t ranges = 0;
  uint32_t at = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    uint8_t* entry = e + kr::kEntryBytes * uint32_t(i);
    std::memcpy(v + at, pool.at(items[i]), size_t(items[i].length));
    kr::ENTRY_VALUE.set(entry, qn::mem::add(values, at));
    kr::ENTRY_LENGTH.set(entry, items[i].length);
    kr::ENTRY_CODE.set(entry, items[i].code);
    // Slots have a fixed width, whatever the length of the value: with key length 8 the third
    // value starts at 16. An item must not be longer than the key.
    at += uint32_t(std::max(key_length, 1));
    // A lower bound with the upper bound after it is one range.
    if (!(is_lower(items[i].code) == false && items[i].code != kr::kExact && i > 0 && is_lower(items[i - 1].code)))
      ++ranges;
  }
  kr::RANGES.set(l, ranges);
  return list;
}

// One range read from a list, natively.
struct Range {
  // has_low and has_high tell whether a side is bounded at all; an unset one means the range is
  // open there.
  std::vector<uint8_t> low, high;
  bool has_low = false, has_high = false;
  uint16_t flags = 0;
};

// Takes one or two entries from the list's CURRENT position and moves it past them. False at the
// end of the list, with the position unchanged.
bool read_range(uint8_t* l, Range* r) {
  const int32_t count = kr::ENTRY_COUNT.get(l), key = kr::KEY_LENGTH.get(l);
  int32_t cur = kr::CURRENT.get(l);
  if (cur >= count) return false;
  const uint8_t* e = qn::mem::ptr(kr::ENTRIES.get(l), kr::kEntryBytes * uint32_t(count));
  if (e == nullptr) return false;
  *r = Range{};
  auto value = [&](const uint8_t* entry) {
    const int32_t n = kr::ENTRY_LENGTH.get(entry);
    const uint8_t* p = qn::mem::ptr(kr::ENTRY_VALUE.get(entry), uint32_t(std::max(n, 1)));
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  };
  const uint8_t* entry = e + kr::kEntryBytes * uint32_t(cur++);
  const int32_t code = kr::ENTRY_CODE.get(entry);
  if (code == kr::kExact) {
    std::vector<uint8_t> v = value(entry);
    r->has_low = r->has_high = true;
    // A full-length value is both ends of its range. A shorter one stands for the keys that begin
    // with it and is widened: with key length 4, "AB" becomes AB 00 00 to AB FF FF, both ends
    // included.
    if (int32_t(v.size()) >= key) {
      r->low = r->high = v;
      r->flags = kr::kFlagExact;
    } else {
      r->low = v;
      r->low.resize(size_t(key), 0x00);
      r->high = v;
      r->high.resize(size_t(key), 0xFF);
      r->flags = kr::kFlagExact | kr::kFlagLow | kr::kFlagLowIn | kr::kFlagHigh | kr::kFlagHighIn;
    }
  } else {
    if (is_lower(code)) {
      r->low = value(entry);
      r->has_low = true;
      r->flags |= kr::kFlagLow | (code == kr::kLowerIn ? kr::kFlagLowIn : 0);
      if (cur < count) {
        const uint8_t* next = e + kr::kEntryBytes * uint32_t(cur);
        const int32_t c = kr::ENTRY_CODE.get(next);
        // The upper bound right after a lower one belongs to the same range. Moving entry onto it
        // lets the test below serve this case as well as an upper bound standing alone.
        if (c == kr::kUpperIn || c == kr::kUpperOut) entry = next, ++cur;
      }
    }
    const int32_t c = kr::ENTRY_CODE.get(entry);
    if (c == kr::kUpperIn || c == kr::kUpperOut) {
      r->high = value(entry);
      r->has_high = true;
      r->flags |= kr::kFlagHigh | (c == kr::kUpperIn ? kr::kFlagHighIn : 0);
    }
  }
  kr::CURRENT.set(l, cur);
  return true;
}

}  // namespace

// Turns the selection tests on one field into a key-range list in stored key format. Returns 0
// with *place 0 when the tests give no list, and 1 on failure. The caller releases the list with
// ntltrel.
QN_EXPORT int32_t ntltint(uint32_t description, int32_t field, uint32_t tests, int16_t first_test, int32_t,
                          uint32_t* place) {
  if (place == nullptr) return 1;
  *place = 0;
  const uint8_t* d = qn::mem::ptr(description, qn::adapt::hr::AREAS);
  if (d == nullptr) return 1;
  const uint8_t* descriptors =
      qn::mem::ptr(qn::adapt::hr::FIRST_DESCRIPTOR.get(d), fd::kBytes * uint32_t(std::max(field, 1)));
  if (descriptors == nullptr) return 1;
  // The field's tests in chain order.
  std::vector<const uint8_t*> mine;
  int total = 0;
  // Tests are numbered from 1 and located in steps of two bytes, so test n lies 2 * (n - 1) bytes
  // into the area. The guard ends a chain that loops back on itself.
  for (int n = first_test, guard = 0; n > 0 && guard < 32768; ++guard) {
    const uint8_t* t = qn::mem::ptr(qn::mem::add(tests, 2 * int64_t(n - 1)), kr::kTestBytes);
    if (t == nullptr) break;
    if (kr::TEST_FIELD.get(t) == field) {
      mine.push_back(t);
      total += kr::TEST_COUNT.get(t);
    }
    n = kr::TEST_NEXT.get(t);
  }
  // One test of each kind is taken, the first in chain order. Equality comes before from-to, and
  // from-to before single bounds, of which a lower and an upper may be used together.
  const uint8_t *equal = nullptr, *fromto = nullptr, *lower = nullptr, *upper = nullptr;
  for (const uint8_t* t : mine) {
    const int rel = kr::TEST_RELATION.get(t);
    if ((rel == 1 || rel == 2) && !equal) equal = t;
    if ((rel == 13 || rel == 14) && !fromto) fromto = t;
    if ((rel == 7 || rel == 8) && !lower) lower = t;
    if ((rel == 5 || rel == 6) && !upper) upper = t;
  }
  std::vector<const uint8_t*> chosen;
  if (equal) chosen = {equal};
  else if (fromto) chosen = {fromto};
  else {
    if (lower) chosen.push_back(lower);
    if (upper) chosen.push_back(upper);
  }
  if (chosen.empty()) return 0;

  uint32_t list = 0;
  int32_t key_length = 0;
  // Converting the field to itself yields the list that brings test values into stored format, and
  // the stored key length.
  if (_NTCNVF(field, field, 1, descriptors, &list, &key_length) != 0 || key_length <= 0) {
    _NTCNVD(&list);
    return 1;
  }
  const KeyOrder order{fd::ACTUAL_TYPE.get(fd::field(descriptors, field))};
  Pool pool;
  pool.bytes.reserve(size_t(std::max(total, 1)) * size_t(key_length));
  std::vector<Item> items;
  items.reserve(size_t(std::max(total, 1)));
  bool inverted = false, failed = false;
  int32_t exact = 0;
  std::vector<uint8_t> scratch(static_cast<size_t>(key_length), 0);
  // The value i of a test, converted to the stored format, into the pool.
  auto value = [&](uint32_t at, int stride, int length, int i) {
    // A failed conversion is noted and checked after the loop; the scratch bytes still go into the
    // pool, so the item has a valid place meanwhile.
    const uint8_t* src = qn::mem::ptr(qn::mem::add(at, int64_t(i) * stride), uint32_t(length));
    std::fill(scratch.begin(), scratch.end(), 0);
    if (src == nullptr || !qn::adapt::svc::run_list(list, src, scratch.data())) failed = true;
    return pool.add(scratch.data(), scratch.size());
  };
  for (const uint8_t* t : chosen) {
    const int rel = kr::TEST_RELATION.get(t), type = kr::TEST_TYPE.get(t), count = kr::TEST_COUNT.get(t);
    // The test holds the length less one.
    const int length = kr::TEST_LENGTH.get(t) + 1;
    // For types 5 and 6 the values lie at even distances: length 7 gives stride 8, and length 8
    // stays 8.
    const int stride = (type == 5 || type == 6) ? (length + 1) & ~1 : length;
    // The address is kept as two halves: high 0012 and low 3456 make 00123456. IADDR24 then turns
    // it into the form qn::mem works with.
    uint32_t ia = uint32_t(kr::TEST_VALUES_LOW.get(t)) | (uint32_t(kr::TEST_VALUES_HIGH.get(t)) << 16), at = 0;
    IADDR24(&ia, &at);
    if (rel == 1 || rel == 2) {
      for (int i = 0; i < count; ++i) {
        Item it{value(at, stride, length, i), key_length, kr::kExact};
        // For relation 2 the value ends before its first "$": "AB$$" with key length 4 keeps
        // length 2, which read_range later widens to a range. Without a "$" the full length stays.
        if (rel == 2) {
          const uint8_t* v = pool.at(it);
          const uint8_t* dollar = std::find(v, v + key_length, uint8_t('$'));
          it.length = int32_t(dollar - v);
        }
        exact = it.length == key_length ? 1 : 0;
        items.push_back(it);
      }
    } else if (rel == 13 || rel == 14) {
      inverted = rel == 13;
      // Values come in from-to pairs; an odd one at the end is ignored.
      for (int i = 0; i + 1 < count; i += 2) {
        const Item from{value(at, stride, length, i), key_length, kr::kLowerIn};
        const Item to{value(at, stride, length, i + 1), key_length, kr::kUpperIn};
        // A pair whose start lies above its end selects nothing and is left out.
        if (order.compare(pool.at(from), size_t(key_length), pool.at(to), size_t(key_length)) > 0) continue;
        items.push_back(from);
        items.push_back(to);
      }
    } else if (count > 0) {
      // The relation number serves directly as the item's code, so 5 to 8 have to agree with the
      // bound codes in kr. Further values of such a test are not used.
      items.push_back(Item{value(at, stride, length, 0), key_length, int32_t(rel)});
    }
  }
  // Dropped before the failure test, so both ways out release it.
  _NTCNVD(&list);
  if (failed) return 1;
  // One lower and one upper bound stay in the order they were added. With lower 30 and upper 10,
  // sorting would put 10 first, and the sweep would drop it and leave everything from 30 up.
  const bool one_of_each = !equal && !fromto && lower && upper;
  if (!one_of_each) sort_and_merge(&items, pool, order);
  // Swapping the bounds turns the merged ranges into the gaps around them: 10-20 and 30-40 become
  // below 10, between 20 and 30, and above 40, with the bounds themselves excluded. It relies on
  // the merge having removed overlaps.
  if (inverted)
    for (Item& it : items) it.code = is_lower(it.code) ? kr::kUpperOut : kr::kLowerOut;
  if (items.empty()) return 0;
  const uint32_t made = make_list(items, pool, key_length, exact, std::max(total, int(items.size())));
  if (made == 0) return 1;
  *place = made;
  return 0;
}

// Delivers the next range and returns 1, or 0 at the end with the caller's range untouched. The
// key areas named in range belong to the caller and need room for a full key.
QN_EXPORT int32_t ntltget(uint32_t list, uint8_t* range) {
  uint8_t* l = qn::mem::ptr(list, kr::kListBytes);
  if (l == nullptr || range == nullptr) return 0;
  Range r;
  if (!read_range(l, &r)) return 0;
  auto put = [](uint32_t key, const std::vector<uint8_t>& v) {
    if (uint8_t* p = qn::mem::ptr(key, uint32_t(std::max<size_t>(v.size(), 1)))) std::memcpy(p, v.data(), v.size());
  };
  // Length 0 marks an open side; its key area is not written.
  kr::LOW_LENGTH.set(range, r.has_low ? int32_t(r.low.size()) : 0);
  kr::HIGH_LENGTH.set(range, r.has_high ? int32_t(r.high.size()) : 0);
  if (r.has_low) put(kr::LOW_KEY.get(range), r.low);
  if (r.has_high) put(kr::HIGH_KEY.get(range), r.high);
  kr::FLAGS.set(range, r.flags);
  return 1;
}

// The next ntltget starts again with the first range.
QN_EXPORT void ntltrst(uint32_t list) {
  if (uint8_t* l = qn::mem::ptr(list, kr::kListBytes)) kr::CURRENT.set(l, 0);
}

QN_EXPORT void ntltrel(uint32_t* place) {
  if (place == nullptr || *place == 0) return;
  if (uint8_t* l = qn::mem::ptr(*place, kr::kListBytes)) {
    // Entries and values go first, because their addresses are read from the list block.
    if (const uint32_t e = kr::ENTRIES.get(l)) qn::mem::free(qn::fpsel(e));
    if (const uint32_t v = kr::VALUES.get(l)) qn::mem::free(qn::fpsel(v));
  }
  qn::mem::free(qn::fpsel(*place));
  *place = 0;
}

// Combines the lists of two adjacent key parts into one over the joined key, pairing each leading
// range with each next one: 2 ranges and 3 ranges give 6 combinations. A missing input yields 0
// and no list.
QN_EXPORT int32_t ntltunt(uint32_t leading, uint32_t next, uint32_t* place) {
  if (place == nullptr) return 1;
  *place = 0;
  uint8_t* a = qn::mem::ptr(leading, kr::kListBytes);
  uint8_t* b = qn::mem::ptr(next, kr::kListBytes);
  if (a == nullptr || b == nullptr) return 0;
  // The loops move both read positions, so the callers' own are saved here and put back
  // afterwards.
  const int32_t saved_a = kr::CURRENT.get(a), saved_b = kr::CURRENT.get(b);
  std::vector<Item> items;
  Pool pool;
  kr::CURRENT.set(a, 0);
  Range r1, r2;
  auto joined = [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>* y, int32_t code) {
    // The two parts are added one straight after the other, so a single offset and the summed
    // length cover the joined value.
    const uint32_t at = pool.add(x.data(), x.size());
    if (y) pool.add(y->data(), y->size());
    items.push_back({at, int32_t(x.size() + (y ? y->size() : 0)), code});
  };
  while (read_range(a, &r1)) {
    // The inner list is read from its start again for each leading range.
    kr::CURRENT.set(b, 0);
    while (read_range(b, &r2)) {
      // Holds for a full-length exact value only; a shortened one also carries the bound flags and
      // is handled as a range below.
      if (r2.flags == kr::kFlagExact) {
        joined(r1.low, &r2.low, kr::kExact);
        continue;
      }
      if (r1.has_low) {
        // With no low side in the next part, the bound is the leading value alone, shorter than
        // the joined key, and counts as included.
        const bool in = !r2.has_low || (r2.flags & kr::kFlagLowIn);
        joined(r1.low, r2.has_low ? &r2.low : nullptr, in ? kr::kLowerIn : kr::kLowerOut);
      }
      // Added directly after the lower bound, so read_range takes the two as one range.
      if (r1.has_high) {
        const bool in = !r2.has_high || (r2.flags & kr::kFlagHighIn);
        joined(r1.high, r2.has_high ? &r2.high : nullptr, in ? kr::kUpperIn : kr::kUpperOut);
      }
    }
  }
  kr::CURRENT.set(a, saved_a);
  kr::CURRENT.set(b, saved_b);
  if (items.empty()) return 0;
  // The joined key is as long as both parts together, which is also the upper limit for the items
  // built above.
  const int32_t key = kr::KEY_LENGTH.get(a) + kr::KEY_LENGTH.get(b);
  const uint32_t made = make_list(items, pool, key, kr::EXACT.get(b), int(items.size()));
  if (made == 0) return 1;
  *place = made;
  return 0;
}
