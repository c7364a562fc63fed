// Qualified field names: the tag table, a field's tag and segment, the
// qualified look-up, the qualification a field's name needs and the names
// built from it, and the walk over the fields in name order.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fields/names_internal.h"
#include "qn/field_names.h"
#include "qn/primitives.h"
#include "qn/qualified_names.h"

namespace qn::names {

namespace {

// Relates field numbers to their tags and segments, and turns names into field numbers and back.
// Look-ups split a name at the qualifier character, find the field part in the sorted index and
// test the rest against the field's tag and segment. Building goes the other way: qualify decides
// which qualifiers a name needs, and make_name joins them. With long names on, qualify checks its
// result through the look-up, so the two directions must agree on spelling. The exported functions
// run the same code on the default view or on a table passed in, and QFNEXT keeps its walking
// state inside that table.
uint8_t* tag_entry(const View& v, int32_t t) {
  if (t < 1 || t > int32_t(recsuf::MAX_TAGS)) return nullptr;
  return v.recsuf(recsuf::tag_offset(uint32_t(t)), recsuf::TAG_BYTES);
}

int32_t tag_first(const uint8_t* e) { return ld<int16_t>(e + recsuf::TAG_FIRST); }
int32_t tag_fields(const uint8_t* e) { return ld<int16_t>(e + recsuf::TAG_FIELDS); }

// The field whose place decides field n's tag: n itself, or its segment's
// first field when n lies beyond the description or the last tag's range.
int32_t tag_probe(const View& v, int32_t n) {
  bool beyond = n > v.field_count();
  int32_t tc = tag_count(v);
  // With a last tag starting at 11 and holding 5 fields, fields 11 to 15 are inside its range and
  // 16 is beyond it, so 16 is judged by its segment's first field.
  if (!beyond && tc > 0)
    if (uint8_t* last = tag_entry(v, tc)) beyond = int64_t(n) >= int64_t(tag_first(last)) + tag_fields(last);
  if (!beyond) return n;
  uint8_t* e = v.segment(v.field_segment(n));
  // A field without a segment entry stands for itself, and then usually falls in no tag's range.
  return e ? ld<int16_t>(e + levcm::SEGMENT_FIRST_FIELD) : n;
}

bool holds(const uint8_t* e, int32_t probe) {
  // The range is half open: first 11 with 5 fields holds 11 to 15. A tag of zero fields holds
  // nothing.
  return probe >= tag_first(e) && int64_t(probe) < int64_t(tag_first(e)) + tag_fields(e);
}

}  // namespace

int32_t tag_count(const View& v) {
  // The stored count is clamped to the table, so loops up to it cannot run past the last entry.
  return std::clamp(v.get(recsuf::TAG_COUNT), 0, int32_t(recsuf::MAX_TAGS));
}

std::string tag_display(const View& v, int32_t t) {
  uint8_t* e = tag_entry(v, t);
  if (!e) return {};
  // A blank first byte means no name was set through QFSTAG, and the name given to QFSTAB is shown
  // instead. A tag number outside the table, such as the 0 tag_of returns for "none", gives an
  // empty string.
  const uint8_t* name = e + (e[recsuf::TAG_NAME] == kBlank ? recsuf::TAG_SECOND_NAME : recsuf::TAG_NAME);
  return std::string(first_word(text_of(name, 8)));
}

bool tag_holds(const View& v, int32_t t, int32_t n) {
  // Numbers above the count are refused even though the table has room for them; numbers below 1
  // are refused by tag_entry.
  uint8_t* e = t <= tag_count(v) ? tag_entry(v, t) : nullptr;
  return e && holds(e, tag_probe(v, n));
}

int32_t tag_of(const View& v, int32_t n) {
  // The probe is the same for every tag, so it is worked out once. Where ranges overlap, the
  // lowest tag number wins.
  int32_t probe = tag_probe(v, n), tc = tag_count(v);
  for (int32_t t = 1; t <= tc; ++t)
    if (uint8_t* e = tag_entry(v, t); e && holds(e, probe)) return t;
  return 0;
}

// ---- The qualified look-up -----------------------------------------------------------

namespace {

enum Standing { kNone = 0, kAbbreviation = 1, kExact = 2 };

// The standing travels with the field so that callers can let an exact match outrank an
// abbreviation, including an ambiguous one.
struct Found {
  int32_t field = 0;  // 0 none, -1 ambiguous
  Standing standing = kNone;
};

// The qualifier part of a split matches field f: its last part is the
// segment's second name or name (preceded by nothing or by a qualifier
// character, and then by a tag's display name), or the whole qualifier is
// the display name of a tag whose range holds the field.
bool qualifier_matches(const View& v, std::string_view q, int32_t f) {
  if (q.empty()) return false;
  const char sep = char(v.qualifier());
  const int32_t tc = tag_count(v);
  // Tries each tag in turn, because several may hold the field or share a display name; tag_of
  // would report only the first.
  auto tag_named = [&](std::string_view name) {
    for (int32_t t = 1; t <= tc; ++t)
      if (tag_holds(v, t, f) && tag_display(v, t) == name) return true;
    return false;
  };
  if (int32_t s = v.field_segment(f); s > 0) {
    std::string names[2] = {segment_display(v, s), segment_name(v, s)};
    for (const std::string& full : names) {
      std::string_view seg = trim(full);
      if (seg.empty() || q.size() < seg.size() || q.substr(q.size() - seg.size()) != seg) continue;
      // For "T1.SEG" and segment "SEG", rest is 3: q[2] is the separator and "T1" is left to be
      // matched as a tag. The rest > 1 test rejects a separator with nothing before it.
      size_t rest = q.size() - seg.size();
      if (rest == 0) return true;
      if (q[rest - 1] == sep && rest > 1 && tag_named(q.substr(0, rest - 1))) return true;
    }
  }
  return tag_named(q);
}

// One split: the field part looked up in the index among the fields
// first .. last, the qualifier applied.  The first exact text wins (the
// last one searching backwards); otherwise one abbreviated field, -1 for
// two.
Found split_lookup(const View& v, const Index& ix, int32_t flags, int32_t first, int32_t last,
                   std::string_view field, std::string_view qualifier, bool qualified) {
  Found r;
  if (field.empty()) return r;
  const bool backward = flags & 1, exact_only = flags & 2;
  int32_t exact = 0, abbreviation = 0;
  bool ambiguous = false;
  // The index is sorted, so entries beginning with the field part stand together from the lower
  // bound on, and the first that does not begin with it ends the search.
  for (int32_t i = ix.lower_bound(field); i < ix.count(); ++i) {
    std::string_view t = ix.text_at(i);
    if (!begins_with(t, field)) break;
    // An index word leads to a field from its name or its alias, so one field can turn up twice in
    // this loop.
    int32_t f = word_field(ix.word(i));
    if (f < first || f > last) continue;
    bool is_exact = compare_padded(t, field) == 0;
    if (!is_exact && exact_only) continue;
    if (qualified && !qualifier_matches(v, qualifier, f)) continue;
    if (is_exact) {
      // Index order is text order, not field order, so the lowest field, or the highest when
      // searching backwards, has to be picked by comparison.
      if (exact == 0 || (backward ? f > exact : f < exact)) exact = f;
    } else if (abbreviation == 0) {
      abbreviation = f;
    } else if (abbreviation != f) {
      // Ambiguity needs two different fields; the name and alias of one field both matching do not
      // count.
      ambiguous = true;
    }
  }
  // Exact text wins over any number of abbreviations, so a field stays reachable when its name
  // also begins other names.
  if (exact) return {exact, kExact};
  if (ambiguous) return {-1, kAbbreviation};
  if (abbreviation) return {abbreviation, kAbbreviation};
  return r;
}

Found long_lookup(const View& v, int32_t flags, int32_t first, int32_t last, std::string_view name) {
  Index ix(v);
  const char sep = char(v.qualifier());
  // The whole text first, then splits at the qualifier characters from the
  // right: the field part of the k-th split holds k - 1 of them, and no
  // field name holds more than RECSUF 1612.
  const int32_t most = std::max(v.get(recsuf::MOST_QUALIFIERS), 0);
  // With "A.B.C" and at most one qualifier character in a field name, the cuts are at 3 and 1:
  // field "C" under "A.B", then field "B.C" under "A". A zero qualifier character allows no cuts.
  std::vector<size_t> cuts;
  if (sep)
    for (size_t i = name.size(); i-- > 0 && int32_t(cuts.size()) < most + 1;)
      if (name[i] == sep) cuts.push_back(i);

  int32_t exact = 0, abbreviation = 0;
  bool exact_ambiguous = false, abbreviation_ambiguous = false;
  // Combines the splits: the same field found by two of them is one answer, and two different
  // fields make the name ambiguous within that standing.
  auto take = [&](const Found& r) {
    if (r.standing == kExact) {
      if (exact == 0) exact = r.field;
      else if (exact != r.field) exact_ambiguous = true;
    } else if (r.standing == kAbbreviation) {
      if (r.field < 0) abbreviation_ambiguous = true;
      else if (abbreviation == 0) abbreviation = r.field;
      else if (abbreviation != r.field) abbreviation_ambiguous = true;
    }
  };
  take(split_lookup(v, ix, flags, first, last, name, {}, false));
  for (size_t cut : cuts) take(split_lookup(v, ix, flags, first, last, name.substr(cut + 1), name.substr(0, cut), true));
  // Any exact result settles the matter, even an ambiguous one; abbreviations count only when no
  // split was exact.
  if (exact) return {exact_ambiguous ? -1 : exact, kExact};
  if (abbreviation_ambiguous) return {-1, kAbbreviation};
  if (abbreviation) return {abbreviation, kAbbreviation};
  return {};
}

// Without long names: exact names and aliases (12 characters) when bit 0
// or bit 1 is set, else the abbreviation look-up; no qualifiers.
Found short_lookup(const View& v, int32_t flags, int32_t first, int32_t last, std::string_view name) {
  // Worked in 64 bits so that extreme bounds cannot overflow, and cut to the descriptor table. A
  // first below 1 is turned away just after.
  int32_t count = std::min<int64_t>(int64_t(last) - first + 1, int64_t(recdes::MAX_DESCRIPTORS) - first + 1);
  if (first < 1 || count < 1) return {};
  while (count > 0 && !v.descriptor(first + count - 1)) --count;
  if (count == 0) return {};
  int16_t n = int16_t(count);
  // Bit 0 asks for the backward search by a negative stride.
  int16_t stride = int16_t(flags & 1 ? -int32_t(recdes::DESCRIPTOR_BYTES) : recdes::DESCRIPTOR_BYTES);
  int16_t width = int16_t(recdes::NAME_BYTES);
  uint8_t key[recdes::NAME_BYTES];
  // The search compares the full fixed width, so the name is padded to it, and a longer one is
  // cut.
  put_padded(key, recdes::NAME_BYTES, name);
  int32_t p;
  if (flags & 3) {
    p = LKPA(v.descriptor(first), &stride, &width, &n, key);
  } else {
    if (name.empty()) return {};
    int16_t len = int16_t(std::min<size_t>(name.size(), 0x7FFF));
    p = LKPXA(v.descriptor(first), &stride, &width, &n, reinterpret_cast<const uint8_t*>(name.data()), &len);
  }
  // The result is a place counted from 1 within the range searched, 0 for none and negative for an
  // ambiguous name. With first = 5, a result of 3 is field 7.
  if (p == 0) return {};
  if (p < 0) return {-1, kAbbreviation};
  int32_t f = p + first - 1;
  const uint8_t* d = v.descriptor(f);
  std::string_view key_text = text_of(key, recdes::NAME_BYTES);
  // The abbreviation search does not say how it matched, so its field's name and alias are
  // compared with the key to find out.
  bool exact = (flags & 3) || compare_padded(text_of(d + recdes::DESCRIPTOR_NAME, recdes::NAME_BYTES), key_text) == 0 ||
               compare_padded(text_of(d + recdes::DESCRIPTOR_ALIAS, recdes::NAME_BYTES), key_text) == 0;
  return {f, exact ? kExact : kAbbreviation};
}

Found lookup(const View& v, int32_t flags, int32_t first, int32_t last, std::string_view name) {
  // An empty range ends here. The second search in qualified_lookup relies on this when the first
  // match was the last field of the range.
  if (first > last) return {};
  return v.long_names() ? long_lookup(v, flags, first, last, name) : short_lookup(v, flags, first, last, name);
}

}  // namespace

// Returns the field, 0 for none, -1 for an ambiguous name and, with bit 2 set, -2 when a second
// match exists. Callers therefore have to test for a positive result, not just a nonzero one.
int32_t qualified_lookup(const View& v, int32_t flags, int32_t first, int32_t count, std::string_view name) {
  if (count < 1) return 0;
  // The end is computed in 64 bits and capped, so a count meaning "all the rest" cannot overflow.
  const int32_t last = int32_t(std::min<int64_t>(int64_t(first) + count - 1, INT32_MAX));
  Found r = lookup(v, flags & 3, first, last, name);
  if (r.field > 0 && (flags & 4)) {
    // Bit 2: the rest of the range searched again; a second match of the
    // same standing (an exact name is not shadowed by an abbreviation).
    Found again = (flags & 1) ? lookup(v, flags & 3, first, r.field - 1, name)
                              : lookup(v, flags & 3, r.field + 1, last, name);
    // An exact match at 3 with only an abbreviation at 7 stays 3; a further exact match at 9 gives
    // -2. An ambiguous second result is nonzero and counts as a match too.
    if (again.field != 0 && (again.standing == kExact || r.standing == kAbbreviation)) return -2;
  }
  return r.field;
}

}  // namespace qn::names

