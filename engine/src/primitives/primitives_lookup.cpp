// Table look-ups over arrays of fixed-size entries: the first entry with a
// given key (LKP, LKPA) and the exact-or-unique-abbreviation match of a
// name (LKPX, LKPXA), with their position forms.  The searches are the
// ones QNCORE shares with the local database engine (qn/common/lookup.h).
#include "primitives/primitives_internal.h"
#include "qn/common/lookup.h"
#include "qn/primitives.h"

using qn::prim::position_step;

namespace {

// The engine's rules: an alias takes part in every test of LKPA, and
// LKPXA tries it only for an entry whose name does not match at all.
constexpr qn::lookup::KeyRules kPlain{};
// The two flags are matched by position, not by name, so reordering the fields of KeyRules in
// lookup.h would change what LKPA does without a compile error.
constexpr qn::lookup::KeyRules kWithAlias{true, true};
// Empty braces take the defaults set in lookup.h, so a changed default there changes LKPX as well.
constexpr qn::lookup::NameRules kName{};
constexpr qn::lookup::NameRules kNameOrAlias{true, false, false};

}  // namespace

// The three numbers are read through their pointers as signed 16-bit words, so a word of 0x8000 or
// more reaches the search as a negative value. The search's result goes back to the caller
// unchanged.
QN_EXPORT int32_t LKP(const uint8_t* table, const int16_t* stride, const int16_t* key_length,
                      const int16_t* count, const uint8_t* key) {
  return qn::lookup::find(table, *stride, *key_length, *count, key, kPlain);
}

QN_EXPORT int32_t LKPA(const uint8_t* table, const int16_t* stride, const int16_t* key_length,
                       const int16_t* count, const uint8_t* key) {
  // Only the rule set differs from LKP; the arguments must keep the same meaning in both.
  return qn::lookup::find(table, *stride, *key_length, *count, key, kWithAlias);
}

QN_EXPORT int32_t LKPX(const uint8_t* table, const int16_t* stride, const int16_t* width,
                       const int16_t* count, const uint8_t* key, const int16_t* key_length) {
  // Two lengths are passed on: width belongs to the table's entries, key_length to the caller's
  // name, which may be an abbreviation and so shorter.
  return qn::lookup::find_name(table, *stride, *width, *count, key, *key_length, kName);
}

QN_EXPORT int32_t LKPXA(const uint8_t* table, const int16_t* stride, const int16_t* width,
                        const int16_t* count, const uint8_t* key, const int16_t* key_length) {
  return qn::lookup::find_name(table, *stride, *width, *count, key, *key_length, kNameOrAlias);
}

QN_EXPORT int32_t PLKP(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                       const int16_t* key_length, const int16_t* count, const uint8_t* key,
                       const int16_t* key_position) {
  // Positions count bytes from 1, not entries: with a stride of 10, the third entry starts at
  // position 21, which adds 20 to the table pointer. LKP sees only the moved pointers, and its
  // result is returned without adding the position back.
  return LKP(table + position_step(*table_position), stride, key_length, count,
             key + position_step(*key_position));
}

QN_EXPORT int32_t PLKPA(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                        const int16_t* key_length, const int16_t* count, const uint8_t* key,
                        const int16_t* key_position) {
  return LKPA(table + position_step(*table_position), stride, key_length, count,
              key + position_step(*key_position));
}

// Here key_length comes last, after key_position, while PLKP takes it before count. These
// parameters all have the same pointer type, so the compiler won't notice a swapped pair.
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
  // Table and key are moved independently, so a key held inside a larger buffer needs no copy.
  return LKPXA(table + position_step(*table_position), stride, width, count,
               key + position_step(*key_position), key_length);
}

// ---- Value twins ----------------------------------------------------------------

QN_EXPORT int32_t _LKP(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count,
                       const uint8_t* key) {
  // The addresses are those of this call's own parameters, valid only until it returns. That is
  // enough because LKP reads them before it starts the search.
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
  // The position is converted once, in PLKP. A caller's 40000 arrives here as -25536, and
  // position_step reads the same bits as unsigned again, giving a step of 39999.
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
  // The call runs through PLKPXA, which applies both positions, and then LKPXA, which chooses the
  // alias rules, so a change in either reaches this form too.
  return PLKPXA(table, &table_position, &stride, &width, &count, key, &key_position, &key_length);
}
