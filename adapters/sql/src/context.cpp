// The translator's table context: made, filled by the text routines, asked
// small questions, and freed with everything it owns (layout in
// qn/sql/context.h).  Column action lists of tests and joins.
#include <cstring>

#include "qn/adapt/message_ranges.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/sql/context.h"
#include "qn/sql/sqlda.h"
#include "report.h"

// Keeps one table context in emulated memory, passed around as a far address, from which the
// routines here reach everything else. _CDTAB makes it with a fixed number of action slots,
// _CDACTX fills a slot's join fields and items, and _CDGACTF turns the tests marked F_SQL into a
// column action list. _CDCON and _CDREL answer from the generated items, which _CDPOL must have
// stored in the context first. _CDCLU comes last, since it frees the context together with the
// blocks it owns.
QN_EXPORT uint32_t _QSGACTL(int32_t n);

namespace qn::sql::cd {

// A size of zero or above mem::kUnit gives 0, the same answer as a failed allocation, so callers
// have one value to test.
farptr alloc_zero(uint32_t n) {
  if (n == 0 || n > mem::kUnit) return 0;
  uint16_t sel = mem::alloc(n);
  return sel ? mkfp(sel, 0) : 0;
}

// Accepts 0, which lets the cleanup paths release pointers that were never filled.
void release(farptr fp) {
  if (fp) mem::free(fpsel(fp));
}

// The item with that number, or null.
uint8_t* find_item(uint32_t ctx, int32_t number) {
  uint8_t* c = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (c == nullptr || CTX_ITEMS.get(c) == 0) return nullptr;
  // The item count is not consulted: the scan ends at an item numbered 0. _CDPOL allocates n + 1
  // items for n fields and leaves the last one unfilled as that end mark, so the extra entry must
  // stay.
  for (uint32_t k = 0;; ++k) {
    uint8_t* it = mem::ptr(CTX_ITEMS.get(c) + k * kItemBytes, kItemBytes);
    if (it == nullptr || IT_NUMBER.get(it) == 0) return nullptr;
    if (static_cast<int32_t>(IT_NUMBER.get(it)) == number) return it;
  }
}

}  // namespace qn::sql::cd

using namespace qn;
using namespace qn::sql::cd;
namespace act = qn::sql::actlist;

QN_EXPORT uint32_t _CDTAB(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                          uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9, uint32_t a10,
                          uint32_t a11, uint32_t a12) {
  farptr ctx = alloc_zero(kContextBytes);
  // With a11 at 0 there is no action table and a null pointer is normal; only a null for a nonzero
  // count is a failure.
  farptr actions = a11 ? alloc_zero(a11 * kActionBytes) : 0;
  if (ctx == 0 || (a11 && actions == 0)) {
    release(ctx);
    release(actions);
    qn::sql::report(qn::sql::kInterfaceTranslator, 1, qn::adapt::conversion_message(msgno::SQL_TRANSLATOR_NO_STORAGE));
    return 0;
  }
  uint8_t* c = mem::at(ctx, kContextBytes);
  // The caller's addresses are stored as they come, and _CDCLU does not free them; they remain the
  // caller's.
  CTX_FIELD_WORDS.set(c, a1);
  CTX_FILE_BLOCK.set(c, a2);
  CTX_ENV.set(c, a3);
  CTX_MISSING.set(c, a4);
  CTX_FIELD_INFO.set(c, a5);
  CTX_VERB_TABLE.set(c, a6);
  CTX_ARG7.set(c, a7);
  CTX_VERB_FORMATS.set(c, a8);
  CTX_ARG9.set(c, a9);
  CTX_ACTION_SEGMENTS.set(c, a10);
  CTX_ACTION_COUNT.set(c, a11);
  CTX_REPORT.set(c, a12);
  CTX_ACTIONS.set(c, actions);
  return ctx;
}

