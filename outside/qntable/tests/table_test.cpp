// TABLE as a user types it: PRINT and IF phrases up to END over the same
// rows kept three ways: in a QUARN database (loaded by MODIFY), in an
// SQLite table and in a table of a private PostgreSQL server (loaded with
// the databases' own client programs).  Every request must print the same
// lines over all three; over SQL the statement sent is read from the
// trace stream FSTRACE4.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pg_server.h"
#include "quarn_run.h"

namespace {

using namespace qn::e2e;

enum class Db { quarn, sqlite, postgresql };

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// A table of the test: its master's fields, the SQL columns that hold
// them, and its rows (a date as YYYY-MM-DD).
struct Table {
  std::string name;
  std::vector<std::string> fields;   // "NAME, FORMAT=..."
  std::vector<std::string> columns;  // SQL column definitions
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> dates;  // a date column's order ("YYMD", "MDYY", "YYM"), else ""
};

std::string sql_value(const Table& t, size_t k, const std::string& v) {
  return t.dates[k].empty() && t.columns[k].find("VARCHAR") == std::string::npos ? v : quoted(v);
}

// A value as MODIFY reads it for the field: a date in the field's order.
std::string typed_value(const Table& t, size_t k, const std::string& v) {
  const std::string& order = t.dates[k];
  if (order.empty()) return v;
  const std::string y = v.substr(0, 4), m = v.substr(5, 2), d = v.substr(8, 2);
  if (order == "MDYY") return m + d + y;
  if (order == "YYM") return y + m;
  return y + m + d;
}

const Table kEmp = {
    "EMP",
    {"EMP_ID, FORMAT=I9", "LAST_NAME, FORMAT=A30", "SALARY, FORMAT=D9.2"},
    {"EMP_ID INTEGER", "LAST_NAME VARCHAR(30)", "SALARY NUMERIC(9,2)"},
    {{"1", "SMITH", "12.50"},
     {"2", "SMYTH", "20"},
     {"3", "JONES", "9.99"},
     {"4", "O'BRIEN", "15"},
     {"5", "SMITHSON", "30"},
     {"6", "O_HARA", "10"}},
    {"", "", ""}};

const Table kStaff = {
    "STAFF",
    {"EMP_ID, FORMAT=I9", "HIRED, FORMAT=YYMD", "BONUS, FORMAT=P11.2", "REVIEW, FORMAT=MDYY"},
    {"EMP_ID INTEGER", "HIRED DATE", "BONUS NUMERIC(11,2)", "REVIEW DATE"},
    {{"1", "2001-03-15", "1234.50", "2002-12-31"},
     {"2", "1900-01-01", "-0.01", "1900-02-28"},
     {"3", "2000-02-29", "99999999.99", "2000-02-29"},
     {"4", "9999-12-31", "-12.34", "1999-01-09"}},
    {"", "YYMD", "", "MDYY"}};

// One store of the rows: its directories, its server, its sessions.
class Store {
 public:
  explicit Store(Db db) : db_(db) {
    if (db_ == Db::postgresql) {
      pg_ = std::make_unique<qn::test::PgServer>();
      pg_->create_database("demo");
    }
    write_file(windir_ + "/ODBC.INI",
               "[ODBC Data Sources]\nDEMO=sqlite\nPGDEMO=postgresql\n\n[DEMO]\nDriver=sqlite\n"
               "Database=demo.db\n\n[PGDEMO]\nDriver=postgresql\nServername=" +
                   (pg_ ? pg_->socket_dir() : std::string()) + "\nPort=" + std::to_string(qn::test::PgServer::kPort) +
                   "\nDatabase=demo\nUserId=" + qn::test::PgServer::kUser + "\n");
  }
  bool sql() const { return db_ != Db::quarn; }

