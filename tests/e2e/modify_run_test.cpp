// MODIFY runs as a user meets them: transactions typed after the
// procedure, read FREEFORM, by PROMPT and by the default reader, matched
// against the database, validated, computed, included, updated and
// rejected, with the run's statistics; what they stored is read back
// through the database engine's user program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QUARN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The texts appear in the output in this order.
::testing::AssertionResult in_order(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = out.find(t, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing in order: \"" << t << "\"\n" << out;
    at = found + t.size();
  }
  return ::testing::AssertionSuccess();
}

struct Session {
  std::string dir = temp_dir();
  Session() { write_file(dir + "/EMP.MAS", kEmp); }
  std::string typed(const std::string& text, const std::vector<std::string>& env = {}) {
    Invocation r;
    r.cwd = dir;
    r.args = {"NOMENU"};
    r.input = text;
    r.env = env;
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::string out;
    for (char c : res.out)
      if (c != '\r') out += c;
    return out;
  }
  // The instances the database engine's user program finds, one line each.
  std::string walk() {
    Invocation r;
    r.cwd = dir;
    r.program = std::string(QUARN_DIR) + "/hlidemo";
    r.args = {"EMP"};
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::string lines;
    size_t at = 0;
    while (at < res.out.size()) {
      size_t end = res.out.find('\n', at);
      if (end == std::string::npos) end = res.out.size();
      const std::string line = res.out.substr(at, end - at);
      if (line.rfind("EMPINFO  ", 0) == 0 && line.find(" under ") == std::string::npos) lines += line + "\n";
      at = end + 1;
    }
    return lines;
  }
};

const char* const kProcedure =
    "MODIFY FILE EMP\n"
    "FREEFORM EMP_ID LAST_NAME SALARY\n"
    "MATCH EMP_ID\n"
    "ON MATCH VALIDATE RAISEOK/I1 = SALARY GE D.SALARY;\n"
    "ON MATCH UPDATE SALARY\n"
    "ON NOMATCH VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\n"
    "ON NOMATCH COMPUTE LAST_NAME = IF LAST_NAME EQ ' ' THEN 'UNKNOWN'\n"
    "  ELSE LAST_NAME;\n"
    "ON NOMATCH INCLUDE\n"
    "ON NOMATCH TYPE \"ADDED <EMP_ID>\"\n"
    "END\n";

}  // namespace

TEST(ModifyRun, FreeformTransactionsAreMatchedValidatedIncludedAndUpdated) {
  Session s;
  const std::string out = s.typed(std::string("CREATE FILE EMP\n") + kProcedure +
                                  "A00001,SMITH,1500\nA00002,,2500\nA00003,DOE,500\nA00001,SMITH,1800\n"
                                  "A00002,JONES,2000\nA00006,BROWN,ABC\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {" STARTING:", "ADDED A00001", "ADDED A00002",
                             "(QRN421) TRANSACTION REJECTED, INVALID VALUE: SALOK",
                             "(QRN421) TRANSACTION REJECTED, INVALID VALUE: RAISEOK",
                             "(QRN210) INVALID NUMBER: ABC", "\nA00006,BROWN,ABC,$", "\n         TRANS     6 REJ",
                             "\n\n TRANSACTIONS: TOTAL=     6  ACCEPTED=     3  REJECTED=     3",
                             "\n SEGMENTS:     INPUT=     2  UPDATED =     1  DELETED =     0"}));
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1800.00\nEMPINFO  A00002 UNKNOWN      2500.00\n");

  // A second run shows the database values and rejects what is not there.
  const std::string second = s.typed(
      "MODIFY FILE EMP\nFREEFORM EMP_ID\nMATCH EMP_ID\nON MATCH TYPE \"<EMP_ID> <D.LAST_NAME> <D.SALARY>\"\n"
      "ON NOMATCH REJECT\nEND\nA00001\nA00002\nA00003\nEND\nFIN\n");
  EXPECT_TRUE(in_order(second, {"A00001 SMITH            1,800.00", "A00002 UNKNOWN          2,500.00",
                                "(QRN415) TRANSACTION REJECTED: NO MATCH FOUND",
                                "TOTAL=     3  ACCEPTED=     2  REJECTED=     1"}));
}

// Dates a MODIFY run stores are read back as dates by the database
// engine's user program; one that does not exist is rejected and not stored.
TEST(ModifyRun, DatesStoredByARunAreReadBackThroughTheUserProgram) {
  Session s;
  write_file(s.dir + "/HIRE.MAS",
             "FILENAME=HIRE, SUFFIX=QRN,$\nSEGNAME=ONE, SEGTYPE=S1,$\n"
             "FIELDNAME=ID, ALIAS=ID, FORMAT=A4,$\nFIELDNAME=HIRED, ALIAS=HD, FORMAT=YMD,$\n");
  const std::string out = s.typed(
      "CREATE FILE HIRE\nMODIFY FILE HIRE\nFREEFORM ID HIRED\nMATCH ID\nON NOMATCH INCLUDE\nEND\n"
      "A1,991231\nA2,990231\nA3,960229\nA4,010101\nA5,000229\nEND\nFIN\n");
  // Without a default century two-digit years are of the 1900s: 1900 was
  // no leap year.
  EXPECT_TRUE(in_order(out, {"(QRN120) INVALID DATE: 990231", "TRANS     2 REJ", "(QRN120) INVALID DATE: 000229",
                             "TRANS     5 REJ", "TOTAL=     5  ACCEPTED=     3  REJECTED=     2"}));
  Invocation r;
  r.cwd = s.dir;
  r.program = std::string(QUARN_DIR) + "/hlidemo";
  r.args = {"HIRE"};
  const Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  EXPECT_TRUE(in_order(res.out, {"ONE      A1   1999/12/31\n", "ONE      A3   1996/02/29\n", "ONE      A4   1901/01/01\n",
                                 "ONE      under SYSTEM  : 3 instances"}));
}

// The shorter date forms keep a month or quarter number; what was typed
// comes back as it was typed, from MODIFY's TYPE and from SCAN.
TEST(ModifyRun, MonthAndQuarterDatesShowWhatWasTyped) {
  Session s;
  write_file(s.dir + "/DT.MAS",
             "FILENAME=DT, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=K, ALIAS=K, FORMAT=A4,$\nFIELDNAME=YM, ALIAS=YM, FORMAT=YYM,$\n"
             "FIELDNAME=MY, ALIAS=MY, FORMAT=MYY,$\nFIELDNAME=YQ, ALIAS=YQ, FORMAT=YYQ,$\n");
  const std::string out = s.typed(
      "CREATE FILE DT\nMODIFY FILE DT\nFREEFORM K YM MY YQ\nMATCH K\nON NOMATCH INCLUDE\n"
      "END\nA1,200103,032001,20013\nA2,199912,121999,19994\nEND\n"
      "MODIFY FILE DT\nFREEFORM K\nMATCH K\nON MATCH TYPE \"<K> <D.YM> <D.MY> <D.YQ>\"\nON NOMATCH REJECT\nEND\n"
      "A1\nA2\nEND\n"
      "SCAN FILE DT\nNEXT\nNEXT\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"A1   2001/03 03/2001 2001 Q3", "A2   1999/12 12/1999 1999 Q4",
                             "K=A1   YM=2001/03 MY=03/2001", "K=A2   YM=1999/12 MY=12/1999"}))
      << out;
}

TEST(ModifyRun, BadTransactionsAreRejectedAndTheDatabaseKeepsOnlyTheAcceptedOnes) {
  Session s;
  struct Case {
    const char* what;
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"too many values", "B00001,ONE,1500,EXTRA", "(QRN307)"},
      {"a value too long", "B00002,SMITHSONIAN-WARD,1500", "(QRN209)"},
      {"a number that does not read", "B00003,TWO,12X", "(QRN210)"},
      {"a line that ends before its fields", "B00004,THREE", "(QRN309)"},
      {"an unclosed quote", "B00005,'FOUR,1500", "(QRN300)"},
      {"a transaction that never ends", "B00010,GOOD,2000\nB00011,LAST,", "(QRN311) TRANSACTION REJECTED: SALARY"},
  };
  std::string data;
  // The last one goes on with a comma when the data ends.
  for (const Case& c : cases) data += std::string(c.line) + "\n";
  const std::string out = s.typed(std::string("CREATE FILE EMP\n") + kProcedure + data + "END\nFIN\n");
  for (const Case& c : cases) EXPECT_TRUE(has(out, c.message)) << c.what << "\n" << out;
  EXPECT_TRUE(in_order(out, {"TRANS     5 REJ", "ADDED B00010", "TRANS     7 REJ",
                             "TOTAL=     7  ACCEPTED=     1  REJECTED=     6"}));
  EXPECT_EQ(s.walk(), "EMPINFO  B00010 GOOD         2000.00\n");
}

TEST(ModifyRun, PromptAsksForEachFieldAndTakesTheAnswers) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nPROMPT EMP_ID SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "A00009\n3000\nEND\nFIN\n");
  // An empty line, the header, an empty line, then the prompt without a
  // line end (the terminal's own prompt follows on its line).
  EXPECT_TRUE(has(out, " STARTING:\n\n DATA FOR TRANSACTION    1\n\n EMP_ID      =>A00009")) << out;
  EXPECT_TRUE(has(out, " SALARY      =>3000")) << out;
  EXPECT_FALSE(has(out, "3000,$")) << "PROMPT appends nothing to an answer";
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00009              3000.00\n");
}

