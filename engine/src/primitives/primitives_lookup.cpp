// Table look-ups over arrays of fixed-size entries: the first entry with a
// given key (LKP, LKPA) and the exact-or-unique-abbreviation match of a
// name (LKPX, LKPXA), with their position forms.
//
// Tables inside a huge block (RECDES spans up to four 64 KB units) are
// walked the same way: the units are contiguous in native memory, so an
// entry that starts in one unit and ends in the next is read in one piece.
#include <cstring>

#include "primitives/primitives_internal.h"
#include "qn/primitives.h"

using qn::prim::position_step;

namespace {

// The alias of an entry starts this many bytes into it.
constexpr ptrdiff_t kAliasOffset = 12;

// Walks entries 1..count (forwards for a positive stride, backwards for a
// negative one) and returns the number of the first for which visit is
// true, 0 when none.
template <typename Visit>
int32_t walk(const uint8_t* table, int32_t stride, int32_t count, Visit visit) {
  ptrdiff_t size = stride < 0 ? -static_cast<ptrdiff_t>(stride) : stride;
  if (stride > 0) {
    for (int32_t i = 1; i <= count; ++i)
      if (visit(table + size * (i - 1), i)) return i;
  } else {
    for (int32_t i = count; i >= 1; --i)
      if (visit(table + size * (i - 1), i)) return i;
  }
  return 0;
}

int32_t lookup(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count,
               const uint8_t* key, bool with_alias) {
  if (count < 1 || stride == 0 || key_length == 0) return 0;
  bool invert = key_length < 0;
  size_t n = invert ? static_cast<size_t>(-static_cast<int32_t>(key_length)) : static_cast<size_t>(key_length);
  auto satisfies = [&](const uint8_t* p) { return (std::memcmp(p, key, n) == 0) != invert; };
  return walk(table, stride, count, [&](const uint8_t* entry, int32_t) {
    return satisfies(entry) || (with_alias && satisfies(entry + kAliasOffset));
  });
}

enum class Match { None, Abbreviation, Exact };

int32_t lookup_name(const uint8_t* table, int16_t stride, int16_t width, int16_t count,
                    const uint8_t* key, int16_t key_length, bool with_alias) {
  if (count < 1 || width < 1 || stride == 0 || key_length < 1 || key_length > width) return 0;
  size_t n = static_cast<size_t>(key_length);
  size_t w = static_cast<size_t>(width);
  auto classify = [&](const uint8_t* field) {
    if (std::memcmp(field, key, n) != 0) return Match::None;
    for (size_t i = n; i < w; ++i)
      if (field[i] != ' ') return Match::Abbreviation;
    return Match::Exact;
  };
  int32_t remembered = 0;
  bool ambiguous = false;
  int32_t exact = walk(table, stride, count, [&](const uint8_t* entry, int32_t number) {
    Match m = classify(entry);
    if (m == Match::None && with_alias) m = classify(entry + kAliasOffset);
    if (m == Match::Exact) return true;
    if (m == Match::Abbreviation) {
      if (remembered == 0)
        remembered = number;
      else if (remembered != number)
        ambiguous = true;
    }
    return false;
  });
  if (exact != 0) return exact;
  return ambiguous ? -1 : remembered;
}

}  // namespace

QN_EXPORT int32_t LKP(const uint8_t* table, const int16_t* stride, const int16_t* key_length,
                      const int16_t* count, const uint8_t* key) {
  return lookup(table, *stride, *key_length, *count, key, false);
}

QN_EXPORT int32_t LKPA(const uint8_t* table, const int16_t* stride, const int16_t* key_length,
                       const int16_t* count, const uint8_t* key) {
  return lookup(table, *stride, *key_length, *count, key, true);
}

QN_EXPORT int32_t LKPX(const uint8_t* table, const int16_t* stride, const int16_t* width,
                       const int16_t* count, const uint8_t* key, const int16_t* key_length) {
  return lookup_name(table, *stride, *width, *count, key, *key_length, false);
}

QN_EXPORT int32_t LKPXA(const uint8_t* table, const int16_t* stride, const int16_t* width,
                        const int16_t* count, const uint8_t* key, const int16_t* key_length) {
  return lookup_name(table, *stride, *width, *count, key, *key_length, true);
}

QN_EXPORT int32_t PLKP(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                       const int16_t* key_length, const int16_t* count, const uint8_t* key,
                       const int16_t* key_position) {
  return LKP(table + position_step(*table_position), stride, key_length, count,
             key + position_step(*key_position));
}

QN_EXPORT int32_t PLKPA(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                        const int16_t* key_length, const int16_t* count, const uint8_t* key,
                        const int16_t* key_position) {
  return LKPA(table + position_step(*table_position), stride, key_length, count,
              key + position_step(*key_position));
}

QN_EXPORT int32_t PLKPX(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                        const int16_t* width, const int16_t* count, const uint8_t* key,
                        const int16_t* key_position, const int16_t* key_length) {
  return LKPX(table + position_step(*table_position), stride, width, count,
              key + position_step(*key_position), key_length);
}

QN_EXPORT int32_t PLKPXA(const uint8_t* table, const int16_t* table_position,
                         const int16_t* stride, const int16_t* width, const int16_t* count,
                         const uint8_t* key, const int16_t* key_position,
                         const int16_t* key_length) {
  return LKPXA(table + position_step(*table_position), stride, width, count,
               key + position_step(*key_position), key_length);
}

// ---- Value twins ----------------------------------------------------------------

QN_EXPORT int32_t _LKP(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count,
                       const uint8_t* key) {
  return LKP(table, &stride, &key_length, &count, key);
}
QN_EXPORT int32_t _LKPA(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count,
                        const uint8_t* key) {
  return LKPA(table, &stride, &key_length, &count, key);
}
QN_EXPORT int32_t _LKPX(const uint8_t* table, int16_t stride, int16_t width, int16_t count,
                        const uint8_t* key, int16_t key_length) {
  return LKPX(table, &stride, &width, &count, key, &key_length);
}
QN_EXPORT int32_t _LKPXA(const uint8_t* table, int16_t stride, int16_t width, int16_t count,
                         const uint8_t* key, int16_t key_length) {
  return LKPXA(table, &stride, &width, &count, key, &key_length);
}
QN_EXPORT int32_t _PLKP(const uint8_t* table, int16_t table_position, int16_t stride,
                        int16_t key_length, int16_t count, const uint8_t* key,
                        int16_t key_position) {
  return PLKP(table, &table_position, &stride, &key_length, &count, key, &key_position);
}
QN_EXPORT int32_t _PLKPA(const uint8_t* table, int16_t table_position, int16_t stride,
                         int16_t key_length, int16_t count, const uint8_t* key,
                         int16_t key_position) {
  return PLKPA(table, &table_position, &stride, &key_length, &count, key, &key_position);
}
QN_EXPORT int32_t _PLKPX(const uint8_t* table, int16_t table_position, int16_t stride,
                         int16_t width, int16_t count, const uint8_t* key, int16_t key_position,
                         int16_t key_length) {
  return PLKPX(table, &table_position, &stride, &width, &count, key, &key_position, &key_length);
}
QN_EXPORT int32_t _PLKPXA(const uint8_t* table, int16_t table_position, int16_t stride,
                          int16_t width, int16_t count, const uint8_t* key, int16_t key_position,
                          int16_t key_length) {
  return PLKPXA(table, &table_position, &stride, &width, &count, key, &key_position, &key_length);
}
