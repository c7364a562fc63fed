// The action entries' test lists made from the engine's record tests (the
// per-segment chains of 16-byte screening-test entries the screening
// reader leaves), the access check of a request's tables, and column
// names taken from the engine's aliases.
#include <cstring>

#include "qn/field_names.h"
#include "qn/iaddr.h"
#include "qn/sql/records.h"
#include "translator_fixture.h"

namespace {

using qn::farptr;
using qn::ld;
using qn::st;
using qn::test::FieldDef;
using qn::test::int_value;
using qn::test::Request;
namespace cd = qn::sql::cd;
namespace mem = qn::mem;
namespace rec = qn::sql::records;
namespace stmt = qn::sql::stmt;

// The screening-test table as the record layer lays it out: chain heads
// per segment (16-bit words from 0), test t at 528 + 2(t - 1), 16 bytes:
// field, relation, storage type, value count, the field's offset, stored
// length - 1, the 24-bit integer address of the first value, the next test.
constexpr uint32_t kTableBytes = 3600, kTestArea = 528;
constexpr qn::At<int16_t> T_FIELD{0};
constexpr qn::At<uint8_t> T_RELATION{2};
constexpr qn::At<uint8_t> T_TYPE{3};
constexpr qn::At<uint16_t> T_COUNT{4};
constexpr qn::At<uint8_t> T_LENGTH_LESS_1{8};
constexpr qn::At<uint16_t> T_VALUES_LOW{9};
constexpr qn::At<uint8_t> T_VALUES_HIGH{11};
constexpr qn::At<int16_t> T_NEXT{12};

class EngineTests {
 public:
  EngineTests() : table_(Request::alloc(kTableBytes)), values_(Request::alloc(8000)) {
    std::memset(mem::at(table_, kTableBytes), 0, kTableBytes);
  }
  ~EngineTests() {
    mem::free(qn::fpsel(table_));
    mem::free(qn::fpsel(values_));
  }
  farptr heads() const { return table_; }
  farptr chain() const { return table_ + kTestArea; }
  farptr values() const { return values_; }

  // Appends a test to segment s's chain (in the order typed, the last
  // pointing back at the first when `circular`); each value takes the
  // stored length, a contains / omits value after its length word.
  int32_t add(uint32_t s, int16_t field, uint8_t relation, uint8_t type, uint32_t length,
              const std::vector<std::string>& values, bool circular = false) {
    const int32_t t = next_;
    next_ += 8;
    uint8_t* e = mem::at(chain() + 2 * uint32_t(t - 1), 16);
    fill_ += fill_ & 1;
    const uint32_t first = fill_;
    for (const std::string& v : values) {
      fill_ += fill_ & 1;
      uint8_t* at = mem::at(values_ + fill_, length + 2);
      if (relation == 9 || relation == 10) {
        st<uint16_t>(at, uint16_t(v.size() - 1));
        at += 2;
        fill_ += 2;
      }
      std::memset(at, ' ', length);
      std::memcpy(at, v.data(), std::min<size_t>(v.size(), length));
      fill_ += length;
    }
    T_FIELD.set(e, field);
    T_RELATION.set(e, relation);
    T_TYPE.set(e, type);
    T_COUNT.set(e, uint16_t(values.size()));
    T_LENGTH_LESS_1.set(e, uint8_t(length - 1));
    const uint32_t ia = IADDR(values_ + first);
    T_VALUES_LOW.set(e, uint16_t(ia));
    T_VALUES_HIGH.set(e, uint8_t(ia >> 16));
    uint8_t* head = mem::at(table_ + 2 * (s - 1), 2);
    if (int32_t last = last_[s]) T_NEXT.set(mem::at(chain() + 2 * uint32_t(last - 1), 16), int16_t(t));
    else st<int16_t>(head, int16_t(t));
    T_NEXT.set(e, circular ? ld<int16_t>(head) : 0);
    last_[s] = t;
    return t;
  }
  uint8_t* entry(int32_t t) { return mem::at(chain() + 2 * uint32_t(t - 1), 16); }