// Inner blocks go before the arrays that hold their addresses, because the loops read pointers and
// counts out of those arrays.
QN_EXPORT void _CDCLU(uint32_t ctx) {
  uint8_t* c = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (c == nullptr) return;
  if (farptr items = CTX_ITEMS.get(c)) {
    for (uint32_t k = 0; k < CTX_ITEM_COUNT.get(c); ++k)
      if (uint8_t* it = mem::ptr(items + k * kItemBytes, kItemBytes)) {
        release(IT_TEXT.get(it));
        release(IT_COLS.get(it));
        // A tree is freed only when the item is marked as its owner, as _CDPOL marks those it gets
        // from TREPOL.
        if (IT_BITS.get(it) & kOwnTree) release(IT_TREE.get(it));
      }
    release(items);
  }
  std::memset(c, 0, 16);
  release(CTX_FURTHER.get(c));
  std::memset(c + 16, 0, 16);
  if (farptr tests = CTX_TESTS.get(c)) {
    for (uint32_t k = 0; k < CTX_TEST_COUNT.get(c); ++k)
      if (uint8_t* t = mem::ptr(tests + k * kTestBytes, kTestBytes)) release(TS_PARAMS.get(t));
    release(tests);
  }
  std::memset(c + 32, 0, 12);
  if (farptr actions = CTX_ACTIONS.get(c)) {
    for (uint32_t k = 0; k < CTX_ACTION_COUNT.get(c); ++k)
      if (uint8_t* a = mem::ptr(actions + k * kActionBytes, kActionBytes)) {
        release(AC_JOIN_FIELDS.get(a));
        release(AC_ITEMS.get(a));
        if (farptr tests = AC_TESTS.get(a)) {
          for (uint32_t j = 0; j < AC_TEST_COUNT.get(a); ++j)
            if (uint8_t* t = mem::ptr(tests + j * kTestBytes, kTestBytes)) release(TS_PARAMS.get(t));
          release(tests);
        }
      }
    release(actions);
    CTX_ACTIONS.set(c, 0);
  }
  release(CTX_RANGE_AREA.get(c));
  CTX_RANGE_AREA.set(c, 0);
  release(ctx);
}

// Answers 1 when the item has an expression tree, even one that cannot go into the SQL. Only the
// low 16 bits of the number count, sign-extended, so 65541 looks up item 5.
QN_EXPORT int32_t _CDCON(int32_t item, uint32_t ctx) {
  uint8_t* it = find_item(ctx, static_cast<int16_t>(item));
  return it && (IT_BITS.get(it) & 0x01) ? 1 : 0;
}

// Answers 1 for an item left to the engine, -1 for one in the SQL whose root carries the relation
// aggregate flag, and 0 otherwise, including for an unknown number.
QN_EXPORT int32_t _CDREL(int32_t item, uint32_t ctx) {
  uint8_t* it = find_item(ctx, item);
  if (it == nullptr) return 0;
  // State 0 also covers items that have a tree which translatable() turned down.
  if (!(IT_BITS.get(it) & 0x01) || IT_STATE.get(it) == 0) return 1;
  uint8_t* node = mem::ptr(IT_TREE.get(it), kNodeBytes);
  // Bit 0x0200 of the 16-bit word at 22: the "Relation" aggregate flag.
  return node && (ND_AGGREGATE.get(node) & AG_RELATION) ? -1 : 0;
}

// Actions are numbered from 1. Both arrays are copied, so the caller may reuse its own, and a
// repeated call for the same action replaces the earlier copies.
QN_EXPORT int32_t _CDACTX(uint32_t ctx, int32_t n, uint32_t joins, int32_t d, uint32_t items,
                          int32_t c, uint32_t value) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (cx == nullptr || n < 1 || static_cast<uint32_t>(n) > CTX_ACTION_COUNT.get(cx)) return 0;
  uint8_t* a = mem::ptr(CTX_ACTIONS.get(cx) + (n - 1) * kActionBytes, kActionBytes);
  if (a == nullptr) return 0;
  auto copy = [](uint32_t from, int32_t count) -> farptr {
    if (count <= 0) return 0;
    farptr to = alloc_zero(4u * count);
    uint8_t* src = mem::ptr(from, 4u * count);
    if (to && src) std::memcpy(mem::at(to, 4u * count), src, 4u * count);
    return to;
  };
  release(AC_JOIN_FIELDS.get(a));
  release(AC_ITEMS.get(a));
  AC_JOIN_COUNT.set(a, static_cast<uint32_t>(d));
  AC_JOIN_FIELDS.set(a, copy(joins, d));
  AC_ITEM_COUNT.set(a, static_cast<uint32_t>(c));
  AC_ITEMS.set(a, copy(items, c));
  AC_VALUE.set(a, value);
  // Counts the listed items that stay with the engine, repeats included: for 7, 9, 7 with only
  // item 7 in state 0 the result is 2. Unknown numbers add nothing.
  int32_t staying = 0;
  for (int32_t k = 0; k < c; ++k) {
    uint8_t* num = mem::ptr(items + 4u * k, 4);
    uint8_t* it = num ? find_item(ctx, ld<int32_t>(num)) : nullptr;
    if (it && IT_STATE.get(it) == 0) ++staying;
  }
  return staying;
}

