// MODIFY as a user meets it: the set-up's date banner and its refusals,
// procedures typed at the prompt and what the parser says of them, and the
// ECHO listing written to a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A9, $\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, $\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D8, $\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

struct Session {
  std::string dir = temp_dir();
  Session() { write_file(dir + "/EMP.MAS", kEmp); }
  std::string run_typed(const std::string& typed) {
    Invocation r;
    r.cwd = dir;
    r.args = {"NOMENU"};
    r.input = typed;
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    return res.out;
  }
  // One MODIFY of EMP with the procedure's lines, then END (the reply to
  // an error, when there is one) and FIN.
  std::string modify(const std::vector<std::string>& lines) {
    std::string typed = "MODIFY FILE EMP\n";
    for (const std::string& l : lines) typed += l + "\n";
    return run_typed(typed + "END\nEND\nFIN\n");
  }
};

}  // namespace

TEST(Modify, AnExistingDataFileGetsTheDateBannerAndAMissingOneIsMade) {
  Session s;
  // The first run finds no EMP.QRN: it is made, without a banner.
  std::string first = s.modify({"GOTO EXIT"});
  EXPECT_FALSE(has(first, "EMP.QRN ON")) << first;
  EXPECT_TRUE(has(first, "ENTER MODIFY STATEMENTS, THEN END")) << first;
  std::string second = s.modify({"GOTO EXIT"});
  // " EMP.QRN ON mm/dd/yy AT hh.mm.ss"
  const size_t at = second.find(" EMP.QRN ON ");
  ASSERT_NE(at, std::string::npos) << second;
  const std::string stamp = second.substr(at + 12, 20);
  ASSERT_EQ(stamp.size(), 20u);
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
  EXPECT_EQ(stamp.substr(8, 4), " AT ");
  EXPECT_EQ(stamp[14], '.');
  EXPECT_EQ(stamp[17], '.');
  EXPECT_FALSE(has(second, "(QRN10074)")) << second;
}

