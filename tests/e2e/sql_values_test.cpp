// SQL tables as a user meets them, one table of cases run on SQLite (DEMO)
// and on a private PostgreSQL server (PGDEMO): MODIFY over the same table
// again in one session, dates both ways, numbers and texts unchanged, a
// connection that is refused or goes away, and the SQL sent shown on the
// trace stream.  What was stored is read back with the database's own
// client program.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pg_server.h"
#include "quarn_run.h"

namespace {

using namespace qn::e2e;

enum class Db { sqlite, postgresql };

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

size_t count_of(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

std::string output_of(const std::vector<std::string>& args) {
  Invocation in;
  in.program = args[0];
  in.args.assign(args.begin() + 1, args.end());
  return run(in).out;
}

class SqlValues : public ::testing::TestWithParam<Db> {
 protected:
  void SetUp() override {
    if (GetParam() == Db::postgresql) {
      pg_ = std::make_unique<qn::test::PgServer>();
      pg_->create_database("demo");
    }
    write_file(windir_ + "/ODBC.INI",
               "[ODBC Data Sources]\nDEMO=sqlite\nPGDEMO=postgresql\n\n[DEMO]\nDriver=sqlite\n"
               "Database=demo.db\n\n[PGDEMO]\nDriver=postgresql\nServername=" +
                   (pg_ ? pg_->socket_dir() : std::string()) + "\nPort=" + std::to_string(qn::test::PgServer::kPort) +
                   "\nDatabase=demo\nUserId=" + qn::test::PgServer::kUser + "\n");
  }
  // One session of quarn with the lines typed in (the source chosen
  // first); its output without carriage returns.
  Result session(const std::string& text) {
    Invocation in;
    in.cwd = dir_;
    in.windir = windir_;
    in.args = {"NOMENU"};
    in.input = "SQL SQLODBC SET SOURCE " + std::string(pg_ ? "PGDEMO" : "DEMO") + "\n" + text + "FIN\n";
    in.timeout_seconds = 120;
    Result r = run(in);
    std::string out;
    for (char c : r.out)
      if (c != '\r') out += c;
    r.out = out;
    return r;
  }
  // A statement run by the database's own client; its rows as a|b|c.
  std::string client(const std::string& statement) {
    if (!pg_) return output_of({"/usr/bin/sqlite3", windir_ + "/demo.db", statement});
    return output_of({"/usr/bin/psql", "-h", pg_->socket_dir(), "-p", pg_->port(), "-U", pg_->user(), "-d", "demo",
                      "-A", "-t", "-q", "-c", statement});
  }
  bool sqlite() const { return !pg_; }

  std::string dir_ = temp_dir();
  std::string windir_ = temp_dir();
  std::unique_ptr<qn::test::PgServer> pg_;
};

INSTANTIATE_TEST_SUITE_P(Databases, SqlValues, ::testing::Values(Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) {
                           return std::string(p.param == Db::sqlite ? "DEMO" : "PGDEMO");
                         });

const char* const kEmpMaster =
    "FILENAME=EMP, SUFFIX=SQLODBC,$\nSEGNAME=EMP, SEGTYPE=S1,$\n"
    "FIELDNAME=EMPID, ALIAS=EID, FORMAT=I9,$\nFIELDNAME=LNAME, ALIAS=LN, FORMAT=A15,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D12.3,$\n";

const char* const kEmpProcedure =
    "MODIFY FILE EMP\nFREEFORM EMPID LNAME SALARY\nMATCH EMPID\nON NOMATCH INCLUDE\n"
    "ON MATCH UPDATE LNAME SALARY\nEND\n";

// The statistics lines of each run of an output, in order.
std::vector<std::string> statistics(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (has(l, "TRANSACTIONS:") || has(l, "SEGMENTS:")) lines.push_back(l);
  return lines;
}

// The same MODIFY run twice in one session, over a table that holds its
// rows: both runs find every key, change the same rows and send the same
// statements (the trace shows them run by run, each from its BEGIN).
TEST_P(SqlValues, TwoRunsOfOneTableInASessionGiveTheSameResultsAndStatements) {
  write_file(dir_ + "/EMP.MAS", kEmpMaster);
  write_file(dir_ + "/EMP.ACX", "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $\n");
  session("CREATE FILE EMP\n" + std::string(kEmpProcedure) + "1,SMITH,10\n2,JONES,20\nEND\n");
  const std::string run = std::string(kEmpProcedure) + "1,SMITH,11\n2,JONES,21\nEND\n";
  const Result r = session("FILEDEF FSTRACE4 DISK T4.TXT\n" + run + run);
  EXPECT_FALSE(has(r.out, "(QRN415)")) << r.out;
  EXPECT_FALSE(has(r.out, "(QRN428)")) << r.out;
  const std::vector<std::string> lines = statistics(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], " TRANSACTIONS: TOTAL=     2  ACCEPTED=     2  REJECTED=     0") << r.out;
  EXPECT_EQ(lines[1], " SEGMENTS:     INPUT=     0  UPDATED =     2  DELETED =     0") << r.out;
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_EQ(lines[3], lines[1]);
  // The trace's records run by run, each run from its BEGIN.
  std::vector<std::vector<std::string>> runs;
  std::istringstream trace(read_file(dir_ + "/T4.TXT"));
  for (std::string l; std::getline(trace, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == "   BEGIN;") runs.emplace_back();
    if (!runs.empty() && l != "\x1a") runs.back().push_back(l);
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(std::find(runs[0].begin(), runs[0].end(),
                      "   UPDATE EMP SET LN = :A001, SAL = :A002 WHERE EID = :A003;"),
            runs[0].end());
  EXPECT_EQ(client("SELECT EID, LN FROM EMP ORDER BY EID"), "1|SMITH\n2|JONES\n");
}

// Date fields travel as SQL dates: included and updated, the client shows
// the dates themselves, and a match reads them back into each field's own
// form.
TEST_P(SqlValues, DatesGoInAndComeBackAsDates) {
  write_file(dir_ + "/CAL.MAS",
             "FILENAME=CAL, SUFFIX=SQLODBC,$\nSEGNAME=CAL, SEGTYPE=S1,$\n"
             "FIELDNAME=ID, ALIAS=ID, FORMAT=I9,$\nFIELDNAME=HIRED, ALIAS=HD, FORMAT=YYMD,$\n"
             "FIELDNAME=SEEN, ALIAS=SN, FORMAT=MDYY,$\n");
  write_file(dir_ + "/CAL.ACX", "SEGNAME=CAL, TABLENAME=CAL, KEYS=ID, $\n");
  struct Case {
    const char* yymd;  // as typed for the YYMD field
    const char* mdyy;  // the same date for the MDYY field
    const char* sql;   // as the database shows it
    const char* shown; // the YYMD field as TYPE shows it
  };
  const Case cases[] = {{"20010315", "03152001", "2001-03-15", "2001/03/15"},
                        {"19000101", "01011900", "1900-01-01", "1900/01/01"},
                        {"20000229", "02292000", "2000-02-29", "2000/02/29"},
                        {"99991231", "12319999", "9999-12-31", "9999/12/31"}};
  const std::string procedure =
      "MODIFY FILE CAL\nFREEFORM ID HIRED SEEN\nMATCH ID\nON NOMATCH INCLUDE\n"
      "ON MATCH TYPE \"HAD <D.HIRED> <D.SEEN>\"\nON MATCH UPDATE HIRED SEEN\nEND\n";
  std::string included, updated, stored, rotated;
  const size_t n = std::size(cases);
  for (size_t k = 0; k < n; ++k) {
    const Case& c = cases[k];
    const Case& next = cases[(k + 1) % n];
    const std::string id = std::to_string(k + 1);
    included += id + "," + c.yymd + "," + c.mdyy + "\n";
    updated += id + "," + next.yymd + "," + next.mdyy + "\n";
    stored += id + "|" + c.sql + "|" + c.sql + "\n";
    rotated += id + "|" + next.sql + "|" + next.sql + "\n";
  }
  const std::string query = "SELECT ID, HD, SN FROM CAL ORDER BY ID";
  const Result made = session("CREATE FILE CAL\n" + procedure + included + "END\n");
  EXPECT_TRUE(has(made.out, "INPUT=     4")) << made.out;
  EXPECT_EQ(client(query), stored) << made.out;
  const Result changed = session(procedure + updated + "END\n");
  for (const Case& c : cases) {
    std::string mdyy = c.mdyy;
    EXPECT_TRUE(has(changed.out, std::string("HAD ") + c.shown + " " + mdyy.substr(0, 2) + "/" + mdyy.substr(2, 2) +
                                     "/" + mdyy.substr(4)))
        << c.sql << changed.out;
  }
  EXPECT_TRUE(has(changed.out, "INPUT=     0  UPDATED =     4")) << changed.out;
  EXPECT_EQ(client(query), rotated) << changed.out;
}

// A date field reads a TIMESTAMP column and a date text as dates too; a
// text that is no date is refused for it like any value that does not
// convert.
TEST_P(SqlValues, DatesAreReadFromTimestampsAndTexts) {
  write_file(dir_ + "/STAMPS.MAS",
             "FILENAME=STAMPS, SUFFIX=SQLODBC,$\nSEGNAME=STAMPS, SEGTYPE=S1,$\n"
             "FIELDNAME=ID, ALIAS=ID, FORMAT=I9,$\nFIELDNAME=STAMP, ALIAS=ST, FORMAT=YYMD,$\n"
             "FIELDNAME=TXT, ALIAS=TX, FORMAT=DMYY,$\n");
  write_file(dir_ + "/STAMPS.ACX", "SEGNAME=STAMPS, TABLENAME=STAMPS, KEYS=ID, $\n");
  client("CREATE TABLE STAMPS (ID INTEGER PRIMARY KEY, ST TIMESTAMP, TX VARCHAR(20))");
  client("INSERT INTO STAMPS VALUES (1, '2001-03-15 10:20:30', '2000-02-29')");
  client("INSERT INTO STAMPS VALUES (2, '2001-03-15 10:20:30', '2000-02-30')");
  const Result r = session(
      "MODIFY FILE STAMPS\nFREEFORM ID\nMATCH ID\nON MATCH TYPE \"HAD <D.STAMP> <D.TXT>\"\n"
      "ON NOMATCH REJECT\nEND\n1\n2\nEND\n");
  EXPECT_TRUE(has(r.out, "HAD 2001/03/15 29/02/2000")) << r.out;
  EXPECT_EQ(count_of(r.out, "(QRN1130) FIELD VALUE COULD NOT BE CONVERTED : TXT"), 1u) << r.out;
  EXPECT_TRUE(has(r.out, "ACCEPTED=     1  REJECTED=     1")) << r.out;
}

// CREATE FILE makes a column of the SQL type DATE for a field whose
// ACTUAL format is DATE (the USAGE / ACTUAL form of a master).
TEST_P(SqlValues, AnActualDateIsADateColumn) {
  write_file(dir_ + "/STAFF.MAS",
             "FILENAME=STAFF, SUFFIX=SQLODBC,$\nSEGNAME=STAFF, SEGTYPE=S1,$\n"
             "FIELDNAME=EMPID, ALIAS=EID, USAGE=I9, ACTUAL=I4,$\n"
             "FIELDNAME=HIRED, ALIAS=HD, USAGE=YYMD, ACTUAL=DATE,$\n");
  write_file(dir_ + "/STAFF.ACX", "SEGNAME=STAFF, TABLENAME=STAFF, KEYS=EMPID, $\n");
  const Result r = session("CREATE FILE STAFF\nMODIFY FILE STAFF\nFREEFORM EMPID HIRED\nMATCH EMPID\n"
                           "ON NOMATCH INCLUDE\nEND\n1,20010315\nEND\n");
  EXPECT_FALSE(has(r.out, "(QRN")) << r.out;
  if (sqlite())
    EXPECT_EQ(client("SELECT sql FROM sqlite_master WHERE name = 'STAFF'"),
              "CREATE TABLE STAFF (EID INTEGER, HD DATE, PRIMARY KEY (EID))\n");
  else
    EXPECT_EQ(client("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'staff'::regclass "
                     "AND attname = 'hd'"),
              "date\n");
  EXPECT_EQ(client("SELECT HD FROM STAFF"), "2001-03-15\n");
}

// Numbers and texts as they went: a D field's value into a NUMERIC column
// as its exact decimal, shown so by the passthrough too; a text keeps its
// leading blanks both ways; a text that is no number is refused for an
// integer field with the conversion message, and nothing is changed.
TEST_P(SqlValues, NumbersAndTextsComeBackAsTheyWent) {
  write_file(dir_ + "/VALS.MAS",
             "FILENAME=VALS, SUFFIX=SQLODBC,$\nSEGNAME=VALS, SEGTYPE=S1,$\n"
             "FIELDNAME=ID, ALIAS=ID, FORMAT=I9,$\nFIELDNAME=AMOUNT, ALIAS=AM, FORMAT=D12.3,$\n"
             "FIELDNAME=NAME, ALIAS=NM, FORMAT=A10,$\nFIELDNAME=AGE, ALIAS=AG, FORMAT=I9,$\n");
  write_file(dir_ + "/VALS.ACX", "SEGNAME=VALS, TABLENAME=VALS, KEYS=ID, $\n");
  client("CREATE TABLE VALS (ID INTEGER PRIMARY KEY, AM NUMERIC, NM VARCHAR(10), AG VARCHAR(10))");
  const Result r = session(
      "MODIFY FILE VALS\nFREEFORM ID AMOUNT NAME AGE\nMATCH ID\nON NOMATCH INCLUDE\nEND\n"
      "1,1234.50,'  LEAD',7\n2,-0.01,B,8\n3,99999999.99,C,9\n4,-12.345,D,10\nEND\n"
      "SQL SQLODBC SELECT ID, AM FROM VALS ORDER BY ID\n");
  EXPECT_TRUE(has(r.out, "ACCEPTED=     4  REJECTED=     0")) << r.out;
  EXPECT_EQ(client("SELECT ID, AM, '[' || NM || ']' FROM VALS ORDER BY ID"),
            "1|1234.5|[  LEAD]\n2|-0.01|[B]\n3|99999999.99|[C]\n4|-12.345|[D]\n");
  for (const char* shown : {"  1234.5\n", "  -0.01\n", "  99999999.99\n", "  -12.345\n"})
    EXPECT_TRUE(has(r.out, shown)) << shown << r.out;

  client("UPDATE VALS SET AG = 'ABC' WHERE ID = 2");
  const Result read = session(
      "MODIFY FILE VALS\nFREEFORM ID AGE\nMATCH ID\nON MATCH TYPE \"HAD [<D.NAME>]\"\nON MATCH UPDATE AGE\n"
      "ON NOMATCH REJECT\nEND\n1,70\n2,80\nEND\n");
  EXPECT_TRUE(has(read.out, "HAD [  LEAD    ]")) << read.out;
  EXPECT_EQ(count_of(read.out, "(QRN1130) FIELD VALUE COULD NOT BE CONVERTED : AGE"), 1u) << read.out;
  EXPECT_FALSE(has(read.out, "(QRN415)")) << read.out;
  EXPECT_TRUE(has(read.out, "ACCEPTED=     1  REJECTED=     1")) << read.out;
  EXPECT_EQ(client("SELECT ID, AG FROM VALS WHERE ID <= 2 ORDER BY ID"), "1|70\n2|ABC\n");
}

// The passthrough shows every value whole: the largest integers, a
// number without a declared scale, a text of 10,000 characters.
TEST_P(SqlValues, ThePassthroughShowsWideValuesWhole) {
  const Result r = session(sqlite() ? "SQL SQLODBC SELECT 9223372036854775807 AS BIG\n"
                                      "SQL SQLODBC CREATE TABLE N (V NUMERIC)\n"
                                      "SQL SQLODBC INSERT INTO N VALUES (1234.5)\n"
                                      "SQL SQLODBC SELECT V FROM N\n"
                                      "SQL SQLODBC SELECT REPLACE(HEX(ZEROBLOB(5000)), '00', 'AB') AS T\n"
                                    : "SQL SQLODBC SELECT 12345678901234567890::NUMERIC AS BIG\n"
                                      "SQL SQLODBC CREATE TABLE N (V NUMERIC)\n"
                                      "SQL SQLODBC INSERT INTO N VALUES (1234.50)\n"
                                      "SQL SQLODBC SELECT V FROM N\n"
                                      "SQL SQLODBC SELECT REPEAT('AB', 5000) AS T\n"
                                      "SQL SQLODBC SELECT TRUE AS YES\n");
  EXPECT_TRUE(has(r.out, sqlite() ? "\n9223372036854775807\n" : "\n12345678901234567890\n")) << r.out;
  EXPECT_TRUE(has(r.out, sqlite() ? "\n           1234.5\n" : "\n          1234.50\n")) << r.out;
  std::string ab;
  for (int k = 0; k < 5000; ++k) ab += "AB";
  EXPECT_TRUE(has(r.out, "\n" + ab + "\n")) << r.out.substr(0, 2000);
  EXPECT_FALSE(has(r.out, "*\n")) << r.out.substr(0, 2000);
  // A truth value is the SMALLINT 1 it is described as.
  if (!sqlite()) {
    EXPECT_TRUE(has(r.out, "\n   YES\n     1\n")) << r.out.substr(r.out.size() - 300);
  }
}

// A connection that cannot be made (a login the server refuses, a
// database file that cannot be opened) is said once with the database's
// text and ends the run: no transaction is reported as not found, none is
// read as a command, and quarn's status says it failed.
TEST_P(SqlValues, ARefusedConnectionIsSaidOnceAndEndsTheRun) {
  write_file(dir_ + "/EMP.MAS", kEmpMaster);
  write_file(dir_ + "/EMP.ACX", "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $\n");
  const Result r = session(std::string(sqlite() ? "SQL SQLODBC SET DATABASE /nonexistent/directory/demo.db\n"
                                                : "SQL SQLODBC SET USER NOSUCH\n") +
                           "MODIFY FILE EMP\nFREEFORM EMPID LNAME SALARY\nMATCH EMPID\nON NOMATCH REJECT\n"
                           "ON MATCH UPDATE SALARY\nEND\n1,A,1\n2,B,2\n3,C,3\nEND\n");
  EXPECT_EQ(count_of(r.out, "(QRN1400)"), 1u) << r.out;
  EXPECT_TRUE(has(r.out, sqlite() ? "unable to open database file" : "role \"NOSUCH\" does not exist")) << r.out;
  EXPECT_FALSE(has(r.out, "(QRN415)")) << r.out;
  EXPECT_FALSE(has(r.out, "UNRECOGNIZED COMMAND")) << r.out;
  EXPECT_FALSE(has(r.out, "0/00000000")) << r.out;
  EXPECT_TRUE(has(r.out, "TRANSACTIONS: TOTAL=     0  ACCEPTED=     0")) << r.out;
  EXPECT_TRUE(has(r.out, "SEGMENTS:     INPUT=     0")) << r.out;
  EXPECT_NE(r.status, 0) << r.out;
}

// A row the database refuses (a CHECK of the table's) is said with the
// database's code and text, the same whether the row was to be added or
// changed: the key looked up after a refused INSERT does not lose the
// code.  The run goes on and ends well.
TEST_P(SqlValues, ARefusedRowIsSaidWithTheDatabasesCodeAndText) {
  write_file(dir_ + "/EMP.MAS", kEmpMaster);
  write_file(dir_ + "/EMP.ACX", "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $\n");
  client("CREATE TABLE EMP (EID INTEGER PRIMARY KEY, LN VARCHAR(15), SAL DOUBLE PRECISION CHECK (SAL < 100))");
  const Result r = session(std::string(kEmpProcedure) + "1,A,10\n2,B,500\n1,A,700\n3,C,20\nEND\n");
  std::vector<std::string> said;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);)
    if (has(l, "(QRN1400)")) said.push_back(l);
  ASSERT_EQ(said.size(), 2u) << r.out;
  EXPECT_EQ(said[0], said[1]) << "the INSERT's report as the UPDATE's";
  EXPECT_FALSE(has(said[0], " 0/00000000")) << r.out;
  EXPECT_EQ(count_of(r.out, sqlite() ? "CHECK constraint failed" : "violates check constraint"), 2u) << r.out;
  EXPECT_TRUE(has(r.out, "TRANSACTIONS: TOTAL=     4  ACCEPTED=     2  REJECTED=     2")) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(client("SELECT EID, SAL FROM EMP ORDER BY EID"), sqlite() ? "1|10.0\n3|20.0\n" : "1|10\n3|20\n");
}