TEST(ModifyRun, TheDefaultReaderTakesElementsOverRecordsUpToTheDollar) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nMATCH EMP_ID\nON NOMATCH INCLUDE\nON MATCH UPDATE SALARY\nEND\n"
      "EMP_ID=A00010,\nLAST_NAME=WHITE,\nSALARY=700,$\n"
      "SALARY=800,EMP_ID=A00011,$\n"
      "EMP_ID=A00012,SALARY=XYZ,\nLAST_NAME=GREY,\n$\n"
      "EMP_ID=A00010,SALARY=900,$\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN210) INVALID NUMBER: XYZ", "TRANS     3 REJ", "(QRN310) RECORD SKIPPED: LAST_NAME=GREY",
                             "(QRN310) RECORD SKIPPED: $", "TOTAL=     4  ACCEPTED=     3  REJECTED=     1",
                             "INPUT=     2  UPDATED =     1"}));
  // What a transaction does not give it keeps from the one before.
  EXPECT_EQ(s.walk(), "EMPINFO  A00010 WHITE        900.00\nEMPINFO  A00011 WHITE        800.00\n");
}

TEST(ModifyRun, RepeatRunsItsBodyTheGivenNumberOfTimesAndZeroTimesSkipsIt) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID SALARY\n"
      "REPEAT 0 TIMES\nTYPE \"NEVER SHOWN\"\nENDREPEAT\n"
      "REPEAT 2 TIMES\nTYPE \"PASS <REPEATCOUNT>\"\nENDREPEAT\n"
      "MATCH EMP_ID\nON MATCH TYPE \"SEEN <EMP_ID>\"\nON NOMATCH INCLUDE\nEND\n"
      "A00001,10\nA00001,20\nEND\nFIN\n");
  EXPECT_FALSE(has(out, "\nNEVER SHOWN")) << out;
  EXPECT_TRUE(in_order(out, {"\nPASS     1", "\nPASS     2", "\nPASS     1", "\nPASS     2", "SEEN A00001",
                             "TOTAL=     2  ACCEPTED=     2  REJECTED=     0"}));
}

// Data lines longer than a reader takes, some longer than any text
// record the engine reads at once: each is cut, listed and refused with
// 300, and the run goes on with the next line.
TEST(ModifyRun, OverlongDataLinesFromAFileAreRefusedAndTheRunGoesOn) {
  struct Case {
    const char* what;
    size_t length;
  } cases[] = {
      {"one past the reader's room", 299},
      {"longer than a text record", 600},
      {"longer than the engine's own line limit", 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    const std::string name(c.length - 13, 'X');
    write_file(s.dir + "/TRANS.DAT", "F00001,FIRST,1000\r\nF00002," + name + ",2000\r\nF00003,THIRD,3000\r\n");
    const std::string out = s.typed(
        "CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nMODIFY FILE EMP\n"
        "FREEFORM FROM TRANSIN EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nFIN\n");
    EXPECT_TRUE(in_order(out, {"(QRN300) INVALID DATA:", "\nF00002,XXX", "TRANS     2 REJ",
                               "TOTAL=     3  ACCEPTED=     2  REJECTED=     1", "INPUT=     2"}));
    EXPECT_EQ(s.walk(), "EMPINFO  F00001 FIRST        1000.00\nEMPINFO  F00003 THIRD        3000.00\n");
  }
}

// The same for FIXFORM: a record longer than its columns is cut, said with
// its head, and the run goes on with the next record.
TEST(ModifyRun, OverlongFixformRecordsAreCutAndTheRunGoesOn) {
  for (const size_t length : {600u, 12000u}) {
    SCOPED_TRACE(length);
    Session s;
    write_file(s.dir + "/TRANS.DAT", "F00001FIRST       1000\r\nF00002SECOND      2000" + std::string(length - 22, 'X') +
                                         "\r\nF00003THIRD       3000\r\n");
    const std::string out = s.typed(
        "CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nMODIFY FILE EMP\n"
        "FIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12 SALARY/A4\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nFIN\n");
    EXPECT_TRUE(has(out, "TOTAL=     3")) << out;
    EXPECT_EQ(s.walk().substr(0, 36), "EMPINFO  F00001 FIRST        1000.00") << s.walk();
    EXPECT_TRUE(has(s.walk(), "EMPINFO  F00003 THIRD        3000.00")) << s.walk();
  }
}

TEST(ModifyRun, FixformReadsOneRecordOfTheFileForEachTransaction) {
  Session s;
  write_file(s.dir + "/TRANS.DAT", "C00001JONES        1234.5\r\nC00002KING           99\r\nC00003LEE          ABC\r\n");
  const std::string out = s.typed(
      "CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nMODIFY FILE EMP\n"
      "FIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12 SALARY/A8\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN210) INVALID NUMBER: ABC", "\nC00003LEE          ABC", "TRANS     3 REJ",
                             "TOTAL=     3  ACCEPTED=     2  REJECTED=     1", "INPUT=     2"}));
  EXPECT_EQ(s.walk(), "EMPINFO  C00001 JONES        1234.50\nEMPINFO  C00002 KING         99.00\n");
}

// A transaction from a file refused by a main-list VALIDATE: the form is
// read again from its first field for the next record, whole.
TEST(ModifyRun, AFixformTransactionRefusedByAMainListValidateLeavesTheNextRecordsWhole) {
  Session s;
  write_file(s.dir + "/TRANS.DAT",
             "E00001BAD             0\r\nE00002JONES        1500\r\nE00003KING          250\r\n"
             "E00004LOW            -5\r\nE00005LAST          700\r\n");
  const std::string out = s.typed(
      "CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nMODIFY FILE EMP\n"
      "FIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12 SALARY/A6\nVALIDATE SALOK/I1 = SALARY GT 0;\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"SALOK", "SALOK", "TOTAL=     5  ACCEPTED=     3  REJECTED=     2", "INPUT=     3"}))
      << out;
  EXPECT_EQ(s.walk(),
            "EMPINFO  E00002 JONES        1500.00\nEMPINFO  E00003 KING         250.00\n"
            "EMPINFO  E00005 LAST         700.00\n");
}

TEST(ModifyRun, FixformFormatsGiveTheColumnsSkipsMoveAndASlashGoesOnInTheNextRecord) {
  Session s;
  // EMP_ID in 1-6, two columns skipped, LAST_NAME in 9-13, back to column
  // 2 and one on (X-13 X1), then the salary in the first four columns of
  // the transaction's second record.
  write_file(s.dir + "/TRANS.DAT",
             "D00001--SMITH\r\n1500\r\nD00002--JONES\r\n 900\r\nD00003--DOE  \r\n9X9\r\n");
  const std::string out = s.typed(
      "CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nMODIFY FILE EMP\n"
      "FIXFORM FROM TRANSIN EMP_ID/A6 X2 LAST_NAME/A5 X-13 X1 / SALARY/I4\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON NOMATCH TYPE \"<EMP_ID> <LAST_NAME> <SALARY>\"\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"D00001 SMITH", "1,500.00", "D00002 JONES", "900.00", "(QRN210) INVALID NUMBER: 9X9",
                             "TRANS     3 REJ", "TOTAL=     3  ACCEPTED=     2  REJECTED=     1"}))
      << out;
  EXPECT_EQ(s.walk(), "EMPINFO  D00001 SMITH        1500.00\nEMPINFO  D00002 JONES        900.00\n");
}

// A second FIXFORM statement reads the next record into the same
// transaction, which its first form counts once.
TEST(ModifyRun, ASecondFixformReadsOnIntoTheSameTransaction) {
  Session s;
  write_file(s.dir + "/TRANS.DAT", "A00001SMITH\r\n1500\r\nA00002JONES\r\n2500\r\n");
  const std::string out = s.typed(
      "CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nMODIFY FILE EMP\n"
      "FIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12\nFIXFORM FROM TRANSIN SALARY/A4\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     2  REJECTED=     0")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  A00002 JONES        2500.00\n");
}

