// QNSQL's entries as their callers use them, on an SQLite database of a
// data source in the test's own settings directory, read back with
// sqlite3.  The command routine SQL, as the command loop chains it: the
// interface word of the line looked up among QNADAPT's interfaces (a
// SUFFIX or one of its aliases), then the rest of the line: a SET of the
// interface, or a statement run through the interface's driver; an unknown
// interface and a statement the database refuses are said, and the line is
// used up either way.  The generic interface QMFCRT, QMFOPN, QMFINT and
// QMFCLO, as a MODIFY run over a master whose SUFFIX names the interface
// reaches them through QNSTUB: the table made from the master, rows
// included, matched, updated and deleted by the request of SMCM, a
// duplicate key answered 430, and the run's changes committed at the close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/smcm.h"
#include "qn/bytes.h"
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

// The generic interface over EMP (SUFFIX SQLODBC), its key EMPID.
struct GenericInterface : SqlCommand {
  using OpenClose = void(uint8_t*, const char*, int32_t*, const int32_t*, uint8_t*);
  using Request = void(uint8_t*, const char*, int32_t*, const int32_t*, uint8_t*, uint8_t*);
  OpenClose* qmfopn = nullptr;
  OpenClose* qmfclo = nullptr;
  Request* qmfint = nullptr;
  void (*qmfcrt)(uint8_t*, int32_t*, const char*) = nullptr;

  void SetUp() override {
    SqlCommand::SetUp();
    std::ofstream(dir.path() + "/EMP.MAS") << "FILENAME=EMP, SUFFIX=SQLODBC,$\n"
                                              "SEGNAME=EMP, SEGTYPE=S1,$\n"
                                              "FIELDNAME=EMPID, ALIAS=EID, FORMAT=I9,$\n"
                                              "FIELDNAME=LNAME, ALIAS=LN, FORMAT=A15,$\n"
                                              "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D9.2,$\n";
    std::ofstream(dir.path() + "/EMP.ACX") << "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $\n";
    mod::hmodule h = mod::load("QNSQL");
    qmfopn = reinterpret_cast<OpenClose*>(mod::sym(h, "QMFOPN"));
    qmfclo = reinterpret_cast<OpenClose*>(mod::sym(h, "QMFCLO"));
    qmfint = reinterpret_cast<Request*>(mod::sym(h, "QMFINT"));
    qmfcrt = reinterpret_cast<void (*)(uint8_t*, int32_t*, const char*)>(mod::sym(h, "QMFCRT"));
    ASSERT_TRUE(qmfopn && qmfclo && qmfint && qmfcrt);
    // The FILE clause's FILRET describes the master.
    mod::hmodule file = mod::load("QNFILE");
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(file, "QNFILE"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    auto* filret = reinterpret_cast<void (*)()>(mod::sym(file, "FILRET"));
    ASSERT_NE(filret, nullptr);
    std::string line = "FILE EMP";
    line.resize(currnt::COMMAND_LINE.len, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), line.size());
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(8);
    currnt::ERROR_FLAG.put(0);
    filret();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    ASSERT_EQ(run("SQLODBC SET SOURCE DEMO"), "");
  }

  // The transaction's fields in LINREC.
  void transaction(int32_t id, const std::string& name, double salary) {
    st<int32_t>(block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 4), id);
    uint8_t* n = block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(2).get()), 15);
    std::memset(n, ' ', 15);
    std::memcpy(n, name.data(), name.size());
    st<double>(block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(3).get()), 8), salary);
  }
  std::string datrec_name() {
    std::string v(reinterpret_cast<const char*>(block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(2).get()), 15)), 15);
    return v.substr(0, v.find_last_not_of(' ') + 1);
  }
  double datrec_salary() { return ld<double>(block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(3).get()), 8)); }

  // One operation of the run on segment 1; the status it answered.
  int32_t request(int32_t operation) {
    smcm::ROUTE_SEGMENT.put(1);
    int32_t status = -1;
    qmfint(nullptr, "QRN ", &status, &operation, smcm::ROUTE_REQUEST.ptr(), nullptr);
    return status;
  }
  int32_t open() {
    int32_t status = -1;
    const int32_t op = 1;
    qmfopn(nullptr, "OPN ", &status, &op, smcm::ROUTE_REQUEST.ptr());
    return status;
  }
  int32_t close() {
    int32_t status = -1;
    const int32_t op = 12;
    qmfclo(nullptr, "CLO ", &status, &op, smcm::ROUTE_REQUEST.ptr());
    return status;
  }
};