// SET DEBUG is the translator's setting; the trace stream 4, once
// defined, holds every statement sent, its values and its answer in
// records of 79 characters at most (the file keeps no trailing blanks); a
// comment after the statement's semicolon is no second statement.
TEST_P(SqlValues, TheSqlSentIsTracedAndSetDebugIsTaken) {
  write_file(dir_ + "/EMP.MAS", kEmpMaster);
  write_file(dir_ + "/EMP.ACX", "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $\n");
  const Result r = session(
      "SQL SQLODBC SET DEBUG\nSQL SQLODBC SET DEBUG SERVER\nSQL SQLODBC SET DEBUG ON\n"
      "FILEDEF FSTRACE4 DISK T4.TXT\nCREATE FILE EMP\n" +
      std::string(kEmpProcedure) +
      "7,O'BRIEN,10\nEND\nSQL SQLODBC SELECT LN FROM EMP; -- THE LAST ONE\n"
      "SQL SQLODBC SELECT 1; SELECT 2\n");
  EXPECT_EQ(count_of(r.out, "(QRN1356)"), 0u) << r.out;
  EXPECT_EQ(count_of(r.out, "(QRN1355) INVALID VALUE IN SET COMMAND : ON"), 1u) << r.out;
  EXPECT_TRUE(has(r.out, "\nO'BRIEN\n (QRN1354) NUMBER OF ROWS : 1\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "(QRN1400)"), 1u) << r.out;
  const std::string trace = read_file(dir_ + "/T4.TXT");
  std::istringstream in(trace);
  size_t records = 0;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == "\x1a") continue;
    ++records;
    EXPECT_LE(l.size(), 79u) << l;
    EXPECT_EQ(l.substr(0, 1), " ") << l;
  }
  EXPECT_GT(records, 10u) << trace;
  for (const char* text : {"  CREATE TABLE EMP (EID INTEGER,", "  INSERT INTO EMP (EID, LN, SAL) VALUES",
                           "  :A002 = 'O''BRIEN'", "  -> DONE", "  SELECT LN FROM EMP; -- THE LAST ONE;",
                           "  -> 1 ROW", "  -> REFUSED, CODE "})
    EXPECT_TRUE(has(trace, text)) << text << "\n" << trace;
}