// A FIXFORM in a segment's list reads the next record for the matched
// instance; a second one in the same list waits for the next match.
TEST(ModifyRun, AFixformInAMatchListReadsTheNextRecordForTheMatchedInstance) {
  const struct {
    const char* records;
    const char* lists;
    const char* totals;
    const char* database;
  } cases[] = {
      {"A00001\r\nA00001\r\n1500\r\nA00002\r\n", "ON MATCH FIXFORM FROM TRANSIN SALARY/A4\nON MATCH UPDATE SALARY\n",
       "TOTAL=     3  ACCEPTED=     3  REJECTED=     0\n SEGMENTS:     INPUT=     2  UPDATED =     1",
       "EMPINFO  A00001              1500.00\nEMPINFO  A00002"},
      // The name at this match; the next transaction begins at the waiting
      // form, which reads the salary: more of the matched instance, no
      // transaction of its own.
      {"A00001\r\nA00001\r\nSMITH\r\n1500\r\n",
       "ON MATCH FIXFORM FROM TRANSIN LAST_NAME/A5\nON MATCH UPDATE LAST_NAME\n"
       "ON MATCH FIXFORM FROM TRANSIN SALARY/A4\nON MATCH UPDATE SALARY\n",
       "TOTAL=     2  ACCEPTED=     2  REJECTED=     0\n SEGMENTS:     INPUT=     1  UPDATED =     2",
       "EMPINFO  A00001 SMITH        1500.00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lists);
    Session s;
    write_file(s.dir + "/TRANS.DAT", c.records);
    const std::string out = s.typed(std::string("CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nMODIFY FILE EMP\n"
                                                "FIXFORM FROM TRANSIN EMP_ID/A6\nMATCH EMP_ID\nON NOMATCH INCLUDE\n") +
                                    c.lists + "END\nFIN\n");
    EXPECT_TRUE(has(out, c.totals)) << out;
    EXPECT_EQ(s.walk().rfind(c.database, 0), 0u) << s.walk();
  }
}

// FIXFORM transactions of several records, of several forms, under a
// STOP limit, after a refused value and cut off by the end of the data:
// each transaction is read whole from its own records, counted once, a
// refused one is listed with its own number, and one the data ends inside
// is rejected and never applied.
TEST(ModifyRun, FixformTransactionsAreReadWholeAndCountedOnce) {
  const struct {
    const char* what;
    const char* records;
    const char* procedure;
    std::vector<std::string> out;
    const char* database;
    const char* log;
  } cases[] = {
      {"a value refused in the first record of two: the next transactions begin at their own first records",
       "A000019X9X\r\nSMITH\r\nA000021500\r\nJONES\r\nA00003 900\r\nDOE\r\n",
       "LOG FORMAT ON REJLOG\nFIXFORM FROM TRANSIN EMP_ID/A6 SALARY/I4 / LAST_NAME/A5\n",
       {"(QRN210) INVALID NUMBER: 9X9X", "\nA000019X9X", "TRANS     1 REJ", "TOTAL=     3  ACCEPTED=     2  REJECTED=     1"},
       "EMPINFO  A00002 JONES        1500.00\nEMPINFO  A00003 DOE          900.00\n",
       " TRANS 1 FORMAT\r\nA000019X9X\r\n\x1A"},
      {"STOP 2 with two forms a transaction: the second transaction is read to its end",
       "A00001SMITH\r\n1500\r\nA00002JONES\r\n2500\r\nA00003DOE\r\n3500\r\n",
       "STOP 2\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12\nFIXFORM FROM TRANSIN SALARY/A4\n",
       {"TOTAL=     2  ACCEPTED=     2  REJECTED=     0", "INPUT=     2"},
       "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  A00002 JONES        2500.00\n", nullptr},
      {"LOG TRANS lists each form's record under its own transaction",
       "A00001SMITH\r\n1500\r\nA00002JONES\r\n2500\r\n",
       "LOG TRANS ON REJLOG\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12\nFIXFORM FROM TRANSIN SALARY/A4\n",
       {"TOTAL=     2  ACCEPTED=     2  REJECTED=     0"},
       "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  A00002 JONES        2500.00\n",
       " TRANS 1 TRANS\r\nA00001SMITH\r\n TRANS 1 TRANS\r\n1500\r\n TRANS 2 TRANS\r\nA00002JONES\r\n"
       " TRANS 2 TRANS\r\n2500\r\n\x1A"},
      {"a value refused by the second form: one transaction rejected",
       "A00001SMITH\r\n15X0\r\nA00002JONES\r\n2500\r\n",
       "LOG FORMAT ON REJLOG\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12\nFIXFORM FROM TRANSIN SALARY/A4\n",
       {"(QRN210) INVALID NUMBER: 15X0", "TRANS     1 REJ", "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"},
       "EMPINFO  A00002 JONES        2500.00\n", " TRANS 1 FORMAT\r\n15X0\r\n\x1A"},
      {"a value refused by a matched instance's form rejects the transaction its main list accepted",
       "A00001\r\nA00001\r\n1X00\r\nA00002\r\n",
       "FIXFORM FROM TRANSIN EMP_ID/A6\nMATCH EMP_ID\nON MATCH FIXFORM FROM TRANSIN SALARY/A4\nON MATCH UPDATE SALARY\n",
       {"(QRN210) INVALID NUMBER: 1X00", "TRANS     2 REJ", "TOTAL=     3  ACCEPTED=     2  REJECTED=     1",
        "UPDATED =     0"},
       "EMPINFO  A00001              0.00\nEMPINFO  A00002              0.00\n", nullptr},
      {"the data ends before a transaction's last record: it is rejected, never applied, and the run ends",
       "A00001\r\n1500\r\nA00002\r\n", "FIXFORM FROM TRANSIN EMP_ID/A6 / SALARY/A4\n",
       {"(QRN311) TRANSACTION REJECTED: SALARY", "TRANS     2 REJ", "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"},
       "EMPINFO  A00001              1500.00\n", nullptr},
      {"the data ends before a transaction's second form",
       "A00001SMITH\r\n1500\r\nA00002JONES\r\n",
       "FIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12\nFIXFORM FROM TRANSIN SALARY/A4\n",
       {"(QRN311) TRANSACTION REJECTED: SALARY", "TRANS     2 REJ", "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"},
       "EMPINFO  A00001 SMITH        1500.00\n", nullptr},
      {"the data ends while a refused transaction's other records are read past",
       "A000011500\r\nSMITH\r\nA000029X9X\r\n", "FIXFORM FROM TRANSIN EMP_ID/A6 SALARY/I4 / LAST_NAME/A5\n",
       {"(QRN210) INVALID NUMBER: 9X9X", "TRANS     2 REJ", "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"},
       "EMPINFO  A00001 SMITH        1500.00\n", nullptr},
      {"a form after a PROMPT with its own text (an odd count of words before the form's list)",
       "SMITH1500\r\nJONES2500\r\n",
       "PROMPT EMP_ID \"NUMBER?\"\nFIXFORM FROM TRANSIN LAST_NAME/A5 SALARY/A4\n",
       {"NUMBER?", "NUMBER?", "TOTAL=     2  ACCEPTED=     2  REJECTED=     0"},
       "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  A00002 JONES        2500.00\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    write_file(s.dir + "/TRANS.DAT", c.records);
    std::string procedure = c.procedure;
    if (procedure.find("MATCH EMP_ID") == std::string::npos) procedure += "MATCH EMP_ID\n";
    const bool prompted = procedure.find("PROMPT") != std::string::npos;
    const std::string out =
        s.typed(std::string("CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nFILEDEF REJLOG DISK REJ.TXT\n"
                            "MODIFY FILE EMP\n") +
                procedure + "ON NOMATCH INCLUDE\nEND\n" + (prompted ? "A00001\nA00002\nEND\n" : "") + "FIN\n");
    EXPECT_TRUE(in_order(out, c.out));
    EXPECT_EQ(s.walk(), c.database);
    if (c.log) {
      EXPECT_EQ(read_file(s.dir + "/REJ.TXT"), c.log);
    }
  }
}

// START n over FIXFORM: the transactions before the n-th are read whole
// and passed over silently (no field taken, no value refused, no other
// element of the main list run, nothing counted); STOP n still names a
// transaction of the input; the run reads as one over the input without
// the passed transactions.
TEST(ModifyRun, StartPassesOverTheTransactionsBeforeIt) {
  const struct {
    const char* what;
    const char* records;  // TRANS.DAT, or the lines typed after the procedure
    const char* procedure;
    std::vector<std::string> out;
    std::vector<std::string> absent;
    const char* database;
  } cases[] = {
      {"START alone; a blank record is no transaction",
       "A00001SMITH1500\r\n\r\nA00002JONES2500\r\nA00003DOE  3500\r\nA00004LEE  4500\r\n",
       "START 3\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A5 SALARY/A4\n",
       {"TOTAL=     2  ACCEPTED=     2  REJECTED=     0", "INPUT=     2"}, {" REJ\n"},
       "EMPINFO  A00003 DOE          3500.00\nEMPINFO  A00004 LEE          4500.00\n"},
      {"START with STOP: STOP names the last transaction of the input",
       "A00001SMITH1500\r\nA00002JONES2500\r\nA00003DOE  3500\r\nA00004LEE  4500\r\n",
       "START 2\nSTOP 3\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A5 SALARY/A4\n",
       {"TOTAL=     2  ACCEPTED=     2  REJECTED=     0"}, {},
       "EMPINFO  A00002 JONES        2500.00\nEMPINFO  A00003 DOE          3500.00\n"},
      {"START past the end of the data: nothing applied, the run ends normally",
       "A00001SMITH1500\r\nA00002JONES2500\r\n",
       "START 9\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A5 SALARY/A4\n",
       {"TOTAL=     0  ACCEPTED=     0  REJECTED=     0", "INPUT=     0"}, {" REJ\n", "QRN311"}, ""},
      {"a transaction of two FIXFORM statements is passed whole",
       "A00001SMITH\r\n1500\r\nA00002JONES\r\n2500\r\nA00003DOE\r\n3500\r\n",
       "START 2\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12\nFIXFORM FROM TRANSIN SALARY/A4\n",
       {"TOTAL=     2  ACCEPTED=     2  REJECTED=     0"}, {" REJ\n"},
       "EMPINFO  A00002 JONES        2500.00\nEMPINFO  A00003 DOE          3500.00\n"},
      {"a transaction of two records of one form is passed whole",
       "A00001\r\n1500\r\nA00002\r\n2500\r\n", "START 2\nFIXFORM FROM TRANSIN EMP_ID/A6 / SALARY/A4\n",
       {"TOTAL=     1  ACCEPTED=     1  REJECTED=     0"}, {" REJ\n"}, "EMPINFO  A00002              2500.00\n"},
      {"the data ends inside a passed transaction: no reject, the run ends normally",
       "A00001\r\n1500\r\nA00002\r\n", "START 3\nFIXFORM FROM TRANSIN EMP_ID/A6 / SALARY/A4\n",
       {"TOTAL=     0  ACCEPTED=     0  REJECTED=     0"}, {" REJ\n", "QRN311"}, ""},
      {"a value a passed transaction would refuse is not said",
       "A00001SMITH9X9X\r\nA00002JONES2500\r\n",
       "START 2\nLOG FORMAT ON REJLOG\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A5 SALARY/I4\n",
       {"TOTAL=     1  ACCEPTED=     1  REJECTED=     0"}, {"9X9X", "QRN210", " REJ\n"},
       "EMPINFO  A00002 JONES        2500.00\n"},
      {"VALIDATE and TYPE of the main list do not run for a passed transaction",
       "A00001SMITH0500\r\nA00002JONES2500\r\nA00003DOE  0700\r\n",
       "START 2\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A5 SALARY/A4\nTYPE \"SEEN <EMP_ID>\"\n"
       "VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\n",
       {"\nSEEN A00002", "\nSEEN A00003", "(QRN421) TRANSACTION REJECTED, INVALID VALUE: SALOK",
        "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"},
       {"SEEN A00001"}, "EMPINFO  A00002 JONES        2500.00\n"},
      {"STOP names a transaction START passes over: nothing is applied",
       "A00001SMITH1500\r\nA00002JONES2500\r\nA00003DOE  3500\r\n",
       "START 3\nSTOP 1\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A5 SALARY/A4\n",
       {"TOTAL=     0  ACCEPTED=     0  REJECTED=     0"}, {" REJ\n"}, ""},
      {"FIXFORM of typed lines: the passed lines are read up to the first transaction",
       "A00001SMITH1500\nA00002JONES2500\nA00003DOE  3500\nEND\n",
       "START 3\nFIXFORM EMP_ID/A6 LAST_NAME/A5 SALARY/A4\n",
       {"TOTAL=     1  ACCEPTED=     1  REJECTED=     0"}, {" REJ\n"}, "EMPINFO  A00003 DOE          3500.00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    const std::string procedure = c.procedure;
    const bool typed = procedure.find("FROM TRANSIN") == std::string::npos;
    if (!typed) write_file(s.dir + "/TRANS.DAT", c.records);
    const std::string out =
        s.typed(std::string("CREATE FILE EMP\nFILEDEF TRANSIN DISK TRANS.DAT\nFILEDEF REJLOG DISK REJ.TXT\n"
                            "MODIFY FILE EMP\n") +
                procedure + "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + (typed ? c.records : "") + "FIN\n");
    EXPECT_TRUE(in_order(out, c.out)) << out;
    for (const std::string& a : c.absent) EXPECT_FALSE(has(out, a)) << a << "\n" << out;
    EXPECT_EQ(s.walk(), c.database);
  }
}

TEST(ModifyRun, AChangeTheRecordLayerRefusesIsARejectAndNeverCountedAsDone) {
  Session s;
  // The second INCLUDE of the same key is refused by the record layer.
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN430) TRANSACTION REJECTED: SEGMENT ALREADY EXISTS",
                             "TOTAL=     1  ACCEPTED=     0  REJECTED=     1", "INPUT=     1"}));
}

