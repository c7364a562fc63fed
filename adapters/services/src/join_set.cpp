// Join sets: see qn/adapt/join_set.h.
#include "qn/adapt/join_set.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "list_run.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/message_ranges.h"
#include "qn/chain.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "report.h"

namespace js = qn::adapt::js;
namespace seg = qn::adapt::seg;
namespace fd = qn::adapt::fd;
using qn::adapt::svc::kServices;
using qn::adapt::svc::report;
using qn::adapt::services_message;

namespace {

// Used for messages about a set that cannot be built or tested; NTCONK reports its own storage
// failure with severity 1 instead.
constexpr int kSeverity = 3;

// The view spans the full fixed width of the name, padding included, and points into the segment
// entry itself, so it must not outlive that entry.
std::string_view segment_name(const uint8_t* entry) {
  return {reinterpret_cast<const char*>(entry + seg::NAME), seg::NAME_BYTES};
}

// Maps the fixed part of a set, up to the extra areas; those are reached through the address in an
// entry's EXTRA. Functions that receive a set from outside take a null result as "no set".
uint8_t* set_bytes(uint32_t set) { return qn::mem::ptr(set, js::EXTRA_AREAS); }

// A fresh set with room for the extra areas; null after message 132.
uint32_t new_set(int32_t extra, std::string_view segment) {
  // The extra areas follow the fixed part in the same block, one for each possible entry, so their
  // number does not depend on how many pairs are found later. A negative extra counts as 0.
  const uint32_t bytes = js::EXTRA_AREAS + uint32_t(js::kMaxEntries) * uint32_t(std::max(extra, 0));
  // A set has to fit into one unit; a larger one is not attempted and ends in the same message as
  // a failed allocation.
  const uint16_t sel = bytes <= qn::mem::kUnit ? qn::mem::alloc(bytes) : 0;
  if (sel == 0) {
    report(kServices, kSeverity, services_message(qn::msgno::ADAPTER_NO_STORAGE), segment);
    return 0;
  }
  const uint32_t set = qn::mkfp(sel, 0);
  std::memcpy(set_bytes(set) + js::EYECATCHER, js::kEyecatcher, 8);
  return set;
}

// Area i starts i * extra bytes after the fixed part: with extra 16, entry 2 gets the address
// EXTRA_AREAS + 32. Without extra bytes the entry's EXTRA is left as it is.
void give_extra(uint32_t set, int i, int32_t extra) {
  if (extra <= 0) return;
  js::EXTRA.set(set_bytes(set) + js::entry_offset(i),
                qn::mem::add(set, int64_t(js::EXTRA_AREAS) + int64_t(i) * extra));
}

void free_set(uint32_t set) {
  uint8_t* b = set_bytes(set);
  if (b == nullptr) return;
  // Goes through the maximum number of entries and not through COUNT, because the builders write
  // the final COUNT last and a set given up halfway must be released too.
  for (int i = 0; i < js::kMaxEntries; ++i) {
    uint8_t* e = b + js::entry_offset(i);
    uint32_t l = js::TO_OWN.get(e);
    // The conversion list is dropped through a copy of its address; the field in the set keeps the
    // old value, which does no harm since the block itself is freed right after the loop.
    _NTCNVD(&l);
    l = js::TO_PARENT.get(e);
    _NTCNVD(&l);
  }
  qn::mem::free(qn::fpsel(set));
}

// Null when the request carries no map; callers then skip the marking. The 384 bytes give room for
// 3072 field bits.
uint8_t* field_bit_map(const uint8_t* request) {
  const uint32_t map = qn::adapt::request::FIELD_BIT_MAP.get(request);
  return map ? qn::mem::ptr(map, 384) : nullptr;
}

// A field of [first, last] whose 12-character name or alias is the name.
int32_t find_field(const uint8_t* descriptors, int32_t first, int32_t last, std::string_view name) {
  // Characters beyond the twelfth are accepted if they are blanks; otherwise the name cannot match
  // and the result is 0, which callers read as "not found".
  if (name.size() > 12) {
    if (name.find_first_not_of(' ', 12) != std::string_view::npos) return 0;
    name = name.substr(0, 12);
  }
  char want[12];
  std::memset(want, ' ', 12);
  std::memcpy(want, name.data(), name.size());
  // Names are tried over the whole range before any alias, so a real name wins over an alias of an
  // earlier field: if field 5 has the alias X and field 9 the name X, the result is 9.
  for (int32_t f = first; f <= last; ++f) {
    const uint8_t* d = fd::field(descriptors, f);
    if (std::memcmp(d + fd::NAME, want, 12) == 0) return f;
  }
  for (int32_t f = first; f <= last; ++f) {
    const uint8_t* d = fd::field(descriptors, f);
    if (std::memcmp(d + fd::NAME + fd::NAME_BYTES, want, 12) == 0) return f;
  }
  return 0;
}

// Splits a list of names at "/" (trailing blanks of the text ignored);
// false after message 132 for a name over 66 characters.
bool split_names(const char* text, int32_t length, std::vector<std::string>* names) {
  // A null text or a negative length counts as an empty list, which is a success with no names;
  // _NTJSETAC decides what an empty list means.
  std::string_view t(text ? text : "", text ? size_t(std::max(length, 0)) : 0);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  names->clear();
  if (t.empty()) return true;
  size_t at = 0;
  while (true) {
    // The text after the last slash is a name as well, even an empty one: "A/ B" gives A and B,
    // while "A/" gives A and an empty name.
    const size_t slash = t.find('/', at);
    std::string_view n = t.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    if (n.size() > js::kNameLimit) {
      report(kServices, kSeverity, services_message(qn::msgno::ADAPTER_NO_STORAGE), n.substr(0, 32));
      return false;
    }
    // Capping the list here is what lets _NTJSETAC use a name's position as its entry number
    // without a further bounds check.
    if (names->size() == size_t(js::kMaxEntries)) {
      report(kServices, kSeverity, services_message(qn::msgno::ADAPTER_NO_STORAGE), n.substr(0, 32));
      return false;
    }
    names->emplace_back(n);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return true;
}

// Cuts or blank-fills to exactly n characters for a message insert. The result is a temporary, so
// a view of it holds only until the end of the calling statement.
std::string padded(std::string_view s, size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

}  // namespace

// Builds the set from the field numbers in the segment entry and the request's join definitions. A
// result of 0 with *set still 0 means the segment has no own key field, which NTCONK takes as the
// cue to try name lists. On success the caller owns the set and gives it back with _NTJDRP.
QN_EXPORT int32_t _NTJSET(int32_t segment, const uint8_t* segments, const uint8_t* descriptors,
                          const uint8_t* request, int32_t extra, uint32_t* set) {
  if (set == nullptr) return 1;
  *set = 0;
  const uint8_t* se = seg::entry(segments, segment);
  const int32_t own = seg::OWN_KEY_FIELD.get(se);
  if (own == 0) return 0;
  const uint32_t s = new_set(extra, segment_name(se));
  if (s == 0) return 1;
  uint8_t* b = set_bytes(s);
  const int32_t parent = seg::PARENT_FIELD.get(se);
  // The segment's own pair is entry 0 and makes a complete set by itself; the count is raised
  // further down if a join brings more pairs.
  js::COUNT.set(b, 1);
  js::PARENT_FIELD.set(b + js::entry_offset(0), parent);
  js::OWN_FIELD.set(b + js::entry_offset(0), own);
  give_extra(s, 0, extra);

  // The join whose first pair is this one (the last such join) brings the
  // further pairs.
  const uint32_t defs = request ? qn::adapt::request::JOIN_DEFINITIONS.get(request) : 0;
  const uint32_t table = request ? qn::adapt::request::JOIN_TABLE.get(request) : 0;
  const uint8_t* jt = table ? qn::mem::ptr(table, 4) : nullptr;
  // Without a join table the count is 0, so the search below finds nothing and the set keeps its
  // single pair.
  const int32_t joins = jt ? qn::adapt::jointab::COUNT.get(jt) : 0;
  const uint8_t* d = defs ? qn::mem::ptr(defs, qn::adapt::joindef::ENTRIES +
                                                   qn::adapt::joindef::kEntryBytes * uint32_t(std::max(joins, 0)))
                          : nullptr;
  const uint8_t* chosen = nullptr;
  for (int32_t j = 0; d != nullptr && j < joins; ++j) {
    const uint8_t* je = d + qn::adapt::joindef::ENTRIES + qn::adapt::joindef::kEntryBytes * uint32_t(j);
    const uint8_t* pair = qn::mem::ptr(qn::adapt::joindef::FIRST_PAIR.get(je), qn::adapt::joindef::kPairBytes);
    if (pair && qn::adapt::joindef::PARENT_FIELD.get(pair) == parent && qn::adapt::joindef::OWN_FIELD.get(pair) == own)
      chosen = je;
  }
  // A join with one pair adds nothing, since that pair is already entry 0.
  if (chosen != nullptr && qn::adapt::joindef::PAIRS.get(chosen) > 1) {
    const int32_t pairs = std::min(qn::adapt::joindef::PAIRS.get(chosen), js::kMaxEntries);
    const int32_t first = seg::FIRST_FIELD.get(se), last = seg::LAST_FIELD.get(se);
    const uint8_t* pair = qn::mem::ptr(qn::adapt::joindef::FIRST_PAIR.get(chosen), qn::adapt::joindef::kPairBytes);
    uint8_t* map = field_bit_map(request);
    for (int32_t i = 1; i < pairs; ++i) {
      // Steps forward before reading, so i = 1 takes the second pair of the chain. Once a link is
      // missing, pair stays null and the test below ends the build.
      pair = pair ? qn::mem::ptr(qn::adapt::joindef::NEXT_PAIR.get(pair), qn::adapt::joindef::kPairBytes) : nullptr;
      const int32_t o = pair ? qn::adapt::joindef::OWN_FIELD.get(pair) : 0;
      // Just the own field is checked against the segment's field range. A chain shorter than its
      // pair count gives o = 0 and ends with the same message.
      if (pair == nullptr || o < first || o > last) {
        report(kServices, kSeverity, services_message(qn::msgno::JOIN_FIELD_NOT_IN_SEGMENT), segment_name(se));
        free_set(s);
        return 1;
      }
      uint8_t* e = b + js::entry_offset(i);
      const int32_t p = qn::adapt::joindef::PARENT_FIELD.get(pair);
      js::PARENT_FIELD.set(e, p);
      js::OWN_FIELD.set(e, o);
      give_extra(s, i, extra);
      // Marks the parent field of a further pair in the request's map; the parent field of entry 0
      // is not marked by this function.
      if (map) qn::adapt::set_bit(map, p);
    }
    // Raised after the last pair is stored, so COUNT does not cover entries that are not filled
    // yet.
    js::COUNT.set(b, pairs);
  }
  *set = s;
  return 0;
}

// Builds the set from two slash-separated name lists, where the i-th parent name pairs with the
// i-th own name. The result is 0 without a set when the segment has no parent or both lists are
// empty, and 1 after a failure. Ownership is as for _NTJSET.
QN_EXPORT int32_t _NTJSETAC(int32_t segment, const uint8_t* segments, const uint8_t* descriptors,
                            const uint8_t* request, int32_t prefix_length, const char* prefix,
                            int32_t parent_length, const char* parent_names, int32_t own_length,
                            const char* own_names, int32_t extra, uint32_t* set) {
  if (set == nullptr) return 1;
  *set = 0;
  const uint8_t* se = seg::entry(segments, segment);
  const int32_t parent_segment = seg::PARENT.get(se);
  if (parent_segment == 0) return 0;
  const std::string_view name = segment_name(se);
  const uint32_t s = new_set(extra, name);
  if (s == 0) return 1;
  uint8_t* b = set_bytes(s);
  // Put in front of each name before the lookup: prefix AB and name C search for ABC. The
  // 12-character limit of find_field applies to the joined text.
  const std::string pre(prefix && prefix_length > 0 ? std::string(prefix, size_t(prefix_length)) : std::string());
  // Shared exit for failures: releases the half-built set and returns 1. Number 0 means
  // split_names has already reported, so no second message is sent.
  auto fail = [&](int number, std::string_view v2 = {}) {
    if (number) {
      if (v2.empty()) report(kServices, kSeverity, number, name);
      else report(kServices, kSeverity, number, name, v2);
    }
    free_set(s);
    return 1;
  };

  std::vector<std::string> parents, owns;
  if (!split_names(parent_names, parent_length, &parents)) return fail(0);
  if (!split_names(own_names, own_length, &owns)) return fail(0);
  const uint8_t* pe = seg::entry(segments, parent_segment);
  uint8_t* map = request ? field_bit_map(request) : nullptr;
  // Parent names are resolved in the parent segment before the two lists are compared, so an
  // unknown parent name is reported ahead of a difference in length.
  for (size_t i = 0; i < parents.size(); ++i) {
    const int32_t f = find_field(descriptors, seg::FIRST_FIELD.get(pe), seg::LAST_FIELD.get(pe), pre + parents[i]);
    if (f == 0) return fail(services_message(qn::msgno::JOIN_FIELD_NOT_IN_SEGMENT), padded(parents[i], js::kNameLimit));
    js::PARENT_FIELD.set(b + js::entry_offset(int(i)), f);
    if (map) qn::adapt::set_bit(map, f);
    give_extra(s, int(i), extra);
  }
  // No names at all is not an error: the segment simply has no join by name. This must come before
  // the two tests below, which would report it.
  if (parents.empty() && owns.empty()) {
    free_set(s);
    return 0;
  }
  if (parents.empty()) return fail(services_message(qn::msgno::JOIN_NO_PARENT_FIELDS));
  if (owns.empty()) return fail(services_message(qn::msgno::JOIN_NO_OWN_FIELDS));
  if (parents.size() != owns.size()) return fail(services_message(qn::msgno::JOIN_LISTS_DIFFER));
  // Own names are resolved in the segment itself. Both lists have the same length by now, so these
  // entries already hold their parent field.
  for (size_t i = 0; i < owns.size(); ++i) {
    const int32_t f = find_field(descriptors, seg::FIRST_FIELD.get(se), seg::LAST_FIELD.get(se), pre + owns[i]);
    if (f == 0) return fail(services_message(qn::msgno::JOIN_FIELD_NOT_IN_SEGMENT), padded(owns[i], js::kNameLimit));
    js::OWN_FIELD.set(b + js::entry_offset(int(i)), f);
  }
  js::COUNT.set(b, int32_t(owns.size()));
  *set = s;
  return 0;
}

// Prepares a built set for use: fills in the offsets, the parent length and the conversion lists
// that _NTJXTST works with, so it has to run first. It goes on after a bad pair and reports once
// at the end.
QN_EXPORT int32_t _NTJSTST(const uint8_t* descriptors, uint32_t set) {
  uint8_t* b = set_bytes(set);
  if (b == nullptr) return 1;
  const int32_t n = std::min(js::COUNT.get(b), js::kMaxEntries);
  bool failed = false;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* e = b + js::entry_offset(i);
    const int32_t p = js::PARENT_FIELD.get(e), o = js::OWN_FIELD.get(e);
    if (p < 1 || o < 1 || descriptors == nullptr) {
      failed = true;  // a pair without a field: nothing to convert
      continue;
    }
    // The parent value is addressed by its internal offset and the own value by its external one,
    // matching the two records _NTJXTST is given.
    js::PARENT_OFFSET.set(e, fd::INTERNAL_OFFSET.get(fd::field(descriptors, p)));
    js::OWN_OFFSET.set(e, fd::EXTERNAL_OFFSET.get(fd::field(descriptors, o)));
    js::PARENT_LENGTH.set(e, fd::DISPLAY_LENGTH.get(fd::field(descriptors, p)));
    uint32_t list = 0;
    int32_t length = 0;
    const int32_t rc = _NTCNVF(p, o, 1, descriptors, &list, &length);
    js::LIST_STATUS.set(e, rc);
    // Stored even when the conversion failed, so that free_set can drop whatever was returned.
    js::TO_OWN.set(e, list);
    if (rc != 0) failed = true;
    // The way back to the parent's format is needed just for the pairs _NTJXTST compares, and that
    // function starts at entry 1.
    if (i > 0) {
      list = 0;
      if (_NTCNVF(o, p, 0, descriptors, &list, &length) != 0) failed = true;
      js::TO_PARENT.set(e, list);
    }
  }
  if (!failed) return 0;
  report(kServices, kSeverity, services_message(qn::msgno::JOIN_FIELDS_NOT_CONVERTIBLE));
  return 1;
}

// Returns 1 when the candidate's own fields agree with the parent record in the pairs after the
// first; entry 0 is not compared here. A set with one pair therefore gives 1, and a missing set or
// record gives 0.
QN_EXPORT int32_t _NTJXTST(const uint8_t* parent_record, const uint8_t* candidate, uint32_t set) {
  const uint8_t* b = set_bytes(set);
  if (b == nullptr || parent_record == nullptr || candidate == nullptr) return 0;
  const int32_t n = std::min(js::COUNT.get(b), js::kMaxEntries);
  for (int32_t i = 1; i < n; ++i) {
    const uint8_t* e = b + js::entry_offset(i);
    const int32_t length = js::PARENT_LENGTH.get(e);
    uint8_t scratch[4096];
    // A value that does not fit the scratch area counts as no match.
    if (length < 0 || size_t(length) > sizeof scratch) return 0;
    // Cleared for each pair, so bytes the conversion does not write compare as zeros and not as
    // leftovers of the previous pair.
    std::memset(scratch, 0, size_t(length));
    if (!qn::adapt::svc::run_list(js::TO_PARENT.get(e), candidate + js::OWN_OFFSET.get(e), scratch)) return 0;
    if (std::memcmp(scratch, parent_record + js::PARENT_OFFSET.get(e), size_t(length)) != 0) return 0;
  }
  return 1;
}

// Gives the position of an own field counted from 1, so that 0 can mean "not in the set" or "no
// set". If a field occurs twice, the first pair wins.
QN_EXPORT int32_t _NTJGET(int32_t field, uint32_t set) {
  const uint8_t* b = set_bytes(set);
  if (b == nullptr) return 0;
  const int32_t n = std::min(js::COUNT.get(b), js::kMaxEntries);
  for (int32_t i = 0; i < n; ++i)
    if (js::OWN_FIELD.get(b + js::entry_offset(i)) == field) return i + 1;
  return 0;
}

// Clears the caller's handle after the release, which makes a second call with the same variable
// do nothing.
QN_EXPORT void _NTJDRP(uint32_t* set) {
  if (set == nullptr || *set == 0) return;
  free_set(*set);
  *set = 0;
}

// Returns the pairs as two work lists, parent field numbers in host_list and own field numbers in
// target_list. Status 1 stands for missing arguments or storage; when no set results, status stays
// 0 and both counts are 0.
QN_EXPORT void NTCONK(const int32_t* segments, const int32_t* index, const uint8_t* first_segment,
                      const uint8_t* descriptors, const uint8_t* request, const int32_t* prefix_length,
                      const char* prefix, const int32_t* parent_length, const char* parent_names,
                      const int32_t* own_length, const char* own_names, int32_t* chain, int32_t* host_list,
                      int32_t* host_count, int32_t* target_list, int32_t* target_count, int32_t* status) {
  if (status) *status = 0;
  if (host_count) *host_count = 0;
  if (target_count) *target_count = 0;
  if (!segments || !index || *index < 1 || !first_segment || !descriptors || !chain || !host_list ||
      !target_list) {
    if (status) *status = 1;
    return;
  }
  // The index counts from 1.
  const int32_t segment = segments[*index - 1];
  // Two 64-byte work lists from the shared space getter.
  using GetspFn = void(int32_t*, const int32_t*, int32_t*);
  // Bound once, at the first call, and kept for later ones.
  static GetspFn* getsp = qn::host::bind<GetspFn>("GETSP", "QNSHARE");
  const int32_t size = 64;
  int32_t first = 0, second = 0;
  if (getsp) getsp(chain, &size, &first);
  if (getsp && first) getsp(chain, &size, &second);
  uint8_t* a = first ? qn::ia::ptr(uint32_t(first), 64) : nullptr;
  uint8_t* b = second ? qn::ia::ptr(uint32_t(second), 64) : nullptr;
  if (a == nullptr || b == nullptr) {
    report(kServices, 1, services_message(qn::msgno::ADAPTER_NO_STORAGE),
           segment_name(seg::entry(first_segment, segment)));
    if (status) *status = 1;
    return;
  }
  // Zeroed, so places after the last pair read as 0. Each area holds 16 four-byte numbers, and
  // kMaxEntries must not exceed that.
  std::memset(a, 0, 64);
  std::memset(b, 0, 64);
  *host_list = first;
  *target_list = second;
  uint32_t set = 0;
  // The name lists are tried when _NTJSET succeeds without a set. If it fails, it has already
  // reported and the names are not used.
  if (_NTJSET(segment, first_segment, descriptors, request, 0, &set) == 0 && set == 0)
    _NTJSETAC(segment, first_segment, descriptors, request, prefix_length ? *prefix_length : 0, prefix,
              parent_length ? *parent_length : 0, parent_names, own_length ? *own_length : 0, own_names, 0, &set);
  const uint8_t* s = set_bytes(set);
  if (s == nullptr) return;
  const int32_t n = std::min(js::COUNT.get(s), js::kMaxEntries);
  for (int32_t i = 0; i < n; ++i) {
    qn::st<int32_t>(a + 4 * uint32_t(i), js::PARENT_FIELD.get(s + js::entry_offset(i)));
    qn::st<int32_t>(b + 4 * uint32_t(i), js::OWN_FIELD.get(s + js::entry_offset(i)));
  }
  if (host_count) *host_count = n;
  if (target_count) *target_count = n;
  // The set served as a work area; its field numbers are copied by now.
  _NTJDRP(&set);
}
