// The SQL text of screening tests, verbs and computed fields, and what
// stays with the engine.
#include "driver_harness.h"
#include "qn/adapt/routing.h"
#include "translator_fixture.h"

namespace {

using qn::farptr;
using qn::test::FieldDef;
using qn::test::int_value;
using qn::test::Request;
namespace cd = qn::sql::cd;

// Checks the SQL text made from screening tests, verbs and expression trees, and checks that
// whatever cannot be expressed is left to the engine. Screening cases go through Request::where().
// Computed fields are built either node by node with Tree or from postfix tokens with Polish and
// TREPOL, then written by _CDGEN as the single item of a context. An item is offered for
// translation only if the flags gathered at its root pass translatable() under the request's
// switches. One test runs the generated text on real databases, and another reads the tree dump in
// a trace file.
const std::vector<FieldDef> kFields = {{"F", 1, 4, 0}, {"C", 6, 10, 0}, {"P", 4, 4, 2}, {"D", 11, 4, 1}, {"T", 6, 300, 0}};

TEST(ScreeningText, PredicatesOfEachRelation) {
  struct Case {
    // Relations are given by number; among the cases 1 is equality, 3 inequality, 2 and 4 the mask
    // forms, 9 and 10 contains and omits. Several values join with OR for a positive relation and
    // with AND for a negated one, so "omits MIT, ONE" excludes rows holding either.
    uint32_t field, relation;
    // Values are in internal form. The packed bytes 00 12 34 5D are the digits 0012345 with D as
    // the minus sign, and two decimals make that -123.45. The date 34499 counts days from
    // 1900-12-31, which gives 1995-06-15.
    std::vector<std::string> values;
    bool host;
    const char* want;
  } cases[] = {
      {1, 1, {int_value(1), int_value(2), int_value(3)}, false, "(F IN(1,2,3))"},
      {1, 3, {int_value(1)}, false, "(F <> 1)"},
      {1, 8, {int_value(1), int_value(5)}, false, "((F > 1) OR (F > 5))"},
      {1, 14, {int_value(1), int_value(2), int_value(5), int_value(6)}, false,
       "((F BETWEEN 1 AND 2) OR (F BETWEEN 5 AND 6))"},
      {1, 13, {int_value(1), int_value(2)}, false, "(F NOT BETWEEN 1 AND 2)"},
      {1, 3, {int_value(1), int_value(2)}, false, "(F NOT IN(1,2))"},
      {1, 1, {int_value(1), int_value(2), int_value(3)}, true, "(F IN(:A001,:A002,:A003))"},
      {1, 6, {int_value(7)}, true, "(F < :A001)"},
      {2, 1, {"O'HARA"}, false, "(C = 'O''HARA')"},
      {5, 1, {"' OR '1'='1"}, false, "(T = ''' OR ''1''=''1')"},
      {2, 2, {"SM$TH"}, false, "(C LIKE 'SM_TH')"},
      {2, 4, {"SM$TH", "J$NES"}, false, "((C NOT LIKE 'SM_TH') AND (C NOT LIKE 'J_NES'))"},
      {2, 9, {"MIT"}, false, "(C LIKE '%MIT%')"},
      {2, 10, {"MIT", "ONE"}, false, "((C NOT LIKE '%MIT%') AND (C NOT LIKE '%ONE%'))"},
      {2, 9, {"MIT"}, true, "(C LIKE :A001)"},
      {3, 7, {std::string("\x00\x12\x34\x5D", 4)}, false, "(P >= -123.45)"},
      {4, 1, {int_value(34499)}, false, "(D = '1995-06-15')"},
  };
  for (const Case& c : cases) {
    // A fresh request for each case, so host variable numbers start again at :A001 and no test
    // carries over.
    Request r(kFields);
    r.add_test(c.field, c.relation, c.values, c.host);
    EXPECT_EQ(r.where(), c.want) << c.want;
  }
}

TEST(ScreeningText, WhatStaysWithTheEngine) {
  // Wildcard characters of LIKE inside a value would match more than the user typed, and a missing
  // value in a list or range has no plain SQL equivalent, so none of these may reach the
  // statement.
  struct Case {
    uint32_t field, relation;
    std::vector<std::string> values;
  } cases[] = {
      {2, 9, {"50%"}},        // a LIKE value holding "%"
      {2, 2, {"A_$"}},        // "_"
      {2, 10, {"A\\B"}},      // "\"
      {2, 11, {"X"}},         // includes
      {2, 12, {"X"}},         // excludes
      {1, 1, {int_value(1), int_value(-9998)}},  // the missing value in a list
      {1, 7, {int_value(-9998)}},                // a range test on the missing value
  };
  for (const Case& c : cases) {
    Request r(kFields);
    qn::st<int32_t>(r.missing_entry(1), -9998);
    // A test that does translate comes first. It shows that leaving the second one to the engine
    // neither refuses the statement nor uses up a host variable number.
    r.add_test(1, 1, {int_value(4)}, true);
    r.add_test(c.field, c.relation, c.values, true);
    EXPECT_EQ(r.where(), "(F = :A001)");
    EXPECT_TRUE(r.in_sql(0));
    EXPECT_FALSE(r.in_sql(1));
  }
}

TEST(ScreeningText, MissingValuesAreNullTestsAndRangesMerge) {
  Request r(kFields);
  // Sets the value that stands for missing in integer fields; a test on -9998 is then a test for
  // null.
  qn::st<int32_t>(r.missing_entry(1), -9998);
  r.add_test(1, 1, {int_value(-9998)}, true);
  r.add_test(1, 3, {int_value(-9998)}, false);
  r.add_test(1, 5, {int_value(10)}, false);
  r.add_test(1, 7, {int_value(5)}, false);
  EXPECT_EQ(r.where(), "(F IS NULL) AND (F IS NOT NULL) AND (F BETWEEN 5 AND 10)");
  // The upper bound, at index 2, is marked as merged. The lower bound typed after it supplies the
  // 5, so BETWEEN has its limits in ascending order whatever the typing order.
  EXPECT_TRUE(r.merged(2));
}

TEST(ScreeningText, CountWritesAStar) {
  Request r(kFields);
  // Aggregate 9 is COUNT and 0 is SUM. The verb entry carries the aggregate, and the format entry
  // with the same index carries the field.
  cd::VB_AGGREGATE.set(r.verb(0), 9);
  cd::VF_FIELD.set(r.verb_format(0), 1);
  cd::VB_AGGREGATE.set(r.verb(1), 0);
  cd::VF_FIELD.set(r.verb_format(1), 3);
  farptr buf = _QSSTMCRT(r.env_fp());
  _CDGVRB(r.ctx(), buf, 0, 0);
  _CDGVRB(r.ctx(), buf, 1, 0);
  // The switch is changed between two calls on the same verb. Text already in the buffer stays
  // COUNT(*), and the later call writes COUNT(F).
  qn::sql::env::COUNT_SWITCHES.set(r.env(), 0x01);
  _CDGVRB(r.ctx(), buf, 0, 0);
  farptr out = Request::alloc(8);
  uint32_t lw = _QSSTMSQL(buf, 1, 0, out, out + 4);
  uint16_t n = qn::ld<uint16_t>(qn::mem::at(lw, 2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(qn::mem::at(lw + 2, n)), n), " COUNT(*) SUM(P) COUNT(F)");
}

// Trees built as the Polish reader builds them: nodes in one array, a
// token per node, values in the string's value area.
class Tree {
 public:
  // One tree has room for 16 nodes and tokens and for 256 bytes of constants; node() must be kept
  // within that.
  Tree() {
    nodes_ = Request::alloc(cd::kNodeBytes * 16);
    tokens_ = Request::alloc(cd::kTokenBytes * 16);
    values_ = Request::alloc(256);
  }
  // A node with operation op; returns its number (from 1).
  int node(int op, uint32_t aggregate, std::vector<int> kids, uint16_t field = 0, const std::string& value = "",
           uint8_t type = 6) {
    int n = ++count_;
    uint8_t* nd = at(n);
    uint8_t* tk = qn::mem::at(tokens_ + (n - 1) * cd::kTokenBytes, cd::kTokenBytes);
    cd::TK_OP.set(tk, static_cast<uint8_t>(op));
    cd::TK_TYPE.set(tk, type);
    cd::TK_FIELD.set(tk, field);
    if (!value.empty()) {
      // Lengths are stored less 1, so an empty value cannot be expressed and leaves the length and
      // offset unset.
      cd::TK_LENGTH_LESS_1.set(tk, static_cast<uint8_t>(value.size() - 1));
      cd::TK_VALUE_OFFSET.set(tk, static_cast<uint16_t>(fill_));
      std::memcpy(qn::mem::at(values_ + fill_, static_cast<uint32_t>(value.size())), value.data(), value.size());
      fill_ += static_cast<uint32_t>(value.size());
    }
    cd::ND_TOKEN.set(nd, tokens_ + (n - 1) * cd::kTokenBytes);
    cd::ND_VALUES.set(nd, values_);
    uint32_t agg = aggregate;
    // Operands must be built before their operation. The parent points at its first operand, each
    // operand at the next, and all of them back at the parent. A node can therefore hang in one
    // place only, which is why a field used twice needs two nodes.
    for (size_t k = 0; k < kids.size(); ++k) {
      cd::ND_PARENT.set(at(kids[k]), fp(n));
      if (k == 0) cd::ND_CHILD.set(nd, fp(kids[k]));
      else cd::ND_SIBLING.set(at(kids[k - 1]), fp(kids[k]));
      // Flags rise from the operands, so the root's flags cover the whole tree. An OR made with
      // flags 0 over two relations ends up with AG_RELATION.
      agg |= cd::ND_AGGREGATE.get(at(kids[k]));
    }
    cd::ND_AGGREGATE.set(nd, agg);
    return n;
  }
  qn::farptr fp(int n) const { return nodes_ + (n - 1) * cd::kNodeBytes; }
  uint32_t aggregate(int n) { return cd::ND_AGGREGATE.get(at(n)); }