TEST(ModifyRun, CheckWritesAReferenceLineEveryNTransactions) {
  Session s;
  std::string data;
  for (int i = 1; i <= 7; ++i) data += "R0000" + std::to_string(i) + ",N,1000\n";
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nCHECK 3\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" +
      data + "END\nFIN\n");
  EXPECT_TRUE(in_order(out, {"R00003,N,1000", "\n REFERENCE...AT TRANS       3", "R00006,N,1000",
                             "\n REFERENCE...AT TRANS       6", "TOTAL=     7  ACCEPTED=     7"}));
  EXPECT_FALSE(has(out, "AT TRANS      7")) << out;
}

TEST(ModifyRun, PerformsNestDeeperThanTheFirstStackAndReturnInOrder) {
  Session s;
  std::string cases;
  for (int i = 1; i <= 5; ++i)
    cases += "CASE C" + std::to_string(i) + "\nPERFORM C" + std::to_string(i + 1) + "\nTYPE \"BACK IN C" +
             std::to_string(i) + "\"\nENDCASE\n";
  cases += "CASE C6\nTYPE \"IN C6\"\nENDCASE\n";
  const std::string out = s.typed("CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID\nPERFORM C1\nTYPE \"BACK IN TOP\"\n"
                                  "MATCH EMP_ID\nON NOMATCH INCLUDE\n" + cases + "END\nA00001\nA00002\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"\nIN C6", "\nBACK IN C5", "\nBACK IN C4", "\nBACK IN C3", "\nBACK IN C2", "\nBACK IN C1",
                             "\nBACK IN TOP", "\nIN C6", "\nBACK IN C1", "\nBACK IN TOP",
                             "TOTAL=     2  ACCEPTED=     2  REJECTED=     0"}));
  EXPECT_EQ(s.walk(), "EMPINFO  A00001              0.00\nEMPINFO  A00002              0.00\n");
}

TEST(ModifyRun, HeldRecordsAreSortedByValueAndGotBackInOrder) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nHOLD EMP_ID LAST_NAME SALARY\n"
      "SORTHOLD BY SALARY\nREPEAT 1 TIMES\nGETHOLD\nTYPE \"HELD <HOLDINDEX> <EMP_ID> <SALARY>\"\nENDREPEAT\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "A00001,SMITH,1500\nA00002,JONES,700\nA00003,DOE,2500\nA00004,LEE,-1.5\nEND\nFIN\n");
  // Each transaction gets the hold's next record after the sort: the
  // second of (700, 1500), the fourth of (-1.5, 700, 1500, 2500).
  EXPECT_TRUE(in_order(out, {"\nHELD     2 A00001     1,500.00", "\nHELD     3 A00001     1,500.00",
                             "\nHELD     4 A00003     2,500.00", "\nHELD     5 A00003     2,500.00"}));
}

// SORTHOLD by a field the hold does not keep: a single held record needs
// no sort and its transaction goes on; with two the sort cannot be made
// and the run ends with the internal-error message, storing nothing more.
TEST(ModifyRun, SortingAHoldByAFieldItDoesNotKeepEndsTheRun) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nHOLD EMP_ID SALARY\n"
      "SORTHOLD BY LAST_NAME\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "B00001,ONE,5\nB00002,TWO,6\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {">B00002,TWO,6", "(QRN100) INTERNAL ERROR IN TRANSACTION PROCESSING",
                             "INPUT=     1  UPDATED =     0"}));
  EXPECT_EQ(s.walk(), "EMPINFO  B00001 ONE          5.00\n");
}

TEST(ModifyRun, PagedHoldsSortAndGiveBackWhatUnpagedHoldsDo) {
  struct Held {
    std::string id, name;
    int salary;
  };
  struct Case {
    int count;
    const char* sort;
    bool (*before)(const Held&, const Held&);
  } cases[] = {
      // Enough records for the quicksort pass of paged holds (the salary,
      // unique with each name), then the insertion pass by name.
      {600, "BY LAST_NAME BY HIGHEST SALARY",
       [](const Held& a, const Held& b) { return a.name != b.name ? a.name < b.name : a.salary > b.salary; }},
      // Insertion passes only, over several pages: records of one name
      // keep the order they were held in.
      {200, "BY LAST_NAME", [](const Held& a, const Held& b) { return a.name < b.name; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    std::string data;
    std::vector<Held> held;
    for (int i = 1; i <= c.count; ++i) {
      char id[16], name[16];
      std::snprintf(id, sizeof id, "A%05d", i);
      std::snprintf(name, sizeof name, "N%02d", (i * 37) % 13);
      const int salary = (i * 7919) % 6007;
      held.push_back({id, name, salary});
      data += std::string(id) + "," + name + "," + std::to_string(salary) + "\n";
    }
    const std::string procedure =
        "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\n"
        "IF EMP_ID EQ 'LAST' THEN GOTO DUMP;\nHOLD EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
        "CASE DUMP\nSORTHOLD " + std::string(c.sort) + "\nREPEAT " + std::to_string(c.count) + " TIMES\nGETHOLD\n"
        "TYPE \"H <EMP_ID> <LAST_NAME>\"\nENDREPEAT\nENDCASE\nEND\n";
    const std::string input = procedure + data + "LAST,X,0\nEND\nFIN\n";
    auto held_lines = [](const std::string& out) {
      std::vector<std::string> lines;
      for (size_t at = out.find("\nH "); at != std::string::npos; at = out.find("\nH ", at + 1))
        lines.push_back(out.substr(at + 1, out.find('\n', at + 1) - at - 1));
      return lines;
    };
    Session paged_run;
    const std::vector<std::string> paged = held_lines(paged_run.typed(input));
    // Without a directory for its spill file the paged area cannot be
    // had: the same procedure runs with unpaged holds.
    Session unpaged_run;
    const std::vector<std::string> unpaged =
        held_lines(unpaged_run.typed(input, {"TMPDIR=" + unpaged_run.dir + "/no such directory"}));
    ASSERT_EQ(paged.size(), size_t(c.count));
    EXPECT_EQ(paged, unpaged);
    std::stable_sort(held.begin(), held.end(), c.before);
    for (size_t i = 0; i < held.size() && i < paged.size(); ++i)
      ASSERT_EQ(paged[i].substr(0, 15), "H " + held[i].id + " " + held[i].name) << i;
  }
}

TEST(ModifyRun, AFullDiskUnderThePagedHoldsEndsTheRunWithItsMessageAndKeepsWhatWasStored) {
  Session s;
  const std::string spill = s.dir + "/spill";
  ASSERT_EQ(::mkdir(spill.c_str(), 0700), 0);
  std::string data;
  for (int i = 1; i <= 600; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "A%05d,N,%d\n", i, i);
    data += line;
  }
  // Writing the first full page out to the spill file fails.
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nHOLD EMP_ID SALARY\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + data + "END\nFIN\n",
      {"TMPDIR=" + spill, std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=pwrite",
       "QN_FAULT_PATH=" + spill});
  EXPECT_TRUE(in_order(out, {"(QRN180) HOLD AREA CANNOT BE READ OR WRITTEN", "TRANSACTIONS: TOTAL="})) << out;
  // The run ended at the failing transaction: every one before it is in
  // the file, that one and the later ones are not.
  const std::string walk = s.walk();
  const size_t stored = size_t(std::count(walk.begin(), walk.end(), '\n'));
  EXPECT_GT(stored, 1u) << walk;
  EXPECT_LT(stored, 600u) << walk;
  char last[32], next[32];
  std::snprintf(last, sizeof last, "A%05zu", stored);
  std::snprintf(next, sizeof next, "A%05zu", stored + 1);
  EXPECT_NE(walk.find(last), std::string::npos) << walk;
  EXPECT_EQ(walk.find(next), std::string::npos) << walk;
}

