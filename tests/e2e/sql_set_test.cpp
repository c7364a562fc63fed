// The SET commands of the SQL interfaces, typed at quarn: the translator's
// settings and the SQLODBC driver's connection settings, shown by SET ?.
#include <gtest/gtest.h>

#include <string>

#include "quarn_run.h"

namespace {

using qn::e2e::Invocation;
using qn::e2e::Result;

// Each call starts a new session in its own temporary Windows directory, where ODBC.INI declares
// the single source DEMO. FIN is appended to end the session, so the caller's text must end with a
// newline or FIN would join the last command.
Result run_lines(const std::string& lines) {
  Invocation in;
  in.windir = qn::e2e::temp_dir();
  qn::e2e::write_file(in.windir + "/ODBC.INI",
                      "[ODBC Data Sources]\nDEMO=sqlite\n\n[DEMO]\nDriver=sqlite\nDatabase=demo.db\n");
  in.input = lines + "FIN\n";
  return qn::e2e::run(in);
}

bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

TEST(SqlSet, TheDriversSourceAndTheTranslatorsOptimizationAreShownBySetQuestion) {
  const Result r = run_lines(
      "SQL SQLODBC SET SOURCE DEMO\n"
      "SQL SQLODBC SET OPT QUARN\n"
      "SQL SQLODBC SET ?\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The newlines at both ends make this match a whole output line, so an echoed command or a
  // longer value cannot satisfy it.
  EXPECT_TRUE(has(r.out, "\n  SOURCE   = DEMO\n")) << r.out;
  EXPECT_TRUE(has(r.out, "(QRN1445) OPTIMIZATION : QUARN\n")) << r.out;
}

TEST(SqlSet, AFreshBlockShowsOptimizationOn) {
  const Result r = run_lines("SQL SQLODBC SET ?\n");
  EXPECT_TRUE(has(r.out, "(QRN1445) OPTIMIZATION : ON\n")) << r.out;
}

TEST(SqlSet, BadSetCommandsGiveTheirMessagesAndChangeNothing) {
  const Result r = run_lines(
      "SQL NOSUCH SET X\n"
      "SQL SQLODBC SET COLOUR RED\n"
      "SQL SQLODBC SET ERRORTYPE LOUD\n"
      "SQL SQLODBC SET SOURCE\n"
      "SQL SQLODBC SET SOURCE " + std::string(40, 'D') + "\n"
      "SQL SQLODBC SET ?\n");
  EXPECT_TRUE(has(r.out, "(QRN1351) UNKNOWN SQL INTERFACE : NOSUCH")) << r.out;
  EXPECT_TRUE(has(r.out, "(QRN1356) UNKNOWN SET PARAMETER FOR THIS INTERFACE : COLOUR")) << r.out;
  EXPECT_TRUE(has(r.out, "(QRN1355) INVALID VALUE IN SET COMMAND : LOUD")) << r.out;
  // Nothing follows the equals sign, so neither the SET SOURCE without a value nor the one with 40
  // characters left anything behind.
  EXPECT_TRUE(has(r.out, "\n  SOURCE   =\n")) << r.out;
  EXPECT_TRUE(has(r.out, "(QRN1355) INVALID VALUE IN SET COMMAND : " + std::string(40, 'D'))) << r.out;
}

TEST(SqlSet, APasswordIsShownMaskedAndNeverRepeatedOrLogged) {
  // The session is built here rather than through run_lines because the directory's name is needed
  // afterwards to read quarn.log.
  Invocation in;
  in.windir = qn::e2e::temp_dir();
  in.input = "SQL SQLODBC SET PASSWORD TOPSECRET\nSQL SQLODBC SET PASSWORD " + std::string(50, 'P') +
             "\nSQL SQLODBC SET ?\nFIN\n";
  const Result r = qn::e2e::run(in);
  // The mask has eight characters for the nine of TOPSECRET, so it does not give the length away.
  // It also shows that the refused 50-character value did not clear the earlier one.
  EXPECT_TRUE(has(r.out, "\n  PASSWORD = ********\n")) << r.out;
  // The message names the parameter, not the value, unlike the refused SOURCE above, whose text is
  // repeated.
  EXPECT_TRUE(has(r.out, "(QRN1355) INVALID VALUE IN SET COMMAND : PASSWORD")) << r.out;
  // The typed line itself is the only place the text appears.
  size_t n = 0;
  for (size_t at = r.out.find("TOPSECRET"); at != std::string::npos; at = r.out.find("TOPSECRET", at + 1)) ++n;
  EXPECT_EQ(n, 1u) << r.out;
  EXPECT_EQ(qn::e2e::read_file(in.windir + "/quarn.log").find("TOPSECRET"), std::string::npos);
}

TEST(SqlSet, TsqlIsNotInTheRoutineTable) {
  const Result r = run_lines("TSQL SYB\n");
  // The routine name is the argument SYB followed by the command TSQL.
  EXPECT_TRUE(has(r.out, "Function SYBTSQL  not implemented.")) << r.out;
  EXPECT_TRUE(has(r.out, "(QRN227)")) << r.out;
}

}  // namespace

namespace {

TEST(SqlSet, AnotherSourceIsUsedFromTheNextStatementOn) {
  Invocation in;
  in.windir = qn::e2e::temp_dir();
  // The two sources point to different database files, so a table made through one is absent from
  // the other.
  qn::e2e::write_file(in.windir + "/ODBC.INI",
                      "[ODBC Data Sources]\nDEMO=sqlite\nOTHER=sqlite\n\n[DEMO]\nDriver=sqlite\nDatabase=demo.db\n\n"
                      "[OTHER]\nDriver=sqlite\nDatabase=other.db\n");
  in.input =
      "SQL SQLODBC CREATE TABLE T (A INTEGER)\n"
      "SQL SQLODBC INSERT INTO T VALUES (7)\n"
      "SQL SQLODBC SET SOURCE OTHER\n"
      "SQL SQLODBC SELECT A FROM T\n"
      "SQL SQLODBC SET SOURCE DEMO\n"
      "SQL SQLODBC SELECT A FROM T\n"
      "FIN\n";
  const Result r = qn::e2e::run(in);
  const size_t other = r.out.find("SET SOURCE OTHER"), demo = r.out.find("SET SOURCE DEMO");
  // Both positions must be found first, since substr throws when it starts at npos.
  ASSERT_NE(other, std::string::npos) << r.out;
  ASSERT_NE(demo, std::string::npos) << r.out;
  // The echoed SET commands cut the output in two, so each SELECT is judged only by its own
  // answer.
  const std::string on_other = r.out.substr(other, demo - other), on_demo = r.out.substr(demo);
  EXPECT_TRUE(has(on_other, "no such table: T")) << r.out;
  // The row inserted before the switch is still there on return to DEMO.
  EXPECT_TRUE(has(on_demo, "NUMBER OF ROWS : 1")) << r.out;
}

}  // namespace
