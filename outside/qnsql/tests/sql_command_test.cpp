// QNSQL's command routine SQL as the command loop chains it: the interface
// word of the line looked up among QNADAPT's interfaces (a SUFFIX or one of
// its aliases), then the rest of the line: a SET of the interface, or a
// statement run through the interface's driver on an SQLite database of a
// data source in the test's own settings directory.  What a statement
// changed is read back with sqlite3; an unknown interface and a statement
// the database refuses are said, and the line is used up either way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dosname.h"
#include "qn/module.h"
#include "qn/session.h"
#include "temp_dir.h"

using namespace qn;

namespace {

std::string captured;
void capture(const char* text, size_t n) { captured.append(text, n); }

struct SqlCommand : ::testing::Test {
  // A short directory: the engine's file definitions hold paths of up to
  // 64 characters.
  qn::test::TempDir dir{"qnsql-", "/tmp"};
  std::unique_ptr<qn::test::Host> host;
  std::string was;
  void (*sql)() = nullptr;

  void SetUp() override {
    // The data source DEMO, an SQLite database in the current directory,
    // known only to this test's settings.
    ::setenv("QUARN_WINDIR", dir.path().c_str(), 1);
    std::ofstream(dir.path() + "/ODBC.INI") << "[ODBC Data Sources]\r\nDEMO=sqlite\r\n\r\n"
                                               "[DEMO]\r\nDriver=sqlite\r\nDatabase=demo.db\r\n";
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    host = std::make_unique<qn::test::Host>();
    ASSERT_EQ(host->docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    ASSERT_EQ(dos::change_dir(dos::to_dos(dir.path())), 0);
    mod::hmodule h = mod::load("QNSQL");
    ASSERT_NE(h, 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, "QNSQL"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    sql = reinterpret_cast<void (*)()>(mod::sym(h, "SQL"));
    ASSERT_NE(sql, nullptr);
    session::set_face(session::Face::Screen);
    captured.clear();
    console::set_writer(&capture);
  }
  void TearDown() override {
    console::set_writer(nullptr);
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
  }

  // The rest of the line after "SQL " as the command loop leaves it;
  // answers what was shown.
  std::string run(const std::string& rest) {
    const std::string line = "SQL " + rest;
    std::memset(currnt::COMMAND_LINE.ptr(), ' ', currnt::COMMAND_LINE.len);
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), line.size());
    currnt::SCAN_POSITION.put(4);
    currnt::CHARS_LEFT.put(int16_t(rest.size()));
    captured.clear();
    sql();
    std::string out;
    for (size_t i = 0; i < captured.size(); ++i) {
      out += captured[i];
      if (captured[i] == '\n' && i + 1 < captured.size() && captured[i + 1] == '\r') ++i;
    }
    return out;
  }

  // What sqlite3 answers for the query on the database the source names.
  std::string sqlite(const std::string& query) {
    const std::string command = "sqlite3 '" + dir.path() + "/demo.db' \"" + query + "\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      std::array<char, 256> buffer;
      for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) out.append(buffer.data(), n);
      ::pclose(p);
    }
    return out;
  }
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST_F(SqlCommand, AnInterfaceThatIsNotThereIsNamedAndNothingRuns) {
  for (const char* rest : {"NOSUCH CREATE TABLE T (A INTEGER)", "SQLODBCX SET SOURCE DEMO"}) {
    SCOPED_TRACE(rest);
    currnt::ERROR_FLAG.put(0);
    const std::string out = run(rest);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
    EXPECT_TRUE(has(out, "(QRN1351) UNKNOWN SQL INTERFACE")) << out;
    EXPECT_TRUE(has(out, std::string(rest).substr(0, std::string(rest).find(' ')))) << "the word is named\n" << out;
  }
  EXPECT_FALSE(has(sqlite(".tables"), "T")) << "no database was touched";
  currnt::ERROR_FLAG.put(0);
  const std::string out = run("");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1) << "SQL without an interface";
  EXPECT_TRUE(has(out, "(QRN1351)")) << out;
}

TEST_F(SqlCommand, StatementsRunOnTheSourceSetAndTheirRowsAreShown) {
  // The interface by its SUFFIX and by its alias ODBC: one interface.
  EXPECT_EQ(run("SQLODBC SET SOURCE DEMO"), "");
  EXPECT_EQ(currnt::CHARS_LEFT.get(), 0) << "the SET takes the whole line";
  std::string out = run("SQLODBC CREATE TABLE EMP (EMPID INTEGER, LNAME VARCHAR(15))");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << out;
  EXPECT_EQ(currnt::CHARS_LEFT.get(), 0) << "the statement takes the whole line";
  run("ODBC INSERT INTO EMP VALUES (1, 'SMITH')");
  run("SQLODBC INSERT INTO EMP VALUES (2, 'JONES')");
  EXPECT_EQ(sqlite("SELECT EMPID, LNAME FROM EMP ORDER BY EMPID"), "1|SMITH\n2|JONES\n");

  out = run("SQLODBC SELECT EMPID, LNAME FROM EMP ORDER BY EMPID");
  EXPECT_TRUE(has(out, "      EMPID  LNAME\n")) << out;
  EXPECT_TRUE(has(out, "          1  SMITH\n")) << out;
  EXPECT_TRUE(has(out, "          2  JONES\n")) << out;
  EXPECT_TRUE(has(out, "(QRN1354) NUMBER OF ROWS : 2")) << out;
}

TEST_F(SqlCommand, WhatTheDatabaseRefusesIsSaidInItsOwnWordsAndChangesNothing) {
  run("SQLODBC SET SOURCE DEMO");
  run("SQLODBC CREATE TABLE T (A INTEGER PRIMARY KEY)");
  run("SQLODBC INSERT INTO T VALUES (7)");
  struct Case {
    const char* statement;
    const char* text;  // the database's own words
  };
  const Case cases[] = {
      {"SQLODBC SELECT * FROM NOSUCH", "no such table: NOSUCH"},
      {"SQLODBC INSERT INTO T VALUES (7)", "UNIQUE"},
      {"SQLODBC SELECT 1; DROP TABLE T", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string out = run(c.statement);
    EXPECT_TRUE(has(out, "(QRN1400)")) << out;
    EXPECT_TRUE(has(out, c.text)) << out;
    EXPECT_EQ(currnt::CHARS_LEFT.get(), 0);
    EXPECT_EQ(sqlite("SELECT A FROM T"), "7\n") << "the table is as it was";
  }
  // A value the interface's SET does not take.
  const std::string out = run("SQLODBC SET AUTOCOMMIT MAYBE");
  EXPECT_TRUE(has(out, "(QRN1355) INVALID VALUE IN SET COMMAND")) << out;
  EXPECT_TRUE(has(out, "MAYBE")) << out;
}

}  // namespace