TEST(ModifyRun, ASecondHoldStatementCannotBuildTheHoldAndTheProcedureIsNotRun) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nHOLD EMP_ID SALARY\n"
      "MATCH EMP_ID\nON NOMATCH HOLD LAST_NAME\nON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN183) SCREEN OR HOLD STRUCTURE CANNOT BE BUILT", "NOT RUN"})) << out;
  EXPECT_FALSE(has(out, "TRANSACTIONS:")) << out;
  EXPECT_EQ(s.walk(), "");
}

// A transaction the end of the data cuts off is rejected: its message, the
// reject line, counted once in TOTAL and REJECTED, nothing of it stored;
// the session goes on and the next run finds the database as it was left.
TEST(ModifyRun, ATransactionCutOffByTheEndOfTheDataIsRejectedAndCounted) {
  struct Case {
    const char* unfinished;  // the last transaction, cut off by the end of the data
    const char* message;
  } cases[] = {
      {"EMP_ID=A00009,LAST_NAME=.,", "(QRN311) TRANSACTION REJECTED: LAST_NAME"},
      {"B00006,LAST,", "(QRN311) TRANSACTION REJECTED: SALARY"},
      {"B00006,", "(QRN311) TRANSACTION REJECTED: LAST_NAME"},
      {"B00006,\nLAST,", "(QRN311) TRANSACTION REJECTED: SALARY"},
      {"B00006,LAST,1500,", "(QRN311) TRANSACTION REJECTED:"},
      {"B00006,LAST,ABC,", "(QRN210) INVALID NUMBER: ABC"},
  };
  for (const Case& c : cases) {
    const std::string unfinished = c.unfinished;
    SCOPED_TRACE(unfinished);
    Session s;
    const std::string out = s.typed(std::string("CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\n"
                                                "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\n") +
                                    unfinished +
                                    "\nEND\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\n"
                                    "ON NOMATCH INCLUDE\nEND\nC00001,NEXT,2000\nEND\nFIN\n");
    EXPECT_TRUE(in_order(out, {c.message, "\n         TRANS     2 REJ\n",
                               "TOTAL=     2  ACCEPTED=     1  REJECTED=     1",
                               "TOTAL=     1  ACCEPTED=     1  REJECTED=     0"}));
    const size_t first = out.find(c.message);
    EXPECT_EQ(out.find(c.message, first + 1), std::string::npos) << "shown twice\n" << out;
    EXPECT_EQ(out.find("TRANS     2 REJ", out.find("TRANS     2 REJ") + 1), std::string::npos) << out;
    EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  C00001 NEXT         2000.00\n");
  }
  // END typed while PROMPT still asks for a field is the same cut-off;
  // END at the first prompt of a transaction only ends the run.
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nPROMPT EMP_ID SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "A00009\n3000\nA00010\nEND\nMODIFY FILE EMP\nPROMPT EMP_ID SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "END\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN311) TRANSACTION REJECTED: SALARY", "TRANS     2 REJ",
                             "TOTAL=     2  ACCEPTED=     1  REJECTED=     1",
                             "TOTAL=     0  ACCEPTED=     0  REJECTED=     0"}));
  EXPECT_EQ(s.walk(), "EMPINFO  A00009              3000.00\n");
}

TEST(ModifyRun, NextGoesAlongTheChainOneInstanceATransactionAndItsEndEndsTheRun) {
  Session s;
  s.typed("CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
          "END\nA00003,DOE,1700\nA00001,SMITH,1500\nA00002,JONES,1600\nEND\nFIN\n");
  const std::string out = s.typed(
      "MODIFY FILE EMP\nFREEFORM LAST_NAME\nNEXT EMP_ID\nON NEXT TYPE \"GOT <EMP_ID> <D.LAST_NAME> <D.SALARY>\"\n"
      "ON NEXT UPDATE LAST_NAME\nEND\nW\nX\nY\nZ\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"GOT A00001 SMITH            1,500.00", "GOT A00002 JONES            1,600.00",
                             "GOT A00003 DOE              1,700.00", "\n>Z\n",
                             "TOTAL=     4  ACCEPTED=     3  REJECTED=     1",
                             "SEGMENTS:     INPUT=     0  UPDATED =     3"}))
      << out;
  EXPECT_FALSE(has(out, "(QRN415)")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 W            1500.00\nEMPINFO  A00002 X            1600.00\n"
                      "EMPINFO  A00003 Y            1700.00\n");
  // REPOSITION sends the next NEXT back to the head of the chain.
  const std::string again = s.typed(
      "MODIFY FILE EMP\nFREEFORM LAST_NAME\nNEXT EMP_ID\nON NEXT TYPE \"AGAIN <EMP_ID>\"\nON NEXT REPOSITION EMP_ID\n"
      "END\nP\nQ\nR\nS\nEND\nFIN\n");
  EXPECT_TRUE(in_order(again, {"AGAIN A00001", "AGAIN A00001", "AGAIN A00001", "AGAIN A00001",
                               "TOTAL=     4  ACCEPTED=     4  REJECTED=     0"}))
      << again;
}

TEST(ModifyRun, ContinueToTakesThePathOnToASegmentTheTransactionGivesNothingFor) {
  Session s;
  write_file(s.dir + "/DEP.MAS",
             "FILENAME=DEP, SUFFIX=QUARN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, SEGTYPE=S1, PARENT=DEPT,$\nFIELDNAME=ENO, ALIAS=EN, FORMAT=A4,$\n"
             "FIELDNAME=ENAME, ALIAS=EA, FORMAT=A8,$\n");
  s.typed("CREATE FILE DEP\nMODIFY FILE DEP\nFREEFORM DNO ENO ENAME\nMATCH DNO\nON NOMATCH INCLUDE\nMATCH ENO\n"
          "ON NOMATCH INCLUDE\nEND\nD1,E5,FIVE\nEND\nFIN\n");
  const char* const procedure =
      "MODIFY FILE DEP\nMATCH DNO\nON NOMATCH REJECT\n%sMATCH ENO\nON NOMATCH TYPE \"STAFF UNDER <DNO>\"\n"
      "ON MATCH TYPE \"STAFF UNDER <DNO>\"\nEND\nDNO=D1,$\nEND\nFIN\n";
  struct Case {
    const char* statement;
    bool reached;
    const char* totals;  // without it the transaction took no action
  } cases[] = {{"ON MATCH CONTINUE TO STAFF\n", true, "TOTAL=     1  ACCEPTED=     1"},
               {"", false, "TOTAL=     1  ACCEPTED=     0  REJECTED=     1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    char text[512];
    std::snprintf(text, sizeof text, procedure, c.statement);
    const std::string out = s.typed(text);
    EXPECT_EQ(has(out, "STAFF UNDER D1"), c.reached) << out;
    EXPECT_TRUE(has(out, c.totals)) << out;
  }
}

// A MATCH that names a field after the segment's keys finds only the
// instance whose value agrees with the transaction's: the same key with
// another name is no match, also straight after a transaction that matched
// it.  The compiled procedure screens the same way.
TEST(ModifyRun, AMatchOnAFieldAfterTheKeysFindsOnlyTheInstanceWithTheSameValue) {
  const char* const procedure =
      "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID LAST_NAME\n"
      "ON MATCH UPDATE SALARY\nON MATCH TYPE \"MATCHED <EMP_ID> <LAST_NAME>\"\nON NOMATCH REJECT\nEND\n";
  const char* const data = "A00001,JONES,2000\nA00001,SMITH,1800\nA00001,JONES,2500\nA00002,DOE,1700\nEND\n";
  struct Case {
    const char* what;
    bool compiled;
  } cases[] = {{"parsed", false}, {"compiled", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    s.typed("CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\n"
            "ON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nA00002,DOE,1600\nEND\nFIN\n");
    std::string out;
    if (c.compiled) {
      write_file(s.dir + "/SCREEN.QEX", procedure);
      out = s.typed(std::string("COMPILE SCREEN\nRUN SCREEN\n") + data + "FIN\n");
      EXPECT_TRUE(has(out, " COMPILED...")) << out;
    } else {
      out = s.typed(std::string(procedure) + data + "FIN\n");
    }
    EXPECT_TRUE(in_order(out, {">A00001,JONES,2000\n(QRN415) TRANSACTION REJECTED: NO MATCH FOUND",
                               ">A00001,SMITH,1800\nMATCHED A00001 SMITH",
                               ">A00001,JONES,2500\n(QRN415) TRANSACTION REJECTED: NO MATCH FOUND",
                               ">A00002,DOE,1700\nMATCHED A00002 DOE",
                               "TOTAL=     4  ACCEPTED=     2  REJECTED=     2",
                               "SEGMENTS:     INPUT=     0  UPDATED =     2"}));
    EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1800.00\nEMPINFO  A00002 DOE          1700.00\n");
  }
}

// Each case screens by its own MATCH: a case that matches on the key alone
// finds the instance a case before it refused for its name.
TEST(ModifyRun, ACaseThatMatchesOnTheKeyAloneIsNotScreenedByTheCaseBeforeIt) {
  Session s;
  s.typed("CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\n"
          "ON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nEND\nFIN\n");
  const std::string out = s.typed(
      "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nGOTO BYNAME\nCASE BYNAME\nMATCH EMP_ID LAST_NAME\n"
      "ON MATCH TYPE \"SAME <EMP_ID> <LAST_NAME>\"\nON NOMATCH GOTO BYKEY\nENDCASE\nCASE BYKEY\nMATCH EMP_ID\n"
      "ON MATCH TYPE \"RENAMED <D.LAST_NAME> TO <LAST_NAME>\"\nON MATCH UPDATE LAST_NAME\nON NOMATCH REJECT\n"
      "ENDCASE\nEND\nA00001,SMITH,1600\nA00001,JONES,2000\nA00001,JONES,2000\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {">A00001,SMITH,1600\nSAME A00001 SMITH", ">A00001,JONES,2000\nRENAMED SMITH        TO JONES",
                             ">A00001,JONES,2000\nSAME A00001 JONES", "TOTAL=     3  ACCEPTED=     3  REJECTED=     0"}));
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 JONES        1500.00\n");
}