 private:
  uint8_t* at(int n) { return qn::mem::at(fp(n), cd::kNodeBytes); }
  qn::farptr nodes_, tokens_, values_;
  int count_ = 0;
  uint32_t fill_ = 0;
};

// One computed item (number 5) over the tree; the text _CDGEN writes.
std::string item_text(Request& r, Tree& t, int root) {
  qn::farptr items = Request::alloc(cd::kItemBytes * 2);
  uint8_t* it = qn::mem::at(items, cd::kItemBytes);
  cd::IT_NUMBER.set(it, 5);
  cd::IT_TREE.set(it, t.fp(root));
  cd::IT_BITS.set(it, 1);
  uint16_t w = qn::sql::env::TRANSLATOR_SWITCHES.get(r.env());
  // State 1 offers the item for translation. A tree with a flag the switches do not admit gets 0
  // and must come back as left to the engine.
  cd::IT_STATE.set(it, cd::translatable(t.aggregate(root), w) ? 1 : 0);
  uint8_t* c = qn::mem::at(r.ctx(), cd::kContextBytes);
  cd::CTX_ITEMS.set(c, items);
  cd::CTX_ITEM_COUNT.set(c, 1);
  farptr buf = _QSSTMCRT(r.env_fp());
  EXPECT_EQ(_CDGEN(r.ctx(), buf, 1), 0);
  _QSSTMDST(buf);
  // Read again after _CDGEN, so an item the generator itself gives up is reported the same way as
  // one never offered.
  if (cd::IT_STATE.get(it) != 1) return "(stays with the engine)";
  // The item's text is a stored statement piece: a 30-byte head that holds the length, then the
  // characters.
  uint8_t* copy = qn::mem::at(cd::IT_TEXT.get(it), 30);
  uint16_t n = qn::sql::stmt::TEXT_LENGTH.get(copy);
  return std::string(reinterpret_cast<char*>(qn::mem::at(cd::IT_TEXT.get(it) + 30, n)), n);
}

TEST(ComputedFields, EditMasksAndOperators) {
  Request r(kFields);
  {
    Tree t;
    int f = t.node(1, 0, {}, 2);
    // Each 9 in the mask takes one character and other text is copied. "999-99" takes characters 1
    // to 3, writes the dash, then takes 4 and 5.
    int m = t.node(8, 0, {}, 0, "999-99");
    int e = t.node(29, 0, {f, m});
    EXPECT_EQ(item_text(r, t, e), "((SUBSTR(C, 1, 3) || '-' || SUBSTR(C, 4, 2)))");
  }
  {
    Tree t;
    int f = t.node(1, 0, {}, 2);
    // "$" uses up a character without showing it. After (99) has taken 1 and 2, character 3 is
    // skipped and the last 9 shows character 4.
    int m = t.node(8, 0, {}, 0, "(99)$9");
    int e = t.node(29, 0, {f, m});
    EXPECT_EQ(item_text(r, t, e), "(('(' || SUBSTR(C, 1, 2) || ')' || SUBSTR(C, 4, 1)))");
  }
  {
    // Relations, AND, OR and a weak concatenation are translated; LIKE
    // with a constant without wildcards is written "=".
    Tree t;
    int a = t.node(1, 0, {}, 2);
    int k = t.node(8, 0, {}, 0, "ABC");
    int like = t.node(51, cd::AG_RELATION, {a, k});
    int b = t.node(1, 0, {}, 1);
    // The length is given explicitly because the constant contains zero bytes, at which a plain
    // literal would end.
    int one = t.node(8, 0, {}, 0, std::string("\x01\x00\x00\x00", 4), 1);
    int gt = t.node(36, cd::AG_RELATION, {b, one});
    int orn = t.node(42, 0, {like, gt});
    int c1 = t.node(1, 0, {}, 2);
    int c2 = t.node(1, 0, {}, 2);
    int cat = t.node(31, cd::AG_WEAK_CONCAT, {c1, c2});
    int q = t.node(8, 0, {}, 0, "X'Y");
    int eq = t.node(33, cd::AG_RELATION, {cat, q});
    int andn = t.node(41, 0, {orn, eq});
    EXPECT_EQ(item_text(r, t, andn), "((((C = 'ABC') OR (F > 1)) AND ((C || C) = 'X''Y')))");
  }
  {
    // An IF tree is never translated.
    Tree t;
    int a = t.node(1, 0, {}, 1);
    // AG_IF is refused under every switch setting, so the operand does not matter here.
    int iff = t.node(44, cd::AG_IF | cd::AG_IF_SUBTREE, {a});
    EXPECT_EQ(item_text(r, t, iff), "(stays with the engine)");
  }
}

// Under the SQLODBC row the EDIT text takes the ODBC escapes, which QNODBC
// unwraps for each database: the same value comes back from both.
class EditOnDatabases : public ::testing::TestWithParam<qn::test::Db> {};
INSTANTIATE_TEST_SUITE_P(Databases, EditOnDatabases, ::testing::Values(qn::test::Db::sqlite, qn::test::Db::postgresql),
                         [](const ::testing::TestParamInfo<qn::test::Db>& p) {
                           return std::string(qn::test::db_name(p.param));
                         });

TEST_P(EditOnDatabases, TheOdbcSubstringEscapeRunsOnBoth) {
  qn::test::Source src(GetParam());
  qn::test::Driver d;
  Request r(kFields);
  int32_t row = -1;
  // The name is blank-padded to 8 characters. row starts at -1, so a lookup that sets nothing
  // fails the check below.
  NTGTYP("SQLODBC ", &row);
  ASSERT_GE(row, 0);
  // Must precede item_text(): the generator chooses the ODBC escape from the interface row in the
  // file block.
  r.set_interface_row(row);
  Tree t;
  int f = t.node(1, 0, {}, 2);
  int m = t.node(8, 0, {}, 0, "999-99");
  int e = t.node(29, 0, {f, m});
  const std::string text = item_text(r, t, e);
  EXPECT_EQ(text, "(({fn SUBSTRING(C, 1, 3)} || '-' || {fn SUBSTRING(C, 4, 2)}))");
  // The subquery supplies a column named C, the name the generated text refers to, so no table has
  // to be created.
  ASSERT_EQ(d.run("SELECT " + text + " FROM (SELECT '12345' AS C) X"), 0) << d.error_text();
  qn::test::Area out({{qn::sql::sqltype::CHAR, 6}});
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0) << d.error_text();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(0)), 6), "123-45");
}

