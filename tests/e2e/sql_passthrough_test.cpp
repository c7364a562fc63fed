// Statements typed at quarn for the SQLODBC interface, run on SQLite (DEMO)
// and on a private PostgreSQL server (PGDEMO): the result's layout and row
// count, one statement per command, and the database's own error text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pg_server.h"
#include "quarn_run.h"

namespace {

using qn::e2e::Invocation;
using qn::e2e::Result;

// The same SQL scripts run against both databases, with Passthrough as the fixture parameterised
// by Db. Its run_lines prepares the database, writes an ODBC.INI into a fresh windir, selects the
// source and runs the script, and the tests then search the output for exact lines. The last test
// stands apart from the fixture because it checks the source and database settings themselves.
enum class Db { sqlite, postgresql };

class Passthrough : public ::testing::TestWithParam<Db> {
 protected:
  Result run_lines(const std::string& lines) {
    Invocation in;
    in.windir = qn::e2e::temp_dir();
    std::string source = "DEMO";
    // The server must be up and its database created before ODBC.INI is written, because the file
    // quotes its socket directory.
    if (GetParam() == Db::postgresql) {
      pg_ = std::make_unique<qn::test::PgServer>();
      pg_->create_database("demo");
      source = "PGDEMO";
    }
    // Both sources are listed for either parameter; under SQLite pg_ is null and Servername stays
    // blank, which does no harm as PGDEMO is not selected.
    qn::e2e::write_file(in.windir + "/ODBC.INI",
                        "[ODBC Data Sources]\nDEMO=sqlite\nPGDEMO=postgresql\n\n[DEMO]\nDriver=sqlite\n"
                        "Database=demo.db\n\n[PGDEMO]\nDriver=postgresql\nServername=" +
                            (pg_ ? pg_->socket_dir() : std::string()) + "\nPort=" + std::to_string(qn::test::PgServer::kPort) +
                            "\nDatabase=demo\nUserId=" + qn::test::PgServer::kUser + "\n");
    in.input = "SQL SQLODBC SET SOURCE " + source + "\n" + lines + "FIN\n";
    return qn::e2e::run(in);
  }
  // Null for SQLite. Held by the fixture, not by run_lines, so the server object outlives the run
  // that uses it.
  std::unique_ptr<qn::test::PgServer> pg_;
};

INSTANTIATE_TEST_SUITE_P(Databases, Passthrough, ::testing::Values(Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) {
                           // Becomes the suffix of the test name, so a failure tells which
                           // database it came from.
                           return std::string(p.param == Db::sqlite ? "DEMO" : "PGDEMO");
                         });

bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

TEST_P(Passthrough, ATableIsMadeFilledAndShown) {
  const Result r = run_lines(
      // A statement longer than an input line runs over the lines up to END.
      "SQL SQLODBC\n"
      "CREATE TABLE EMP (EMPID INTEGER, LNAME VARCHAR(15),\n"
      "  SALARY DECIMAL(9,2), HIRED DATE)\n"
      "END\n"
      "SQL SQLODBC INSERT INTO EMP VALUES (1, 'SMITH', 1234.50, '1995-06-15')\n"
      "SQL SQLODBC SELECT EMPID, LNAME, SALARY, HIRED FROM EMP\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The newlines at both ends pin the whole line, spacing included. Numbers are right-aligned with
  // their headings (EMPID and 1 both end in column 11), while text and dates start at the left.
  EXPECT_TRUE(has(r.out, "\n      EMPID  LNAME                 SALARY  HIRED\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\n          1  SMITH                1234.50  1995-06-15\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\n (QRN1354) NUMBER OF ROWS : 1\n")) << r.out;
}

TEST_P(Passthrough, OneStatementPerCommandAndTheDatabasesText) {
  const Result r = run_lines(
      "SQL SQLODBC CREATE TABLE EMP (EMPID INTEGER)\n"
      "SQL SQLODBC INSERT INTO EMP VALUES (7)\n"
      "SQL SQLODBC SELECT 1; DROP TABLE EMP\n"
      "SQL SQLODBC SELECT EMPID FROM EMP\n"
      "SQL SQLODBC SELECT * FROM NOSUCH\n");
  EXPECT_TRUE(has(r.out, "(QRN1400)")) << r.out;
  // EMP survives the refused pair of statements.
  EXPECT_TRUE(has(r.out, "\n      EMPID\n          7\n (QRN1354) NUMBER OF ROWS : 1\n")) << r.out;
  // Each database words the error its own way, and PostgreSQL folds unquoted names to lower case,
  // hence nosuch.
  const bool text = has(r.out, "no such table: NOSUCH") || has(r.out, "relation \"nosuch\" does not exist");
  EXPECT_TRUE(text) << r.out;
}

TEST_P(Passthrough, NullsAndEmptyResults) {
  const Result r = run_lines(
      "SQL SQLODBC CREATE TABLE N (A INTEGER, B VARCHAR(3))\n"
      "SQL SQLODBC SELECT A, B FROM N\n"
      "SQL SQLODBC INSERT INTO N VALUES (NULL, NULL)\n"
      "SQL SQLODBC SELECT A, B FROM N\n");
  // The first SELECT runs before the INSERT: an empty result still prints its headings, directly
  // followed by a count of 0.
  EXPECT_TRUE(has(r.out, "\n          A  B\n (QRN1354) NUMBER OF ROWS : 0\n")) << r.out;
  // A null shows as a full stop, placed as a value of its column would be: right-aligned for the
  // integer, left-aligned for the text.
  EXPECT_TRUE(has(r.out, "\n          .  .\n (QRN1354) NUMBER OF ROWS : 1\n")) << r.out;
}

}  // namespace

namespace {

TEST(PassthroughSettings, TheDatabaseAndSourceSetAreTheOnesUsed) {
  Invocation in;
  in.windir = qn::e2e::temp_dir();
  qn::e2e::write_file(in.windir + "/ODBC.INI", "[ODBC Data Sources]\nDEMO=sqlite\n\n[DEMO]\nDatabase=demo.db\n");
  in.input =
      "SQL SQLODBC SET DATABASE OTHER.DB\n"
      "SQL SQLODBC CREATE TABLE T (A INTEGER)\n"
      "SQL SQLODBC SET SOURCE NOSUCH\n"
      "SQL SQLODBC SELECT 1\n"
      "FIN\n";
  const Result r = qn::e2e::run(in);
  // CREATE TABLE forces a write, so a file with content shows that OTHER.DB was really used, and
  // that its relative name was resolved in windir.
  EXPECT_TRUE(qn::e2e::read_file(in.windir + "/OTHER.DB").size() > 0) << r.out;
  // The database named in ODBC.INI received nothing, so SET DATABASE took its place.
  EXPECT_TRUE(qn::e2e::read_file(in.windir + "/demo.db").empty());
  EXPECT_TRUE(has(r.out, "(QRN1400)")) << r.out;
  EXPECT_TRUE(has(r.out, "DATA SOURCE NOT FOUND IN ODBC.INI: NOSUCH")) << r.out;
}

}  // namespace