// A bare ON MATCH CONTINUE takes no action and leaves the statement after
// it whole: its ON NOMATCH INCLUDE stores the new key, and the matched
// transaction is one on which no action was taken.
TEST(ModifyRun, ABareOnMatchContinueTakesNoActionAndTheNextStatementStands) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON MATCH CONTINUE\n"
      "ON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nA00001,JONES,1600\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {" STARTING:", ">A00001,JONES,1600\n(QRN405) TRANSACTION REJECTED: DUPLICATE OR NO ACTION",
                             "TOTAL=     2  ACCEPTED=     1  REJECTED=     1", "SEGMENTS:     INPUT=     1"}));
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1500.00\n");
}

TEST(ModifyRun, TheTenthSearchFromTheHeadOfTheChainWarnsOnceThatTheKeysAreOutOfOrder) {
  struct Case {
    const char* what;
    bool descending;
  } cases[] = {{"in key order", false}, {"against it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    std::string data;
    for (int i = 0; i < 12; ++i) data += "A000" + std::to_string(c.descending ? 40 - i : 20 + i) + ",N,1000\n";
    const std::string out = s.typed("CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\n"
                                    "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + data + "END\nFIN\n");
    const std::string warning = "(QRN10068) WARNING: TRANSACTIONS ARE NOT IN KEY ORDER";
    EXPECT_EQ(has(out, warning), c.descending) << out;
    if (c.descending) {
      EXPECT_TRUE(in_order(out, {"A00031,N,1000", warning, "(QRN10069) SORTING THEM BY KEY WILL SPEED UP THE RUN",
                                 "A00030,N,1000"}));
      EXPECT_EQ(out.find(warning), out.rfind(warning)) << out;
    }
    EXPECT_TRUE(has(out, "TOTAL=    12  ACCEPTED=    12")) << out;
  }
}

TEST(ModifyRun, ASecondRunDeletesWhatTheFirstIncludedAndTheTraceGoesToItsFile) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "A00001,SMITH,1500\nA00002,JONES,2500\nA00003,DOE,3500\nEND\n"
      "FILEDEF HLIPRINT DISK TRACE.TXT\nMODIFY FILE EMP\nFREEFORM EMP_ID\nTRACE\nPERFORM SHOW\nMATCH EMP_ID\n"
      "ON MATCH DELETE\nON NOMATCH REJECT\nCASE SHOW\nTYPE \"ASKED FOR <EMP_ID>\"\nENDCASE\nEND\nA00002\nA00009\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"TOTAL=     3  ACCEPTED=     3", "\nASKED FOR A00002", "\nASKED FOR A00009",
                             "(QRN415) TRANSACTION REJECTED: NO MATCH FOUND",
                             "TOTAL=     2  ACCEPTED=     1  REJECTED=     1", "DELETED =     1"}));
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  A00003 DOE          3500.00\n");
  const std::string trace = read_file(s.dir + "/TRACE.TXT");
  EXPECT_TRUE(in_order(trace, {"**** START OF TRACE ****\r\n", " TRACE ===> AT CASE TOP\r\n",
                               " TRACE ===> AT CASE SHOW" + std::string(23, ' ') + "1\r\n",
                               " TRACE ===> AT CASE TOP" + std::string(11, ' ') + "(RETURNING)\r\n"}))
      << trace;
}

TEST(ModifyRun, AnIfTransfersToTheCaseItsTestChooses) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID SALARY\nIF SALARY GT 1000 THEN GOTO BIG ELSE GOTO SMALL;\n"
      "CASE BIG\nTYPE \"BIG <EMP_ID>\"\nMATCH EMP_ID\nON NOMATCH INCLUDE\nENDCASE\n"
      "CASE SMALL\nTYPE \"SMALL <EMP_ID>\"\nENDCASE\nEND\nA00001,5000\nA00002,10\nEND\nFIN\n");
  // A case that reaches no segment rejects its transaction.
  EXPECT_TRUE(in_order(out, {"\nBIG A00001", "\nSMALL A00002", "(QRN414) TRANSACTION REJECTED: NO SEGMENT TO PROCESS",
                             "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"}));
  EXPECT_EQ(s.walk(), "EMPINFO  A00001              5000.00\n");
}

TEST(ModifyRun, ADeactivatedFieldKeepsItsDatabaseValueInAnUpdate) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON MATCH DEACTIVATE SALARY\nON MATCH UPDATE LAST_NAME SALARY\nEND\nA00001,SMITH,1500\nA00001,SMYTHE,9999\n"
      "END\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     2  REJECTED=     0")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMYTHE       1500.00\n");
}

TEST(ModifyRun, RejectsAreListedToTheirLogFileAndMsgOffKeepsTheMessageOffTheScreen) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nFILEDEF REJLOG DISK REJ.TXT\nMODIFY FILE EMP\nLOG FORMAT ON REJLOG\nLOG INVALID ON REJLOG MSG OFF\n"
      "FREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\n"
      "ON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nA00003,DOE,500\nA00006,BROWN,ABC\nEND\nFIN\n");
  EXPECT_FALSE(has(out, "(QRN421)")) << out;
  EXPECT_TRUE(in_order(out, {"(QRN210) INVALID NUMBER: ABC", "TOTAL=     3  ACCEPTED=     1  REJECTED=     2"}));
  EXPECT_EQ(read_file(s.dir + "/REJ.TXT"), " TRANS 2 INVALID\r\nA00003,DOE,500,$\r\n TRANS 3 FORMAT\r\nA00006,BROWN,ABC,$\r\n\x1A");
}

