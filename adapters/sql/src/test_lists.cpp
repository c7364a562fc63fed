// The test lists of the action entries, built from the engine's record
// tests: the screening tests the SCAN and record layer keep in GTEST, one
// chain per segment of 16-byte entries (field, relation, storage type,
// value count, the field's offset and stored length - 1, the 24-bit
// integer address of the first value, the next test).  Each test on a field
// of an entry's segment becomes a CDTEST, is analysed, and either goes into
// the SQL or stays with the engine (counted, and reported when the context
// asks for it).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/conversion.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/sql/context.h"
#include "report.h"

namespace qn::sql::cd {
farptr alloc_zero(uint32_t n);
void release(farptr fp);
// The name of field f in the field information's column-name list, or "".
std::string listed_name(uint32_t field_info, int32_t field);
}  // namespace qn::sql::cd

namespace {

using namespace qn;
using namespace qn::sql::cd;
namespace fd = qn::adapt::fd;

// One engine test entry (16 bytes, words numbered from 1).
constexpr uint32_t kEntryBytes = 16;
constexpr At<int16_t> TE_FIELD{0};
constexpr At<uint8_t> TE_RELATION{2};
constexpr At<uint8_t> TE_TYPE{3};
constexpr At<uint16_t> TE_COUNT{4};
constexpr At<uint8_t> TE_LENGTH_LESS_1{8};
constexpr At<uint16_t> TE_VALUES_LOW{9};
constexpr At<uint8_t> TE_VALUES_HIGH{11};
constexpr At<int16_t> TE_NEXT{12};
// Segments with a chain head, and the most entries a chain can hold.
constexpr uint32_t kSegments = 64;
constexpr uint32_t kMaxChain = 192;
constexpr uint32_t kFieldMap = 750;

uint8_t* entry_at(uint32_t chain, int32_t t) {
  if (t < 1 || static_cast<uint32_t>(t) > 8 * kMaxChain) return nullptr;
  return mem::ptr(chain + 2u * static_cast<uint32_t>(t - 1), kEntryBytes);
}

// The chain of segment s from its head, in chain order; a chain that loops
// (SCOND keeps it circular while it runs) or runs past the table ends at
// the first entry seen twice.
std::vector<int32_t> chain_of(uint32_t heads, uint32_t chain, uint32_t s) {
  std::vector<int32_t> out;
  if (s < 1 || s > kSegments) return out;
  uint8_t* h = mem::ptr(heads + 2 * (s - 1), 2);
  int32_t t = h ? ld<int16_t>(h) : 0;
  while (t > 0 && out.size() < kMaxChain && std::find(out.begin(), out.end(), t) == out.end()) {
    uint8_t* e = entry_at(chain, t);
    if (e == nullptr) break;
    out.push_back(t);
    t = TE_NEXT.get(e);
  }
  return out;
}

// The far address of the generated item numbered `number`, or 0.
farptr item_far(uint8_t* cx, int32_t number) {
  farptr items = CTX_ITEMS.get(cx);
  for (uint32_t k = 0; items && k < CTX_ITEM_COUNT.get(cx); ++k) {
    uint8_t* it = mem::ptr(items + k * kItemBytes, kItemBytes);
    if (it == nullptr || IT_NUMBER.get(it) == 0) break;
    if (static_cast<int32_t>(IT_NUMBER.get(it)) == number) return items + k * kItemBytes;
  }
  return 0;
}

bool compiled_where(const std::string& name) { return name.compare(0, 5, "WH$$$") == 0; }

// An equal-to-1 test on a double: the compiled WHERE expression's test.
bool equals_one(uint8_t* test) {
  uint8_t* v = mem::ptr(TS_VALUES.get(test), 8);
  return TS_RELATION.get(test) == 1 && TS_TYPE.get(test) == 3 && TS_VALUE_COUNT.get(test) == 1 && v &&
         ld<double>(v) == 1.0;
}

}  // namespace