using namespace qn;
using namespace qn::names;

namespace {

// The sign carries the decision: a positive tag or segment is needed in the name, a negative one
// is the field's own but not needed, and 0 means it has none. make_name writes only the positive
// ones, so turning a sign is enough to add a qualifier.
struct Qualification {
  int32_t tag = 0;
  int32_t segment = 0;
  int32_t rc = 0;
};

// QFMAKE: the qualified name of field n, or nothing with rc 1.
std::string make_name(const View& v, int32_t n, int kind, int32_t tag, int32_t segment, int32_t* rc) {
  *rc = 1;
  if (n < 1 || n > v.field_count()) return {};
  // Only positive numbers are checked against the counts; zero and negative ones pass because they
  // are not written.
  if (tag > 0 && tag > tag_count(v)) return {};
  if (segment > 0 && segment > v.segment_count()) return {};
  *rc = 0;
  const char sep = char(v.qualifier());
  std::string out;
  bool qualified = false;
  // The order is tag, segment, field, which is the order qualifier_matches takes a qualifier apart
  // in.
  if (tag > 0) {
    out += tag_display(v, tag);
    qualified = true;
  }
  if (segment > 0) {
    if (qualified) out += sep;
    out += trim(segment_display(v, segment));
    qualified = true;
  }
  if (qualified) out += sep;
  out += field_text(v, n, kind);
  return out;
}

void append(const View& v, uint8_t* buffer, int32_t* length, std::string_view text, int32_t room) {
  // The room counts from the start of the buffer, not from the current length. With room 10,
  // length 8 and 5 bytes of text, 2 bytes are copied and the length becomes 10; what does not fit
  // is dropped.
  int32_t pos = std::max(*length, 0);
  int32_t k = std::clamp(room - pos, 0, int32_t(text.size()));
  std::memcpy(buffer + pos, text.data(), size_t(k));
  *length = pos + k;
  (void)v;
}

// The fields other than n whose name or alias has n's text; at most limit
// + 1 are gathered.
std::vector<int32_t> same_named(const View& v, int32_t n, std::string_view text, size_t limit) {
  std::vector<int32_t> others;
  auto add = [&](int32_t f) {
    // A field whose name and alias are both equal to the text would come twice from the index, so
    // duplicates are turned away, as is n itself.
    if (f != n && f >= 1 && f <= v.field_count() && std::find(others.begin(), others.end(), f) == others.end())
      others.push_back(f);
  };
  if (text.empty()) return others;
  if (v.long_names()) {
    Index ix(v);
    // Equal texts stand together in the index, so the first different one ends the search.
    for (int32_t i = ix.lower_bound(text); i < ix.count() && others.size() <= limit; ++i) {
      if (compare_padded(ix.text_at(i), text) != 0) break;
      add(word_field(ix.word(i)));
    }
    return others;
  }
  // Without long names the descriptors are read one by one; the first one that cannot be reached
  // ends the scan.
  for (int32_t f = 1; f <= v.field_count() && others.size() <= limit; ++f) {
    const uint8_t* d = v.descriptor(f);
    if (!d) break;
    if (compare_padded(text_of(d + recdes::DESCRIPTOR_NAME, recdes::NAME_BYTES), text) == 0 ||
        compare_padded(text_of(d + recdes::DESCRIPTOR_ALIAS, recdes::NAME_BYTES), text) == 0)
      add(f);
  }
  return others;
}

Qualification qualify(const View& v, int32_t n, int kind) {
  Qualification q;
  const int32_t fc = v.field_count();
  if (n < 1 || n > fc) {
    q.rc = 1;
    return q;
  }
  const int32_t t = tag_of(v, n), s = v.field_segment(n);
  // Both qualifiers start as "present but not needed"; the comparisons below turn the sign of
  // those that are.
  q.tag = -t;
  q.segment = -s;
  const std::string name = field_text(v, n, kind);
  constexpr size_t kMostOthers = 16;
  std::vector<int32_t> others = same_named(v, n, name, kMostOthers);
  // Past 16 namesakes the comparisons are skipped, and both qualifiers the field has are taken.
  if (others.size() > kMostOthers) {
    q.tag = t;
    q.segment = s;
    return q;
  }
  // Compared as text, not by number: two tags showing the same name would not tell the fields
  // apart in a written name.
  const std::string my_tag = tag_display(v, t), my_segment = std::string(trim(segment_display(v, s)));
  for (int32_t o : others) {
    // A namesake under another tag is told apart by the tag; the segment is called for only when
    // the tags read the same.
    if (tag_display(v, tag_of(v, o)) != my_tag)
      q.tag = t;
    else if (std::string(trim(segment_display(v, v.field_segment(o)))) != my_segment)
      q.segment = s;
  }
  // The look-up without long names takes no qualifiers, so there is nothing to check the built
  // name against.
  if (!v.long_names()) return q;
  // The name as built must come back as n, alone; else the missing
  // qualifiers are added, the segment first.
  for (;;) {
    int32_t rc = 0;
    std::string built = make_name(v, n, kind, q.tag, q.segment, &rc);
    // Bit 2 makes a second match come back as -2, so n is returned only when it is the sole
    // answer. Each failure turns one negative sign, so the loop ends after at most three look-ups,
    // even if the name stays ambiguous.
    if (qualified_lookup(v, 4, 1, fc, built) == n) break;
    if (q.segment < 0) q.segment = -q.segment;
    else if (q.tag < 0) q.tag = -q.tag;
    else break;
  }
  return q;
}

void qfmake(const View& v, int32_t n, int kind, int32_t tag, int32_t segment, uint8_t* buffer, int32_t* length,
            int32_t* rc) {
  std::string text = make_name(v, n, kind, tag, segment, rc);
  // Buffer and length are touched only on success; on failure the caller's text stays as it was.
  if (*rc == 0) append(v, buffer, length, text, v.longest());
}

void qfname(const View& v, int kind, int32_t n, uint8_t* buffer, int32_t* length, int32_t* rc) {
  // Combines the two halves: qualify finds the fewest qualifiers it can, and qfmake appends the
  // name built with them.
  Qualification q = qualify(v, n, kind);
  if (q.rc != 0) {
    *rc = q.rc;
    return;
  }
  qfmake(v, n, kind, q.tag, q.segment, buffer, length, rc);
}

void qfmurl(const View& v, int32_t n, int32_t mode, uint8_t* buffer, int32_t* length, int32_t* rc) {
  const int kind = mode == 11 ? kAlias : kName;
  Qualification q = qualify(v, n, kind);
  if (q.rc != 0) {
    *rc = q.rc;
    return;
  }
  const int32_t tags = tag_count(v);
  // Both needs are noted before the modes change any sign, so adding one qualifier does not make
  // the other look needed.
  const bool tag_needed = q.tag > 0, segment_needed = q.segment > 0;
  switch (mode) {
    // If either qualifier is needed, both are written, except that a tag brought in by the segment
    // is left out when there is only one tag.
    case 1:
      if (tag_needed) q.segment = std::abs(q.segment);
      if (segment_needed && tags > 1) q.tag = std::abs(q.tag);
      break;
    // Writes each qualifier the field has, whether needed or not, again leaving the tag to qualify
    // when there is only one.
    case 2:
      q.segment = std::abs(q.segment);
      if (tags > 1) q.tag = std::abs(q.tag);
      break;
    case 10:
    // With '.' as qualifier the tag is always written. If its display name is also some segment's
    // name, it could be read as a segment, so the segment is written too.
    case 11:
      if (v.qualifier() == '.') {
        q.tag = std::abs(q.tag);
        std::string display = tag_display(v, q.tag);
        for (int32_t s = 1; s <= v.segment_count() && !display.empty(); ++s)
          if (trim(segment_name(v, s)) == display) {
            q.segment = std::abs(q.segment);
            break;
          }
      }
      break;
    // Any other mode keeps just the qualifiers that qualify asked for.
    default:
      break;
  }
  qfmake(v, n, kind, q.tag, q.segment, buffer, length, rc);
}

// Takes the field handed out last, zero or negative to begin, and gives the next in name order, 0
// at the end. Fields sharing a name are gathered as a batch, sorted and stored in the table, and
// later calls hand them out one by one. Two walks over the same table share that batch.
int32_t qfnext(const View& v, int32_t* field) {
  using namespace qn::nametab;
  const int32_t fc = v.field_count();
  const int32_t f = *field;
  if (!v.long_names()) {
    // Without long names the walk simply follows field numbers.
    int32_t next = f < 0 ? 1 : f + 1;
    return *field = next > fc ? 0 : next;
  }
  uint8_t* table = v.table();
  auto held = [&](int32_t i) { return ld<int32_t>(table + ORDER_FIELDS + 4 * i); };
  int32_t held_count = std::clamp(ORDER_COUNT.get(table), 0, int32_t(ORDER_MAX));
  int32_t at_held = -1;
  if (f > 0)
    for (int32_t i = 0; i < held_count; ++i)
      if (held(i) == f) at_held = i;
  // While the batch still has fields, no index is needed; the code below runs only to start a walk
  // or to gather the next batch.
  if (at_held >= 0 && at_held + 1 < held_count) return *field = held(at_held + 1);

  // Where the walk goes on: after the entry of the last field handed out
  // (for a batch, the batch's highest field, since the walk collected in
  // index order).
  Index ix(v);
  int32_t start = 0;
  if (f > 0) {
    // Sorting may have put the batch's highest field anywhere. With a batch gathered as 3, 7, 9
    // and handed out as 7, 9, 3, going on from 3 would give 7 and 9 again; going on from 9 does
    // not.
    int32_t from = f;
    if (at_held >= 0)
      for (int32_t i = 0; i < held_count; ++i) from = std::max(from, held(i));
    std::string text = field_text(v, from, kName);
    uint16_t w = index_word(from, false);
    int32_t p = ix.place(text, w);
    // When the entry is still in the index the walk starts after it; otherwise it starts at the
    // place where the entry would stand.
    start = p < ix.count() && ix.word(p) == w ? p + 1 : p;
  }
  std::vector<int32_t> batch;
  std::string_view text;
  for (int32_t i = start; i < ix.count(); ++i) {
    uint16_t w = ix.word(i);
    int32_t n = word_field(w);
    // Alias entries are passed over, so a field is met only under its name and is not handed out a
    // second time.
    if (word_alias(w) || n > fc) continue;
    if (batch.empty()) text = ix.text_at(i);
    else if (compare_padded(ix.text_at(i), text) != 0 || batch.size() == ORDER_MAX) break;
    batch.push_back(n);
  }
  // Fields of one name in the order of their tags' display names, then of
  // their segments' second names (insertion by exchange).
  auto key = [&](int32_t n) {
    return std::make_pair(tag_display(v, tag_of(v, n)), std::string(trim(segment_display(v, v.field_segment(n)))));
  };
  // Only neighbours with strictly smaller keys are exchanged, so fields with equal keys keep their
  // index order.
  for (size_t i = 1; i < batch.size(); ++i)
    for (size_t j = i; j > 0 && key(batch[j]) < key(batch[j - 1]); --j) std::swap(batch[j], batch[j - 1]);
  // An empty batch stores a count of zero, so nothing stale is handed out when a new walk begins.
  ORDER_COUNT.set(table, int32_t(batch.size()));
  for (size_t i = 0; i < batch.size(); ++i) st<int32_t>(table + ORDER_FIELDS + 4 * i, batch[i]);
  return *field = batch.empty() ? 0 : batch[0];
}

}  // namespace