 private:
  farptr table_, values_;
  int32_t next_ = 1;
  uint32_t fill_ = 0;
  int32_t last_[65] = {};
};

// Fields 1-3 of segment 1, 4-5 of segment 2.
const std::vector<FieldDef> kFields = {
    {"ID", 1, 4, 0}, {"NAME", 6, 10, 0}, {"CITY", 6, 8, 0}, {"AMT", 1, 4, 0}, {"NOTE", 6, 6, 0}};

// A context with one action entry per segment 1 and 2 over the request's
// field information; a field's correlation number is its segment's.
class Actions {
 public:
  explicit Actions(Request& r, uint32_t report = 0) : r_(r) {
    uint8_t* fi = mem::at(r.field_info(), cd::kFieldInfoBytes);
    const farptr descriptors = cd::FI_DESCRIPTORS.get(fi);
    for (uint32_t f = 1; f <= kFields.size(); ++f)
      cd::DS_CORRELATION.set(mem::at(descriptors + (f - 1) * cd::kDescriptorBytes, cd::kDescriptorBytes),
                             f <= 3 ? 1 : 2);
    segments_ = r.own(Request::alloc(8));
    st<uint32_t>(mem::at(segments_, 8), 1);
    st<uint32_t>(mem::at(segments_, 8) + 4, 2);
    ctx_ = _CDTAB(0, 0, r.env_fp(), r.missing(), r.field_info(), 0, 0, 0, 0, segments_, 2, report);
    out_ = r.own(Request::alloc(8));
  }
  ~Actions() { _CDCLU(ctx_); }
  farptr ctx() const { return ctx_; }

  int32_t build(const EngineTests& g, int32_t literals, int32_t computed = 0) {
    return _CDIFS(ctx_, g.heads(), g.chain(), literals, out_, out_ + 4, computed);
  }
  int32_t result() const { return ld<int32_t>(mem::at(out_, 4)); }
  int32_t flag() const { return ld<int32_t>(mem::at(out_ + 4, 4)); }
  uint32_t staying() const { return cd::CTX_TESTS_ENGINE.get(mem::at(ctx_, cd::kContextBytes)); }
  uint32_t count(int32_t n) const { return cd::AC_TEST_COUNT.get(action(n)); }
  uint8_t* test(int32_t n, uint32_t k) const {
    return mem::at(cd::AC_TESTS.get(action(n)) + k * cd::kTestBytes, cd::kTestBytes);
  }

  // The predicates of action entry n as the statement would carry them.
  std::string where(int32_t n, const EngineTests& g) {
    farptr buf = _QSSTMCRT(r_.env_fp());
    _CDIFRL(ctx_, n, buf, 1, qn::fpoff(g.values()), qn::fpsel(g.values()));
    farptr out = r_.own(Request::alloc(8));
    const uint32_t lw = _QSSTMSQL(buf, 1, 0, out, out + 4);
    std::string s;
    if (lw) {
      const uint16_t len = ld<uint16_t>(mem::at(lw, 2));
      s.assign(reinterpret_cast<char*>(mem::at(lw + 2, len ? len : 1)), len);
      mem::free(qn::fpsel(ld<uint32_t>(mem::at(out, 4))));
    }
    _QSSTMDST(buf);
    return s;
  }

