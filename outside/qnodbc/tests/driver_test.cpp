// QNODBC on SQLite and on a private PostgreSQL server, through its ODBC
// entry: the switches it sets at make, parameters and fetches of every
// SQLDA type with NULLs, values that do not convert, the lexer pass, one
// statement per call, the database's own texts, and a server that goes
// away in the middle of a fetch.
#include <cmath>

#include "driver_harness.h"

namespace {

using qn::farptr;
using qn::test::Area;
using qn::test::Db;
using qn::test::Driver;
using qn::test::Source;
namespace t = qn::sql::sqltype;
namespace env = qn::sql::env;

class OnBoth : public ::testing::TestWithParam<Db> {};

INSTANTIATE_TEST_SUITE_P(Databases, OnBoth, ::testing::Values(Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) { return std::string(qn::test::db_name(p.param)); });

TEST_P(OnBoth, MakeSetsTheSwitchesOfTheseDatabases) {
  Source src(GetParam());
  Driver d;
  uint8_t* b = d.block();
  EXPECT_EQ(env::STATEMENT_SWITCHES.get(b), 0);
  EXPECT_EQ(env::OPTIMIZE_SWITCHES.get(b) & 0x02, 0);
  EXPECT_EQ(env::CAST_SWITCHES.get(b), 0);
  EXPECT_EQ(env::TRANSLATOR_SWITCHES.get(b), env::TR_LIKE);
  EXPECT_EQ(env::HOST_VARIABLE_STYLE.get(b), 1u);
  EXPECT_EQ(env::COUNT_SWITCHES.get(b), 0);
  EXPECT_EQ(env::DATE_STYLE.get(b), 0x02);
  EXPECT_EQ(env::NOT_EQUAL_FORM.get(b), 2);
}

// Every SQLDA type goes in as a parameter and comes back by fetch, NULLs
// included; the row buffer holds exactly the bytes that went in.
TEST_P(OnBoth, EveryTypeRoundTripsWithNulls) {
  Source src(GetParam());
  Driver d;
  const bool pg = GetParam() == Db::postgresql;
  ASSERT_EQ(d.run(std::string("CREATE TABLE T (I INTEGER, S SMALLINT, F ") +
                  (pg ? "DOUBLE PRECISION" : "DOUBLE") +
                  ", P DECIMAL(9,2), C VARCHAR(10), DT DATE, L TEXT)"),
            0)
      << d.error_text();
  const std::vector<Area::Col> cols = {{t::INTEGER, 4}, {t::SMALLINT, 2}, {t::FLOAT, 8},
                                       {t::DECIMAL, 9 << 8 | 2}, {t::CHAR, 10}, {t::DATE, 10},
                                       {t::LONG_VARCHAR, 4096}};
  Area in(cols);
  qn::st<int32_t>(in.data(0), -123456);
  qn::st<int16_t>(in.data(1), -321);
  double f = 2.5e-3;
  std::memcpy(in.data(2), &f, 8);
  const uint8_t packed[5] = {0x00, 0x12, 0x34, 0x50, 0x0D};  // -1234.50
  std::memcpy(in.data(3), packed, 5);
  std::memcpy(in.data(4), "O'HARA    ", 10);
  std::memcpy(in.data(5), "1995-06-15", 10);
  qn::st<uint16_t>(in.data(6), 5);
  std::memcpy(in.data(6) + 2, "a\\%_b", 5);
  const char* insert = "INSERT INTO T VALUES (:A001, :A002, :A003, :A004, :A005, :A006, :A007)";
  ASSERT_EQ(d.run(insert, in.fp()), 0) << d.error_text();
  for (int k = 0; k < 7; ++k) in.set_ind(k, -1);
  ASSERT_EQ(d.run(insert, in.fp()), 0) << d.error_text();

  ASSERT_EQ(d.run("SELECT I, S, F, P, C, DT, L FROM T ORDER BY I IS NULL, I"), 0) << d.error_text();
  farptr described = Area::empty(8);
  ASSERT_EQ(d.call(qn::odbc::kDescribe, 1, described), 0);
  EXPECT_EQ(d.second(), 7);
  const uint8_t* h = qn::mem::at(described, qn::sql::sqlda::bytes_for(8));
  const uint16_t want_types[7] = {t::INTEGER, t::SMALLINT, t::FLOAT, t::DECIMAL, t::CHAR, t::DATE,
                                  t::LONG_VARCHAR};
  const uint16_t want_lens[7] = {4, 2, 8, 9 << 8 | 2, 10, 10, 4096};
  for (int k = 0; k < 7; ++k) {
    const uint8_t* e = h + qn::sql::sqlda::entry_at(k);
    EXPECT_EQ(qn::sql::sqlda::SQLTYPE.get(e), want_types[k]) << "column " << k;
    EXPECT_EQ(qn::sql::sqlda::SQLLEN.get(e), want_lens[k]) << "column " << k;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + qn::sql::sqlda::entry_at(4) + qn::sql::sqlda::NAME), 2),
            pg ? "c " : "C ");

  Area out(cols);
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0) << d.error_text();
  for (int k = 0; k < 7; ++k) EXPECT_EQ(out.ind(k), 0) << "column " << k;
  EXPECT_EQ(qn::ld<int32_t>(out.data(0)), -123456);
  EXPECT_EQ(qn::ld<int16_t>(out.data(1)), -321);
  double g;
  std::memcpy(&g, out.data(2), 8);
  EXPECT_EQ(g, f);
  EXPECT_EQ(std::memcmp(out.data(3), packed, 5), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(4)), 10), "O'HARA    ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(5)), 10), "1995-06-15");
  EXPECT_EQ(qn::ld<uint16_t>(out.data(6)), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(6) + 2), 5), "a\\%_b");

  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0) << d.error_text();
  for (int k = 0; k < 7; ++k) EXPECT_EQ(out.ind(k), -1) << "column " << k;
  EXPECT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), qn::odbc::kNoMoreRows);
}