QN_EXPORT int32_t QLKPXA(const int32_t* flags, const int32_t* first, const int32_t* count,
                         const uint8_t* name, const int32_t* length) {
  return qualified_lookup(default_view(), *flags, *first, *count, text_of(name, *length));
}

QN_EXPORT int32_t _H_QLKPXA(uint8_t* table, const int32_t* flags, const int32_t* first,
                            const int32_t* count, const uint8_t* name, const int32_t* length) {
  return qualified_lookup(View(table), *flags, *first, *count, text_of(name, *length));
}

QN_EXPORT int32_t QFNEXT(int32_t* field) { return qfnext(default_view(), field); }

QN_EXPORT int32_t _H_QFNEXT(uint8_t* table, int32_t* field) { return qfnext(View(table), field); }

// Hands back the signed numbers of qualify: positive for a needed qualifier, negative for one that
// may be left out. They can be passed unchanged to QFMAKE, which writes only the positive ones.
QN_EXPORT void QFQUAL(const int32_t* field, const int32_t* kind, int32_t* tag, int32_t* segment,
                      int32_t* return_code) {
  Qualification q = qualify(default_view(), *field, *kind == kAlias ? kAlias : kName);
  *tag = q.tag;
  *segment = q.segment;
  *return_code = q.rc;
}