QN_EXPORT int32_t _CDIFS(uint32_t ctx, uint32_t heads, uint32_t chain, int32_t literals, uint32_t result,
                         uint32_t flag, int32_t computed) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  uint8_t* res = result ? mem::ptr(result, 4) : nullptr;
  uint8_t* fl = flag ? mem::ptr(flag, 4) : nullptr;
  if (res) st<int32_t>(res, 0);
  if (cx == nullptr || CTX_ACTIONS.get(cx) == 0 || heads == 0 || chain == 0) {
    if (res) st<int32_t>(res, -1);
    return -1;
  }
  const int32_t filled = 1;  // the lists were made
  if (fl) st<int32_t>(fl, filled);
  const uint32_t info = CTX_FIELD_INFO.get(cx);
  uint8_t* fi = info ? mem::ptr(info, kFieldInfoBytes) : nullptr;
  uint8_t* header = fi && FI_HEADER.get(fi) ? mem::ptr(FI_HEADER.get(fi), 8) : nullptr;
  const uint32_t stored = header ? std::min<uint32_t>(FH_STORED.get(header), kFieldMap) : 0;
  uint8_t* descriptors = fi && FI_DESCRIPTORS.get(fi) && stored
                             ? mem::ptr(FI_DESCRIPTORS.get(fi), stored * kDescriptorBytes)
                             : nullptr;
  const uint32_t actions = CTX_ACTION_COUNT.get(cx);
  uint8_t* segments = CTX_ACTION_SEGMENTS.get(cx) ? mem::ptr(CTX_ACTION_SEGMENTS.get(cx), 4 * actions) : nullptr;

  // The range work area serves every entry: its size is that of all the
  // values that might be merged, taken before any entry is merged.
  struct Pending {
    uint8_t* action;
    farptr tests;
    uint32_t count;
  };
  std::vector<Pending> built;
  uint32_t range_need = 0;

  for (uint32_t n = 0; n < actions; ++n) {
    uint8_t* a = mem::ptr(CTX_ACTIONS.get(cx) + n * kActionBytes, kActionBytes);
    if (a == nullptr) continue;
    const uint32_t segment = segments ? ld<uint32_t>(segments + 4 * n) : n + 1;
    // The fields of the entry's segment.
    std::vector<bool> mine(kFieldMap + 1, false);
    for (uint32_t f = 1; descriptors && f <= stored; ++f)
      mine[f] = DS_CORRELATION.get(descriptors + (f - 1) * kDescriptorBytes) == segment;
    std::vector<uint8_t*> picked;
    for (int32_t t : chain_of(heads, chain, segment)) {
      uint8_t* e = entry_at(chain, t);
      const int32_t field = TE_FIELD.get(e);
      const uint32_t relation = TE_RELATION.get(e);
      if (field < 1 || relation < 1 || relation > 14) continue;
      const bool stored_field = static_cast<uint32_t>(field) <= stored;
      if (stored_field ? !mine[static_cast<uint32_t>(field)] : computed != 1) continue;
      picked.push_back(e);
    }
    // A list made before is replaced.
    if (farptr old = AC_TESTS.get(a)) {
      for (uint32_t j = 0; j < AC_TEST_COUNT.get(a); ++j)
        if (uint8_t* t = mem::ptr(old + j * kTestBytes, kTestBytes)) release(TS_PARAMS.get(t));
      release(old);
    }
    AC_TESTS.set(a, 0);
    AC_TEST_COUNT.set(a, 0);
    if (picked.empty()) continue;
    farptr tests = alloc_zero(static_cast<uint32_t>(picked.size()) * kTestBytes);
    if (tests == 0) {
      qn::sql::report(qn::sql::kInterfaceTranslator, 1, 7);
      if (res) st<int32_t>(res, -1);
      return -1;
    }
    AC_TESTS.set(a, tests);
    AC_TEST_COUNT.set(a, static_cast<uint32_t>(picked.size()));
    for (size_t k = 0; k < picked.size(); ++k) {
      uint8_t* e = picked[k];
      uint8_t* t = mem::at(tests + static_cast<uint32_t>(k) * kTestBytes, kTestBytes);
      const int32_t field = TE_FIELD.get(e);
      const bool stored_field = static_cast<uint32_t>(field) <= stored;
      uint32_t ia = TE_VALUES_LOW.get(e) | (uint32_t(TE_VALUES_HIGH.get(e)) << 16);
      uint32_t values = 0;
      // An index the table does not hold names no segment: no value.
      if ((ia >> 16) != 0 && (ia >> 16) < qn::ia::count()) IADDR24(&ia, &values);
      uint32_t type = TE_TYPE.get(e), decimals = 0;
      if (stored_field && descriptors) {
        int16_t ft = 0, fdec = 0, flen = 0;
        _NTFORM(descriptors, field, 0, &ft, &fdec, &flen);
        // A date is stored as its day number; the test compares dates.
        if (ft == fd::kEditedInteger) type = 11;
        decimals = static_cast<uint32_t>(fdec < 0 ? 0 : fdec);
      }
      TS_ITEM.set(t, stored_field ? 0 : item_far(cx, field));
      TS_FIELD.set(t, static_cast<uint32_t>(field));
      TS_RELATION.set(t, TE_RELATION.get(e));
      TS_TYPE.set(t, type);
      TS_DECIMALS.set(t, decimals);
      TS_VALUE_COUNT.set(t, TE_COUNT.get(e));
      TS_VALUE_LENGTH.set(t, uint32_t(TE_LENGTH_LESS_1.get(e)) + 1);
      TS_VALUES.set(t, values);
      const std::string name = listed_name(info, field);
      uint16_t flags = F_TAKEN;
      if (literals == 0 && !(!stored_field && compiled_where(name) && equals_one(t))) flags |= F_HOST;
      TS_FLAGS.set(t, flags);
      // A test whose values cannot be found stays with the engine.
      if (values != 0) analyse_test(ctx, t);
      if (!(TS_FLAGS.get(t) & F_SQL)) {
        CTX_TESTS_ENGINE.set(cx, CTX_TESTS_ENGINE.get(cx) + 1);
        if (CTX_REPORT.get(cx))
          qn::sql::report(qn::sql::kInterfaceTranslator, 1, 98,
                          compiled_where(name) ? std::string("WHERE expression") : name);
      }
      range_need += 2 * (TS_VALUE_LENGTH.get(t) + 1);
    }
    built.push_back({a, tests, static_cast<uint32_t>(picked.size())});
  }

  if (range_need && CTX_RANGE_AREA.get(cx) == 0) CTX_RANGE_AREA.set(cx, alloc_zero(range_need + 2));
  uint32_t used = 0;
  for (const Pending& p : built) merge_ranges_from(ctx, p.tests, p.count, &used);
  return 0;
}

