// The translated screening tests against a reference evaluator of the
// screening rules: random sets of tests (EQ lists, masks, contains and
// omits, ranges, NOT-FROM, missing values, hostile values) over one fixture
// table give the same rows from SQLite, from PostgreSQL and from the
// evaluator.  Tests that stay with the engine are applied by the evaluator
// to the fetched rows, as the engine applies them.
//
// Screening rules of the evaluator: a missing value satisfies only an EQ
// test whose values include the missing value; texts compare as the
// engine's blank-padded fields do; a mask's "$" stands for one character
// and the mask covers the whole value (trailing blanks aside); contains
// and omits look for the typed text anywhere in the value.
#include <algorithm>
#include <random>
#include <set>

#include "driver_harness.h"
#include "qn/calendar.h"
#include "translator_fixture.h"

namespace {

using qn::farptr;
using qn::test::Area;
using qn::test::Db;
using qn::test::Driver;
using qn::test::FieldDef;
using qn::test::int_value;
using qn::test::Request;
using qn::test::Source;
namespace t = qn::sql::sqltype;

// Both numbers lie outside the ranges the fixture draws from, and its alphabet has no full stop,
// so no generated row holds a missing value as a real one.
constexpr int32_t kMissingInt = -9998;
constexpr int32_t kMissingDate = -99999;
const std::string kMissingText = ".";

// Fields: 1 I integer, 2 C text(10), 3 P packed(4, 2 decimals), 4 D date
// (day numbers), 5 T text(300).
const std::vector<FieldDef> kFields = {
    {"I", 1, 4, 0}, {"C", 6, 10, 0}, {"P", 4, 4, 2}, {"D", 11, 4, 1}, {"T", 6, 300, 0}};

// P and T have no missing flag because they are never missing. A flagged field still holds a
// generated value, so missing_field must be asked before the value is used.
struct Row {
  int id;
  bool i_missing, c_missing, d_missing;
  int32_t i;
  std::string c;  // trimmed
  int64_t p;      // hundredths
  int32_t d;      // day number
  std::string t;  // trimmed
};

// The relation codes mean what evaluate does with them: 1 and 3 equal or not, 2 and 4 mask or not,
// 5 to 8 LE, LT, GE, GT, 9 and 10 contains or omits, 13 and 14 outside or inside ranges. For 13
// and 14 raw holds low and high values in turn.
struct TestSpec {
  uint32_t field, relation;
  std::vector<std::string> raw;  // internal-form values (contains: typed text)
};

// Seven digits and a sign fill the eight half-bytes, with D for minus and C for plus. For example
// -12345 (-123.45) becomes 00 12 34 5D. Digits above the seventh would be dropped.
std::string packed(int64_t hundredths) {
  std::string s(4, '\0');
  bool neg = hundredths < 0;
  uint64_t v = static_cast<uint64_t>(neg ? -hundredths : hundredths);
  int digits[7];
  for (int k = 6; k >= 0; --k) {
    digits[k] = static_cast<int>(v % 10);
    v /= 10;
  }
  for (int b = 0; b < 4; ++b) {
    int hi = digits[2 * b];
    int lo = 2 * b + 1 < 7 ? digits[2 * b + 1] : (neg ? 0xD : 0xC);
    s[b] = static_cast<char>(hi << 4 | lo);
  }
  return s;
}

int64_t from_packed(const std::string& s) {
  int64_t v = 0;
  // Even places are high half-bytes and odd ones low. The cast to unsigned keeps a byte of 0x80 or
  // more from shifting sign bits into the digit.
  for (int k = 0; k < 7; ++k) v = v * 10 + (k % 2 == 0 ? (static_cast<uint8_t>(s[k / 2]) >> 4) : (s[k / 2] & 0xF));
  return (s[3] & 0xF) == 0xD ? -v : v;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A four-digit year gives exactly 10 characters, the number the fixture copies into its DATE
// column.
std::string date_text(int32_t day) {
  int64_t y;
  int m, d;
  qn::calendar::split_day(day, &y, &m, &d);
  char s[16];
  std::snprintf(s, sizeof s, "%04lld-%02d-%02d", static_cast<long long>(y), m, d);
  return s;
}

bool mask_matches(const std::string& mask, const std::string& value) {
  std::string m = trimmed(mask), v = trimmed(value);
  // Without wildcards of varying length, different trimmed lengths can never match. The mask "A$%"
  // takes "AB%" but not "ABC", since the percent sign is an ordinary character here.
  if (m.size() != v.size()) return false;
  for (size_t k = 0; k < m.size(); ++k)
    if (m[k] != '$' && m[k] != v[k]) return false;
  return true;
}

// -1, 0, 1 comparing a row's field with an internal-form value.
int compare(const Row& r, uint32_t field, const std::string& v) {
  // Values of fields 1 and 4 must hold at least the four bytes of an integer. Row texts are
  // already trimmed, so only the test's value is trimmed here.
  auto cmp = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
  switch (field) {
    case 1: return cmp(r.i, qn::ld<int32_t>(v.data()));
    case 2: return cmp(r.c, trimmed(v));
    case 3: return cmp(r.p, from_packed(v));
    case 4: return cmp(r.d, qn::ld<int32_t>(v.data()));
    default: return cmp(r.t, trimmed(v));
  }
}

bool missing_field(const Row& r, uint32_t field) {
  return (field == 1 && r.i_missing) || (field == 2 && r.c_missing) || (field == 4 && r.d_missing);
}

// Fields 3 and 5 have no missing value in this fixture, so they fall through to false.
bool missing_value(uint32_t field, const std::string& v) {
  if (field == 1) return qn::ld<int32_t>(v.data()) == kMissingInt;
  if (field == 4) return qn::ld<int32_t>(v.data()) == kMissingDate;
  if (field == 2) return trimmed(v) == kMissingText;
  return false;
}

bool evaluate(const TestSpec& s, const Row& r) {
  // This comes before the relations so that the negative ones, 3, 4, 10 and 13, also reject a
  // missing field, as SQL does when it compares with NULL.
  if (missing_field(r, s.field)) {
    if (s.relation != 1) return false;
    return std::any_of(s.raw.begin(), s.raw.end(), [&](const std::string& v) { return missing_value(s.field, v); });
  }
  const std::string& text = s.field == 2 ? r.c : r.t;
  auto any = [&](auto pred) { return std::any_of(s.raw.begin(), s.raw.end(), pred); };
  switch (s.relation) {
    case 1: return any([&](const std::string& v) { return !missing_value(s.field, v) && compare(r, s.field, v) == 0; });
    // Missing values in the list are passed over. If the list holds nothing else, every row whose
    // field is present passes.
    case 3: return !any([&](const std::string& v) { return !missing_value(s.field, v) && compare(r, s.field, v) == 0; });
    case 2: return any([&](const std::string& v) { return mask_matches(v, text); });
    case 4: return !any([&](const std::string& v) { return mask_matches(v, text); });
    // With several values one match is enough, so the loosest bound decides: LE with 3 and 10
    // admits 7. Relations 5 to 8 and the ranges compare a missing value as a plain number or text.
    case 5: return any([&](const std::string& v) { return compare(r, s.field, v) <= 0; });
    case 6: return any([&](const std::string& v) { return compare(r, s.field, v) < 0; });
    case 7: return any([&](const std::string& v) { return compare(r, s.field, v) >= 0; });
    case 8: return any([&](const std::string& v) { return compare(r, s.field, v) > 0; });
    case 9: return any([&](const std::string& v) { return text.find(v) != std::string::npos; });
    case 10: return !any([&](const std::string& v) { return text.find(v) != std::string::npos; });
    case 13:
    case 14: {
      // Both ends belong to a range. With 1 to 5 and 10 to 20, the value 7 passes relation 13 and
      // fails 14. A pair whose low end is above its high end contains nothing, which random pairs
      // can produce, as they are not sorted.
      bool inside = false;
      for (size_t k = 0; k + 1 < s.raw.size(); k += 2)
        if (compare(r, s.field, s.raw[k]) >= 0 && compare(r, s.field, s.raw[k + 1]) <= 0) inside = true;
      if (s.relation == 14) return inside;
      bool outside_all = true;
      for (size_t k = 0; k + 1 < s.raw.size(); k += 2)
        if (compare(r, s.field, s.raw[k]) >= 0 && compare(r, s.field, s.raw[k + 1]) <= 0) outside_all = false;
      return outside_all;
    }
    default: return false;
  }
}

class Fixture {
 public:
  // The fixed seed makes the rows and the later random tests repeatable for a given library.
  // Adding, removing or reordering a draw changes everything drawn after it.
  explicit Fixture(Db db) : src_(db), rng_(31) {
    // Beside letters there are the quote, both LIKE wildcards, the backslash and the blank, which
    // need care in SQL literals and patterns. The index range 0 to 9 below must match these ten
    // characters.
    const std::string alphabet = "ABCDE'%_\\ ";
    auto text = [&](size_t most) {
      std::string s;
      size_t n = std::uniform_int_distribution<size_t>(1, most)(rng_);
      for (size_t k = 0; k < n; ++k) s += alphabet[std::uniform_int_distribution<size_t>(0, 9)(rng_)];
      return trimmed(s);
    };
    for (int id = 1; id <= 80; ++id) {
      Row r{};
      r.id = id;
      r.i_missing = chance(10);
      r.c_missing = chance(10);
      r.d_missing = chance(10);
      r.i = std::uniform_int_distribution<int32_t>(-20, 20)(rng_);
      r.c = text(10);
      r.p = std::uniform_int_distribution<int64_t>(-50000, 50000)(rng_);
      r.d = std::uniform_int_distribution<int32_t>(34000, 34800)(rng_);
      // Rows 1 and 2 hold fixed texts, so the hostile-value tests on T have rows to find. The
      // first nearly fills the column's 300 characters.
      r.t = id == 1 ? std::string(299, 'Q') : id == 2 ? "' OR '1'='1" : text(40);
      rows_.push_back(r);
    }
    EXPECT_EQ(driver_.run("CREATE TABLE FIX (ID INTEGER, I INTEGER, C VARCHAR(10), P DECIMAL(7,2), D DATE, "
                          "T VARCHAR(300))"),
              0)
        << driver_.error_text();
    // The decimal length packs the precision into the high byte and the scale into the low one: 7
    // and 2 give 1794.
    Area in({{t::INTEGER, 4}, {t::INTEGER, 4}, {t::CHAR, 10}, {t::DECIMAL, 7 << 8 | 2}, {t::DATE, 10}, {t::CHAR, 300}});
    for (const Row& r : rows_) {
      qn::st<int32_t>(in.data(0), r.id);
      qn::st<int32_t>(in.data(1), r.i);
      // The area is reused for every row, so the indicator is set back to 0 as well as to -1.
      // Otherwise one NULL would carry over to later rows.
      in.set_ind(1, r.i_missing ? -1 : 0);
      std::memset(in.data(2), ' ', 10);
      std::memcpy(in.data(2), r.c.data(), r.c.size());
      in.set_ind(2, r.c_missing ? -1 : 0);
      std::string pk = packed(r.p);
      std::memcpy(in.data(3), pk.data(), 4);
      std::string dt = date_text(r.d);
      std::memcpy(in.data(4), dt.data(), 10);
      in.set_ind(4, r.d_missing ? -1 : 0);
      std::memset(in.data(5), ' ', 300);
      std::memcpy(in.data(5), r.t.data(), r.t.size());
      EXPECT_EQ(driver_.run("INSERT INTO FIX VALUES (:A001, :A002, :A003, :A004, :A005, :A006)", in.fp()), 0)
          << driver_.error_text();
    }
  }

  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    // The vector must not be empty, because size() - 1 would wrap round to a huge index.
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
  }
  const Row& any_row() { return pick(rows_); }

  std::string value_of(uint32_t field) {
    const Row& r = any_row();
    switch (field) {
      // The draws are nested: 15% missing value, then 70% of the rest a value from some row, and
      // the remainder any number from -25 to 25, which may match no row.
      case 1: return int_value(chance(15) ? kMissingInt : chance(70) ? r.i : std::uniform_int_distribution<int32_t>(-25, 25)(rng_));
      case 2: return chance(15) ? kMissingText : r.c;
      case 3: return packed(chance(80) ? r.p : std::uniform_int_distribution<int64_t>(-60000, 60000)(rng_));
      case 4: return int_value(chance(15) ? kMissingDate : r.d);
      default: return r.t;
    }
  }

  TestSpec random_test() {
    TestSpec s;
    s.field = std::uniform_int_distribution<uint32_t>(1, 5)(rng_);
    const bool text = s.field == 2 || s.field == 5;
    std::vector<uint32_t> relations = {1, 3, 5, 6, 7, 8, 13, 14};
    // Repeated entries raise the odds: for text fields 2, 9 and 10 each come up 2 times in 15, the
    // others once.
    if (text) relations.insert(relations.end(), {2, 4, 9, 10, 9, 10, 2});
    s.relation = pick(relations);
    int count = std::uniform_int_distribution<int>(1, 3)(rng_);
    if (s.relation == 13 || s.relation == 14) count *= 2;
    for (int k = 0; k < count; ++k) {
      if (s.relation == 2 || s.relation == 4) {
        // Masks are cut from C even when the test is on T. An empty one is replaced by "A", and
        // each character has a 30% chance of becoming "$".
        std::string v = trimmed(any_row().c);
        if (v.empty() || v == kMissingText) v = "A";
        for (char& ch : v)
          if (chance(30)) ch = '$';
        s.raw.push_back(v);
      } else if (s.relation == 9 || s.relation == 10) {
        std::string v = trimmed(s.field == 2 ? any_row().c : any_row().t);
        // A piece of 1 to 3 characters from a real row makes matches likely. One that is empty or
        // starts with a blank is replaced by "B".
        size_t from = v.empty() ? 0 : std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_);
        v = trimmed(v.substr(from, std::uniform_int_distribution<size_t>(1, 3)(rng_)));
        if (v.empty() || v.front() == ' ') v = "B";
        s.raw.push_back(v);
      } else {
        std::string v = value_of(s.field);
        if (text && trimmed(v).empty()) v = "A";
        s.raw.push_back(v);
      }
    }
    return s;
  }