QN_EXPORT void QFMAKE(const int32_t* field, const int32_t* kind, const int32_t* tag,
                      const int32_t* segment, uint8_t* buffer, int32_t* length,
                      int32_t* return_code) {
  // Any kind other than the alias code is taken as the name.
  qfmake(default_view(), *field, *kind == kAlias ? kAlias : kName, *tag, *segment, buffer, length, return_code);
}

QN_EXPORT void _H_QFMAKE(uint8_t* table, const int32_t* field, const int32_t* kind,
                         const int32_t* tag, const int32_t* segment, uint8_t* buffer,
                         int32_t* length, int32_t* return_code) {
  qfmake(View(table), *field, *kind == kAlias ? kAlias : kName, *tag, *segment, buffer, length, return_code);
}

QN_EXPORT void QFNAME(const int32_t* field, uint8_t* buffer, int32_t* length, int32_t* return_code) {
  qfname(default_view(), kName, *field, buffer, length, return_code);
}

QN_EXPORT void _H_QFNAME(uint8_t* table, const int32_t* field, uint8_t* buffer, int32_t* length,
                         int32_t* return_code) {
  qfname(View(table), kName, *field, buffer, length, return_code);
}

QN_EXPORT void QFXNME(const int32_t* kind, const int32_t* field, uint8_t* buffer, int32_t* length,
                      int32_t* return_code) {
  qfname(default_view(), *kind == kAlias ? kAlias : kName, *field, buffer, length, return_code);
}