TEST_F(GenericInterface, ARunMakesTheTableAndItsRowsAreWhatTheDatabaseHolds) {
  int32_t status = -1;
  qmfcrt(nullptr, &status, "EMP");
  ASSERT_EQ(status, 0) << captured;
  const std::string schema = sqlite(".schema EMP");
  // A column for each field, named by its alias; the access
  // description's key the primary key.
  EXPECT_TRUE(has(schema, "CREATE TABLE EMP (EID INTEGER, LN VARCHAR(15), SAL DOUBLE PRECISION, PRIMARY KEY (EID))"))
      << schema;

  EXPECT_EQ(request(8), 8) << "nothing is served before the open";
  ASSERT_EQ(open(), 0) << captured;
  constexpr int32_t kInclude = 8, kMatch = 2, kUpdate = 6, kDelete = 7;
  for (const auto& [id, name, salary] : {std::tuple<int32_t, std::string, double>{1, "SMITH", 1234.5},
                                         {2, "O'BRIEN", 99}, {3, "JONES", 10.25}}) {
    transaction(id, name, salary);
    EXPECT_EQ(request(kInclude), 0) << name;
    EXPECT_EQ(smcm::ROUTE_OPTION.get(), 1) << "one row stored";
  }
  transaction(1, "SMITH AGAIN", 1);
  EXPECT_EQ(request(kInclude), 430) << "a key that is there already";

  transaction(2, "", 0);
  ASSERT_EQ(request(kMatch), 0);
  EXPECT_EQ(smcm::ROUTE_STATUS.get(), 0) << "found";
  EXPECT_EQ(datrec_name(), "O'BRIEN");
  EXPECT_EQ(datrec_salary(), 99);
  transaction(9, "", 0);
  ASSERT_EQ(request(kMatch), 0);
  EXPECT_EQ(smcm::ROUTE_STATUS.get(), 1) << "no row with that key";

  // SALARY of 1 changed (field 3 in the change map), 3 deleted.
  transaction(1, "NOT WRITTEN", 2000);
  std::memset(smcm::ROUTE_CHANGES.ptr(), 0, smcm::ROUTE_CHANGES.len);
  smcm::ROUTE_CHANGES.ptr()[0] = 0x20;
  EXPECT_EQ(request(kUpdate), 0);
  EXPECT_EQ(smcm::ROUTE_UPDATED.get(), 1);
  transaction(3, "", 0);
  EXPECT_EQ(request(kDelete), 0);
  EXPECT_EQ(smcm::ROUTE_OPTION.get(), 1);

  EXPECT_EQ(close(), 0) << captured;
  EXPECT_EQ(sqlite("SELECT EID, LN, SAL FROM EMP ORDER BY EID"), "1|SMITH|2000.0\n2|O'BRIEN|99.0\n");
  EXPECT_EQ(request(kMatch), 8) << "nothing is served after the close";
}

TEST_F(GenericInterface, ATableThatIsNotThereEndsTheRunAtItsOpen) {
  // The master's table was never made.
  const int32_t status = open();
  EXPECT_EQ(status, 16) << captured;
  EXPECT_TRUE(has(captured, "EMP")) << captured;
  transaction(1, "SMITH", 1);
  EXPECT_EQ(request(8), 8) << "the run is not open";
  EXPECT_FALSE(has(sqlite(".tables"), "EMP"));
}

}  // namespace