// Values that do not fit their SQLDA type: indicator -2, the rest of the
// row delivered.
TEST_P(OnBoth, ValuesThatDoNotConvertGetMinusTwo) {
  Source src(GetParam());
  Driver d;
  ASSERT_EQ(d.run("SELECT 'abc', 70000, '1995-13-01', 123456789.5, 'ok'"), 0) << d.error_text();
  Area out({{t::INTEGER, 4}, {t::SMALLINT, 2}, {t::DATE, 10}, {t::DECIMAL, 5 << 8 | 2}, {t::CHAR, 4}});
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0) << d.error_text();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out.ind(k), -2) << "column " << k;
  EXPECT_EQ(out.ind(4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(4)), 4), "ok  ");
}

// The lexer pass: escapes unwrapped, date escapes in the database's form,
// host variables renamed, quoted texts left alone.
TEST_P(OnBoth, LexerPassUnwrapsEscapesOutsideQuotedTexts) {
  Source src(GetParam());
  Driver d;
  Area in({{t::CHAR, 3}});
  std::memcpy(in.data(0), "xyz", 3);
  ASSERT_EQ(d.run("SELECT {fn UPPER('a{fn b}:A001')}, {d '1995-06-15'}, :A001, '}'", in.fp()), 0)
      << d.error_text();
  Area out({{t::CHAR, 11}, {t::DATE, 10}, {t::CHAR, 3}, {t::CHAR, 1}});
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0) << d.error_text();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(0)), 11), "A{FN B}:A00");
  EXPECT_EQ(out.ind(0), 12);  // cut: the full length shows
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(1)), 10), "1995-06-15");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(2)), 3), "xyz");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data(3)), 1), "}");
}

TEST_P(OnBoth, OneStatementPerCallAndTheDatabasesOwnText) {
  Source src(GetParam());
  Driver d;
  ASSERT_EQ(d.run("CREATE TABLE EMP (EMPID INTEGER)"), 0) << d.error_text();
  ASSERT_EQ(d.run("INSERT INTO EMP VALUES (1)"), 0) << d.error_text();
  EXPECT_EQ(d.run("SELECT 1; DROP TABLE EMP"), qn::odbc::kFailed);
  EXPECT_NE(qn::sql::env::LAST_SQL_CODE.get(d.block()), 0);
  EXPECT_FALSE(d.error_text().empty());
  ASSERT_EQ(d.run("SELECT COUNT(*) FROM EMP"), 0) << d.error_text();
  Area out({{t::INTEGER, 4}});
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0);
  EXPECT_EQ(qn::ld<int32_t>(out.data(0)), 1);

  EXPECT_EQ(d.run("SELECT * FROM NOSUCH"), qn::odbc::kFailed);
  std::string text = d.error_text();
  EXPECT_TRUE(text.find("no such table") != std::string::npos ||
              text.find("does not exist") != std::string::npos)
      << text;
  // A failed statement leaves the connection usable.
  EXPECT_EQ(d.run("SELECT 1"), 0) << d.error_text();
}