QN_EXPORT void QFMURL(const int32_t* field, const int32_t* mode, uint8_t* buffer, int32_t* length,
                      int32_t* return_code) {
  qfmurl(default_view(), *field, *mode, buffer, length, return_code);
}

QN_EXPORT void _H_QFMURL(uint8_t* table, const int32_t* field, const int32_t* mode,
                         uint8_t* buffer, int32_t* length, int32_t* return_code) {
  qfmurl(View(table), *field, *mode, buffer, length, return_code);
}

// Appends a field's name with an optional "/text". When the bare name does not lead back to this
// field, " REDEFINES " and the qualified name follow, as in "AMT/D12 REDEFINES T1.AMT".
QN_EXPORT void QFWITH(const int32_t* field, const int32_t* buffer_length, uint8_t* buffer,
                      int32_t* length, const uint8_t* text, const int32_t* text_length,
                      int32_t* return_code) {
  View v = default_view();
  const int32_t n = *field, room = std::max(*buffer_length, 0);
  *return_code = 0;
  if (n < 1 || n > v.field_count()) {
    *return_code = 1;
    return;
  }
  const std::string name = field_text(v, n, kName);
  std::string entry = name;
  if (*text_length > 0) {
    entry += '/';
    entry.append(reinterpret_cast<const char*>(text), size_t(*text_length));
  }
  const int32_t pos = std::max(*length, 0);
  // Both sizes are added in 64 bits, so a large length already in the buffer cannot wrap round and
  // seem to fit.
  auto fits = [&](const std::string& s) { return int64_t(pos) + int64_t(s.size()) <= room; };
  if (v.long_names() && qualified_lookup(v, 0, 1, v.field_count(), name) != n) {
    // The name is tried first, then the alias if there is one, since its qualified form may be
    // shorter and fit where the other did not.
    for (int kind : {kName, kAlias}) {
      if (kind == kAlias && field_text(v, n, kAlias).empty()) break;
      // qfname writes up to the view's longest name, so the working buffer is given that size, and
      // at least one byte.
      std::vector<uint8_t> qualified(size_t(std::max(v.longest(), 1)));
      int32_t qlen = 0, rc = 0;
      qfname(v, kind, n, qualified.data(), &qlen, &rc);
      if (rc != 0) break;
      std::string full = entry + " REDEFINES " + std::string(text_of(qualified.data(), qlen));
      if (fits(full)) {
        append(v, buffer, length, full, room);
        return;
      }
    }
    *return_code = 1;
  }
  // Without room the entry is still appended as far as it goes, and return code 1 tells the caller
  // it is not complete.
  if (!fits(entry)) *return_code = 1;
  append(v, buffer, length, entry, room);
}