 private:
  uint8_t* action(int32_t n) const {
    return mem::at(cd::CTX_ACTIONS.get(mem::at(ctx_, cd::kContextBytes)) + uint32_t(n - 1) * cd::kActionBytes,
                   cd::kActionBytes);
  }
  Request& r_;
  farptr segments_ = 0, ctx_ = 0, out_ = 0;
};

TEST(RecordTestLists, EachActionTakesTheTestsOfItsSegmentsFields) {
  Request r(kFields);
  Actions a(r);
  EngineTests g;
  g.add(1, 1, 1, 1, 4, {int_value(1), int_value(2), int_value(3)});
  g.add(1, 2, 9, 6, 10, {"MIT"});
  g.add(1, 4, 8, 1, 4, {int_value(9)});  // AMT is not a field of segment 1
  g.add(1, 3, 11, 6, 8, {"ROME"});        // includes: the engine's own test
  g.add(2, 4, 8, 1, 4, {int_value(5)});
  g.add(2, 5, 3, 6, 6, {"O'HARA"});

  ASSERT_EQ(a.build(g, 1), 0);
  EXPECT_EQ(a.result(), 0);
  EXPECT_EQ(a.flag(), 1);
  EXPECT_EQ(a.count(1), 3u);
  EXPECT_EQ(a.count(2), 2u);
  EXPECT_EQ(a.staying(), 1u) << "the includes test stays with the engine";
  EXPECT_EQ(a.where(1, g), "(T1.ID IN(1,2,3)) AND (T1.NAME LIKE '%MIT%')");
  EXPECT_EQ(a.where(2, g), "(T2.AMT > 5) AND (T2.NOTE <> 'O''HARA')");

  // Without the literal switch every value goes as a host variable.
  ASSERT_EQ(a.build(g, 0), 0);
  EXPECT_EQ(a.where(1, g), "(T1.ID IN(:A001,:A002,:A003)) AND (T1.NAME LIKE :A004)");
  EXPECT_EQ(a.where(2, g), "(T2.AMT > :A001) AND (T2.NOTE <> :A002)");
  for (uint32_t k = 0; k < a.count(2); ++k) EXPECT_TRUE(cd::TS_FLAGS.get(a.test(2, k)) & cd::F_HOST);
}

TEST(RecordTestLists, RangePairsOfEveryEntryMergeWithoutSharingValues) {
  Request r(kFields);
  Actions a(r);
  EngineTests g;
  g.add(1, 1, 5, 1, 4, {int_value(20)});
  g.add(1, 1, 7, 1, 4, {int_value(10)});
  g.add(2, 4, 5, 1, 4, {int_value(200)});
  g.add(2, 4, 7, 1, 4, {int_value(100)});
  ASSERT_EQ(a.build(g, 1), 0);
  EXPECT_EQ(a.where(1, g), "(T1.ID BETWEEN 10 AND 20)");
  EXPECT_EQ(a.where(2, g), "(T2.AMT BETWEEN 100 AND 200)");
}

TEST(RecordTestLists, BadChainsAndValuesStayWithTheEngine) {
  Request r(kFields);
  Actions a(r);
  EngineTests g;
  // A chain still circular (as the reader keeps it while it runs) ends at
  // its first entry seen again.
  g.add(1, 1, 1, 1, 4, {int_value(4)});
  g.add(1, 2, 1, 6, 10, {"SMITH"}, true);
  // A test whose value address names no registered segment.
  const int32_t t = g.add(2, 4, 1, 1, 4, {int_value(7)});
  T_VALUES_HIGH.set(g.entry(t), 0xFE);
  ASSERT_EQ(a.build(g, 1), 0);
  EXPECT_EQ(a.where(1, g), "(T1.ID = 4) AND (T1.NAME = 'SMITH')");
  EXPECT_EQ(a.count(2), 1u);
  EXPECT_EQ(a.where(2, g), "");
  EXPECT_EQ(a.staying(), 1u);

  // A context without action entries has nothing to fill.
  farptr out = r.own(Request::alloc(8));
  EXPECT_EQ(_CDIFS(r.ctx(), g.heads(), g.chain(), 1, out, out + 4, 0), -1);
  EXPECT_EQ(ld<int32_t>(mem::at(out, 4)), -1);
}

TEST(RecordTestLists, ATestLeftToTheEngineIsReportedWithItsFieldWhenAsked) {
  Request r(kFields);
  EngineTests g;
  g.add(1, 3, 11, 6, 8, {"ROME"});
  g.add(1, 1, 1, 1, 4, {int_value(4)});
  for (uint32_t report : {0u, 1u}) {
    Actions a(r, report);
    testing::internal::CaptureStdout();
    ASSERT_EQ(a.build(g, 1), 0);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.staying(), 1u);
    EXPECT_EQ(shown.find("(QRN2598)") != std::string::npos, report == 1) << shown;
    EXPECT_EQ(shown.find("CITY") != std::string::npos, report == 1) << shown;
  }
}