// A text holding a NUL byte is refused alike on both databases (one would
// keep it, the other cut the value there), and nothing is stored.
TEST_P(OnBoth, ATextHoldingANulByteIsRefused) {
  Source src(GetParam());
  Driver d;
  ASSERT_EQ(d.run("CREATE TABLE Z (V VARCHAR(10))"), 0) << d.error_text();
  Area in({{t::CHAR, 5}});
  std::memcpy(in.data(0), "AB\0CD", 5);
  EXPECT_EQ(d.run("INSERT INTO Z VALUES (:A001)", in.fp()), qn::odbc::kFailed);
  EXPECT_NE(d.error_text().find("NUL BYTE"), std::string::npos) << d.error_text();
  ASSERT_EQ(d.run("SELECT COUNT(*) FROM Z"), 0);
  Area out({{t::INTEGER, 4}});
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0);
  EXPECT_EQ(qn::ld<int32_t>(out.data(0)), 0);
  // One that a database gives back does not convert (only SQLite can
  // hold one).
  if (GetParam() == Db::sqlite) {
    ASSERT_EQ(d.run("SELECT 'A' || CHAR(0) || 'B'"), 0) << d.error_text();
    Area text({{t::CHAR, 5}});
    ASSERT_EQ(d.call(qn::odbc::kFetch, 1, text.fp()), 0);
    EXPECT_EQ(text.ind(0), qn::sql::kIndNotConverted);
  }
}

// One rule on both: blanks and comments may follow a statement's
// semicolon, another statement may not.
TEST_P(OnBoth, ACommentAfterTheLastStatementIsNoSecondStatement) {
  Source src(GetParam());
  Driver d;
  for (const char* text : {"SELECT 1; -- the last", "SELECT 1; /* the last */ ", "SELECT 1 -- the last"})
    EXPECT_EQ(d.run(text), 0) << text << ": " << d.error_text();
  for (const char* text : {"SELECT 1; SELECT 2", "SELECT 1; -- one\nSELECT 2"})
    EXPECT_EQ(d.run(text), qn::odbc::kFailed) << text;
}

TEST_P(OnBoth, AParameterThatDoesNotReadRefusesTheStatement) {
  Source src(GetParam());
  Driver d;
  ASSERT_EQ(d.run("CREATE TABLE P (V DECIMAL(5,0))"), 0) << d.error_text();
  Area in({{t::DECIMAL, 5 << 8}});
  const uint8_t bad[3] = {0x12, 0x34, 0x57};  // sign nibble 7
  std::memcpy(in.data(0), bad, 3);
  EXPECT_EQ(d.run("INSERT INTO P VALUES (:A001)", in.fp()), qn::odbc::kFailed);
  EXPECT_NE(d.error_text().find("SIGN"), std::string::npos) << d.error_text();
  ASSERT_EQ(d.run("SELECT COUNT(*) FROM P"), 0);
  Area out({{t::INTEGER, 4}});
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0);
  EXPECT_EQ(qn::ld<int32_t>(out.data(0)), 0);
}

TEST(QnodbcPostgresql, ServerThatGoesAwayMidFetchFailsTheFetch) {
  Source src(Db::postgresql);
  Driver d;
  ASSERT_EQ(d.run("SELECT g FROM generate_series(1, 50000000) g"), 0) << d.error_text();
  Area out({{t::INTEGER, 4}});
  ASSERT_EQ(d.call(qn::odbc::kFetch, 1, out.fp()), 0);
  src.server()->stop();
  int32_t r = 0;
  for (int k = 0; k < 100000000 && r == 0; ++k) r = d.call(qn::odbc::kFetch, 1, out.fp());
  // The connection is gone, which is no refused statement: the fetch and
  // the next statement (its connect failing) say so.
  EXPECT_EQ(r, qn::odbc::kLost);
  EXPECT_FALSE(d.error_text().empty());
  EXPECT_EQ(d.run("SELECT 1"), qn::odbc::kLost);
  EXPECT_FALSE(d.error_text().empty());
}

TEST(QnodbcPostgresql, ConnectionThatFailsGivesTheLibrarysText) {
  Source src(Db::sqlite);
  qn::test::TempDir nowhere("quarn-pg-none-", "/tmp");
  src.point_postgresql_at(nowhere.path());
  Driver d;
  EXPECT_EQ(d.run("SELECT 1"), qn::odbc::kLost);
  EXPECT_NE(d.error_text().find(nowhere.path()), std::string::npos) << d.error_text();
}

TEST(QnodbcSqlite, DatabaseNameIsAPathNeverAUri) {
  Source src(Db::sqlite);
  std::ofstream(src.dir().path() + "/ODBC.INI")
      << "[ODBC Data Sources]\nU=sqlite\n[U]\nDatabase=file:x.db?mode=memory\n";
  Driver d;
  ASSERT_EQ(d.run("CREATE TABLE Z (A INTEGER)"), 0) << d.error_text();
  std::ifstream made(src.dir().path() + "/file:x.db?mode=memory");
  EXPECT_TRUE(made.good());
}

}  // namespace