  // Rows of one screening set, through the translator and the database.
  std::set<int> through_sql(const std::vector<TestSpec>& set, bool host) {
    Request req(kFields);
    // The missing entries go by type code (1, 11 and 6), not by field number, and must agree with
    // the constants the evaluator uses.
    qn::st<int32_t>(req.missing_entry(1), kMissingInt);
    qn::st<int32_t>(req.missing_entry(11), kMissingDate);
    std::memcpy(req.missing_entry(6), ".       ", 8);
    for (const TestSpec& s : set) req.add_test(s.field, s.relation, s.raw, host);
    std::string text = req.where("SELECT ID FROM FIX WHERE ");
    bool any_sql = false;
    for (size_t k = 0; k < set.size(); ++k) any_sql = any_sql || req.in_sql(k) || req.merged(k);
    // If every test stays with the engine, the WHERE would have no condition, so all rows are
    // fetched and the evaluator decides alone.
    if (!any_sql) text = "SELECT ID FROM FIX";
    EXPECT_FALSE(text.empty());
    farptr params = host ? req.parameters() : 0;
    std::set<int> ids;
    if (driver_.run(text, params) != 0) {
      ADD_FAILURE() << text << ": " << driver_.error_text();
      return ids;
    }
    Area out({{t::INTEGER, 4}});
    while (driver_.call(qn::odbc::kFetch, 1, out.fp()) == 0) {
      int id = qn::ld<int32_t>(out.data(0));
      // Ids run from 1 in the order of rows_, so id - 1 is the row's index.
      const Row& r = rows_[id - 1];
      bool keep = true;
      // Only tests that SQL did not take, alone or merged, are applied here. Rechecking the others
      // would hide a translation that returns too many rows.
      for (size_t k = 0; k < set.size(); ++k)
        if (!req.in_sql(k) && !req.merged(k)) keep = keep && evaluate(set[k], r);
      if (keep) ids.insert(id);
    }
    return ids;
  }