// Table entries of a request (204 bytes: owner and table lengths at 92 and
// 96, their texts at 104 and 136, the location record at 168).
// The main table's verb tests: the request record the file block names
// holds the first test's index, the verb table's length and the test
// table; each test's field word is the field position of a verb.
TEST(VerbTestLists, TestsOnVerbsBecomeTheMainTablesPredicates) {
  Request r(kFields);
  EngineTests g;
  // Verb 0 SUM(AMT) at position 30, verb 1 COUNT at 31, verb 2 MAX(NAME) at 32.
  struct Verb {
    uint16_t position, aggregate;
    uint32_t field, type, length;
  };
  const Verb verbs[] = {{30, 0, 4, 1, 4}, {31, 9, 1, 1, 4}, {32, 2, 2, 6, 10}};
  const farptr table = r.own(Request::alloc(3 * cd::kVerbBytes)), formats = r.own(Request::alloc(3 * cd::kVerbBytes));
  const farptr table_ref = r.own(Request::alloc(4));
  std::memset(mem::at(table, 3 * cd::kVerbBytes), 0, 3 * cd::kVerbBytes);
  std::memset(mem::at(formats, 3 * cd::kVerbBytes), 0, 3 * cd::kVerbBytes);
  for (uint32_t v = 0; v < 3; ++v) {
    uint8_t* ve = mem::at(table + v * cd::kVerbBytes, cd::kVerbBytes);
    cd::VB_FIELD_POSITION.set(ve, verbs[v].position);
    cd::VB_AGGREGATE.set(ve, verbs[v].aggregate);
    uint8_t* vf = mem::at(formats + v * cd::kVerbBytes, cd::kVerbBytes);
    cd::VF_FIELD.set(vf, verbs[v].field);
    cd::VF_TYPE.set(vf, verbs[v].type);
    cd::VF_LENGTH.set(vf, verbs[v].length);
  }
  st<uint32_t>(mem::at(table_ref, 4), table);
  g.add(1, 99, 1, 1, 4, {int_value(1)});          // no verb at that position
  g.add(1, 30, 8, 1, 4, {int_value(500)});
  g.add(1, 32, 9, 6, 10, {"MIT"});                // the environment takes LIKE
  g.add(1, 31, 1, 1, 4, {int_value(2), int_value(3)});
  g.add(1, 30, 15, 1, 4, {int_value(1)});         // no relation the list takes
  const farptr request = r.own(Request::alloc(cd::kRequestRecordBytes));
  const farptr block = r.own(Request::alloc(cd::kFileBlockBytes));
  std::memset(mem::at(request, cd::kRequestRecordBytes), 0, cd::kRequestRecordBytes);
  cd::RQ_FIRST_VERB_TEST.set(mem::at(request, cd::kRequestRecordBytes), ld<int16_t>(mem::at(g.heads(), 2)));
  cd::RQ_VERB_COUNT.set(mem::at(request, cd::kRequestRecordBytes), 3);
  cd::RQ_VERB_TESTS.set(mem::at(request, cd::kRequestRecordBytes), g.chain());
  cd::FB_REQUEST.set(mem::at(block, cd::kFileBlockBytes), request);
  const farptr ctx = _CDTAB(0, block, r.env_fp(), r.missing(), r.field_info(), table_ref, 0, formats, 0, 0, 0, 0);
  ASSERT_NE(ctx, 0u);
  const farptr out = r.own(Request::alloc(4));
  auto where = [&] {
    farptr buf = _QSSTMCRT(r.env_fp());
    _CDIFRL(ctx, 0, buf, 0, qn::fpoff(g.values()), qn::fpsel(g.values()));
    farptr lens = r.own(Request::alloc(8));
    const uint32_t lw = _QSSTMSQL(buf, 1, 0, lens, lens + 4);
    std::string text;
    if (lw) {
      const uint16_t len = ld<uint16_t>(mem::at(lw, 2));
      text.assign(reinterpret_cast<char*>(mem::at(lw + 2, len ? len : 1)), len);
      mem::free(qn::fpsel(ld<uint32_t>(mem::at(lens, 4))));
    }
    return text;
  };
  uint8_t* cx = mem::at(ctx, cd::kContextBytes);
  EXPECT_EQ(_CDIFTL(ctx, 1, out), 1);
  EXPECT_EQ(ld<int32_t>(mem::at(out, 4)), 1);
  EXPECT_EQ(cd::CTX_TEST_COUNT.get(cx), 4u);
  EXPECT_EQ(cd::CTX_TESTS_SQL.get(cx), 3u);
  EXPECT_EQ(where(), "( SUM(AMT) > 500) AND ( MAX(NAME) LIKE '%MIT%') AND ( COUNT(*) IN(2,3))");
  // Without the literal switch the values go as host variables.
  EXPECT_EQ(_CDIFTL(ctx, 0, out), 1);
  EXPECT_EQ(where(), "( SUM(AMT) > :A001) AND ( MAX(NAME) LIKE :A002) AND ( COUNT(*) IN(:A003,:A004))");
  // No verb tests: the list is cleared.
  cd::RQ_FIRST_VERB_TEST.set(mem::at(request, cd::kRequestRecordBytes), 0);
  EXPECT_EQ(_CDIFTL(ctx, 1, out), 0);
  EXPECT_EQ(cd::CTX_TESTS.get(cx), 0u);
  EXPECT_EQ(cd::CTX_TEST_COUNT.get(cx), 0u);
  EXPECT_EQ(where(), "");
  _CDCLU(ctx);
}