TEST(Modify, ProceduresAndWhatTheParserSaysOfThem) {
  struct Row {
    std::vector<std::string> lines;
    bool ok;
    std::string shown;  // a text the output must hold ("" none)
  } rows[] = {
      {{"GOTO ABCDEFGHIJKLM"}, false, "(QRN471) CASE NAME LONGER THAN 12 CHARACTERS: ABCDEFGH"},
      {{"MATCH EMP_ID", "ON MATCH INCLUDE"}, false, "(QRN056)"},
      {{"* ONLY", "* COMMENTS"}, false, "(QRN436) PROCEDURE HAS NO STATEMENTS"},
      {{"VALID X/I1=1;"}, true, ""},
      {{"VALID X/I1=;"}, true, ""},
      {{"IF SALARY GT 0 THEN GOTO NOWHERE;"}, false, "(QRN473) UNDEFINED CASE OR TARGET: NOWHERE"},
      {{"IF SALARY GT 0 THEN GOTO EXIT;"}, true, ""},
      {{"COMPUTE X/D8=SALARY*2;", "MATCH EID", "ON MATCH UPDATE SALARY", "ON NOMATCH INCLUDE"}, true, ""},
      {{"COMPUTE X/D8=NOSUCH*2;"}, false, "(QRN406)"},
      {{"COMPUTE X/D8=SALARY*;"}, false, "(QRN420)"},
      {{"MATCH EID", "ON MATCH UPDATE EMP_ID"}, false, "(QRN480) KEY FIELD CANNOT BE UPDATED: EMP_ID"},
      {{"MATCH EID", "ON MATCH COMPUTE SALARY=SALARY+1;", "ON MATCH UPDATE SALARY"}, true, ""},
      {{"MATCH EID", "ON MATCH TYPE \"FOUND <LAST_NAME>\"", "ON NOMATCH REJECT"}, true, ""},
      {{"FROBNICATE NOW"}, false, "(QRN401) UNRECOGNIZED STATEMENT: FROBNICA"},
      {{"CASE ONE", "GOTO EXIT", "CASE TWO"}, false, "(QRN470)"},
      {{"REPEAT 3 TIMES", "GOTO EXIT"}, false, "(QRN185) ENDCASE OR ENDREPEAT OUT OF PLACE: END"},
      {{"REPEAT 3 TIMES", "REPEAT 2"}, false, "(QRN185)"},
      {{"REPEAT 3 TIMES", "GOTO EXIT", "ENDREPEAT"}, true, ""},
      {{"CASE ONE", "GOTO TWO", "ENDCASE", "CASE TWO", "PERFORM ONE", "ENDCASE"}, true, ""},
      {{"FIXFORM EMP_ID/A9 LAST_NAME/A15", "MATCH EMP_ID", "ON NOMATCH INCLUDE"}, true, ""},
      {{"FREEFORM EMP_ID NOSUCH"}, false, "(QRN419)"},
      {{"DEACTIVATE SALARY", "ACTIVATE RETAIN *"}, true, ""},
      {{"MATCH NOSUCH"}, false, "(QRN406) INVALID FIELD NAME: NOSUCH\n(QRN432) FIELD NOT IN THE FILE DESCRIPTION: NOSUCH"},
      {{"CRTFORM LINE 2", "\"<5>ID: <EMP_ID>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE"}, true, ""},
      {{"CRTFORM", "\"<EMP_ID\""}, false, "(QRN456) SCREEN FIELD IN ERROR AT  LINE   1 ,  8 CHARACTERS."},
      {{"HOLD EMP_ID SALARY", "SORTHOLD BY HIGHEST SALARY", "INIT.", "GETHOLD"}, true, ""},
      {{"SORTHOLD SALARY"}, false, "(QRN402)"},
      {{"SORTHOLD BY"}, false, "(QRN010)"},
      {{"FIXFORM ON NOSUCHDD EMP_ID/A9"}, false, "(QRN403) DDNAME CANNOT BE OPENED: NOSUCHDD"},
      {{"MATCH EID", "FIXFORM EMP_ID/A9", "ON NOMATCH REJECT"}, true, ""},
      {{"TYPE ON SYSPRINT \"X\""}, false, "(QRN455)"},
      {{"TYPE ON OUTDD \"X\"", "MATCH EID", "ON NOMATCH REJECT"}, true, ""},
      {{"MATCH EID", "ON MATCH VALIDATE OK/I1=IF SALARY GT 0 THEN 1 ELSE 0;", "ON INVALID TYPE \"LOW\"",
        "ON INVALID GOTO EXIT"},
       true, ""},
      {{"ON VALID TYPE \"NO\""}, false, "(QRN459)"},
      // A bare ON MATCH CONTINUE ends at the next statement or at END; a
      // word after it that starts no statement must be TO.
      {{"MATCH EID", "ON MATCH CONTINUE", "ON NOMATCH INCLUDE"}, true, ""},
      {{"MATCH EID", "ON NOMATCH INCLUDE", "ON MATCH CONTINUE"}, true, ""},
      {{"MATCH EID", "ON MATCH CONTINUE TO EMPINFO", "ON NOMATCH INCLUDE"}, true, ""},
      {{"MATCH EID", "ON MATCH CONTINUE EMPINFO"}, false, "(QRN002) INVALID WORD: EMPINFO"},
      {{"MATCH EID", "ON MATCH CONTINUE TO NOSUCH"}, false, "(QRN002) INVALID WORD: NOSUCH"},
      // A real key field is matched only through packed digits.
      {{"MATCH SALARY"}, false, "(QRN10043) MATCH FIELD MUST HAVE A PACKED FORMAT: SALARY"},
      // A prompt text follows its field.
      {{"PROMPT EMP_ID \"NUMBER?\" SALARY 'PAY:'", "MATCH EID", "ON NOMATCH INCLUDE"}, true, ""},
      {{"PROMPT \"NUMBER?\" EMP_ID"}, false, "(QRN419) INVALID FIELD OR FORMAT: \"NUMBER?\""},
      {{"PROMPT EMP_ID \"NUMBER?"}, false, "(QRN419) INVALID FIELD OR FORMAT: \"NUMBER?"},
      {{"FIXFORM EMP_ID/A9 \"NUMBER?\""}, false, "(QRN419)"},
      // A fixed-column field must end within the record the run holds.
      {{"FIXFORM EMP_ID/A9 X280 LAST_NAME/A15"}, false,
       "(QRN429) FIELD CANNOT BE PLACED IN THE FORM: LAST_NAME"},
      {{"FIXFORM EMP_ID/A9 X276 LAST_NAME/A15", "MATCH EID", "ON NOMATCH INCLUDE"}, true, ""},
      {{"COMPUTE H/YMD='951340';"}, false, "(QRN420) ERROR IN COMPUTE EXPRESSION AT: '951340'"},
      // A line longer than 80 characters is refused as it is read; what
      // is left of the procedure does not run.
      {{"GOTO EXIT", "GOTO " + std::string(90, 'A')}, false, "(QRN10120) PROCEDURE LINE LONGER THAN 80 CHARACTERS"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lines.front());
    Session s;
    std::string out = s.modify(r.lines);
    if (!r.shown.empty()) { EXPECT_TRUE(has(out, r.shown)) << out; }
    EXPECT_TRUE(has(out, "ENTER MODIFY STATEMENTS, THEN END")) << out;
    EXPECT_EQ(has(out, "(QRN10074) MODIFY REQUEST IN ERROR, NOT RUN"), !r.ok) << out;
    // A procedure read whole ends at its END.
    if (r.ok) { EXPECT_TRUE(has(out, "MOD>END")) << out; }
  }
}