  std::set<int> reference(const std::vector<TestSpec>& set) {
    std::set<int> ids;
    for (const Row& r : rows_)
      if (std::all_of(set.begin(), set.end(), [&](const TestSpec& s) { return evaluate(s, r); })) ids.insert(r.id);
    return ids;
  }

  // Only the number of values is shown, since raw holds binary bytes for I, P and D.
  std::string describe(const std::vector<TestSpec>& set) {
    std::string s;
    for (const TestSpec& t : set) s += "field " + std::to_string(t.field) + " rel " + std::to_string(t.relation) + " (" +
                                       std::to_string(t.raw.size()) + " values); ";
    return s;
  }

  std::mt19937& rng() { return rng_; }

 private:
  // Members are built in this order and destroyed in reverse, so the driver is gone before the
  // source.
  Source src_;
  Driver driver_;
  std::mt19937 rng_;
  std::vector<Row> rows_;
};

class Differential : public ::testing::TestWithParam<Db> {};

INSTANTIATE_TEST_SUITE_P(Databases, Differential, ::testing::Values(Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) { return std::string(qn::test::db_name(p.param)); });

TEST_P(Differential, HostileValuesGiveTheRightRowsAndNeverWiden) {
  Fixture fx(GetParam());
  // A "%" or "_" must find only rows that contain that character, not every row. The last text has
  // 11 characters, more than C can hold, so it must find no row.
  const std::vector<std::vector<TestSpec>> sets = {
      {{5, 1, {"' OR '1'='1"}}},
      {{5, 1, {std::string(299, 'Q')}}},
      {{2, 1, {"'"}}},
      {{2, 9, {"'"}}},
      {{2, 9, {"%"}}},
      {{2, 9, {"_"}}},
      {{2, 9, {"\\"}}},
      {{2, 10, {"%"}}},
      {{2, 2, {"A$%"}}},
      {{5, 9, {"' OR '"}}},
      {{2, 1, {"' OR '1'='1"}}},
  };
  for (const auto& set : sets)
    for (bool host : {true, false}) {
      std::set<int> want = fx.reference(set);
      EXPECT_EQ(fx.through_sql(set, host), want) << fx.describe(set) << (host ? "host variables" : "literals");
    }
}

TEST_P(Differential, FiveHundredRandomScreeningSetsAgreeWithTheEvaluator) {
  Fixture fx(GetParam());
  int agreed = 0;
  for (int n = 0; n < 500; ++n) {
    std::vector<TestSpec> set;
    int tests = std::uniform_int_distribution<int>(1, 3)(fx.rng());
    for (int k = 0; k < tests; ++k) set.push_back(fx.random_test());
    // Sets 3, 7, 11 and so on use literals, 125 of the 500.
    bool host = n % 4 != 3;  // mostly host variables, every fourth set literals
    std::set<int> want = fx.reference(set);
    std::set<int> got = fx.through_sql(set, host);
    EXPECT_EQ(got, want) << "set " << n << ": " << fx.describe(set);
    agreed += got == want;
    // As n counts from 0, n + 1 sets have run by now, so the loop stops at the seventh
    // disagreement.
    if (HasFailure() && n - agreed > 5) break;
  }
}

}  // namespace