QN_EXPORT void QFITAG() {
  View v = default_view();
  // With the count at zero the tag look-ups find nothing, whatever the entries hold; they are then
  // cleared so that no old names remain.
  v.put(recsuf::TAG_COUNT, 0);
  if (uint8_t* tags = v.recsuf(recsuf::TAG_BASE, recsuf::TAG_BYTES * recsuf::MAX_TAGS))
    std::memset(tags, 0, recsuf::TAG_BYTES * recsuf::MAX_TAGS);
}

QN_EXPORT void QFSTAB(const uint8_t* name, const int32_t* first, const int32_t* count) {
  View v = default_view();
  // The table holds 17 tags; a further one is refused.
  const int32_t t = v.get(recsuf::TAG_COUNT) + 1;
  if (t < 1 || t > int32_t(recsuf::MAX_TAGS)) return;
  uint8_t* e = v.recsuf(recsuf::tag_offset(uint32_t(t)), recsuf::TAG_BYTES);
  if (!e) return;
  // The first name is blanked so that tag_display falls back on the name given here until QFSTAG
  // sets another. The caller's name has to supply all 8 bytes.
  std::memset(e + recsuf::TAG_NAME, kBlank, 8);
  std::memcpy(e + recsuf::TAG_SECOND_NAME, name, 8);
  st<int16_t>(e + recsuf::TAG_FIRST, int16_t(*first));
  st<int16_t>(e + recsuf::TAG_FIELDS, int16_t(*count));
  // The count goes up last, once the entry is filled, so an entry that could not be reached is
  // never counted.
  v.put(recsuf::TAG_COUNT, t);
}