TEST(TableAccess, EveryTableIsCheckedAndAnUnreadableEntryIsRefused) {
  Request r(kFields);
  farptr entries = r.own(Request::alloc(2 * rec::kTabEntryBytes));
  farptr location = r.own(Request::alloc(rec::kLocRecordBytes));
  std::memset(mem::at(location, rec::kLocRecordBytes), ' ', rec::kLocRecordBytes);
  rec::LOC_LENGTH.set(mem::at(location, rec::kLocRecordBytes), 2);
  std::memcpy(mem::at(location, rec::kLocRecordBytes) + rec::LOC_NAME, "HQ", 2);
  struct Table {
    const char* owner;
    const char* name;
  } tables[] = {{"SALES", "EMP"}, {"", "DEPT"}};
  for (uint32_t k = 0; k < 2; ++k) {
    uint8_t* e = mem::at(entries + k * rec::kTabEntryBytes, rec::kTabEntryBytes);
    std::memset(e, 0, rec::kTabEntryBytes);
    rec::TAB_USES.set(e, 1);
    rec::TAB_OWNER_LENGTH.set(e, uint32_t(std::strlen(tables[k].owner)));
    rec::TAB_NAME_LENGTH.set(e, uint32_t(std::strlen(tables[k].name)));
    std::memcpy(e + rec::TAB_OWNER, tables[k].owner, std::strlen(tables[k].owner));
    std::memcpy(e + rec::TAB_NAME, tables[k].name, std::strlen(tables[k].name));
    rec::TAB_LOCATION.set(e, location);
  }
  EXPECT_EQ(_QSACE(entries, 2, 1), 0) << "the tables may be used";
  EXPECT_EQ(_QSACE(entries, 0, 1), 0);
  // An owner longer than its field names no table the check could allow.
  rec::TAB_OWNER_LENGTH.set(mem::at(entries + rec::kTabEntryBytes, rec::kTabEntryBytes), 40);
  EXPECT_EQ(_QSACE(entries, 2, 1), 1);
  EXPECT_EQ(_QSACE(0, 1, 1), 1);
}

TEST(ColumnNames, TheEnginesAliasComesBeforeTheListedName) {
  Request r(kFields);
  auto column = [&](int32_t f) {
    farptr buf = _QSSTMCRT(r.env_fp());
    _QSGCOL(buf, f, r.field_info(), 3);
    uint8_t* b = mem::at(buf, 16);
    std::string s(reinterpret_cast<char*>(mem::at(stmt::TEXT_START.get(b), 1)),
                  stmt::APPEND_POINT.get(b) - stmt::TEXT_START.get(b));
    _QSSTMDST(buf);
    return s;
  };
  EXPECT_EQ(column(2), "T3.NAME");
  const int32_t f = 2, length = 8;
  SETALB(reinterpret_cast<const uint8_t*>("EMP_NAME"), &length, &f);
  EXPECT_EQ(column(2), "T3.EMP_NAME");
  const int32_t none = 0;
  SETALB(reinterpret_cast<const uint8_t*>(""), &none, &f);
  EXPECT_EQ(column(2), "T3.NAME");
}

}  // namespace