// Transactions in key order go on from where the last one left the
// segment; a lower key, or a child under another parent, starts again.
// What is stored is read back in key order under the right parents by the
// database engine's user program.
TEST(ModifyRun, TransactionsInAndOutOfKeyOrderLandUnderTheirParentsInKeyOrder) {
  Session s;
  write_file(s.dir + "/DEP.MAS",
             "FILENAME=DEP, SUFFIX=QUARN,$\n"
             "SEGNAME=DEPT, SEGTYPE=S1,$\n"
             "FIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, SEGTYPE=S1, PARENT=DEPT,$\n"
             "FIELDNAME=ENO, ALIAS=EN, FORMAT=A4,$\n"
             "FIELDNAME=ENAME, ALIAS=EA, FORMAT=A8,$\n");
  const std::string out = s.typed(
      "CREATE FILE DEP\nMODIFY FILE DEP\nFREEFORM DNO ENO ENAME\nMATCH DNO\nON NOMATCH INCLUDE\n"
      "MATCH ENO\nON NOMATCH INCLUDE\nON MATCH UPDATE ENAME\nON NOMATCH TYPE \"INC <DNO> <ENO>\"\nEND\n"
      "D1,E5,FIVE\nD2,E7,SEVEN\nD1,E7,ONESEV\nD2,E3,THREE\nD1,E5,FIVEB\nD3,E1,ONE\nD2,E9,NINE\nD2,E8,EIGHT\n"
      "D4,E2,TWO\nD3,E1,ONEB\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"INC D1   E7", "INC D2   E3", "INC D2   E9", "INC D2   E8", "TOTAL=    10"})) << out;
  Invocation r;
  r.cwd = s.dir;
  r.program = std::string(QUARN_DIR) + "/hlidemo";
  r.args = {"DEP"};
  const Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  std::string lines;
  for (size_t at = 0; at < res.out.size();) {
    size_t end = res.out.find('\n', at);
    if (end == std::string::npos) end = res.out.size();
    const std::string line = res.out.substr(at, end - at);
    if (line.find(" under ") == std::string::npos) lines += line + "\n";
    at = end + 1;
  }
  EXPECT_EQ(lines,
            "DEPT     D1  \nDEPT     D2  \nDEPT     D3  \nDEPT     D4  \n"
            "STAFF    E5   FIVEB   \nSTAFF    E7   ONESEV  \n"
            "STAFF    E3   THREE   \nSTAFF    E7   SEVEN   \nSTAFF    E8   EIGHT   \nSTAFF    E9   NINE    \n"
            "STAFF    E1   ONEB    \nSTAFF    E2   TWO     \n");
}

// A field the master's DBA section hides from the user is closed to
// FREEFORM both by its name and by its number: the transaction is
// rejected and the field keeps what it had.
TEST(ModifyRun, AFieldHiddenFromTheUserCannotBeGivenByNameOrByNumber) {
  Session s;
  write_file(s.dir + "/EMP.MAS", std::string(kEmp) +
                                     "END\nDBA=BOSS,$\nPASS=CLERK, ACCESS=RW, RESTRICT=FIELD, NAME=SALARY,$\n");
  auto as = [&](const char* password, const std::string& text) {
    Invocation r;
    r.cwd = s.dir;
    r.args = {"NOMENU", std::string("PASS=") + password};
    r.input = text;
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    return res.out;
  };
  as("BOSS", "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\n"
             "ON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nEND\nFIN\n");
  const std::string out = as("CLERK",
                             "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME\nMATCH EMP_ID\nON MATCH UPDATE LAST_NAME\n"
                             "ON NOMATCH INCLUDE\nEND\nA00001,JONES,3=9999\nA00001,BROWN,SALARY=8888\n"
                             "A00001,GREEN\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN052)", "(QRN052)", "TOTAL=     3  ACCEPTED=     1  REJECTED=     2"})) << out;
  const std::string boss = as("BOSS", "MODIFY FILE EMP\nFREEFORM EMP_ID\nMATCH EMP_ID\n"
                                      "ON MATCH TYPE \"<D.LAST_NAME> <D.SALARY>\"\nEND\nA00001\nEND\nFIN\n");
  EXPECT_TRUE(in_order(boss, {"GREEN", "1,500.00"})) << boss;
}

// The DBA section's levels decide what each password may do: a read
// password reports on the file and cannot change it, an update-only
// password changes it and cannot report on it, an unknown one does
// neither; the administrator does both.
TEST(ModifyRun, EachAccessLevelReportsAndChangesAsTheDbaSectionSays) {
  Session s;
  write_file(s.dir + "/EMP.MAS", std::string(kEmp) +
                                     "END\nDBA=BOSS,$\nPASS=READER, ACCESS=R,$\nPASS=UPDATER, ACCESS=U,$\n"
                                     "PASS=CLERK, ACCESS=RW,$\n");
  auto as = [&](const char* password, const std::string& text) {
    Invocation r;
    r.cwd = s.dir;
    r.args = {"NOMENU", std::string("PASS=") + password};
    r.input = text;
    // A refused open fails the run (status 1): only the output counts here.
    return run(r).out;
  };
  as("BOSS", "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\n"
             "ON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nEND\nFIN\n");
  const std::string report = "TABLE FILE EMP\nPRINT LAST_NAME\nEND\nFIN\n";
  struct Case {
    const char* password;
    bool reports, changes;
    const char* key;
  } cases[] = {{"READER", true, false, "A00002"},
               {"UPDATER", false, true, "A00003"},
               {"CLERK", true, true, "A00004"},
               {"NOBODY", false, false, "A00005"}};
  for (const Case& c : cases) {
    const std::string change = std::string("MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME\nMATCH EMP_ID\n") +
                               "ON NOMATCH INCLUDE\nEND\n" + c.key + ",JONES\nEND\nFIN\n";
    const std::string read = as(c.password, report);
    EXPECT_EQ(has(read, "RECORDS READ:"), c.reports) << c.password << read;
    EXPECT_EQ(has(read, "(QRN047)"), !c.reports) << c.password << read;
    const std::string wrote = as(c.password, change);
    EXPECT_EQ(has(wrote, "ACCEPTED=     1"), c.changes) << c.password << wrote;
  }
  const std::string boss = as("BOSS", report);
  EXPECT_TRUE(in_order(boss, {"SMITH", "JONES", "JONES", "RECORDS READ: 3"})) << boss;
  EXPECT_FALSE(in_order(boss, {"JONES", "JONES", "JONES"})) << boss;
}

// A date read by FIXFORM in the order written after its field takes the
// columns of that order (eight for MDYY, six for YMD), not the field's
// display width: the field after it starts where the date ends.  A date
// that does not exist is a FORMAT reject.
TEST(ModifyRun, FixformDatesTakeTheColumnsOfTheirOwnOrder) {
  Session s;
  write_file(s.dir + "/HIRE.MAS",
             "FILENAME=HIRE, SUFFIX=QUARN,$\nSEGNAME=HIRES, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=HIRED, ALIAS=HD, FORMAT=YYMD,$\n"
             "FIELDNAME=LEFT, ALIAS=LD, FORMAT=YYMD,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A5,$\n");
  write_file(s.dir + "/HIRE.DAT", "D0000112251999991231SMITH\r\nD0000202301999991231JONES\r\nD0000301021998980102DOE\r\n");
  const std::string out = s.typed(
      "CREATE FILE HIRE\nFILEDEF HIREIN DISK HIRE.DAT\nMODIFY FILE HIRE\n"
      "FIXFORM FROM HIREIN EMP_ID/A6 HIRED/MDYY LEFT/YMD LAST_NAME/A5\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON NOMATCH TYPE \"<EMP_ID> <HIRED> <LEFT> <LAST_NAME>\"\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"D00001 1999/12/25 1999/12/31 SMITH", "(QRN120)", "TRANS     2 REJ",
                             "D00003 1998/01/02 1998/01/02 DOE", "TOTAL=     3  ACCEPTED=     2  REJECTED=     1"}))
      << out;
}

// An include takes its place from the key it stores: a key the actions
// change after the match (a lower one, one that is there already) is
// searched for again, while keys that go on from the last one stored land
// at the end of the chain; the walk finds every instance in key order.
TEST(ModifyRun, AnIncludeStoresTheKeyTheActionsLeftInItsPlaceInTheChain) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON MATCH UPDATE SALARY\n"
      "ON NOMATCH COMPUTE EMP_ID = IF LAST_NAME EQ 'LOW' THEN 'A00000'\n"
      "  ELSE IF LAST_NAME EQ 'DUP' THEN 'A00001' ELSE EMP_ID;\n"
      "ON NOMATCH INCLUDE\nEND\n"
      "A00001,ONE,100\nA00002,LOW,200\nA00003,THREE,300\nA00004,DUP,400\nA00005,FIVE,500\nA00005,FIVE,550\n"
      "A00007,SEVEN,7\nA00006,SIX,6\nA00008,DUP,8\nA00009,NINE,9\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN430) TRANSACTION REJECTED: SEGMENT ALREADY EXISTS",
                             "TOTAL=    10  ACCEPTED=     8  REJECTED=     2",
                             "INPUT=     7  UPDATED =     1  DELETED =     0"}));
  EXPECT_EQ(s.walk(),
            "EMPINFO  A00000 LOW          200.00\nEMPINFO  A00001 ONE          100.00\n"
            "EMPINFO  A00003 THREE        300.00\nEMPINFO  A00005 FIVE         550.00\n"
            "EMPINFO  A00006 SIX          6.00\nEMPINFO  A00007 SEVEN        7.00\nEMPINFO  A00009 NINE         9.00\n");
}

// A second DELETE of the instance the first took away finds no current
// instance (444); the next transaction deletes as before.
TEST(ModifyRun, ADeleteOfAnInstanceAlreadyDeletedHasNoCurrentInstance) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "A00001,ONE,100\nA00002,TWO,200\nA00003,THREE,300\nEND\n"
      "MODIFY FILE EMP\nFREEFORM EMP_ID\nMATCH EMP_ID\nON MATCH DELETE\nON MATCH DELETE\nON NOMATCH REJECT\nEND\n"
      "A00001\nA00003\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"(QRN444) NO CURRENT SEGMENT INSTANCE TO DELETE", "(QRN444) NO CURRENT SEGMENT INSTANCE TO DELETE",
                             "TOTAL=     2  ACCEPTED=     0  REJECTED=     2",
                             "INPUT=     0  UPDATED =     0  DELETED =     2"}))
      << out;
  EXPECT_FALSE(has(out, "(QRN322)")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00002 TWO          200.00\n");
}