// A server that goes away in the middle of a run, at the 3,760th row of
// 10,000 (the session ended by the server, or the server itself stopped
// at once): the database's text once, the run stops, the statistics count
// the rows of the run's commits, which is what the table holds, the rest
// of the data is read past, and quarn's status says it failed.
class SqlValuesServer : public SqlValues {};
INSTANTIATE_TEST_SUITE_P(Server, SqlValuesServer, ::testing::Values(Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>&) { return std::string("PGDEMO"); });

TEST_P(SqlValuesServer, AServerGoneMidRunCountsWhatTheTableHolds) {
  write_file(dir_ + "/EMP.MAS", kEmpMaster);
  write_file(dir_ + "/EMP.ACX", "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $\n");
  session("CREATE FILE EMP\n");
  // A commit the server acknowledged survives its stop (the test server
  // otherwise writes commits out later).
  client("ALTER DATABASE demo SET synchronous_commit = on");
  struct Way {
    const char* what;
    const char* statement;  // run by the trigger at the row
    const char* said;       // in the database's text
  };
  const Way ways[] = {
      {"session ended", "PERFORM pg_terminate_backend(pg_backend_pid());", "terminating connection"},
      // The server is told to stop at once; the session waits for its end
      // there, so that no later row is taken meanwhile.  The program reads
      // what the COPY writes and keeps clear of the stop's signal, so that
      // the statement cannot fail on its own before the server goes.
      {"server stopped",
       "EXECUTE format('COPY (SELECT 1) TO PROGRAM %L', 'trap \"\" QUIT; cat > /dev/null; kill -QUIT ' || "
       "split_part(pg_read_file('postmaster.pid'), E'\\n', 1)); PERFORM pg_sleep(60);",
       "server closed the connection unexpectedly"},
  };
  std::string data;
  for (int id = 1; id <= 10000; ++id) data += std::to_string(id) + ",N" + std::to_string(id) + ",1\n";
  for (const Way& way : ways) {
    client("DELETE FROM emp");
    client(std::string("CREATE OR REPLACE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN ") +
           "IF NEW.eid = 3760 THEN " + way.statement + " END IF; RETURN NEW; END $$");
    client("CREATE OR REPLACE TRIGGER cut BEFORE INSERT ON emp FOR EACH ROW EXECUTE FUNCTION cut()");
    const Result r = session(std::string(kEmpProcedure) + data + "END\n");
    const std::string tail = r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 3000));
    EXPECT_EQ(count_of(r.out, "(QRN1400)"), 1u) << way.what << tail;
    EXPECT_TRUE(has(r.out, way.said)) << way.what << tail;
    EXPECT_TRUE(has(r.out, "TRANSACTIONS: TOTAL=  3760  ACCEPTED=  3500  REJECTED=   260")) << way.what << tail;
    EXPECT_TRUE(has(r.out, "SEGMENTS:     INPUT=  3500  UPDATED =     0  DELETED =     0")) << way.what << tail;
    EXPECT_FALSE(has(r.out, "UNRECOGNIZED COMMAND")) << way.what << tail;
    EXPECT_FALSE(has(r.out + r.err, "WARNING")) << way.what << r.err;
    EXPECT_FALSE(has(r.out, "(QRN415)")) << way.what;
    EXPECT_NE(r.status, 0) << way.what;
    if (client("SELECT 1") != "1\n") pg_->start();
    EXPECT_EQ(client("SELECT COUNT(*) FROM emp"), "3500\n") << way.what;
  }
  // The next run connects anew.
  client("DROP TRIGGER cut ON emp");
  const Result after = session(std::string(kEmpProcedure) + "1,AGAIN,2\nEND\n");
  EXPECT_TRUE(has(after.out, "ACCEPTED=     1  REJECTED=     0")) << after.out;
}

}  // namespace