TEST(Modify, ACaseWorkAreaThatOverflowsNamesTheCase) {
  Session s;
  // Every GOTO takes 8 words of the 1024.
  std::vector<std::string> lines = {"CASE BIG"};
  for (int i = 0; i < 130; ++i) lines.push_back("GOTO EXIT");
  std::string out = s.modify(lines);
  EXPECT_TRUE(has(out, "(QRN10077)")) << out;
  EXPECT_TRUE(has(out, "IN CASE: BIG")) << out;
  EXPECT_TRUE(has(out, "(QRN10074)")) << out;
}

TEST(Modify, ManyCasesGrowTheCaseTable) {
  // The 65th case grows the table to 96 entries and the 97th to 128; each
  // case's target is the next one, so the check at the end sees them all,
  // and the ECHO listing shows every case compiled.
  Session s;
  std::string typed = "FILEDEF HLIPRINT DISK ECHO.LST\nMODIFY FILE EMP\nECHO\n";
  for (int i = 1; i <= 100; ++i)
    typed += "CASE C" + std::to_string(i) + "\nGOTO C" + std::to_string(i == 100 ? 1 : i + 1) + "\nENDCASE\n";
  std::string out = s.run_typed(typed + "END\nFIN\n");
  EXPECT_TRUE(has(out, "ECHO ONLY, NO TRANSACTIONS PROCESSED")) << out;
  EXPECT_FALSE(has(out, "(QRN473)")) << out;
  EXPECT_FALSE(has(out, "(QRN206)")) << out;
  const std::string listing = read_file(s.dir + "/ECHO.LST");
  for (int n : {1, 64, 65, 96, 97, 100}) {
    const std::string name = "C" + std::to_string(n);
    EXPECT_TRUE(has(listing, " CASE " + name + "\r\n")) << name;
  }
}

