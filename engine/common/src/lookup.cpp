// The table look-ups of both sides.  See qn/common/lookup.h.
//
// Tables inside a huge block (RECDES spans up to four 64 KB units) are
// walked the same way: the units are contiguous in native memory, so an
// entry that starts in one unit and ends in the next is read in one piece.
#include "qn/common/lookup.h"

#include <cstddef>
#include <cstring>

namespace qn::lookup {

namespace {

// The alias of an entry starts this many bytes into it.
constexpr ptrdiff_t kAliasOffset = 12;
// The local side looks at an alias only in entries that hold one whole.
constexpr int kAliasStride = 24;

// Walks entries 1..count (forwards for a positive stride, backwards for a
// negative one) and returns the number of the first for which visit is
// true, 0 when none.
template <typename Visit>
int32_t walk(const uint8_t* table, int stride, int count, Visit visit) {
  const ptrdiff_t size = stride < 0 ? -ptrdiff_t(stride) : ptrdiff_t(stride);
  if (stride > 0) {
    for (int32_t i = 1; i <= count; ++i)
      if (visit(table + size * (i - 1), i)) return i;
  } else {
    for (int32_t i = count; i >= 1; --i)
      if (visit(table + size * (i - 1), i)) return i;
  }
  return 0;
}

enum class Match { None, Abbreviation, Exact };

}  // namespace

int32_t find(const uint8_t* table, int stride, int key_length, int count, const uint8_t* key, KeyRules rules) {
  if (count < 1 || stride == 0 || key_length == 0) return 0;
  const bool differ = key_length < 0;
  const size_t n = size_t(differ ? -key_length : key_length);
  const bool alias = rules.alias && (!differ || rules.alias_when_differing);
  auto satisfies = [&](const uint8_t* p) { return (std::memcmp(p, key, n) == 0) != differ; };
  return walk(table, stride, count, [&](const uint8_t* entry, int32_t) {
    return satisfies(entry) || (alias && satisfies(entry + kAliasOffset));
  });
}

int32_t find_name(const uint8_t* table, int stride, int width, int count, const uint8_t* key, int key_length,
                  NameRules rules) {
  if (count < 1 || width < 1 || stride == 0 || key_length < 1 || key_length > width) return 0;
  const size_t n = size_t(key_length), w = size_t(width);
  auto classify = [&](const uint8_t* field) {
    if (std::memcmp(field, key, n) != 0) return Match::None;
    for (size_t i = n; i < w; ++i)
      if (field[i] != ' ') return Match::Abbreviation;
    return Match::Exact;
  };
  const bool alias_fits = !rules.alias_always || stride >= kAliasStride || stride <= -kAliasStride;
  int32_t found = 0;
  bool stopped = false;
  const int32_t exact = walk(table, stride, count, [&](const uint8_t* entry, int32_t number) {
    Match m = classify(entry);
    if (m == Match::Exact) return true;
    if (rules.alias && alias_fits && (m == Match::None || rules.alias_always)) {
      const Match a = classify(entry + kAliasOffset);
      if (a == Match::Exact) return true;
      if (m == Match::None) m = a;
    }
    if (m != Match::Abbreviation) return false;
    if (found == 0) {
      found = number;
      return false;
    }
    // The name and the alias of one entry count once; a second entry
    // makes the abbreviation ambiguous.
    found = -1;
    stopped = rules.stop_at_second;
    return stopped;
  });
  if (stopped) return -1;
  return exact != 0 ? exact : found;
}

}  // namespace qn::lookup
