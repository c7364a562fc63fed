// MODIFY and CREATE FILE over a master whose SUFFIX names the SQLODBC
// interface: the table is made from the master's fields, transactions are
// matched, included and updated in it, and what they stored is read back
// with the database's own client program, on SQLite (DEMO) and on a
// private PostgreSQL server (PGDEMO).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pg_server.h"
#include "quarn_run.h"

namespace {

using namespace qn::e2e;

enum class Db { sqlite, postgresql };

const char* const kMaster =
    "FILENAME=EMP, SUFFIX=SQLODBC,$\n"
    "SEGNAME=EMP, SEGTYPE=S1,$\n"
    "FIELDNAME=EMPID, ALIAS=EID, FORMAT=I9,$\n"
    "FIELDNAME=LNAME, ALIAS=LN, FORMAT=A15,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D9.2,$\n";

const char* const kAccess = "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $\n";

const char* const kProcedure =
    "MODIFY FILE EMP\n"
    "FREEFORM EMPID LNAME SALARY\n"
    "MATCH EMPID\n"
    "ON NOMATCH INCLUDE\n"
    "ON MATCH UPDATE SALARY\n"
    "END\n";

const char* const kTransactions = "1,SMITH,1234.50\n2,O'BRIEN,99.00\n1,SMITH,2000.00\nEND\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The output of a program run with its arguments (no shell).
std::string output_of(const std::vector<std::string>& args) {
  Invocation in;
  in.program = args[0];
  in.args.assign(args.begin() + 1, args.end());
  const Result r = run(in);
  return r.out;
}

class ModifySql : public ::testing::TestWithParam<Db> {
 protected:
  void SetUp() override {
    if (GetParam() == Db::postgresql) {
      pg_ = std::make_unique<qn::test::PgServer>();
      pg_->create_database("demo");
    }
    write_file(dir_ + "/EMP.MAS", kMaster);
    write_file(dir_ + "/EMP.ACX", kAccess);
    write_file(windir_ + "/ODBC.INI",
               "[ODBC Data Sources]\nDEMO=sqlite\nPGDEMO=postgresql\n\n[DEMO]\nDriver=sqlite\n"
               "Database=demo.db\n\n[PGDEMO]\nDriver=postgresql\nServername=" +
                   (pg_ ? pg_->socket_dir() : std::string()) + "\nPort=" + std::to_string(qn::test::PgServer::kPort) +
                   "\nDatabase=demo\nUserId=" + qn::test::PgServer::kUser + "\n");
  }
  std::string typed(const std::string& text, int status = 0) {
    Invocation in;
    in.cwd = dir_;
    in.windir = windir_;
    in.args = {"NOMENU"};
    in.input = "SQL SQLODBC SET SOURCE " + std::string(pg_ ? "PGDEMO" : "DEMO") + "\n" + text + "FIN\n";
    const Result r = run(in);
    EXPECT_EQ(r.status, status) << r.out << r.err;
    std::string out;
    for (char c : r.out)
      if (c != '\r') out += c;
    return out;
  }
  // The table's rows as the database's own client shows them: id|name|salary.
  std::string rows(const std::string& query) {
    if (!pg_) return output_of({"/usr/bin/sqlite3", windir_ + "/demo.db", query});
    return output_of({"/usr/bin/psql", "-h", pg_->socket_dir(), "-p", pg_->port(), "-U", pg_->user(), "-d", "demo",
                      "-A", "-t", "-c", query});
  }
  std::string employees() {
    return rows(pg_ ? "SELECT eid, ln, to_char(sal, 'FM999990.00') FROM emp ORDER BY eid"
                    : "SELECT EID, LN, printf('%.2f', SAL) FROM EMP ORDER BY EID");
  }
  std::string dir_ = temp_dir();
  std::string windir_ = temp_dir();
  std::unique_ptr<qn::test::PgServer> pg_;
};

INSTANTIATE_TEST_SUITE_P(Databases, ModifySql, ::testing::Values(Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) {
                           return std::string(p.param == Db::sqlite ? "DEMO" : "PGDEMO");
                         });

TEST_P(ModifySql, CreateThenIncludeAndUpdateThroughTheInterface) {
  const std::string out = typed(std::string("CREATE FILE EMP\n") + kProcedure + kTransactions);
  EXPECT_TRUE(has(out, "TRANSACTIONS: TOTAL=     3  ACCEPTED=     3  REJECTED=     0")) << out;
  EXPECT_TRUE(has(out, "SEGMENTS:     INPUT=     2  UPDATED =     1  DELETED =     0")) << out;
  EXPECT_EQ(employees(), "1|SMITH|2000.00\n2|O'BRIEN|99.00\n");

  // A second run over the same transactions finds every key: only updates.
  const std::string second = typed(std::string(kProcedure) + kTransactions);
  EXPECT_TRUE(has(second, "TRANSACTIONS: TOTAL=     3  ACCEPTED=     3  REJECTED=     0")) << second;
  EXPECT_TRUE(has(second, "SEGMENTS:     INPUT=     0  UPDATED =     3  DELETED =     0")) << second;
  EXPECT_EQ(employees(), "1|SMITH|2000.00\n2|O'BRIEN|99.00\n");

  // A delete by the key; a key the table lacks is no match.
  const std::string third =
      typed("MODIFY FILE EMP\nFREEFORM EMPID\nMATCH EMPID\nON MATCH DELETE\nON NOMATCH REJECT\nEND\n2\n7\nEND\n");
  EXPECT_TRUE(has(third, "TRANSACTIONS: TOTAL=     2  ACCEPTED=     1  REJECTED=     1")) << third;
  EXPECT_TRUE(has(third, "SEGMENTS:     INPUT=     0  UPDATED =     0  DELETED =     1")) << third;
  EXPECT_EQ(employees(), "1|SMITH|2000.00\n");

  // CREATE FILE over a table that exists: the database's text, the rows kept.
  const std::string again = typed("CREATE FILE EMP\n");
  EXPECT_TRUE(has(again, "(QRN1400)")) << again;
  EXPECT_TRUE(has(again, "already exists")) << again;
  EXPECT_EQ(employees(), "1|SMITH|2000.00\n");
}

TEST_P(ModifySql, AChangeTheDatabaseRefusesIsARejectAndTheRunGoesOn) {
  typed("CREATE FILE EMP\n");
  // A check the master does not know: salaries above 5000 are refused by
  // the table itself.
  rows(pg_ ? "ALTER TABLE emp ADD CONSTRAINT cap CHECK (sal <= 5000)"
           : "CREATE TRIGGER cap BEFORE INSERT ON EMP WHEN NEW.SAL > 5000 "
             "BEGIN SELECT RAISE(ABORT, 'salary over the cap'); END");
  const std::string out =
      typed(std::string(kProcedure) + "3,JONES,9000\n4,BLACK,100\n5,GREEN,300\n6,RED,7000\n7,BLUE,50\nEND\n");
  EXPECT_TRUE(has(out, "(QRN1400)")) << out;
  EXPECT_TRUE(has(out, pg_ ? "violates check constraint" : "salary over the cap")) << out;
  EXPECT_TRUE(has(out, "TRANSACTIONS: TOTAL=     5  ACCEPTED=     3  REJECTED=     2")) << out;
  EXPECT_FALSE(has(out, "(QRN430)")) << out;
  EXPECT_EQ(employees(), "4|BLACK|100.00\n5|GREEN|300.00\n7|BLUE|50.00\n") << out;

  // Refusals among many changes (past the savepoint batches) undo only
  // themselves.
  std::string many;
  for (int id = 100; id < 180; ++id) many += std::to_string(id) + ",N" + std::to_string(id) + "," + (id == 120 || id == 165 ? "6000" : "10") + "\n";
  const std::string second = typed(std::string(kProcedure) + many + "END\n");
  EXPECT_TRUE(has(second, "TRANSACTIONS: TOTAL=    80  ACCEPTED=    78  REJECTED=     2")) << second;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM EMP WHERE EID >= 100"), "78\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM EMP WHERE EID IN (120, 165)"), "0\n");

}

// A table that is not there, or lacks a column of the master, is said
// once with the database's text when the run opens; no transaction of it
// could be stored, so the run ends (its data read past) and quarn's
// status says it failed.  The table keeps what it had.
TEST_P(ModifySql, ATableThatDoesNotExistOrLacksAColumnEndsTheRunOnce) {
  const std::string out = typed(std::string(kProcedure) + "1,SMITH,10\n2,JONES,20\nEND\n", 1);
  EXPECT_EQ(out.find("(QRN1400)"), out.rfind("(QRN1400)")) << out;
  EXPECT_TRUE(has(out, pg_ ? "relation \"emp\" does not exist" : "no such table: EMP")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     0  ACCEPTED=     0  REJECTED=     0")) << out;
  EXPECT_FALSE(has(out, "UNRECOGNIZED COMMAND")) << out;

  rows("CREATE TABLE EMP (EID INTEGER PRIMARY KEY, LN VARCHAR(15))");
  rows("INSERT INTO EMP VALUES (9, 'KEPT')");
  const std::string lacking = typed(std::string(kProcedure) + "1,SMITH,10\n9,KEPT,20\nEND\n", 1);
  EXPECT_EQ(lacking.find("(QRN1400)"), lacking.rfind("(QRN1400)")) << lacking;
  EXPECT_TRUE(has(lacking, pg_ ? "column \"sal\" does not exist" : "no such column: SAL")) << lacking;
  EXPECT_TRUE(has(lacking, "TOTAL=     0  ACCEPTED=     0  REJECTED=     0")) << lacking;
  EXPECT_EQ(rows("SELECT EID, LN FROM EMP"), "9|KEPT\n");
}

// Packed fields travel as decimals: CREATE FILE makes a DECIMAL column of
// the field's digits and scale, values go in and come back through it.
TEST_P(ModifySql, PackedFieldsGoInAndComeBackAsDecimals) {
  write_file(dir_ + "/PAY.MAS",
             "FILENAME=PAY, SUFFIX=SQLODBC,$\nSEGNAME=PAY, SEGTYPE=S1,$\n"
             "FIELDNAME=EMPID, ALIAS=EID, FORMAT=I9,$\nFIELDNAME=BONUS, ALIAS=BN, FORMAT=P9.2,$\n");
  write_file(dir_ + "/PAY.ACX", "SEGNAME=PAY, TABLENAME=PAY, KEYS=EMPID, $\n");
  const std::string procedure =
      "MODIFY FILE PAY\nFREEFORM EMPID BONUS\nMATCH EMPID\nON MATCH TYPE \"HAD <D.BONUS>\"\n"
      "ON MATCH UPDATE BONUS\nON NOMATCH INCLUDE\nEND\n";
  const std::string out = typed("CREATE FILE PAY\n" + procedure + "1,1234.56\n2,-0.5\n3,0\n1,99.99\nEND\n");
  EXPECT_TRUE(has(out, "TRANSACTIONS: TOTAL=     4  ACCEPTED=     4  REJECTED=     0")) << out;
  EXPECT_TRUE(has(out, "SEGMENTS:     INPUT=     3  UPDATED =     1  DELETED =     0")) << out;
  EXPECT_TRUE(has(out, "HAD   1234.56")) << out;
  EXPECT_EQ(rows(pg_ ? "SELECT eid, to_char(bn, 'FM999990.00') FROM pay ORDER BY eid"
                     : "SELECT EID, printf('%.2f', BN) FROM PAY ORDER BY EID"),
            "1|99.99\n2|-0.50\n3|0.00\n");
  const std::string again = typed(procedure + "2,7\nEND\n");
  EXPECT_TRUE(has(again, "HAD      -.50")) << again;
}

// CREATE FILE makes a packed field a DECIMAL column of its digits and scale.
TEST_P(ModifySql, CreateMakesAPackedFieldADecimalColumn) {
  write_file(dir_ + "/STAFF.MAS",
             "FILENAME=STAFF, SUFFIX=SQLODBC,$\nSEGNAME=STAFF, SEGTYPE=S1,$\n"
             "FIELDNAME=EMPID, ALIAS=EID, FORMAT=I9,$\nFIELDNAME=PAY, ALIAS=PY, FORMAT=P9.2,$\n"
             "FIELDNAME=UNITS, ALIAS=UN, FORMAT=P5,$\n");
  write_file(dir_ + "/STAFF.ACX", "SEGNAME=STAFF, TABLENAME=STAFF, KEYS=EMPID, $\n");
  const std::string out = typed("CREATE FILE STAFF\n");
  EXPECT_FALSE(has(out, "(QRN")) << out;
  if (pg_)
    EXPECT_EQ(rows("SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY attnum) "
                   "FROM pg_attribute WHERE attrelid = 'staff'::regclass AND attnum > 0"),
              "eid integer, py numeric(9,2), un numeric(5,0)\n");
  else
    EXPECT_EQ(rows("SELECT sql FROM sqlite_master WHERE name = 'STAFF'"),
              "CREATE TABLE STAFF (EID INTEGER, PY DECIMAL(9,2), UN DECIMAL(5,0), PRIMARY KEY (EID))\n");
}

// KEYS=2: the first two fields are the key; matches, updates and deletes
// name both, and CREATE FILE makes them the primary key.
TEST_P(ModifySql, TwoKeyColumnsMatchUpdateAndDeleteTogether) {
  write_file(dir_ + "/ORDERS.MAS",
             "FILENAME=ORDERS, SUFFIX=SQLODBC,$\nSEGNAME=ORDERS, SEGTYPE=S2,$\n"
             "FIELDNAME=ORDNO, ALIAS=ONO, FORMAT=I9,$\nFIELDNAME=LINENO, ALIAS=LN, FORMAT=I4,$\n"
             "FIELDNAME=QTY, ALIAS=QT, FORMAT=I9,$\n");
  write_file(dir_ + "/ORDERS.ACX", "SEGNAME=ORDERS, TABLENAME=ORDERS, KEYS=2, $\n");
  const std::string out = typed(
      "CREATE FILE ORDERS\nMODIFY FILE ORDERS\nFREEFORM ORDNO LINENO QTY\nMATCH ORDNO LINENO\n"
      "ON NOMATCH INCLUDE\nON MATCH UPDATE QTY\nEND\n1,1,5\n1,2,7\n2,1,3\n1,1,9\nEND\n");
  EXPECT_TRUE(has(out, "SEGMENTS:     INPUT=     3  UPDATED =     1  DELETED =     0")) << out;
  const std::string order = "SELECT ONO, LN, QT FROM ORDERS ORDER BY ONO, LN";
  EXPECT_EQ(rows(order), "1|1|9\n1|2|7\n2|1|3\n");
  const std::string gone = typed(
      "MODIFY FILE ORDERS\nFREEFORM ORDNO LINENO\nMATCH ORDNO LINENO\nON MATCH DELETE\n"
      "ON NOMATCH REJECT\nEND\n1,2\n2,2\nEND\n");
  EXPECT_TRUE(has(gone, "ACCEPTED=     1  REJECTED=     1")) << gone;
  EXPECT_EQ(rows(order), "1|1|9\n2|1|3\n");
  // The primary key is the pair: a new line of order 1 is taken, a second
  // line 1 of order 1 is refused.
  rows("INSERT INTO ORDERS VALUES (1, 3, 4)");
  rows("INSERT INTO ORDERS VALUES (1, 1, 4)");
  EXPECT_EQ(rows(order), "1|1|9\n1|3|4\n2|1|3\n");
}

// CREATE FILE takes the columns' types from the master's ACTUAL formats
// where it gives them (a packed one in bytes keeps the field's scale).
TEST_P(ModifySql, CreateTakesTheColumnTypesFromTheActualFormats) {
  write_file(dir_ + "/CREW.MAS",
             "FILENAME=CREW, SUFFIX=SQLODBC,$\nSEGNAME=CREW, SEGTYPE=S1,$\n"
             "FIELDNAME=EMPID, ALIAS=EID, FORMAT=I9, ACTUAL=I4,$\n"
             "FIELDNAME=LNAME, ALIAS=LN, FORMAT=A15, ACTUAL=A8,$\n"
             "FIELDNAME=PAY, ALIAS=PY, FORMAT=P9.2, ACTUAL=P8,$\n"
             "FIELDNAME=NOTE, ALIAS=NT, FORMAT=A20,$\n");
  write_file(dir_ + "/CREW.ACX", "SEGNAME=CREW, TABLENAME=CREW, KEYS=EMPID, $\n");
  const std::string out = typed("CREATE FILE CREW\n");
  EXPECT_FALSE(has(out, "(QRN")) << out;
  if (pg_)
    EXPECT_EQ(rows("SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY attnum) "
                   "FROM pg_attribute WHERE attrelid = 'crew'::regclass AND attnum > 0"),
              "eid integer, ln character varying(8), py numeric(15,2), nt character varying(20)\n");
  else
    EXPECT_EQ(rows("SELECT sql FROM sqlite_master WHERE name = 'CREW'"),
              "CREATE TABLE CREW (EID INTEGER, LN VARCHAR(8), PY DECIMAL(15,2), NT VARCHAR(20), "
              "PRIMARY KEY (EID))\n");
}

// A master of two segments: a table each, the child's beginning with its
// parent's key column; matches and includes go to the segment's table.
TEST_P(ModifySql, EachSegmentHasItsTableAndAChildCarriesItsParentsKey) {
  write_file(dir_ + "/DEPT.MAS",
             "FILENAME=DEPT, SUFFIX=SQLODBC,$\nSEGNAME=DEPT, SEGTYPE=S1,$\n"
             "FIELDNAME=DEPTNO, ALIAS=DN, FORMAT=I9,$\nFIELDNAME=DNAME, ALIAS=NM, FORMAT=A10,$\n"
             "SEGNAME=STAFF, SEGTYPE=S1, PARENT=DEPT,$\n"
             "FIELDNAME=EMPNO, ALIAS=EN, FORMAT=I9,$\nFIELDNAME=ENAME, ALIAS=EM, FORMAT=A10,$\n");
  write_file(dir_ + "/DEPT.ACX",
             "SEGNAME=DEPT, TABLENAME=DEPT, KEYS=1, $\nSEGNAME=STAFF, TABLENAME=STAFF, KEYS=2, $\n");
  const std::string out = typed(
      "CREATE FILE DEPT\nMODIFY FILE DEPT\nFREEFORM DEPTNO DNAME EMPNO ENAME\nMATCH DEPTNO\n"
      "ON NOMATCH INCLUDE\nMATCH EMPNO\nON NOMATCH INCLUDE\nON MATCH UPDATE ENAME\nEND\n"
      "10,SALES,1,SMITH\n10,SALES,2,JONES\n20,OPS,1,BROWN\n10,SALES,1,SMYTHE\nEND\n");
  EXPECT_FALSE(has(out, "(QRN1400)")) << out;
  EXPECT_TRUE(has(out, "ACCEPTED=     4  REJECTED=     0")) << out;
  // A new department is stored with its first employee in one INCLUDE.
  EXPECT_TRUE(has(out, "INPUT=     5  UPDATED =     1")) << out;
  EXPECT_EQ(rows("SELECT DN, NM FROM DEPT ORDER BY DN"), "10|SALES\n20|OPS\n") << out;
  EXPECT_EQ(rows("SELECT DN, EN, EM FROM STAFF ORDER BY DN, EN"), "10|1|SMYTHE\n10|2|JONES\n20|1|BROWN\n")
      << out;
}

// A field's column is named by its alias, else by its name, on every
// road: CREATE FILE makes those columns, MODIFY matches and writes them,
// TABLE reads them back through the SQL translator, and KEYS may name the
// key by its column.
TEST_P(ModifySql, EveryRoadNamesAFieldsColumnByItsAlias) {
  write_file(dir_ + "/CREW.MAS",
             "FILENAME=CREW, SUFFIX=SQLODBC,$\nSEGNAME=CREW, SEGTYPE=S1,$\n"
             "FIELDNAME=EMPID, ALIAS=EID, FORMAT=I9,$\nFIELDNAME=LNAME, ALIAS=LN, FORMAT=A15,$\n"
             "FIELDNAME=HIRED, ALIAS=HD, FORMAT=YYMD,$\nFIELDNAME=NOTE, FORMAT=A8,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D9.2,$\n");
  write_file(dir_ + "/CREW.ACX", "SEGNAME=CREW, TABLENAME=CREW, KEYS=EID, $\n");
  const std::string out = typed(
      "CREATE FILE CREW\nMODIFY FILE CREW\nFREEFORM EMPID LNAME HIRED NOTE SALARY\nMATCH EMPID\n"
      "ON NOMATCH INCLUDE\nON MATCH UPDATE SALARY\nEND\n"
      "1,SMITH,20010315,A,1234.50\n2,O'BRIEN,19000101,B,99.00\n1,SMITH,20010315,A,2000.00\nEND\n"
      "TABLE FILE CREW\nPRINT *\nEND\n"
      "TABLE FILE CREW\nPRINT LNAME\nIF SALARY GT 1000\nIF NOTE EQ A\nEND\n");
  EXPECT_FALSE(has(out, "(QRN")) << out;
  EXPECT_TRUE(has(out, "SEGMENTS:     INPUT=     2  UPDATED =     1  DELETED =     0")) << out;
  // TABLE has no sort: the rows come in the order the database gives.
  const std::string smith = "        1  SMITH            2001/03/15  A           2,000.00\n";
  const std::string obrien = "        2  O'BRIEN          1900/01/01  B              99.00\n";
  const std::string heading = "    EMPID  LNAME                 HIRED  NOTE          SALARY\n";
  EXPECT_TRUE(has(out, heading + smith + obrien + "RECORDS READ: 2\n") ||
              has(out, heading + obrien + smith + "RECORDS READ: 2\n"))
      << out;
  EXPECT_TRUE(has(out, "LNAME\nSMITH\nRECORDS READ: 1\n")) << out;
  EXPECT_EQ(rows(pg_ ? "SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute "
                       "WHERE attrelid = 'crew'::regclass AND attnum > 0"
                     : "SELECT group_concat(name, ',') FROM pragma_table_info('CREW')"),
            pg_ ? "eid,ln,hd,note,sal\n" : "EID,LN,HD,NOTE,SAL\n");
  EXPECT_EQ(rows(pg_ ? "SELECT eid, ln, hd, note, to_char(sal, 'FM999990.00') FROM crew ORDER BY eid"
                     : "SELECT EID, LN, HD, NOTE, printf('%.2f', SAL) FROM CREW ORDER BY EID"),
            "1|SMITH|2001-03-15|A|2000.00\n2|O'BRIEN|1900-01-01|B|99.00\n");
}

// A statement of the procedure (ON MATCH SQL ...) runs in the interface as
// one statement; one that holds two is refused, ends the run, and the
// table keeps its rows.
TEST_P(ModifySql, AnSqlStatementOfTheProcedureRunsAsOneStatement) {
  typed("CREATE FILE EMP\n");
  const std::string out = typed(
      "MODIFY FILE EMP\nFREEFORM EMPID LNAME SALARY\nMATCH EMPID\n"
      "ON MATCH SQL UPDATE EMP SET SAL = SAL + 1 WHERE EID = 1\nON NOMATCH INCLUDE\nEND\n"
      "1,SMITH,10\n1,SMITH,10\n1,X,0\nEND\n");
  EXPECT_FALSE(has(out, "(QRN1400)")) << out;
  EXPECT_EQ(employees(), "1|SMITH|12.00\n") << out;
  const std::string two = typed(
      "MODIFY FILE EMP\nFREEFORM EMPID LNAME SALARY\nMATCH EMPID\n"
      "ON MATCH SQL SELECT 1; DROP TABLE EMP\nON NOMATCH INCLUDE\nEND\n1,SMITH,10\n2,JONES,20\nEND\n");
  EXPECT_TRUE(has(two, "(QRN1400)")) << two;
  EXPECT_EQ(employees(), "1|SMITH|12.00\n") << two;
}

// The checkpoint commits: after every CHECK n changes the interface
// commits, so a later failure at the close keeps what was committed; with
// SET AUTOCOMMIT ON FIN the whole run is one transaction.  A constraint
// checked at the commit shows it (a deferred one: PostgreSQL).
class ModifySqlCommit : public ModifySql {};
INSTANTIATE_TEST_SUITE_P(Server, ModifySqlCommit, ::testing::Values(Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>&) { return std::string("PGDEMO"); });

TEST_P(ModifySqlCommit, CheckpointsCommitUnlessAutocommitIsAtFin) {
  typed("CREATE FILE EMP\n");
  rows("ALTER TABLE emp ADD CONSTRAINT one_name UNIQUE (ln) DEFERRABLE INITIALLY DEFERRED");
  const std::string procedure =
      "MODIFY FILE EMP\nCHECK 2\nFREEFORM EMPID LNAME SALARY\nMATCH EMPID\nON NOMATCH INCLUDE\n"
      "ON MATCH UPDATE SALARY\nEND\n";
  const std::string out = typed(procedure + "1,SMITH,10\n2,JONES,20\n3,SMITH,30\nEND\n");
  EXPECT_TRUE(has(out, "(QRN1400)")) << out;
  EXPECT_TRUE(has(out, "one_name")) << out;
  EXPECT_EQ(employees(), "1|SMITH|10.00\n2|JONES|20.00\n") << out;
  const std::string fin =
      typed("SQL SQLODBC SET AUTOCOMMIT ON FIN\n" + procedure + "4,BROWN,1\n5,GREEN,2\n6,BROWN,3\nEND\n");
  EXPECT_TRUE(has(fin, "one_name")) << fin;
  EXPECT_EQ(employees(), "1|SMITH|10.00\n2|JONES|20.00\n") << fin;
}

// A server that goes away: only a database server can.
class ModifySqlServer : public ModifySql {};
INSTANTIATE_TEST_SUITE_P(Server, ModifySqlServer, ::testing::Values(Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>&) { return std::string("PGDEMO"); });

// A server that is gone when the run opens: said once, the run ends
// before its first transaction (none is "not found"), the transactions
// are read past, and quarn's status says it failed.
TEST_P(ModifySqlServer, AServerThatIsGoneEndsTheRunBeforeItsFirstTransaction) {
  typed("CREATE FILE EMP\n");
  pg_->stop();
  const std::string out = typed(std::string(kProcedure) + "1,SMITH,10\n2,JONES,20\nEND\n", 1);
  EXPECT_EQ(out.find("(QRN1400)"), out.rfind("(QRN1400)")) << out;
  EXPECT_TRUE(has(out, "(QRN1400)")) << out;
  EXPECT_TRUE(has(out, "TRANSACTIONS: TOTAL=     0  ACCEPTED=     0  REJECTED=     0")) << out;
  EXPECT_FALSE(has(out, "(QRN415)")) << out;
  EXPECT_FALSE(has(out, "UNRECOGNIZED COMMAND")) << out;
}

}  // namespace

// A table name that is no SQL identifier is refused with the translator's
// own message before any statement is sent.
TEST_P(ModifySql, ATableNameThatIsNoIdentifierIsRefusedWithItsMessage) {
  write_file(dir_ + "/EMP.ACX", "SEGNAME=EMP, TABLENAME=EMP-X, KEYS=EMPID, $\n");
  const std::string out = typed(std::string("CREATE FILE EMP\n") + kProcedure + kTransactions);
  EXPECT_TRUE(has(out, "(QRN2501) NAME IS NO SQL IDENTIFIER")) << out;
  EXPECT_FALSE(has(out, "TEXT MISSING")) << out;
  EXPECT_FALSE(has(out, "ACCEPTED=     3")) << out;
}

// An access description whose record is longer than 256 characters is
// refused with the reader's message naming the record: no table is made,
// every transaction is rejected, and the session goes on to its next command.
// A record of 256 characters is read as ever.
TEST_P(ModifySql, AnAccessRecordTooLongIsRefusedAndTheSessionGoesOn) {
  const std::string entry = "SEGNAME=EMP, TABLENAME=EMP, KEYS=EMPID, $";
  auto record = [&](size_t length) { return entry + std::string(length - entry.size(), ' ') + "\n"; };
  struct Case {
    std::string access;
    const char* message;  // nullptr: read as ever
  };
  const Case cases[] = {
      {record(257), "(QRN1143) ACCESS DESCRIPTION: RECORD TOO LONG : SEGNAME=EMP, TABLENA/1"},
      {"* the table of EMP\n" + record(300), "(QRN1143) ACCESS DESCRIPTION: RECORD TOO LONG : SEGNAME=EMP, TABLENA/2"},
      {record(256), nullptr},
  };
  for (const Case& c : cases) {
    write_file(dir_ + "/EMP.ACX", c.access);
    const std::string out = typed(std::string("CREATE FILE EMP\n") + kProcedure + kTransactions + "RETYPE\n");
    EXPECT_TRUE(has(out, "(QRN026) NO PREVIOUS REPORT FOR THIS COMMAND")) << out;
    if (c.message != nullptr) {
      EXPECT_TRUE(has(out, c.message)) << out;
      EXPECT_TRUE(has(out, "ACCEPTED=     0  REJECTED=     3")) << out;
      EXPECT_EQ(employees(), "") << out;
    } else {
      EXPECT_FALSE(has(out, "(QRN1143)")) << out;
      EXPECT_TRUE(has(out, "TRANSACTIONS: TOTAL=     3  ACCEPTED=     3  REJECTED=     0")) << out;
      EXPECT_EQ(employees(), "1|SMITH|2000.00\n2|O'BRIEN|99.00\n");
    }
  }
}