TEST(Modify, EchoListsTheProcedureAndRunsNothing) {
  Session s;
  std::string out = s.run_typed(
      "FILEDEF HLIPRINT DISK ECHO.LST\nMODIFY FILE EMP\nMATCH EID\nON MATCH UPDATE SALARY\nON NOMATCH INCLUDE\n"
      "ECHO\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "ECHO ONLY, NO TRANSACTIONS PROCESSED")) << out;
  EXPECT_FALSE(has(out, "(QRN10074)")) << "the ECHO run is no error\n" << out;
  const std::string listing = read_file(s.dir + "/ECHO.LST");
  EXPECT_TRUE(has(listing, std::string(29, ' ') + "MODIFY ECHO FACILITY")) << listing;
  EXPECT_TRUE(has(listing, "\n CASE")) << listing;
  EXPECT_TRUE(has(listing, "    NUMBER OF DATABASE FIELDS:    3")) << listing;
  EXPECT_TRUE(has(listing, "SEGMENT: EMPINFO")) << listing;
  EXPECT_TRUE(has(listing, " UPDATE")) << listing;
  EXPECT_TRUE(has(listing, " INCLUDE")) << listing;
  EXPECT_FALSE(has(listing, "NO FORM")) << "the reserved form slot is not listed\n" << listing;
  EXPECT_TRUE(has(listing, "available memory:")) << listing;
}

TEST(Modify, EchoNamesEachCaseAndAnEmptyListContinues) {
  Session s;
  std::string out = s.run_typed(
      "FILEDEF HLIPRINT DISK ECHO.LST\nMODIFY FILE EMP\nECHO\nCASE FIRST\nMATCH EID\nON NOMATCH GOTO SECOND\n"
      "ENDCASE\nCASE SECOND\nTYPE AT START \"HELLO\"\nGOTO EXIT\nENDCASE\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "ECHO ONLY, NO TRANSACTIONS PROCESSED")) << out;
  const std::string listing = read_file(s.dir + "/ECHO.LST");
  EXPECT_TRUE(has(listing, " CASE FIRST")) << listing;
  EXPECT_TRUE(has(listing, " CASE SECOND")) << listing;
  EXPECT_TRUE(has(listing, " CONTINUE")) << "FIRST's empty ON MATCH list\n" << listing;
  EXPECT_TRUE(has(listing, " GOTO        SECOND")) << listing;
  EXPECT_TRUE(has(listing, " TYPE  AT START")) << listing;
  EXPECT_EQ(listing.find("MODIFY ECHO FACILITY"), listing.rfind("MODIFY ECHO FACILITY")) << "one heading\n" << listing;
}

TEST(Modify, PromptShowsAFieldsOwnTextInPlaceOfItsName) {
  Session s;
  const std::string out = s.run_typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nPROMPT EMP_ID\n\"EMPLOYEE NUMBER?\" SALARY\n  LAST_NAME 'FAMILY NAME:'\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nA00009\n3000\nDOE\nEND\nFIN\n");
  EXPECT_TRUE(has(out, " EMPLOYEE NUMBER?>A00009")) << out;
  EXPECT_TRUE(has(out, " SALARY      =>3000")) << out;
  EXPECT_TRUE(has(out, " FAMILY NAME:>DOE")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1")) << out;
}

// A field list longer than the form control list's own block moves to a
// larger one, and the run reads it there: after the "!" that ends the
// long group the values go to the entries past the block's 4096 bytes.
TEST(Modify, AFormListLongerThanItsBlockIsReadWhole) {
  Session s;
  std::string typed = "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID (1\n";
  // 1100 entries of four bytes.
  for (int line = 0; line < 100; ++line) {
    std::string l;
    for (int k = 0; k < 11; ++k) l += " SALARY";
    typed += l + "\n";
  }
  typed += " ) LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
           "ON NOMATCH TYPE \"ADDED <EMP_ID> <LAST_NAME> <SALARY>\"\nEND\n"
           "A00007,!,DOE,4321\nA00008,5,!,ROE,12\nEND\nFIN\n";
  const std::string out = s.run_typed(typed);
  EXPECT_FALSE(has(out, "(QRN455)")) << out;
  EXPECT_TRUE(has(out, "ADDED A00007    DOE                  4,321")) << out;
  EXPECT_TRUE(has(out, "ADDED A00008    ROE                     12")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     2")) << out;
}

// Dates as a user meets them in a run: typed in the field's order or in
// words, tested against date constants, moved by days and measured.
TEST(Modify, DatesAreTypedComputedAndTested) {
  Session s;
  write_file(s.dir + "/STAFF.MAS",
             "FILENAME=STAFF, SUFFIX=QRN,$\nSEGNAME=ONE, SEGTYPE=S1,$\n"
             "FIELDNAME=ID, ALIAS=ID, FORMAT=A4, $\nFIELDNAME=HIRED, ALIAS=HD, FORMAT=YMD, $\n");
  const std::string out = s.run_typed(
      "CREATE FILE STAFF\nMODIFY FILE STAFF\nFREEFORM ID HIRED\n"
      "VALIDATE OK/I1=HIRED FROM '950101' TO 951231;\n"
      "COMPUTE DUE/YMD=HIRED+30; DAYS/I5=DUE-'950101';\n"
      "MATCH ID\nON NOMATCH INCLUDE\nON NOMATCH TYPE \"<ID> HIRED <HIRED> DUE <DUE> DAYS <DAYS>\"\nEND\n"
      "A1,950131\nA2,941231\nA3,951340\nA4,JAN 1 1995\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "A1   HIRED 95/01/31 DUE 95/03/02 DAYS    60")) << out;
  EXPECT_TRUE(has(out, "(QRN421) TRANSACTION REJECTED, INVALID VALUE: OK")) << out;
  EXPECT_TRUE(has(out, "(QRN120) INVALID DATE: 951340")) << out;
  EXPECT_TRUE(has(out, "A4   HIRED 95/01/01 DUE 95/01/31 DAYS    30")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     4  ACCEPTED=     2  REJECTED=     2")) << out;
}

// A compiled procedure keeps the form list that outgrew its block and the
// date constants of its statements: RUN reads them as the parse left them.
TEST(Modify, ACompiledProcedureKeepsItsLongFormListAndItsDates) {
  Session s;
  std::string procedure = "MODIFY FILE EMP\nFREEFORM EMP_ID (1\n";
  for (int line = 0; line < 100; ++line) {
    std::string l;
    for (int k = 0; k < 11; ++k) l += " SALARY";
    procedure += l + "\n";
  }
  procedure += " ) LAST_NAME SALARY\nCOMPUTE H/YMD='950131'; D/YMD=H+30;\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
               "ON NOMATCH TYPE \"ADDED <EMP_ID> <LAST_NAME> <SALARY> <D>\"\nEND\n";
  write_file(s.dir + "/BIG.QEX", procedure);
  const std::string out =
      s.run_typed("CREATE FILE EMP\nCOMPILE BIG\nRUN BIG\nA00007,!,DOE,4321\nA00008,5,!,ROE,12\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "ADDED A00007    DOE                  4,321 95/03/02")) << out;
  EXPECT_TRUE(has(out, "ADDED A00008    ROE                     12 95/03/02")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     2")) << out;
}

// A long session: hundreds of MODIFY requests of one quarn run, each
// compiling COMPUTE and IF statements, a HOLD and a TYPE text and running
// a transaction through them.  What a request obtained for its procedure
// goes back when it ends, so the last request runs as the first did; a
// session that kept each request's procedure ran out of core after a few
// hundred.
TEST(Modify, HundredsOfRequestsInOneSessionKeepNothingOfEachOther) {
  Session s;
  const std::string request =
      "MODIFY FILE EMP\n"
      "HOLD EMP_ID SALARY\n"
      "FREEFORM EMP_ID SALARY\n"
      "COMPUTE SALARY=SALARY+1;\n"
      "IF SALARY GT 100000 THEN GOTO EXIT;\n"
      "MATCH EMP_ID\n"
      "ON MATCH TYPE \"SEEN <EMP_ID>\"\n"
      "ON NOMATCH INCLUDE\n"
      "END\n"
      "A1,5\n"
      "END\n";
  const int requests = 600;
  std::string typed;
  for (int i = 0; i < requests; ++i) typed += request;
  Invocation r;
  r.cwd = s.dir;
  r.args = {"NOMENU"};
  r.input = typed + "FIN\n";
  r.timeout_seconds = 600;
  const Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out.substr(res.out.size() > 3000 ? res.out.size() - 3000 : 0) << res.err;
  size_t totals = 0;
  for (size_t at = res.out.find("TOTAL="); at != std::string::npos; at = res.out.find("TOTAL=", at + 1)) ++totals;
  EXPECT_EQ(totals, size_t(requests));
  EXPECT_EQ(res.out.find("INSUFFICIENT"), std::string::npos);
  // The first request adds the employee, every later one finds it.
  size_t seen = 0;
  for (size_t at = res.out.find("SEEN A1"); at != std::string::npos; at = res.out.find("SEEN A1", at + 1)) ++seen;
  EXPECT_EQ(seen, size_t(requests - 1));
}

// A form that names no field: a PROMPT has nothing to ask, so its data
// end at once; a FREEFORM reads each line's values as free values.  Both
// once completed transaction after transaction without reading a line,
// without end.
TEST(Modify, AFormOfNoFieldEndsItsDataOrReadsFreeValues) {
  const struct {
    const char* form;
    const char* totals;
  } rows[] = {
      {"PROMPT", "TOTAL=     0"},
      {"FREEFORM", "TOTAL=     2  ACCEPTED=     2"},
      {"CASE TOP\nFREEFORM", "TOTAL=     2  ACCEPTED=     2"},
  };
  for (const auto& row : rows) {
    Session s;
    Invocation r;
    r.cwd = s.dir;
    r.args = {"NOMENU"};
    r.input = std::string("MODIFY FILE EMP\n") + row.form +
              "\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nEMP_ID=A1,SALARY=5,$\nEMP_ID=A2,$\nEND\nFIN\n";
    r.timeout_seconds = 60;
    const Result res = run(r);
    EXPECT_EQ(res.status, 0) << row.form << "\n" << res.out.substr(0, 2000) << res.err;
    EXPECT_TRUE(has(res.out, row.totals)) << row.form << "\n" << res.out.substr(0, 2000);
    EXPECT_TRUE(has(res.out, ">>FIN")) << row.form << "\n" << res.out.substr(0, 2000);
  }
}