  // quarn with the lines typed; its output without carriage returns.
  Result session(const std::string& text) {
    Invocation in;
    in.cwd = dir_;
    in.windir = windir_;
    in.args = {"NOMENU"};
    in.args.insert(in.args.end(), args.begin(), args.end());
    in.timeout_seconds = 120;
    in.input = (sql() ? "SQL SQLODBC SET SOURCE " + std::string(pg_ ? "PGDEMO" : "DEMO") + "\n" : std::string()) +
               "FILEDEF FSTRACE4 DISK T4.TXT\n" + text;
    Result r = run(in);
    std::string out;
    for (char c : r.out)
      if (c != '\r') out += c;
    r.out = out;
    return r;
  }
  std::string typed(const std::string& text) {
    const Result r = session(text + "FIN\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  }
  // A statement through the database's own client program.
  std::string client(const std::string& statement) {
    Invocation in;
    if (pg_) {
      in.program = "/usr/bin/psql";
      in.args = {"-h", pg_->socket_dir(), "-p", pg_->port(), "-U", pg_->user(), "-d", "demo", "-A", "-t", "-q",
                 "-v", "ON_ERROR_STOP=1", "-c", statement};
    } else {
      in.program = "/usr/bin/sqlite3";
      in.args = {windir_ + "/demo.db", statement};
    }
    const Result r = run(in);
    EXPECT_EQ(r.status, 0) << statement << "\n" << r.out << r.err;
    return r.out;
  }
  // The master of the table (and its access description), and its rows
  // where this run keeps them.
  void load(const Table& t, const std::string& dba = std::string()) {
    std::string master = "FILENAME=" + t.name + ", SUFFIX=" + (sql() ? "SQLODBC" : "QRN") + ",$\nSEGNAME=" + t.name +
                         ", SEGTYPE=S1,$\n";
    for (const std::string& f : t.fields) master += "FIELDNAME=" + f + ",$\n";
    if (!dba.empty()) master += "END\n" + dba;
    write_file(dir_ + "/" + t.name + ".MAS", master);
    if (!sql()) {
      std::string text = "CREATE FILE " + t.name + "\nMODIFY FILE " + t.name + "\nFREEFORM";
      for (const std::string& f : t.fields) text += " " + f.substr(0, f.find(','));
      text += "\nMATCH " + t.fields[0].substr(0, t.fields[0].find(',')) + "\nON NOMATCH INCLUDE\nEND\n";
      for (const auto& row : t.rows) {
        for (size_t k = 0; k < row.size(); ++k) text += (k ? "," : "") + typed_value(t, k, row[k]);
        text += "\n";
      }
      const std::string out = typed(text + "END\n");
      ASSERT_TRUE(has(out, "ACCEPTED=" + std::string(6 - std::to_string(t.rows.size()).size(), ' ') +
                               std::to_string(t.rows.size())))
          << out;
      return;
    }
    write_file(dir_ + "/" + t.name + ".ACX", "SEGNAME=" + t.name + ", TABLENAME=" + t.name + ", $\n");
    std::string create = "CREATE TABLE " + t.name + " (";
    for (size_t k = 0; k < t.columns.size(); ++k) create += (k ? ", " : "") + t.columns[k];
    client(create + ")");
    std::string insert = "INSERT INTO " + t.name + " VALUES ";
    for (size_t r = 0; r < t.rows.size(); ++r) {
      insert += r ? ", (" : "(";
      for (size_t k = 0; k < t.rows[r].size(); ++k) insert += (k ? ", " : "") + sql_value(t, k, t.rows[r][k]);
      insert += ")";
    }
    client(insert);
  }
  // What each request printed: the lines after its END up to the next
  // command's prompt.
  static std::vector<std::string> reports(const std::string& out) {
    std::vector<std::string> found;
    const std::string end = "TAB>END\n";
    for (size_t at = out.find(end); at != std::string::npos; at = out.find(end, at + 1)) {
      const size_t from = at + end.size();
      const size_t to = out.find(">>", from);
      found.push_back(out.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return found;
  }
  // The output of each TABLE command, from its echo to the next prompt.
  static std::vector<std::string> commands(const std::string& out) {
    std::vector<std::string> found;
    const std::string start = ">>TABLE ";
    for (size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
      const size_t to = out.find(">>", at + 2);
      found.push_back(out.substr(at, to == std::string::npos ? std::string::npos : to - at));
    }
    return found;
  }
  std::string trace() { return read_file(dir_ + "/T4.TXT"); }
  // The trace's records joined again into statements, one a line (a
  // record holds 78 characters of a statement after its blank).
  std::string statements() {
    std::string joined;
    const std::string t = trace();
    auto statement_ends = [&joined] {
      while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    };
    for (size_t at = 0; at < t.size();) {
      size_t e = t.find('\n', at);
      if (e == std::string::npos) e = t.size();
      std::string record = t.substr(at, e - at);
      at = e + 1;
      if (!record.empty() && record.back() == '\r') record.pop_back();
      if (record.empty()) continue;
      // The file keeps a record without its trailing blanks.
      record.resize(79, ' ');
      if (record.compare(0, 8, " SELECT ") == 0 && !joined.empty()) {
        statement_ends();
        joined += "\n";
      }
      joined += record.substr(1);
    }
    statement_ends();
    return joined;
  }

  bool pg() const { return pg_ != nullptr; }
  // Start-up options of the sessions that follow (PASS=...).
  std::vector<std::string> args;

 private:
  Db db_;
  std::string dir_ = temp_dir();
  std::string windir_ = temp_dir();
  std::unique_ptr<qn::test::PgServer> pg_;

 public:
  void write(const std::string& name, const std::string& text) { write_file(dir_ + "/" + name, text); }
};

class TableReader : public ::testing::TestWithParam<Db> {
 protected:
  void SetUp() override { s_ = std::make_unique<Store>(GetParam()); }
  std::unique_ptr<Store> s_;
};

INSTANTIATE_TEST_SUITE_P(Stores, TableReader, ::testing::Values(Db::quarn, Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) {
                           return std::string(p.param == Db::quarn ? "QUARN" : p.param == Db::sqlite ? "SQLITE" : "PG");
                         });

TEST_P(TableReader, PrintsTheSameLinesOverEveryStore) {
  s_->load(kEmp);
  const std::string out = s_->typed(
      "TABLE FILE EMP\nPRINT EMP_ID LAST_NAME SALARY\nIF LAST_NAME EQ SM$TH\nEND\n"
      "TABLE FILE EMP\nPRINT LAST_NAME SALARY\nIF SALARY LE 20\nIF SALARY GE 10\nEND\n"
      "TABLE FILE EMP\nPRINT *\nIF LAST_NAME EQ O'BRIEN OR x'); DROP TABLE EMP; --\nEND\n"
      "TABLE FILE EMP\nPRINT EMP_ID\nIF LAST_NAME EQ O_HAR$\nEND\n"
      "TABLE FILE EMP PRINT SALARY EMP_ID\nIF LAST_NAME CO MIT\nIF EMP_ID NE 1 OR 2\nEND\n");
  const std::vector<std::string> r = s_->reports(out);
  ASSERT_EQ(r.size(), 5u) << out;
  // Columns as wide as their names or display lengths (I9 9, A30 30,
  // D9.2 10), two blanks apart.
  const std::string blanks(21, ' ');
  EXPECT_EQ(r[0], "   EMP_ID  LAST_NAME" + blanks + "      SALARY\n"
                  "        1  SMITH    " + blanks + "       12.50\n"
                  "        2  SMYTH    " + blanks + "       20.00\n"
                  "RECORDS READ: 2\n");
  EXPECT_EQ(r[1], "LAST_NAME" + blanks + "      SALARY\n"
                  "SMITH    " + blanks + "       12.50\n"
                  "SMYTH    " + blanks + "       20.00\n"
                  "O'BRIEN  " + blanks + "       15.00\n"
                  "O_HARA   " + blanks + "       10.00\n"
                  "RECORDS READ: 4\n");
  EXPECT_EQ(r[2], "   EMP_ID  LAST_NAME" + blanks + "      SALARY\n"
                  "        4  O'BRIEN  " + blanks + "       15.00\n"
                  "RECORDS READ: 1\n");
  EXPECT_EQ(r[3], "   EMP_ID\n        6\nRECORDS READ: 1\n");
  EXPECT_EQ(r[4], "    SALARY     EMP_ID\n     30.00          5\nRECORDS READ: 1\n");
  if (!s_->sql()) return;
  // The translator's statements: the mask as LIKE, the adjacent bounds as
  // BETWEEN, the values as literals with their quotes doubled; the mask
  // that holds "_" itself stays with the engine (no WHERE at all).
  const std::string s = s_->statements();
  EXPECT_TRUE(has(s, "SELECT T1.EMP_ID, T1.LAST_NAME, T1.SALARY FROM EMP T1 WHERE (T1.LAST_NAME LIKE 'SM_TH')")) << s;
  EXPECT_TRUE(has(s, "WHERE (T1.SALARY BETWEEN 1.000000000000000E+01 AND 2.000000000000000E+01)")) << s;
  EXPECT_TRUE(has(s, "WHERE (T1.LAST_NAME IN('O''BRIEN','X''); DROP TABLE EMP; --'))")) << s;
  EXPECT_TRUE(has(s, "\nSELECT T1.EMP_ID, T1.LAST_NAME FROM EMP T1\n")) << s;
  // The columns read are those printed or tested.
  EXPECT_TRUE(has(s, "SELECT T1.LAST_NAME, T1.SALARY FROM EMP T1 WHERE (T1.SALARY BETWEEN")) << s;
  EXPECT_TRUE(has(s, "WHERE (T1.LAST_NAME LIKE '%MIT%') AND (T1.EMP_ID NOT IN(1,2))")) << s;
  EXPECT_EQ(s_->client("SELECT COUNT(*) FROM EMP"), "6\n");
}

TEST_P(TableReader, DatesAndDecimalsShowInTheFieldsOwnForms) {
  s_->load(kStaff);
  const std::string out = s_->typed(
      "TABLE FILE STAFF\nPRINT *\nEND\n"
      "TABLE FILE STAFF\nPRINT EMP_ID HIRED\nIF HIRED FROM 19991231 TO 20011231\nEND\n"
      "TABLE FILE STAFF\nPRINT HIRED BONUS\nIF HIRED LT 19700101 OR BONUS GT 1000\nEND\n"
      "TABLE FILE STAFF\nPRINT REVIEW\nIF REVIEW FROM 01012000 TO 12312002\nEND\n");
  const std::vector<std::string> r = s_->reports(out);
  ASSERT_EQ(r.size(), 4u) << out;
  // A date typed in the field's own order.
  EXPECT_EQ(r[3], "    REVIEW\n12/31/2002\n02/29/2000\nRECORDS READ: 2\n");
  EXPECT_EQ(r[0],
            "   EMP_ID       HIRED        BONUS      REVIEW\n"
            "        1  2001/03/15      1234.50  12/31/2002\n"
            "        2  1900/01/01         -.01  02/28/1900\n"
            "        3  2000/02/29  99999999.99  02/29/2000\n"
            "        4  9999/12/31       -12.34  01/09/1999\n"
            "RECORDS READ: 4\n");
  EXPECT_EQ(r[1],
            "   EMP_ID       HIRED\n"
            "        1  2001/03/15\n"
            "        3  2000/02/29\n"
            "RECORDS READ: 2\n");
  // A value that is no date of the field is refused; nothing is read.
  EXPECT_TRUE(has(r[2], "(QRN210)")) << r[2];
  EXPECT_FALSE(has(r[2], "RECORDS READ")) << r[2];
  if (s_->sql()) {
    EXPECT_TRUE(has(s_->statements(), "WHERE (T1.HIRED BETWEEN '1999-12-31' AND '2001-12-31')")) << s_->statements();
  }
}

TEST_P(TableReader, ABadRequestIsSaidAndNothingIsRead) {
  s_->load(kEmp);
  const std::string out = s_->typed(
      "TABLE FILE EMP\nPRINT EMP_ID NAME\nIF SALARY GT 1\nEND\n"
      "TABLE FILE EMP\nPRINT EMP_ID\nSUM SALARY\nEND\n"
      "TABLE FILE EMP\nPRINT EMP_ID\nIF SALARY ABOUT 3\nEND\n"
      "TABLE FILE EMP\nIF SALARY GT 1\nEND\n"
      "TABLE FILE EMP\nPRINT EMP_ID\nIF NAME EQ X\nEND\n"
      "TABLE FILE EMP\nPRINT EMP_ID\nIF EMP_ID GT 5\nEND\n"
      "RETYPE\nCROSSTAB FILE EMP\nPRINT EMP_ID\nEND\n"
      "TABLE FILE EMP\nPRINT EMP_ID\nIF LAST_NAME EQ SMITH OR SMYTH OR JONES OR BROWN OR GREEN OR BLACK OR WHITE "
      "OR GRAY\nEND\n"
      "TABLE FILE EMP\nPRINT EMP_ID\nIF LAST_NAME NE AAAAAAAAAA OR BBBBBBBBBB OR CCCCCCCCCC OR DDDDDDDDDD\n"
      "IF LAST_NAME NE EEEEEEEEEE OR FFFFFFFFFF OR GGGGGGGGGG OR HHHHHHHHHH\n"
      "IF LAST_NAME NE IIIIIIIIII OR JJJJJJJJJJ OR KKKKKKKKKK OR LLLLLLLLLL\n"
      "IF LAST_NAME NE MMMMMMMMMM OR NNNNNNNNNN OR OOOOOOOOOO OR PPPPPPPPPP\nIF EMP_ID GT 5\nEND\n");
  const std::vector<std::string> r = s_->commands(out);
  ASSERT_EQ(r.size(), 8u) << out;
  // Conditions longer than the screening reader reads are refused whole,
  // never cut.
  EXPECT_TRUE(has(r[7], "(QRN33058) CONDITION TEXT TOO LONG")) << r[7];
  EXPECT_FALSE(has(r[7], "RECORDS READ")) << r[7];
  // A line too long to read is lost: the request does not run without it.
  EXPECT_TRUE(has(r[6], "(QRN10120)")) << r[6];
  EXPECT_FALSE(has(r[6], "RECORDS READ")) << r[6];
  // The follow-ups of a report and the other reports are not served;
  // their request is read to its END, none of it run as a command.
  EXPECT_TRUE(has(out, "(QRN008) NOT SERVED BY THE REPORT READER: RETYPE")) << out;
  EXPECT_TRUE(has(out, "(QRN008) NOT SERVED BY THE REPORT READER: CROSSTAB")) << out;
  EXPECT_FALSE(has(out, "(QRN10103)")) << out;
  EXPECT_TRUE(has(r[0], "(QRN003) UNKNOWN FIELD NAME: NAME")) << r[0];
  EXPECT_TRUE(has(r[1], "(QRN004) UNRECOGNIZED PHRASE IN THE REQUEST: SUM")) << r[1];
  EXPECT_TRUE(has(r[2], "(QRN011) UNKNOWN RELATION: ABOUT")) << r[2];
  EXPECT_TRUE(has(r[3], "(QRN006) NO FIELDS TO PRINT")) << r[3];
  EXPECT_TRUE(has(r[4], "(QRN003) UNKNOWN FIELD NAME: NAME")) << r[4];
  for (size_t k = 0; k < 5; ++k) EXPECT_FALSE(has(r[k], "RECORDS READ")) << k << ": " << r[k];
  // The session goes on: the next request is read as ever.
  EXPECT_TRUE(has(r[5], "TAB>END\n   EMP_ID\n        6\nRECORDS READ: 1\n")) << r[5];

  // Input that ends before the request's END: said, nothing read.
  const Result early = s_->session("TABLE FILE EMP\nPRINT EMP_ID\n");
  EXPECT_TRUE(has(early.out, "(QRN005) REQUEST ENDED BEFORE ITS END, NOT RUN")) << early.out;
  EXPECT_FALSE(has(early.out, "RECORDS READ")) << early.out;
  EXPECT_LT(early.status, 128) << early.out << early.err;
}

// A field the password's DBA restrictions hide is neither printed nor
// named: PRINT * leaves it out, PRINT and IF do not know it.
TEST_P(TableReader, AFieldTheDbaHidesIsNotShown) {
  s_->args = {"PASS=BOSS"};
  s_->load(kEmp, "DBA=BOSS,$\nPASS=BOSS,ACCESS=RW,$\nPASS=CLERK,ACCESS=RW,RESTRICT=FIELD,NAME=SALARY,$\n");
  s_->args = {"PASS=CLERK"};
  const std::string out = s_->typed("TABLE FILE EMP\nPRINT *\nIF EMP_ID EQ 1\nEND\n"
                                    "TABLE FILE EMP\nPRINT SALARY\nEND\n"
                                    "TABLE FILE EMP\nPRINT EMP_ID\nIF SALARY GT 1\nEND\n");
  const std::vector<std::string> r = s_->commands(out);
  ASSERT_EQ(r.size(), 3u) << out;
  EXPECT_TRUE(has(r[0], "TAB>END\n   EMP_ID  LAST_NAME\n        1  SMITH\nRECORDS READ: 1\n")) << r[0];
  EXPECT_TRUE(has(r[1], "(QRN003) UNKNOWN FIELD NAME: SALARY")) << r[1];
  EXPECT_TRUE(has(r[2], "(QRN003) UNKNOWN FIELD NAME: SALARY")) << r[2];
  for (const std::string& c : r) EXPECT_FALSE(has(c, "12.50")) << c;
  EXPECT_FALSE(has(r[1], "RECORDS READ")) << r[1];
  EXPECT_FALSE(has(r[2], "RECORDS READ")) << r[2];
  if (s_->sql()) {
    EXPECT_FALSE(has(s_->statements(), "SALARY")) << s_->statements();
  }
}

TEST_P(TableReader, AStoreWithoutTheTableIsSaid) {
  // The master exists; its rows do not (no data file, no table).
  s_->write("GONE.MAS", std::string("FILENAME=GONE, SUFFIX=") + (s_->sql() ? "SQLODBC" : "QRN") +
                                     ",$\nSEGNAME=GONE, SEGTYPE=S1,$\nFIELDNAME=EMP_ID, FORMAT=I9,$\n");
  const std::string out = s_->typed("TABLE FILE GONE\nPRINT EMP_ID\nEND\n");
  const std::vector<std::string> r = s_->commands(out);
  ASSERT_EQ(r.size(), 1u) << out;
  if (!s_->sql()) {
    EXPECT_TRUE(has(r[0], "(QRN007) DATA FILE NOT FOUND OR NEVER CREATED")) << r[0];
  } else {
    EXPECT_TRUE(has(r[0], "(QRN1400)")) << r[0];
    EXPECT_TRUE(has(r[0], s_->pg() ? "relation \"gone\" does not exist" : "no such table: GONE")) << r[0];
  }
  EXPECT_FALSE(has(r[0], "RECORDS READ")) << r[0];
}

class SqlTableReader : public TableReader {};

INSTANTIATE_TEST_SUITE_P(SqlStores, SqlTableReader, ::testing::Values(Db::sqlite, Db::postgresql),
                         [](const ::testing::TestParamInfo<Db>& p) {
                           return std::string(p.param == Db::sqlite ? "SQLITE" : "PG");
                         });

// Rows written by another program: a text keeps the blanks it begins with;
// a value that is no value of its field is said once and shows as zero.
TEST_P(SqlTableReader, ValuesComeBackAsTheTableHoldsThem) {
  s_->write("ODD.MAS", "FILENAME=ODD, SUFFIX=SQLODBC,$\nSEGNAME=ODD, SEGTYPE=S1,$\n"
                       "FIELDNAME=EMP_ID, FORMAT=I9,$\nFIELDNAME=LAST_NAME, FORMAT=A12,$\n"
                       "FIELDNAME=STAMP, FORMAT=YYMD,$\nFIELDNAME=DTEXT, FORMAT=DMYY,$\n");
  s_->client("CREATE TABLE ODD (EMP_ID VARCHAR(9), LAST_NAME VARCHAR(12), STAMP TIMESTAMP, DTEXT VARCHAR(10))");
  s_->client("INSERT INTO ODD VALUES ('1', '  LEAD', '2001-03-15 10:30:00', '2000-02-29'), "
             "('X2', 'TAIL  ', '1999-12-31 23:59:59', '1900-01-01'), ('3', NULL, NULL, NULL)");
  const std::string out = s_->typed("TABLE FILE ODD\nPRINT EMP_ID LAST_NAME\nEND\n"
                                    "TABLE FILE ODD\nPRINT EMP_ID\nIF LAST_NAME EQ '  LEAD'\nEND\n"
                                    "TABLE FILE ODD\nPRINT STAMP DTEXT\nEND\n");
  const std::vector<std::string> r = s_->reports(out);
  ASSERT_EQ(r.size(), 3u) << out;
  // Timestamps and dates kept as texts come back as the fields' dates.
  // A record whose values are all missing is an empty line.
  EXPECT_EQ(r[2], "     STAMP       DTEXT\n2001/03/15  29/02/2000\n1999/12/31  01/01/1900\n\nRECORDS READ: 3\n");
  EXPECT_EQ(r[0],
            "   EMP_ID  LAST_NAME\n"
            "        1    LEAD\n"
            "(QRN1130) FIELD VALUE COULD NOT BE CONVERTED : EMP_ID\n"
            "        0  TAIL\n"
            "        3\n"
            "RECORDS READ: 3\n");
  EXPECT_EQ(r[1], "   EMP_ID\n        1\nRECORDS READ: 1\n");
}

// An access description whose record is longer than 256 characters is
// refused with its message: nothing is read, and the next request runs.
TEST_P(SqlTableReader, AnAccessRecordTooLongIsSaidAndNothingIsRead) {
  s_->load(kEmp);
  s_->load(kStaff);
  const std::string entry = "SEGNAME=" + kEmp.name + ", TABLENAME=" + kEmp.name + ", $";
  s_->write(kEmp.name + ".ACX", entry + std::string(257 - entry.size(), ' ') + "\n");
  const std::string staff_field = kStaff.fields[0].substr(0, kStaff.fields[0].find(','));
  const std::string out = s_->typed("TABLE FILE " + kEmp.name + "\nPRINT EMP_ID\nEND\nTABLE FILE " + kStaff.name +
                                    "\nPRINT " + staff_field + "\nEND\n");
  const std::vector<std::string> r = s_->commands(out);
  ASSERT_EQ(r.size(), 2u) << out;
  EXPECT_TRUE(has(r[0], "(QRN1143) ACCESS DESCRIPTION: RECORD TOO LONG : SEGNAME=" + kEmp.name)) << r[0];
  EXPECT_TRUE(has(r[0], "/1")) << r[0];
  EXPECT_FALSE(has(r[0], "RECORDS READ")) << r[0];
  EXPECT_TRUE(has(r[1], "RECORDS READ: " + std::to_string(kStaff.rows.size()))) << r[1];
}

// A database of two segments: a line for each instance of the deepest
// segment printed or tested, its parent's fields beside its own; a test
// on the child screens the children.
TEST(TableOverSegments, EachInstanceOfTheDeepestSegmentIsALine) {
  Store store(Db::quarn);
  store.write("DEPT.MAS",
              "FILENAME=DEPT, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DEPT_ID, FORMAT=A4,$\n"
              "FIELDNAME=DNAME, FORMAT=A10,$\nSEGNAME=EMP, SEGTYPE=S1, PARENT=DEPT,$\nFIELDNAME=EMP_ID, FORMAT=I5,$\n"
              "FIELDNAME=ENAME, FORMAT=A10,$\n");
  const std::string out = store.typed(
      "CREATE FILE DEPT\nMODIFY FILE DEPT\nFREEFORM DEPT_ID DNAME EMP_ID ENAME\nMATCH DEPT_ID\nON NOMATCH INCLUDE\n"
      "ON MATCH CONTINUE\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nD1,SALES,1,ANN\nD1,SALES,2,BOB\nD2,OPS,3,CY\nEND\n"
      "TABLE FILE DEPT\nPRINT DEPT_ID DNAME EMP_ID ENAME\nEND\n"
      "TABLE FILE DEPT\nPRINT DNAME\nEND\n"
      "TABLE FILE DEPT\nPRINT DEPT_ID ENAME\nIF ENAME EQ BOB OR CY\nEND\n");
  const std::vector<std::string> r = Store::reports(out);
  ASSERT_EQ(r.size(), 3u) << out;
  EXPECT_EQ(r[0],
            "DEPT_ID  DNAME       EMP_ID  ENAME\n"
            "D1       SALES            1  ANN\n"
            "D1       SALES            2  BOB\n"
            "D2       OPS              3  CY\n"
            "RECORDS READ: 3\n");
  EXPECT_EQ(r[1], "DNAME\nSALES\nOPS\nRECORDS READ: 2\n");
  EXPECT_EQ(r[2], "DEPT_ID  ENAME\nD1       BOB\nD2       CY\nRECORDS READ: 2\n");
}

// 200 random selections over the same rows give the same records in every
// store: the QUARN database's walk screens what the translator makes into
// SQL (or leaves to the engine) for SQLite and PostgreSQL.
TEST(TableDifferential, RandomSelectionsReadTheSameRecordsEverywhere) {
  std::mt19937 random(44);
  auto pick = [&](int n) { return int(random() % uint32_t(n)); };
  const std::vector<std::string> names = {"SMITH", "SMYTH",  "JONES", "BROWN",   "O'BRIEN", "ADAMS", "SMITHSON",
                                          "NG",    "O_HARA", "BLACK", "SCHMIDT", "JONSON",  "DOE",   "SMIT"};
  const std::vector<std::string> depts = {"MIS", "SALE", "OPS", "HR"};
  Table t{"WORK",
          {"EMP_ID, FORMAT=I9", "LAST_NAME, FORMAT=A12", "DEPT, FORMAT=A4", "SALARY, FORMAT=D9.2",
           "BONUS, FORMAT=P9.2", "HIRED, FORMAT=YYMD"},
          {"EMP_ID INTEGER", "LAST_NAME VARCHAR(12)", "DEPT VARCHAR(4)", "SALARY NUMERIC(9,2)", "BONUS NUMERIC(9,2)",
           "HIRED DATE"},
          {},
          {"", "", "", "", "", "YYMD"}};
  for (int id = 1; id <= 60; ++id) {
    char salary[48], bonus[48], hired[48];
    std::snprintf(salary, sizeof salary, "%d.%02d", 100 + pick(900), pick(100));
    std::snprintf(bonus, sizeof bonus, "%s%d.%02d", pick(5) == 0 ? "-" : "", pick(500), pick(100));
    std::snprintf(hired, sizeof hired, "%04d-%02d-%02d", 1990 + pick(20), 1 + pick(12), 1 + pick(28));
    t.rows.push_back({std::to_string(id), names[size_t(pick(int(names.size())))], depts[size_t(pick(4))], salary,
                      bonus, hired});
  }
  // One condition on a random field with a random relation.
  auto number = [&](int field) -> std::string {
    char s[48];
    switch (field) {
      case 0: return std::to_string(1 + pick(60));
      case 3: std::snprintf(s, sizeof s, "%d.%02d", 100 + pick(900), pick(100)); return s;
      case 4: std::snprintf(s, sizeof s, "%d", pick(600) - 100); return s;
      default: std::snprintf(s, sizeof s, "%04d%02d%02d", 1990 + pick(20), 1 + pick(12), 1 + pick(28)); return s;
    }
  };
  auto text = [&](int field) -> std::string {
    const std::string v = field == 1 ? names[size_t(pick(int(names.size())))] : depts[size_t(pick(4))];
    if (pick(3) != 0) return v;
    std::string m = v;
    m[size_t(pick(int(m.size())))] = '$';
    return m;
  };
  auto condition = [&]() -> std::string {
    const int field = std::vector<int>{0, 1, 2, 3, 4, 5}[size_t(pick(6))];
    const char* const fname[] = {"EMP_ID", "LAST_NAME", "DEPT", "SALARY", "BONUS", "HIRED"};
    const bool is_text = field == 1 || field == 2;
    auto value = [&] { return is_text ? text(field) : number(field); };
    std::string c = std::string(fname[field]) + " ";
    switch (pick(is_text ? 6 : 7)) {
      case 0: c += "EQ " + value(); break;
      case 1: c += "NE " + value(); break;
      case 2: c += "EQ " + value() + " OR " + value() + " OR " + value(); break;
      case 3: c += std::string(pick(2) ? "LT " : "GE ") + value(); break;
      case 4: c += std::string(pick(2) ? "GT " : "LE ") + value(); break;
      case 5:
        if (is_text) c += std::string(pick(2) ? "CO " : "OM ") + (field == 1 ? std::string("MI") : std::string("S"));
        else c += "FROM " + value() + " TO " + value();
        break;
      default: c += std::string(pick(2) ? "FROM " : "NOT-FROM ") + value() + " TO " + value(); break;
    }
    return c;
  };
  std::string requests;
  for (int k = 0; k < 200; ++k) {
    requests += "TABLE FILE WORK\nPRINT EMP_ID LAST_NAME SALARY HIRED\n";
    const int n = 1 + pick(3);
    for (int j = 0; j < n; ++j) requests += "IF " + condition() + "\n";
    // Adjacent bounds, in both orders.
    if (pick(4) == 0) requests += pick(2) ? "IF SALARY GE 300\nIF SALARY LE 700\n" : "IF SALARY LE 700\nIF SALARY GE 300\n";
    requests += "END\n";
  }

  std::map<Db, std::vector<std::string>> seen;
  for (Db db : {Db::quarn, Db::sqlite, Db::postgresql}) {
    Store store(db);
    store.load(t);
    seen[db] = Store::reports(store.typed(requests));
  }
  ASSERT_EQ(seen[Db::quarn].size(), 200u);
  int with_records = 0, without = 0;
  for (size_t k = 0; k < 200; ++k) {
    const std::string& q = seen[Db::quarn][k];
    EXPECT_EQ(seen[Db::sqlite][k], q) << "request " << k;
    EXPECT_EQ(seen[Db::postgresql][k], q) << "request " << k;
    EXPECT_TRUE(has(q, "RECORDS READ: ")) << "request " << k << ": " << q;
    (has(q, "RECORDS READ: 0\n") ? without : with_records)++;
  }
  // The selections are neither all empty nor all full.
  EXPECT_GT(with_records, 60);
  EXPECT_GT(without, 10);
}

}  // namespace