// The verb tests of the main table.  The request's file block holds at 4
// the far address of its request record, whose 16-bit word at 132 is the
// index of the first verb test (0: none), the word at 134 the number of
// entries of the verb table and the 32-bit word at 136 the far address of
// the test table the index counts in (entry t at 2(t - 1), the 16-byte
// entries of the record tests, chained by their next-test word).  A
// test's field word is the field position it tests; the verb whose field
// position equals it is the test's verb.
QN_EXPORT int32_t _CDIFTL(uint32_t ctx, int32_t literals, uint32_t result) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  uint8_t* res = result ? mem::ptr(result, 4) : nullptr;
  auto answer = [res](int32_t v) {
    if (res) st<int32_t>(res, v);
    return v;
  };
  if (cx == nullptr) return answer(-1);
  auto clear = [cx] {
    CTX_TESTS.set(cx, 0);
    CTX_TEST_COUNT.set(cx, 0);
    CTX_TESTS_SQL.set(cx, 0);
  };
  // A list made before is replaced.
  if (farptr old = CTX_TESTS.get(cx)) {
    for (uint32_t j = 0; j < CTX_TEST_COUNT.get(cx); ++j)
      if (uint8_t* t = mem::ptr(old + j * kTestBytes, kTestBytes)) release(TS_PARAMS.get(t));
    release(old);
  }
  clear();
  uint8_t* block = CTX_FILE_BLOCK.get(cx) ? mem::ptr(CTX_FILE_BLOCK.get(cx), kFileBlockBytes) : nullptr;
  const uint32_t request_far = block ? FB_REQUEST.get(block) : 0;
  uint8_t* rq = request_far ? mem::ptr(request_far, kRequestRecordBytes) : nullptr;
  const uint32_t table = rq ? RQ_VERB_TESTS.get(rq) : 0;
  const uint32_t verbs = rq ? RQ_VERB_COUNT.get(rq) : 0;
  uint8_t* vt_ref = CTX_VERB_TABLE.get(cx) ? mem::ptr(CTX_VERB_TABLE.get(cx), 4) : nullptr;
  const uint32_t verb_table = vt_ref ? ld<uint32_t>(vt_ref) : 0;
  std::vector<uint8_t*> picked;
  if (rq && table) {
    std::vector<int32_t> seen;
    for (int32_t t = RQ_FIRST_VERB_TEST.get(rq); t > 0 && seen.size() < kMaxChain;) {
      if (std::find(seen.begin(), seen.end(), t) != seen.end()) break;
      seen.push_back(t);
      uint8_t* e = entry_at(table, t);
      if (e == nullptr) break;
      const uint32_t relation = TE_RELATION.get(e);
      if (relation >= 1 && relation <= 14) picked.push_back(e);
      t = TE_NEXT.get(e);
    }
  }
  if (picked.empty()) return answer(0);
  farptr tests = alloc_zero(static_cast<uint32_t>(picked.size()) * kTestBytes);
  if (tests == 0) {
    qn::sql::report(qn::sql::kInterfaceTranslator, 1, 7);
    return answer(-1);
  }
  CTX_TESTS.set(cx, tests);
  CTX_TEST_COUNT.set(cx, static_cast<uint32_t>(picked.size()));
  const uint32_t info = CTX_FIELD_INFO.get(cx);
  uint8_t* fi = info ? mem::ptr(info, kFieldInfoBytes) : nullptr;
  uint8_t* header = fi && FI_HEADER.get(fi) ? mem::ptr(FI_HEADER.get(fi), 8) : nullptr;
  const uint32_t stored = header ? FH_STORED.get(header) : 0;
  int32_t last = 0;
  for (size_t k = 0; k < picked.size(); ++k) {
    uint8_t* e = picked[k];
    uint8_t* t = mem::at(tests + static_cast<uint32_t>(k) * kTestBytes, kTestBytes);
    const int32_t position = TE_FIELD.get(e);
    int32_t verb = -1;
    for (uint32_t v = 0; verb_table && v < verbs && verb < 0; ++v)
      if (uint8_t* ve = mem::ptr(verb_table + v * kVerbBytes, kVerbBytes);
          ve && VB_FIELD_POSITION.get(ve) == static_cast<uint32_t>(position))
        verb = static_cast<int32_t>(v);
    uint8_t* vf = verb >= 0 && CTX_VERB_FORMATS.get(cx)
                      ? mem::ptr(CTX_VERB_FORMATS.get(cx) + static_cast<uint32_t>(verb) * kVerbBytes, kVerbBytes)
                      : nullptr;
    uint32_t ia = TE_VALUES_LOW.get(e) | (uint32_t(TE_VALUES_HIGH.get(e)) << 16);
    uint32_t values = 0;
    if ((ia >> 16) != 0 && (ia >> 16) < qn::ia::count()) IADDR24(&ia, &values);
    TS_RELATION.set(t, TE_RELATION.get(e));
    TS_VALUE_COUNT.set(t, TE_COUNT.get(e));
    TS_VALUES.set(t, values);
    uint16_t flags = F_TAKEN;
    if (literals == 0) flags |= F_HOST;
    TS_FLAGS.set(t, flags);
    // A test on no verb of the table stays with the engine.
    if (vf == nullptr) {
      last = 0;
      continue;
    }
    const uint32_t field = VF_FIELD.get(vf);
    const bool stored_field = field >= 1 && field <= stored;
    TS_FIELD.set(t, static_cast<uint32_t>(verb));
    TS_TYPE.set(t, VF_TYPE.get(vf));
    TS_DECIMALS.set(t, VF_DECIMALS.get(vf));
    if (stored_field) {
      TS_VALUE_LENGTH.set(t, uint32_t(TE_LENGTH_LESS_1.get(e)) + 1);
    } else {
      TS_VALUE_LENGTH.set(t, VF_LENGTH.get(vf));
      TS_ITEM.set(t, item_far(cx, static_cast<int32_t>(field)));
    }
    if (values != 0) analyse_test(ctx, t);
    last = (TS_FLAGS.get(t) & F_SQL) ? 1 : 0;
    if (last) CTX_TESTS_SQL.set(cx, CTX_TESTS_SQL.get(cx) + 1);
  }
  return answer(last);
}