TEST(ComputedFields, TranslatabilityFollowsTheSwitches) {
  using namespace qn::sql::cd;
  namespace env = qn::sql::env;
  // A case that wants true with switches 0 needs no permission, and one that wants false with
  // 0xFFFF cannot be enabled at all. The others are tied to the one switch named beside them.
  struct Case {
    uint32_t flags;
    uint16_t switches;
    bool want;
  } cases[] = {
      {AG_RELATION | AG_IF_SUBTREE | AG_WEAK_CONCAT, 0, true},
      {AG_IF, 0xFFFF, false},
      {AG_USERFUN, 0xFFFF, false},
      {AG_MINMAX, 0, false},
      {AG_MINMAX, env::TR_MINMAX, true},
      {AG_NASTY, env::TR_NASTY, true},
      {AG_STRONG_CONCAT, 0, false},
      {AG_STRONG_CONCAT, env::TR_TRIM, true},
      {AG_LIKE, env::TR_LIKE, true},
      {AG_DATE_OPERAND, 0, false},
      {AG_DATE_OPERAND, env::TR_DATE5, true},
      {AG_DATE_FORMAT, 0xFFFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(translatable(c.flags, c.switches), c.want) << std::hex << c.flags;
}

}  // namespace

// Reads count tokens in postfix order into a tree. It returns the number of nodes, or 0 when no
// tree could be made, with the status stored through the first argument and the root through
// tree_out.
QN_EXPORT int32_t TREPOL(uint32_t status_fp, uint32_t polish, int32_t count, uint32_t values,
                         uint32_t descriptors, uint32_t tree_out, uint32_t nodes_out);

namespace {

// Polish strings read into trees: what they hold decides their SQL.
struct Polish {
  // Tokens are appended in postfix order, operands before their operation: C, 'ABC', 33 reads as C
  // = 'ABC'.
  std::vector<uint8_t> tokens;
  std::string values;
  void field(uint16_t f) { add(1, 0, f, ""); }
  void constant(const std::string& v, uint8_t type = 6) { add(8, type, 0, v); }
  void op(uint8_t code) { add(code, 0, 0, ""); }
  void add(uint8_t op, uint8_t type, uint16_t field, const std::string& v) {
    std::vector<uint8_t> t(cd::kTokenBytes, 0);
    cd::TK_OP.set(t.data(), op);
    cd::TK_TYPE.set(t.data(), type);
    cd::TK_FIELD.set(t.data(), field);
    if (!v.empty()) {
      cd::TK_LENGTH_LESS_1.set(t.data(), uint8_t(v.size() - 1));
      // The offset is the length of the value area before this constant is appended, so it must be
      // stored first.
      cd::TK_VALUE_OFFSET.set(t.data(), uint16_t(values.size()));
      values += v;
    }
    tokens.insert(tokens.end(), t.begin(), t.end());
  }
  // TREPOL's tree root and its node count.
  std::pair<farptr, int32_t> build() {
    farptr p = Request::alloc(uint32_t(tokens.size()));
    std::memcpy(qn::mem::at(p, uint32_t(tokens.size())), tokens.data(), tokens.size());
    // The extra byte keeps the allocation from being empty when the string has no constants.
    farptr v = Request::alloc(uint32_t(values.size() + 1));
    std::memcpy(qn::mem::at(v, uint32_t(values.size() + 1)), values.data(), values.size());
    // Three 4-byte cells: the status, the root and the node array.
    farptr out = Request::alloc(12);
    int32_t n = TREPOL(out, p, int32_t(tokens.size() / cd::kTokenBytes), v, 0, out + 4, out + 8);
    return {qn::ld<uint32_t>(qn::mem::at(out + 4, 4)), n};
  }
};

std::string tree_text(Request& r, farptr root) {
  qn::farptr items = Request::alloc(cd::kItemBytes * 2);
  uint8_t* it = qn::mem::at(items, cd::kItemBytes);
  cd::IT_NUMBER.set(it, 5);
  cd::IT_TREE.set(it, root);
  cd::IT_BITS.set(it, 1);
  // Unlike item_text(), the flags here are those TREPOL worked out from the operation codes, so
  // this also tests how it classifies them.
  uint32_t flags = cd::ND_AGGREGATE.get(qn::mem::at(root, cd::kNodeBytes));
  cd::IT_STATE.set(it, cd::translatable(flags, qn::sql::env::TRANSLATOR_SWITCHES.get(r.env())) ? 1 : 0);
  uint8_t* c = qn::mem::at(r.ctx(), cd::kContextBytes);
  cd::CTX_ITEMS.set(c, items);
  cd::CTX_ITEM_COUNT.set(c, 1);
  farptr buf = _QSSTMCRT(r.env_fp());
  _CDGEN(r.ctx(), buf, 1);
  _QSSTMDST(buf);
  if (cd::IT_STATE.get(it) != 1) return "(stays with the engine)";
  uint8_t* copy = qn::mem::at(cd::IT_TEXT.get(it), 30);
  uint16_t n = qn::sql::stmt::TEXT_LENGTH.get(copy);
  return std::string(reinterpret_cast<char*>(qn::mem::at(cd::IT_TEXT.get(it) + 30, n)), n);
}

TEST(PolishTrees, RelationsAndConnectivesTranslateIfNeverDoes) {
  Request r(kFields);
  {
    Polish p;
    p.field(2);
    p.constant("ABC");
    p.op(33);
    p.field(1);
    p.constant(std::string("\x01\x00\x00\x00", 4), 1);
    p.op(36);
    p.op(42);
    auto [root, n] = p.build();
    // Every token becomes a node here: four operands, two relations and the OR.
    EXPECT_EQ(n, 7);
    EXPECT_EQ(tree_text(r, root), "(((C = 'ABC') OR (F > 1)))");
  }
  {
    Polish p;
    p.field(1);
    p.constant(std::string("\x01\x00\x00\x00", 4), 1);
    // Code 44 follows the condition, 45 the first result and 46 the second. The eight tokens come
    // back as a single node.
    p.op(36);
    p.op(44);
    p.field(2);
    p.op(45);
    p.field(1);
    p.op(46);
    auto [root, n] = p.build();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(tree_text(r, root), "(stays with the engine)");
  }
  {
    // An operation without its operands does not read as a tree.
    Polish p;
    p.field(1);
    // Operation 12 takes two operands and finds one.
    p.op(12);
    EXPECT_EQ(p.build().second, 0);
  }
  {
    // 800 nodes fit in 32,000 bytes; 801 would not: status -5.
    for (int tokens : {799, 801}) {
      Polish p;
      p.field(1);
      // Each pass adds an operand and a two-operand operation, so the count stays odd: 1 + 2 x 399
      // = 799. At 40 bytes a node, 801 would take 32,040 bytes.
      for (int k = 1; k < tokens; k += 2) {
        p.field(1);
        p.op(12);
      }
      farptr pf = Request::alloc(uint32_t(p.tokens.size()));
      std::memcpy(qn::mem::at(pf, uint32_t(p.tokens.size())), p.tokens.data(), p.tokens.size());
      farptr out = Request::alloc(12);
      int32_t n = TREPOL(out, pf, tokens, pf, 0, out + 4, out + 8);
      // Past the limit there is no partial tree: the count is 0 and the status tells why.
      EXPECT_EQ(n, tokens < 800 ? tokens : 0);
      EXPECT_EQ(qn::ld<int32_t>(qn::mem::at(out, 4)), tokens < 800 ? 0 : -5);
    }
  }
}

}  // namespace

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "host_loader.h"
#include "qn/adapt/trace.h"

namespace {

TEST(PolishTrees, ABuiltTreeIsDumpedOnTraceFileFive) {
  qn::test::TempDir dir;
  // The trace file is defined by name alone, so it is created in the current directory, which the
  // test makes its own.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<uint8_t> list;
  for (std::string w : {"FILEDEF", "FSTRACE5", "DISK", "T5", "TXT", " ", "????????"}) {
    // The command is passed as consecutive 8-byte words, each padded with blanks; an unpadded word
    // would shift all that follow.
    w.resize(8, ' ');
    list.insert(list.end(), w.begin(), w.end());
  }
  int32_t rc = -1;
  qn::test::core_fn<void(const uint8_t*, int32_t*)>("OPCALL")(list.data(), &rc);
  ASSERT_EQ(rc & 0xFFFF, 0);
  // The file must be defined before the trace is asked for, and the tree must be built after both,
  // as the dump is written while TREPOL runs.
  ASSERT_EQ(_NTTROP(5), 1);
  Polish p;
  p.field(2);
  p.constant("ABC");
  p.op(33);
  EXPECT_EQ(p.build().second, 3);
  // Closing comes before reading, so that buffered lines are in the file.
  qn::test::core_fn<void(const uint8_t*, const void*)>("CLOSE")(reinterpret_cast<const uint8_t*>("FSTRACE5"), nullptr);
  std::ifstream in(dir.path() + "/T5.TXT", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find(" ++++++++++++++++++++++++++++\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find(" node type is EQUAL\r\n"), std::string::npos) << all;
  // The relation flag is set by the EQUAL operation itself, since neither the field nor the
  // constant brings one. Operands are dumped below their parent, indented by four blanks.
  EXPECT_NE(all.find("aggr flag is 02000000,Relation,"), std::string::npos) << all;
  EXPECT_NE(all.find("    node type is DEFFLD\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("    Value is ABC\r\n"), std::string::npos) << all;
  // Leaves the temporary directory before it is removed at the end of the test.
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