namespace {

// The readers a transaction that gives EMP_ID and SALARY alone comes in
// by: the form statement, and the text of the transaction.
struct Reader {
  const char* what;
  const char* form;     // after MODIFY FILE EMP; DATA ON reads TR.DAT
  bool from_file;
  std::string (*transaction)(const char* id, const char* salary);  // id null: no key given
};

std::string freeform(const char* id, const char* salary) {
  return id ? std::string(id) + "," + salary + "\n" : std::string("SALARY=") + salary + "\n";
}
std::string prompted(const char* id, const char* salary) { return std::string(id ? id : ".") + "\n" + salary + "\n"; }
std::string by_name(const char* id, const char* salary) {
  return (id ? std::string("EMP_ID=") + id + "," : std::string()) + "SALARY=" + salary + ",$\n";
}

std::string columns(const char* id, const char* salary) {
  const std::string sal = salary;
  return std::string(id ? id : "      ") + std::string(4 - std::min<size_t>(sal.size(), 4), ' ') + sal + "\n";
}

const Reader kReaders[] = {
    {"FIXFORM", "FIXFORM EMP_ID/A6 SALARY/A4\n", false, columns},
    {"FREEFORM", "FREEFORM EMP_ID SALARY\n", false, freeform},
    {"PROMPT", "PROMPT EMP_ID SALARY\n", false, prompted},
    {"the default reader", "", false, by_name},
    {"DATA ON", "DATA ON TRIN\n", true, by_name},
};

// The procedure over the transactions by the reader, as typed text.
std::string run_of(const Reader& r, Session& s, const std::string& transactions, const std::string& actions) {
  std::string text = "MODIFY FILE EMP\n" + std::string(r.form) + "MATCH EMP_ID\n" + actions + "END\n";
  if (r.from_file) {
    write_file(s.dir + "/TR.DAT", transactions);
    return "FILEDEF TRIN DISK TR.DAT\n" + text;
  }
  return text + transactions + "END\n";
}

const char* const kFirstRun =
    "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nA00001,SMITH,1500\nEND\n";

}  // namespace

// A field no transaction of the run gives is stored empty in a new
// instance (LAST_NAME blanks), whatever the reader, in a fresh session and
// after a run that gave it a value: never NUL bytes, never the value an
// earlier run left.  The file's own bytes hold the blanks.
TEST(ModifyRun, AFieldNoTransactionGivesIsStoredEmpty) {
  for (const Reader& r : kReaders) {
    for (const bool after_a_run : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (after_a_run ? ", after a run" : ", in a fresh session"));
      Session s;
      const std::string out = s.typed("CREATE FILE EMP\n" + std::string(after_a_run ? kFirstRun : "") +
                                      run_of(r, s, r.transaction("B00002", "2000"), "ON NOMATCH INCLUDE\n") +
                                      "FIN\n");
      EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1  REJECTED=     0")) << out;
      EXPECT_EQ(s.walk(), std::string(after_a_run ? "EMPINFO  A00001 SMITH        1500.00\n" : "") +
                              "EMPINFO  B00002              2000.00\n");
      // EMP_ID (A6) takes 8 bytes of the instance, LAST_NAME (A12) the 12
      // after them.
      const std::string file = read_file(s.dir + "/EMP.QRN");
      const size_t at = file.find("B00002");
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(file.substr(at + 8, 12), std::string(12, ' '));
    }
  }
}

// A transaction without its MATCH key is rejected with 413, in a fresh
// session and in a later MODIFY of the same session: nothing is included
// or changed under a key no one gave.  The next transaction with its key
// is taken.
TEST(ModifyRun, ATransactionWithoutItsKeyIsRejected) {
  for (const Reader& r : kReaders) {
    for (const bool after_a_run : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (after_a_run ? ", after a run" : ", in a fresh session"));
      Session s;
      const std::string out =
          s.typed("CREATE FILE EMP\n" + std::string(after_a_run ? kFirstRun : "") +
                  run_of(r, s, r.transaction(nullptr, "5") + r.transaction("C00003", "7"),
                         "ON NOMATCH INCLUDE\nON MATCH UPDATE SALARY\n") +
                  "FIN\n");
      EXPECT_TRUE(in_order(out, {"(QRN413) TRANSACTION REJECTED: NO SEGMENT LEFT TO PROCESS",
                                 "TOTAL=     2  ACCEPTED=     1  REJECTED=     1",
                                 "SEGMENTS:     INPUT=     1  UPDATED =     0"}))
          << out;
      EXPECT_EQ(s.walk(), std::string(after_a_run ? "EMPINFO  A00001 SMITH        1500.00\n" : "") +
                              "EMPINFO  C00003              7.00\n");
    }
  }
}

// A DATA ON file read by the default reader: a last transaction the end of
// the file cuts off before its "$", and a record longer than the reader
// takes, are each rejected with a message and counted in REJECTED; the
// records after an over-long one are read as the "$" says: skipped to the
// end of its transaction when the "$" is still to come, read as the next
// transaction when the long record held it.
TEST(ModifyRun, ADataOnFileCutOffOrWithARecordTooLongIsRejectedAndCounted) {
  const std::string first = "EMP_ID=A00001,LAST_NAME=SMITH,SALARY=1500,$\n";
  const std::string longer = "EMP_ID=B00006,LAST_NAME=" + std::string(300, 'X');
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::string> said;
    const char* totals;
    const char* database;
  } cases[] = {
      {"the last transaction without its $", first + "EMP_ID=B00006,SALARY=9,\n",
       {"(QRN311) TRANSACTION REJECTED: EMP_ID=B00006,SALARY=9,", "TRANS     2 REJ"},
       "TOTAL=     2  ACCEPTED=     1  REJECTED=     1",
       "EMPINFO  A00001 SMITH        1500.00\n"},
      {"a transaction on one line the last, alone", first + "SALARY=9",
       {"(QRN311) TRANSACTION REJECTED: SALARY=9", "TRANS     2 REJ"},
       "TOTAL=     2  ACCEPTED=     1  REJECTED=     1",
       "EMPINFO  A00001 SMITH        1500.00\n"},
      {"a record too long holding its $", first + longer + ",$\nEMP_ID=C00001,SALARY=2000,$\n",
       {"(QRN300) INVALID DATA:\nEMP_ID=B00006,LAST_NAME=XXXX", "TRANS     2 REJ"},
       "TOTAL=     3  ACCEPTED=     2  REJECTED=     1",
       "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  C00001 SMITH        2000.00\n"},
      {"a record too long whose transaction goes on",
       first + longer + ",\nSALARY=5,$\nEMP_ID=C00001,SALARY=2000,$\n",
       {"(QRN300) INVALID DATA:\nEMP_ID=B00006,LAST_NAME=XXXX", "TRANS     2 REJ",
        "(QRN310) RECORD SKIPPED: SALARY=5,$"},
       "TOTAL=     3  ACCEPTED=     2  REJECTED=     1",
       "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  C00001 SMITH        2000.00\n"},
      // A value longer than the scanner's word is named by its start.
      {"a value too long for any field", first + "EMP_ID=B00006,LAST_NAME=" + std::string(270, 'Z') + ",$\n" +
       "EMP_ID=C00001,SALARY=2000,$\n",
       {"(QRN300) INVALID DATA:\nZZZZZZZZZZZZ", "TRANS     2 REJ"},
       "TOTAL=     3  ACCEPTED=     2  REJECTED=     1",
       "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  C00001 SMITH        2000.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    write_file(s.dir + "/TR.DAT", c.data);
    const std::string out = s.typed(
        "CREATE FILE EMP\nFILEDEF TRIN DISK TR.DAT\nMODIFY FILE EMP\nDATA ON TRIN\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
        "END\nFIN\n");
    std::vector<std::string> expected = c.said;
    expected.push_back(c.totals);
    EXPECT_TRUE(in_order(out, expected)) << out;
    EXPECT_EQ(s.walk(), c.database);
  }
}

// A child included with its parent needs its keys too: a transaction that
// gives a new parent and the child's other fields but no child key stores
// neither.  A later transaction of the default reader without the child
// key takes the one the transaction before gave, as that reader does.
TEST(ModifyRun, AChildWithoutItsKeyIsNotIncludedWithItsParent) {
  Session s;
  write_file(s.dir + "/DEP.MAS",
             "FILENAME=DEP, SUFFIX=QUARN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, SEGTYPE=S1, PARENT=DEPT,$\nFIELDNAME=ENO, ALIAS=EN, FORMAT=A4,$\n"
             "FIELDNAME=ENAME, ALIAS=EA, FORMAT=A8,$\n");
  const std::string out =
      s.typed("CREATE FILE DEP\nMODIFY FILE DEP\nMATCH DNO\nON NOMATCH INCLUDE\nMATCH ENO\nON NOMATCH INCLUDE\n"
              "ON MATCH UPDATE ENAME\nEND\nDNO=D1,ENAME=NOKEY,$\nDNO=D2,ENO=E2,ENAME=TWO,$\nDNO=D2,ENAME=RENAMED,$\n"
              "END\nFIN\n");
  EXPECT_TRUE(in_order(out, {"DNO=D1,ENAME=NOKEY,$\n(QRN413) TRANSACTION REJECTED: NO SEGMENT LEFT TO PROCESS",
                             "TOTAL=     3  ACCEPTED=     2  REJECTED=     1",
                             "SEGMENTS:     INPUT=     2  UPDATED =     1"}))
      << out;
  Invocation r;
  r.cwd = s.dir;
  r.program = std::string(QUARN_DIR) + "/hlidemo";
  r.args = {"DEP"};
  const Result res = run(r);
  EXPECT_TRUE(in_order(res.out, {"DEPT     D2  \n", "DEPT     under SYSTEM  : 1 instances",
                                 "STAFF    E2   RENAMED \n", "STAFF    under DEPT    : 1 instances"}))
      << res.out;
}