// An n of 0 selects the context's own tests, 1 and up those of that action.
QN_EXPORT uint32_t _CDGACTF(uint32_t ctx, int32_t n) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (cx == nullptr) return 0;
  farptr tests = 0;
  uint32_t count = 0;
  if (n == 0) {
    tests = CTX_TESTS.get(cx);
    count = CTX_TEST_COUNT.get(cx);
  } else {
    // The cast turns a negative n into a huge value, so this one comparison rejects it too.
    if (static_cast<uint32_t>(n) > CTX_ACTION_COUNT.get(cx)) return 0;
    uint8_t* a = mem::ptr(CTX_ACTIONS.get(cx) + (n - 1) * kActionBytes, kActionBytes);
    if (a == nullptr) return 0;
    tests = AC_TESTS.get(a);
    count = AC_TEST_COUNT.get(a);
  }
  // The first pass only sizes the list. It must select tests and columns by the same conditions as
  // the filling pass below, or the entries would not match the space allocated.
  uint32_t columns = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* t = mem::ptr(tests + k * kTestBytes, kTestBytes);
    if (t == nullptr || !(TS_FLAGS.get(t) & F_SQL)) continue;
    if (uint8_t* it = TS_ITEM.get(t) ? mem::ptr(TS_ITEM.get(t), kItemBytes) : nullptr; it && IT_COLS.get(it))
      columns += IT_COL_CAPACITY.get(it);
    if (TS_PARAMS.get(t)) columns += TS_PARAM_CAPACITY.get(t);
  }
  if (columns == 0) return 0;
  farptr list = _QSGACTL(static_cast<int32_t>(columns));
  if (list == 0) return 0;
  uint8_t* l = mem::at(list, act::entry_at(columns));
  act::COUNT2.set(l, columns);
  uint32_t at = 0, offset = 0;
  auto put = [&](const uint8_t* col, bool item, uint16_t relation) {
    uint8_t* e = l + act::entry_at(at++);
    act::FIELD.set(e, static_cast<uint16_t>(CO_FIELD.get(col)));
    act::TYPE.set(e, static_cast<uint16_t>(CO_TYPE.get(col)));
    act::DECIMALS.set(e, static_cast<uint16_t>(CO_DECIMALS.get(col)));
    act::SQL_LENGTH.set(e, static_cast<uint16_t>(CO_LENGTH.get(col)));
    act::STORED_LENGTH.set(e, static_cast<uint16_t>(CO_EXTRA.get(col)));
    act::RECORD_OFFSET.set(e, CO_RECORD_OFFSET.get(col));
    // Columns of a generated item always get switch 1 and relation 0; parameter columns keep their
    // own check value and take the relation of their test.
    act::MISSING_SWITCH.set(e, item ? 1 : static_cast<uint16_t>(CO_CHECK.get(col)));
    act::RELATION.set(e, item ? 0 : relation);
    act::BUFFER_OFFSET.set(e, offset);
    // The 2 extra bytes are the null indicator before each value: lengths 4, 10 and 2 give buffer
    // offsets 0, 6 and 18.
    offset += CO_LENGTH.get(col) + 2;
  };
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* t = mem::ptr(tests + k * kTestBytes, kTestBytes);
    if (t == nullptr || !(TS_FLAGS.get(t) & F_SQL)) continue;
    if (uint8_t* it = TS_ITEM.get(t) ? mem::ptr(TS_ITEM.get(t), kItemBytes) : nullptr; it && IT_COLS.get(it))
      for (uint32_t j = 0; j < IT_COL_CAPACITY.get(it) && at < columns; ++j)
        if (uint8_t* col = mem::ptr(IT_COLS.get(it) + j * kColBytes, kColBytes)) put(col, true, 0);
    if (TS_PARAMS.get(t))
      for (uint32_t j = 0; j < TS_PARAM_CAPACITY.get(t) && at < columns; ++j)
        if (uint8_t* col = mem::ptr(TS_PARAMS.get(t) + j * kColBytes, kColBytes))
          put(col, false, static_cast<uint16_t>(TS_RELATION.get(t)));
  }
  return list;
}