QN_EXPORT void QFSTAG(const uint8_t* name, const int32_t* tag) {
  View v = default_view();
  // Checked against the table's size, not the count of tags. A name set before QFSTAB adds that
  // tag does not last, because QFSTAB blanks the field.
  if (*tag < 1 || *tag > int32_t(recsuf::MAX_TAGS)) return;
  if (uint8_t* e = v.recsuf(recsuf::tag_offset(uint32_t(*tag)), recsuf::TAG_BYTES))
    std::memcpy(e + recsuf::TAG_NAME, name, 8);
}

QN_EXPORT void QFTBLN(const int32_t* tag, uint8_t* name, int32_t* length, int32_t* return_code) {
  View v = default_view();
  const int32_t t = *tag;
  uint8_t* e = t >= 1 && t <= tag_count(v) ? v.recsuf(recsuf::tag_offset(uint32_t(t)), recsuf::TAG_BYTES) : nullptr;
  if (!e) {
    *return_code = 1;
    return;
  }
  // Gives the name stored by QFSTAB as it stands, 8 bytes with any trailing blanks, even when
  // QFSTAG has set another to be shown.
  std::memcpy(name, e + recsuf::TAG_SECOND_NAME, 8);
  *length = 8;
  *return_code = 0;
}

namespace {

void get_tag_segment(const View& v, int32_t n, int32_t* tag, int32_t* segment) {
  *segment = v.field_segment(n);
  *tag = tag_of(v, n);
}

}  // namespace

// A tag of 0 means that no tag's range holds the field.
QN_EXPORT void GETSGT(const int32_t* field, int32_t* tag, int32_t* segment) {
  get_tag_segment(default_view(), *field, tag, segment);
}

QN_EXPORT void _H_GETSGT(uint8_t* table, const int32_t* field, int32_t* tag, int32_t* segment) {
  get_tag_segment(View(table), *field, tag, segment);
}
