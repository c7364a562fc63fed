// CRTFORM screens as a user meets them: the form drawn at its rows and
// columns with its attributes, the values typed into its fields reaching
// the transaction and the database, the statistics after; and the bad
// screens that refuse the procedure with the position of the fault.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "screen_colours.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

// What the database engine's user program prints of a file in cwd.
Result hlidemo(const std::string& cwd, const std::string& file = "EMP") {
  Invocation r;
  r.cwd = cwd;
  r.program = std::string(QUARN_DIR) + "/hlidemo";
  r.args = {file};
  return run(r);
}

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QUARN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";

// Three fields; the title in high intensity, the second row continued over
// two lines, the salary two rows below the row after the name's (row 5).
const char* const kForm =
    "MODIFY FILE EMP\n"
    "CRTFORM\n"
    "\"<10><.H.>EMPLOYEE FORM<.W.>\"\n"
    "\"<5>ID: <.I.EMP_ID><0X>\"\n"
    "\"<30>NAME: <:NM.GB.LAST_NAME>\"\n"
    "\"</2<5>SALARY: <SALARY>\"\n"
    "MATCH EMP_ID\n"
    "ON NOMATCH INCLUDE\n"
    "ON MATCH UPDATE LAST_NAME SALARY\n"
    "END\n";

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

struct Session {
  std::string dir = temp_dir();
  std::string program;  // another installation's quarn, when set
  Session() { write_file(dir + "/EMP.MAS", kEmp); }
  std::string typed(const std::string& text) {
    Invocation r;
    if (!program.empty()) r.program = program;
    r.cwd = dir;
    r.args = {"NOMENU"};
    r.input = text;
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::string out;
    for (char c : res.out)
      if (c != '\r') out += c;
    return out;
  }
  std::string walk() {
    const Result res = hlidemo(dir);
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

TEST(Crtform, TypedFieldsReachTheDatabaseAndTheStatisticsFollow) {
  Session s;
  const std::string out = s.typed(std::string("CREATE FILE EMP\n") + kForm +
                                  "A00001\nSmith\n1500\nA00002\nJONES\n2500\nA00001\nSMYTHE\n1800\nEND\nFIN\n");
  EXPECT_TRUE(has(out, " STARTING:")) << out;
  EXPECT_TRUE(has(out, "\n TRANSACTIONS: TOTAL=     3  ACCEPTED=     3  REJECTED=     0\n"
                       " SEGMENTS:     INPUT=     2  UPDATED =     1  DELETED =     0"))
      << out;
  // Letters are taken in capitals unless the form says LOWER.
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMYTHE       1800.00\nEMPINFO  A00002 JONES        2500.00\n");

  Session lower;
  std::string form = kForm;
  form.replace(form.find("CRTFORM\n"), 8, "CRTFORM LOWER\n");
  const std::string kept = lower.typed("CREATE FILE EMP\n" + form + "a00001\nSmith\n1500\nEND\nFIN\n");
  EXPECT_TRUE(has(kept, "TOTAL=     1  ACCEPTED=     1")) << kept;
  EXPECT_EQ(lower.walk(), "EMPINFO  a00001 Smith        1500.00\n");
}

// Piped in, each line answers one field: an empty line gives its field no
// value, as a field left empty at the terminal does, and the lines after it
// still land in their own fields.
TEST(Crtform, AnEmptyPipedLineLeavesItsFieldWithoutAValue) {
  const struct {
    const char* lines;
    const char* totals;
    const char* database;
  } cases[] = {
      // The name left empty on a new record: blank.
      {"A00001\n\n1500\n", "TOTAL=     1  ACCEPTED=     1", "EMPINFO  A00001              1500.00\n"},
      // The name left empty on an update: the name kept, the salary changed.
      {"A00001\nSMITH\n1500\nA00001\n\n1800\n", "TOTAL=     2  ACCEPTED=     2  REJECTED=     0\n"
       " SEGMENTS:     INPUT=     1  UPDATED =     1",
       "EMPINFO  A00001 SMITH        1800.00\n"},
      // The last answer empty, then a whole transaction after it.
      {"A00002\nJONES\n\nA00003\nBAKER\n700\n", "TOTAL=     2  ACCEPTED=     2",
       "EMPINFO  A00002 JONES        0.00\nEMPINFO  A00003 BAKER        700.00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Session s;
    const std::string out = s.typed(std::string("CREATE FILE EMP\n") + kForm + c.lines + "END\nFIN\n");
    EXPECT_TRUE(has(out, c.totals)) << out;
    EXPECT_FALSE(has(out, "MODIFY:")) << out;
    EXPECT_EQ(s.walk(), c.database);
  }
}

TEST(Crtform, AFormInTheNomatchListReadsMoreOfTheSameTransaction) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID\nMATCH EMP_ID\nON NOMATCH CRTFORM\n\"NAME: <LAST_NAME>\"\n"
      "ON NOMATCH INCLUDE\nEND\nA00005,$\nBAKER\nA00005,$\nEND\nFIN\n");
  // The second A00005 matches: no form, and it counts as a transaction.
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     1  REJECTED=     1")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00005 BAKER        0.00\n");
}

// A second CRTFORM statement met in the same transaction is put off: the
// first transaction's database work is done with the first form's fields
// alone, and the next transaction begins at the deferred form.  Every
// screen read counts as a transaction.
TEST(Crtform, ASecondFormInTheMainListIsReadAtTheStartOfTheNextTransaction) {
  const char* const procedure =
      "MODIFY FILE EMP\nCRTFORM\n\"ID: <EMP_ID>  NAME: <LAST_NAME>\"\nTYPE \"THE SALARY NEXT\"\n"
      "CRTFORM\n\"SALARY: <SALARY>\"\nMATCH EMP_ID\nON NOMATCH INCLUDE\nON MATCH UPDATE LAST_NAME SALARY\nEND\n";
  const struct {
    const char* lines;
    const char* totals;
    const char* database;
  } cases[] = {
      // Only the first form read: the employee is added without a salary.
      {"A00001\nSMITH\n", "TOTAL=     1  ACCEPTED=     1  REJECTED=     0\n SEGMENTS:     INPUT=     1  UPDATED =     0",
       "EMPINFO  A00001 SMITH        0.00\n"},
      // The next line answers the deferred salary form, not the ID.
      {"A00001\nSMITH\n1500\n", "TOTAL=     2  ACCEPTED=     2  REJECTED=     0\n SEGMENTS:     INPUT=     1  UPDATED =     1",
       "EMPINFO  A00001 SMITH        1500.00\n"},
      // Then the first form again.
      {"A00001\nSMITH\n1500\nA00002\nJONES\n2500\n",
       "TOTAL=     4  ACCEPTED=     4  REJECTED=     0\n SEGMENTS:     INPUT=     2  UPDATED =     2",
       "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  A00002 JONES        2500.00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Session s;
    const std::string out = s.typed(std::string("CREATE FILE EMP\n") + procedure + c.lines + "END\nFIN\n");
    EXPECT_TRUE(has(out, c.totals)) << out;
    EXPECT_EQ(s.walk(), c.database);
  }
}

// The screens are found by their form number however many forms come
// before them: here the screen is the procedure's 67th form.
TEST(Crtform, AScreenAfterMoreThanSixtyFourFormsIsRead) {
  std::string lists;
  for (int k = 0; k < 65; ++k) lists += "ON MATCH FREEFORM SALARY\n";
  Session s;
  const std::string out = s.typed("CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID\nMATCH EMP_ID\n" + lists +
                                  "ON NOMATCH CRTFORM\n\"NAME: <LAST_NAME>\"\nON NOMATCH INCLUDE\nEND\n"
                                  "A00001,$\nSMITH\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1  REJECTED=     0")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        0.00\n");
}

// A CRTFORM right after another continues its screen: both are read in
// one transaction.
TEST(Crtform, ACrtformRightAfterAnotherIsReadInTheSameTransaction) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nCRTFORM\n\"ID: <EMP_ID>\"\nCRTFORM NOCLEAR\n\"</2SALARY: <SALARY>\"\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nON MATCH UPDATE SALARY\nEND\nA00001\n1500\nA00001\n1800\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     2  REJECTED=     0\n SEGMENTS:     INPUT=     1  UPDATED =     1"))
      << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001              1800.00\n");
}

// START n over CRTFORM: the screens of the transactions before the n-th
// are read and forgotten (a screen continued by the CRTFORM right after
// it is passed with it); nothing else of the main list runs for them,
// nothing is counted, and STOP n names a transaction of the input.
TEST(Crtform, StartPassesOverTheScreensBeforeIt) {
  const struct {
    const char* procedure;
    const char* lines;
    const char* totals;
    const char* database;
  } cases[] = {
      {"START 3\nCRTFORM\n\"ID: <EMP_ID>  NAME: <LAST_NAME>\"\nTYPE \"SEEN <EMP_ID>\"\n",
       "A00001\nSMITH\nA00002\nJONES\nA00003\nDOE\nA00004\nLEE\n",
       "TOTAL=     2  ACCEPTED=     2  REJECTED=     0\n SEGMENTS:     INPUT=     2",
       "EMPINFO  A00003 DOE          0.00\nEMPINFO  A00004 LEE          0.00\n"},
      {"START 2\nSTOP 2\nCRTFORM\n\"ID: <EMP_ID>\"\nCRTFORM NOCLEAR\n\"</2SALARY: <SALARY>\"\n",
       "A00001\n1500\nA00002\n2500\nA00003\n3500\n",
       "TOTAL=     1  ACCEPTED=     1  REJECTED=     0\n SEGMENTS:     INPUT=     1",
       "EMPINFO  A00002              2500.00\n"},
      // A value the passed screen would refuse is not said, nor asked again.
      {"START 2\nCRTFORM\n\"ID: <EMP_ID>  SALARY: <SALARY>\"\n", "A00001\nABC\nA00002\n2500\n",
       "TOTAL=     1  ACCEPTED=     1  REJECTED=     0", "EMPINFO  A00002              2500.00\n"},
      // STOP names a transaction START passes over: nothing is applied.
      {"START 3\nSTOP 1\nCRTFORM\n\"ID: <EMP_ID>\"\n", "A00001\nA00002\nA00003\n",
       "TOTAL=     0  ACCEPTED=     0  REJECTED=     0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.procedure);
    Session s;
    const std::string out = s.typed(std::string("CREATE FILE EMP\nMODIFY FILE EMP\n") + c.procedure +
                                    "MATCH EMP_ID\nON NOMATCH INCLUDE\nON MATCH UPDATE LAST_NAME SALARY\nEND\n" +
                                    c.lines + "END\nFIN\n");
    EXPECT_TRUE(has(out, c.totals)) << out;
    // No message during the run (lines STOP leaves are commands after it).
    const std::string run = out.substr(0, out.find(" TRANSACTIONS:"));
    EXPECT_FALSE(has(run, "SEEN A00001") || has(run, "SEEN A00002") || has(run, "(QRN")) << out;
    EXPECT_EQ(s.walk(), c.database);
  }
}

// A screen after another kind of form in the main list is read in the
// same transaction: only a screen read before puts a screen off.
TEST(Crtform, AScreenAfterAFreeformInTheMainListIsReadAtOnce) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID\nCRTFORM\n\"NAME: <LAST_NAME>\"\nMATCH EMP_ID\n"
      "ON NOMATCH INCLUDE\nON MATCH UPDATE LAST_NAME\nEND\nA00001,$\nSMITH\nA00001,$\nSMYTHE\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "ACCEPTED=     2  REJECTED=     0\n SEGMENTS:     INPUT=     1  UPDATED =     1")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMYTHE       0.00\n");
}

// A form deferred in another case than the one the next transaction
// starts in is read in its own case: the next transaction's first form
// hands over to it there.
TEST(Crtform, AFormDeferredInAnotherCaseIsReadInThatCase) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nCRTFORM\n\"ID: <EMP_ID>\"\nGOTO MORE\nCASE MORE\n"
      "CRTFORM\n\"NAME: <LAST_NAME>\"\nTYPE \"THE SALARY NEXT\"\nCRTFORM\n\"SALARY: <SALARY>\"\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON MATCH UPDATE LAST_NAME SALARY\nENDCASE\nEND\nA00001\nSMITH\n1500\nA00002\nJONES\n2500\nEND\nFIN\n");
  // Four transactions: the ID and name of each employee, then its salary;
  // the name's screen after the GOTO is more of the ID's transaction.
  EXPECT_TRUE(has(out, "TOTAL=     4  ACCEPTED=     4  REJECTED=     0")) << out;
  EXPECT_TRUE(has(out, "INPUT=     2  UPDATED =     2")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1500.00\nEMPINFO  A00002 JONES        2500.00\n");
}

// In a segment's list likewise: the second form of an ON MATCH list ends
// the list and is read when the next transaction matches, without the
// first form shown again.
TEST(Crtform, ASecondFormInAMatchListIsReadAtTheNextMatch) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON MATCH CRTFORM\n\"NAME: <LAST_NAME>\"\nON MATCH UPDATE LAST_NAME\n"
      "ON MATCH CRTFORM\n\"SALARY: <SALARY>\"\nON MATCH UPDATE SALARY\nEND\n"
      "A00001,$\nA00001,$\nSMITH\nA00001,$\n1500\nA00001,$\nSMYTHE\nEND\nFIN\n");
  // Added; the name given and stored; the salary given at the next match;
  // the name form again at the one after.
  EXPECT_TRUE(has(out, "TOTAL=     4  ACCEPTED=     4  REJECTED=     0\n SEGMENTS:     INPUT=     1  UPDATED =     3"))
      << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMYTHE       1500.00\n");
}

TEST(Crtform, AValueTheFieldRefusesIsSaidAndTheFieldAskedAgain) {
  Session s;
  const std::string out =
      s.typed(std::string("CREATE FILE EMP\n") + kForm + "A00003\nDOE\n12X\n900\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "(QRN210) INVALID NUMBER: 12X")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1  REJECTED=     0")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00003 DOE          900.00\n");
}

// Piped in, a line longer than its field is refused whole (209), never
// cut, and the field is asked again.
TEST(Crtform, APipedValueLongerThanItsFieldIsRefusedAndTheFieldAskedAgain) {
  Session s;
  const std::string out =
      s.typed(std::string("CREATE FILE EMP\n") + kForm + "D000045678\nA00004\nDOE\n900\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "(QRN209) VALUE TOO LONG FOR THE FIELD: D000045678")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1  REJECTED=     0")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00004 DOE          900.00\n");
}

TEST(Crtform, LogTransListsEachScreenReadWithItsFieldsInTheirWidths) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nFILEDEF TRLOG DISK TR.TXT\nMODIFY FILE EMP\nLOG TRANS ON TRLOG\nCRTFORM\n"
      "\"ID: <EMP_ID> NAME: <LAST_NAME>\"\n\"PAY: <SALARY> <D.EMP_ID>\"\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON MATCH UPDATE SALARY\nEND\nA00001\nSmith\n1500\nA00001\nX\n2500\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     2")) << out;
  // The shown-only field is not part of the text.
  EXPECT_EQ(read_file(s.dir + "/TR.TXT"),
            " TRANS 1 TRANS\r\nA00001SMITH       1500\r\n TRANS 2 TRANS\r\nA00001X           2500\r\n\x1A");
}

TEST(Crtform, StatementsAndScreensInErrorRefuseTheProcedure) {
  const struct {
    std::vector<std::string> lines;
    const char* shown;
  } cases[] = {
      // An option in error asks for a reply; END gives up the procedure.
      {{"CRTFORM TYPE 5"}, "(QRN402) INVALID OR MISSING OPTION: 5"},
      {{"CRTFORM WIDTH 256"}, "(QRN402) INVALID OR MISSING OPTION: 256"},
      {{"CRTFORM LINE 0"}, "(QRN402) INVALID OR MISSING OPTION: 0"},
      {{"CRTFORM KEYS"}, "(QRN402) INVALID OR MISSING OPTION: KEYS"},
      // A row continued past the screen's last column.
      {{"CRTFORM", "\"OK\"", "\"<70>ABCDEFGHIJ<0X>\"", "\"KLMNOP\""}, "(QRN477) SCREEN LINE IN ERROR AT  LINE   3\n"},
      {{"CRTFORM", "\"<70>AB<LAST_NAME>\""}, "(QRN477) SCREEN LINE IN ERROR AT  LINE   1\n"},
      {{"CRTFORM", "\"ID: <:LABEL EMP_ID>\""}, "(QRN456) SCREEN FIELD IN ERROR AT  LINE   1 ,  7 CHARACTERS."},
      {{"CRTFORM", "\"ID: <EMP_ID(2\""}, "(QRN456) SCREEN FIELD IN ERROR AT  LINE   1 , 14 CHARACTERS."},
      {{"CRTFORM", "\"<NOSUCH>\""}, "(QRN478) FIELD REFERENCE CANNOT BE COMPILED: NOSUCH"},
      {{"CRTFORM", "\"<.Q.>TITLE\""}, "(QRN456) SCREEN FIELD IN ERROR AT  LINE   1 ,  2 CHARACTERS."},
      {{"CRTFORM", "\"</30<EMP_ID>\""}, "(QRN477) SCREEN LINE IN ERROR AT  LINE   1\n"},
      // WIDTH and HEIGHT make the screen the rows must fit.
      {{"CRTFORM WIDTH 20", "\"<15>ID: <EMP_ID>\""}, "(QRN477) SCREEN LINE IN ERROR AT  LINE   1\n"},
      {{"CRTFORM HEIGHT 3", "\"ID: <EMP_ID>\"", "\"</3SALARY: <SALARY>\""}, "(QRN477) SCREEN LINE IN ERROR AT  LINE   2\n"},
      {{"CRTFORM HEIGHT *", "\"ID: <EMP_ID>\"", "\"NAME: <LAST_NAME>\""}, "(QRN477) SCREEN LINE IN ERROR AT  LINE   2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    Session s;
    std::string text = "MODIFY FILE EMP\n";
    for (const std::string& l : c.lines) text += l + "\n";
    const std::string out = s.typed(text + "END\nEND\nFIN\n");
    EXPECT_TRUE(has(out, c.shown)) << out;
    EXPECT_TRUE(has(out, "(QRN10074) MODIFY REQUEST IN ERROR, NOT RUN")) << out;
    EXPECT_FALSE(has(out, " STARTING:")) << out;
  }
}

TEST(Crtform, GeneratedScreensThatCannotBeMadeRefuseTheProcedure) {
  // A field too wide for a line with its name, and a segment the file
  // does not have.
  const char* const wide =
      "FILENAME=WIDE, SUFFIX=QUARN,$\n"
      "SEGNAME=NOTES, SEGTYPE=S1,$\n"
      "FIELDNAME=NOTE_ID, ALIAS=NID, FORMAT=A6,$\n"
      "FIELDNAME=NOTE_TEXT, ALIAS=NT, FORMAT=A70,$\n";
  const struct {
    const char* statement;
    const char* shown;
  } cases[] = {
      {"CRTFORM *", "(QRN141) FIELD DOES NOT FIT ON THE SCREEN: NOTE_TEXT"},
      {"CRTFORM D.* SEG 2", "(QRN499)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    Session s;
    write_file(s.dir + "/WIDE.MAS", wide);
    const std::string out = s.typed(std::string("MODIFY FILE WIDE\n") + c.statement + "\nEND\nEND\nFIN\n");
    EXPECT_TRUE(has(out, c.shown)) << out;
    EXPECT_TRUE(has(out, "(QRN10074) MODIFY REQUEST IN ERROR, NOT RUN")) << out;
  }
}

TEST(Crtform, ScreensWhoseFieldListsOutgrowTheFormListRefuseTheProcedure) {
  // Each screen: 25 rows of six fields, compiled into some 1200 bytes of
  // the form control list; thirty of them pass its most.
  std::string row = "\"";
  for (int k = 0; k < 6; ++k) row += k ? " <EMP_ID/1>" : "<EMP_ID/1>";
  row += "\"\n";
  for (const int screens : {2, 30}) {
    SCOPED_TRACE(screens);
    Session s;
    std::string text = "MODIFY FILE EMP\n";
    for (int k = 0; k < screens; ++k) {
      text += "CRTFORM\n";
      for (int r = 0; r < 25; ++r) text += row;
    }
    const std::string out = s.typed(text + "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nEND\nFIN\n");
    EXPECT_EQ(has(out, "(QRN455)"), screens == 30) << out.substr(0, 2000);
    EXPECT_EQ(has(out, "(QRN10074) MODIFY REQUEST IN ERROR, NOT RUN"), screens == 30) << out.substr(0, 2000);
  }
}

TEST(Crtform, StopEndsTheInputBeforeTheTransactionPastIt) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nSTOP 1\nCRTFORM\n\"ID: <EMP_ID>\"\n\"PAY: <SALARY>\"\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nA00005\n2100\nA00006\n2200\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00005              2100.00\n");
}

TEST(Crtform, AScreenThatFitsItsWidthAndHeightIsTaken) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nCRTFORM WIDTH 20 HEIGHT 3\n\"<5>ID: <EMP_ID>\"\n\"</1PAY: <SALARY>\"\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nA00005\n2100\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00005              2100.00\n");
}

TEST(Crtform, SixtyFourScreensAreTakenTheSixtyFifthIsRefused) {
  for (int screens : {64, 65}) {
    SCOPED_TRACE(screens);
    Session s;
    std::string text = "MODIFY FILE EMP\n";
    for (int i = 0; i < screens; ++i) text += "CRTFORM\n\"<EMP_ID>\"\n";
    const std::string out = s.typed(text + "END\nEND\nFIN\n");
    EXPECT_EQ(has(out, "(QRN476) MORE THAN 64 SCREENS"), screens == 65) << out;
    EXPECT_EQ(has(out, "(QRN10074) MODIFY REQUEST IN ERROR, NOT RUN"), screens == 65) << out;
  }
}

// quarn full screen in a tmux session of its own.
struct OnTerminal {
  Tmux t;
  explicit OnTerminal(int columns = 100, int rows = 30) : t(columns, rows) {}
  std::string cwd = temp_dir(), windir = temp_dir();
  bool start() {
    if (!t.ok()) return false;
    write_file(cwd + "/EMP.MAS", kEmp);
    t.line("cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " QUARN_DDE_DIR=" + windir +
           "/dde sh -c 'echo $$ > pid; exec " + QUARN_DIR + "/quarn NOMENU'; echo quarn-ended-$?");
    return t.wait_for(">>", 15000);
  }
  ~OnTerminal() {
    std::ifstream f(cwd + "/pid");
    pid_t p = 0;
    f >> p;
    if (p > 0 && ::kill(p, 0) == 0) {
      ::kill(p, SIGCONT);
      ::kill(p, SIGTERM);
    }
  }
};

TEST(Crtform, TheFormAppearsAtTheTerminalAndTakesWhatIsTyped) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("CREATE FILE EMP", 10000)) << q.t.text();
  std::string form = kForm;
  for (size_t at = 0, end; (end = form.find('\n', at)) != std::string::npos; at = end + 1)
    q.t.line(form.substr(at, end - at));
  // The form at its rows and columns.
  ASSERT_TRUE(q.t.wait_until(
      [&] {
        const std::vector<std::string> rows = q.t.screen();
        return rows.size() > 4 && rows[0].rfind("         EMPLOYEE FORM", 0) == 0 &&
               rows[1].rfind("    ID: ", 0) == 0 && has(rows[1], "NAME:") && rows[4].rfind("    SALARY:", 0) == 0;
      },
      10000))
      << [&] {
           std::string d;
           for (const std::string& row : q.t.screen()) d += "|" + row + "|\n";
           return d;
         }();
  const std::vector<std::string> rows = q.t.screen();
  EXPECT_EQ(rows[1].find("NAME:"), 29u) << rows[1];
  // The title in high intensity, the name field green on blue.
  std::string title, second;
  const std::vector<std::string> styled = q.t.styled_screen();
  ASSERT_GT(styled.size(), 1u);
  title = styled[0];
  second = styled[1];
  EXPECT_TRUE(has(title, "EMPLOYEE")) << title;
  // The title in the bright form of the form's white, on its black; the
  // name field's twelve places green on blue, its label in the form's
  // colours.
  EXPECT_EQ(qn::e2e::colours_of(styled, 0, "EMPLOYEE FORM"), "15/0") << title;
  EXPECT_EQ(qn::e2e::colours_of(styled, 1, "NAME: "), "7/0") << second;
  std::string label_then_field;
  for (int k = 0; k < 6; ++k) label_then_field += "7/0 ";
  for (int k = 0; k < 12; ++k) label_then_field += k < 11 ? "2/4 " : "2/4";
  EXPECT_EQ(qn::e2e::colours_of(styled, 1, "NAME: " + std::string(12, ' ')), label_then_field) << second;
  // Every character of the form reads against its background.
  const std::vector<std::string> unreadable = qn::e2e::unreadable_cells(styled);
  EXPECT_TRUE(unreadable.empty()) << qn::e2e::first_unreadable(unreadable) << q.t.text();
  // The cursor waits in the first field; the values are typed in place,
  // Tab going on to the next field and Shift-Tab back; Enter on the last
  // field ends the screen.  Then END typed in a field ends the input.
  EXPECT_TRUE(q.t.wait_until([&] { return q.t.cursor() == std::make_pair(8, 1); }, 10000))
      << q.t.cursor().first << "," << q.t.cursor().second;
  q.t.type("a00007");
  q.t.keys("Tab");
  q.t.type("king");
  q.t.keys("BTab");
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.cursor() == std::make_pair(8, 1); }, 10000)) << q.t.text();
  q.t.keys("Tab");
  q.t.keys("Tab");
  q.t.type("4200");
  ASSERT_TRUE(q.t.wait_for("SALARY: 4200", 10000)) << q.t.text();
  EXPECT_TRUE(has(q.t.screen()[1], "    ID: A00007")) << q.t.text();
  EXPECT_TRUE(has(q.t.screen()[1], "NAME: KING")) << q.t.text();
  q.t.keys("Enter");
  ASSERT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "4200"); }, 10000)) << q.t.text();
  // F8 ends a screen wherever the cursor is; then END in a field ends
  // the input, and F3 in the next run's form.
  q.t.type("a00008");
  q.t.keys("Tab");
  q.t.type("queen");
  // Letters are shown in capitals as they are typed (the form has no LOWER).
  ASSERT_TRUE(q.t.wait_for("NAME: QUEEN", 10000)) << q.t.text();
  q.t.keys("F8");
  ASSERT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "QUEEN"); }, 10000)) << q.t.text();
  q.t.line("END");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     2  ACCEPTED=     2  REJECTED=     0", 15000)) << q.t.text();
  ASSERT_TRUE(q.t.wait_for("SEGMENTS:     INPUT=     2  UPDATED =     0  DELETED =     0", 5000)) << q.t.text();
  std::string form_again = kForm;
  for (size_t at = 0, end; (end = form_again.find('\n', at)) != std::string::npos; at = end + 1)
    q.t.line(form_again.substr(at, end - at));
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("         EMPLOYEE FORM", 0) == 0; }, 10000))
      << q.t.text();
  q.t.type("a00009");
  ASSERT_TRUE(q.t.wait_for("ID: A00009", 10000)) << q.t.text();
  q.t.keys("F3");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     0  ACCEPTED=     0  REJECTED=     0", 15000)) << q.t.text();
  q.t.line("FIN");
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
  const Result res = hlidemo(q.cwd);
  EXPECT_TRUE(has(res.out, "EMPINFO  A00007 KING         4200.00")) << res.out;
  EXPECT_TRUE(has(res.out, "EMPINFO  A00008 QUEEN")) << res.out;
  EXPECT_FALSE(has(res.out, "A00009")) << res.out;
}

// START on the full screen: the screen of a transaction passed over takes
// what is typed without checking or storing it (no refusal on its last
// row); the next screen is the first transaction applied.
TEST(Crtform, AScreenStartPassesOverTakesNoValueOnTheTerminal) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("CREATE FILE EMP", 10000)) << q.t.text();
  for (const char* line : {"MODIFY FILE EMP", "START 2", "CRTFORM", "\"ID: <EMP_ID>  SALARY: <SALARY>\"",
                           "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"})
    q.t.line(line);
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("ID: ", 0) == 0; }, 10000)) << q.t.text();
  q.t.type("a00001");
  q.t.keys("Tab");
  q.t.type("abc");
  ASSERT_TRUE(q.t.wait_for("SALARY: ABC", 10000)) << q.t.text();
  q.t.keys("Enter");
  ASSERT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "ABC"); }, 10000)) << q.t.text();
  EXPECT_FALSE(has(q.t.text(), "(QRN")) << q.t.text();
  q.t.type("a00002");
  q.t.keys("Tab");
  q.t.type("2500");
  ASSERT_TRUE(q.t.wait_for("SALARY: 2500", 10000)) << q.t.text();
  q.t.keys("Enter");
  ASSERT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "2500"); }, 10000)) << q.t.text();
  q.t.line("END");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     1  ACCEPTED=     1  REJECTED=     0", 15000)) << q.t.text();
  q.t.line("FIN");
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
  const Result res = hlidemo(q.cwd);
  EXPECT_TRUE(has(res.out, "EMPINFO  A00002              2500.00")) << res.out;
  EXPECT_FALSE(has(res.out, "A00001")) << res.out;
}

// A child the screen's transaction includes twice: the record layer
// refuses the second with 430, and the refusal stays said on the last row
// of the next transaction's form, where the user looks, instead of
// flashing on a form that is at once drawn again.
TEST(Crtform, ARefusedSecondIncludeIsSaidOnTheNextFormAtTheTerminal) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/PAY.MAS",
             "FILENAME=PAY, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\nFIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
             "SEGNAME=PAYINFO, PARENT=EMPINFO, SEGTYPE=S1,$\nFIELDNAME=PAY_DATE, ALIAS=PD, FORMAT=I6,$\n"
             "FIELDNAME=GROSS, ALIAS=GR, FORMAT=D8.2,$\n");
  write_file(q.cwd + "/ADD.QEX",
             "MODIFY FILE PAY\r\nCRTFORM\r\n\"ID: <EMP_ID> DATE: <PAY_DATE> GROSS: <GROSS>\"\r\nMATCH EMP_ID\r\n"
             "ON NOMATCH REJECT\r\nON MATCH CONTINUE TO PAYINFO\r\nMATCH PAY_DATE\r\nON NOMATCH INCLUDE\r\n"
             "ON NOMATCH INCLUDE\r\nON MATCH REJECT\r\nEND\r\n");
  Invocation load;
  load.cwd = q.cwd;
  load.windir = q.windir;
  load.args = {"NOMENU"};
  load.input = "CREATE FILE PAY\nMODIFY FILE PAY\nFREEFORM EMP_ID\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nA00001\nEND\nFIN\n";
  ASSERT_EQ(run(load).status, 0);
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("EX ADD");
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("ID:", 0) == 0; }, 10000)) << q.t.text();
  q.t.type("a00001");
  q.t.keys("Tab");
  q.t.type("7");
  q.t.keys("Tab");
  q.t.type("700");
  q.t.keys("Enter");
  const std::string refused = "(QRN430) TRANSACTION REJECTED: SEGMENT ALREADY EXISTS";
  ASSERT_TRUE(q.t.wait_for(refused, 10000)) << q.t.text();
  EXPECT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "700"); }, 10000)) << "the next form\n" << q.t.text();
  EXPECT_TRUE(has(q.t.text(), refused)) << q.t.text();
  q.t.keys("F3");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     1  ACCEPTED=     0  REJECTED=     1", 15000)) << q.t.text();
  ASSERT_TRUE(q.t.wait_for("SEGMENTS:     INPUT=     1", 5000)) << q.t.text();
}

// Rejects the controller says itself, whatever the database holds: on the
// full screen each is said on the form's last row and stays there on the
// next form drawn; piped in, the message is printed once as before.
struct Refusal {
  const char* name;
  const char* actions;  // the procedure after its CRTFORM
  const char* id;       // the key typed
  const char* message;
  bool again;  // the same transaction's form comes back with what was typed
};

const Refusal kRefusals[] = {
    {"no match", "MATCH EMP_ID\nON NOMATCH REJECT\nON MATCH UPDATE SALARY\n", "A00009",
     "(QRN415) TRANSACTION REJECTED: NO MATCH FOUND", false},
    {"main list VALIDATE",
     "VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\nMATCH EMP_ID\nON NOMATCH INCLUDE\nON MATCH UPDATE SALARY\n",
     "A00009", "(QRN421) TRANSACTION REJECTED, INVALID VALUE: SALOK", true},
    {"action list VALIDATE",
     "MATCH EMP_ID\nON NOMATCH VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\nON NOMATCH INCLUDE\n"
     "ON MATCH UPDATE SALARY\n",
     "A00009", "(QRN421) TRANSACTION REJECTED, INVALID VALUE: SALOK", false},
    {"ON MATCH REJECT", "MATCH EMP_ID\nON MATCH REJECT\nON NOMATCH INCLUDE\n", "A00001",
     "(QRN405) TRANSACTION REJECTED: DUPLICATE OR NO ACTION TAKEN", false},
    // The event's messages switched off: said nowhere.
    {"no match, messages off", "LOG NOMATCH MSG OFF\nMATCH EMP_ID\nON NOMATCH REJECT\nON MATCH UPDATE SALARY\n",
     "A00009", "", false},
};

std::string refusing_procedure(const Refusal& c) {
  return std::string("MODIFY FILE EMP\nCRTFORM\n\"ID: <EMP_ID> NAME: <LAST_NAME> PAY: <SALARY>\"\n") + c.actions +
         "END\n";
}

const char* const kOneEmployee =
    "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
    "A00001,SMITH,1500,$\nEND\n";

size_t occurrences(const std::string& s, const std::string& t) {
  size_t n = 0;
  for (size_t at = s.find(t); at != std::string::npos; at = s.find(t, at + t.size())) ++n;
  return n;
}

TEST(Crtform, ARejectIsSaidOnTheFormAtTheTerminalAndPrintedOncePipedIn) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    // Piped in: the message printed once, the transaction refused.
    {
      Session s;
      const std::string out = s.typed(std::string(kOneEmployee) + refusing_procedure(c) + c.id + "\nKING\n700\nEND\nFIN\n");
      if (*c.message != 0) EXPECT_EQ(occurrences(out, c.message), 1u) << out;
      else EXPECT_FALSE(has(out, "(QRN415)")) << out;
      EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     0  REJECTED=     1")) << out;
      EXPECT_EQ(s.walk(), "EMPINFO  A00001 SMITH        1500.00\n");
    }
    OnTerminal q;
    if (!q.t.ok()) GTEST_SKIP() << "no tmux";
    write_file(q.cwd + "/EMP.MAS", kEmp);
    std::string qex = refusing_procedure(c);
    for (size_t at = 0; (at = qex.find('\n', at)) != std::string::npos; at += 2) qex.replace(at, 1, "\r\n");
    write_file(q.cwd + "/REFUSE.QEX", qex);
    Invocation load;
    load.cwd = q.cwd;
    load.windir = q.windir;
    load.args = {"NOMENU"};
    load.input = std::string(kOneEmployee) + "FIN\n";
    ASSERT_EQ(run(load).status, 0);
    ASSERT_TRUE(q.start()) << q.t.text();
    q.t.line("EX REFUSE");
    ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("ID:", 0) == 0; }, 10000)) << q.t.text();
    q.t.type(c.id);
    q.t.keys("Tab");
    q.t.type("king");
    q.t.keys("Tab");
    q.t.type("700");
    ASSERT_TRUE(q.t.wait_for("PAY: 700", 10000)) << q.t.text();
    q.t.keys("Enter");
    // The next form is up (or the same one again), and its last row still
    // says why.
    EXPECT_TRUE(q.t.wait_until(
        [&] {
          const std::vector<std::string> rows = q.t.screen();
          return rows.size() > 24 && rows[0].rfind("ID:", 0) == 0 && has(rows[0], "700") == c.again &&
                 (*c.message != 0 ? rows[24].rfind(c.message, 0) == 0
                                  : rows[24].find_first_not_of(' ') == std::string::npos);
        },
        10000))
        << q.t.text();
    q.t.keys("F3");
    ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     1  ACCEPTED=     0  REJECTED=     1", 15000)) << q.t.text();
    q.t.line("FIN");
    ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
    const Result res = hlidemo(q.cwd);
    EXPECT_TRUE(has(res.out, "EMPINFO  A00001 SMITH        1500.00")) << res.out;
  }
}

// A value the field cannot take (letters for a number): said on the form's
// last row, the field asked again, and what is then typed is taken.
TEST(Crtform, ARefusedValueIsSaidOnTheFormAndTheFieldIsAskedAgain) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/PAY.QEX",
             "MODIFY FILE EMP\r\nCRTFORM\r\n\"ID: <EMP_ID> NAME: <LAST_NAME> PAY: <SALARY>\"\r\nMATCH EMP_ID\r\n"
             "ON NOMATCH INCLUDE\r\nON MATCH UPDATE SALARY\r\nEND\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("CREATE FILE EMP", 10000)) << q.t.text();
  q.t.line("EX PAY");
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("ID:", 0) == 0; }, 10000)) << q.t.text();
  q.t.type("a00005");
  q.t.keys("Tab");
  q.t.type("king");
  q.t.keys("Tab");
  q.t.type("abc");
  ASSERT_TRUE(q.t.wait_for("PAY: ABC", 10000)) << q.t.text();
  q.t.keys("Enter");
  EXPECT_TRUE(q.t.wait_until(
      [&] {
        const std::vector<std::string> rows = q.t.screen();
        return rows.size() > 24 && rows[24].rfind("(QRN210) INVALID NUMBER: ABC", 0) == 0;
      },
      10000))
      << q.t.text();
  q.t.type("900");
  q.t.keys("Enter");
  q.t.keys("F3");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     1  ACCEPTED=     1  REJECTED=     0", 15000)) << q.t.text();
  q.t.line("FIN");
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
  const Result res = hlidemo(q.cwd);
  EXPECT_TRUE(has(res.out, "EMPINFO  A00005 KING         900.00")) << res.out;
}

// At an 80 by 25 terminal: the cell after a field's last takes nothing
// (a bell), and a value typed past the field is refused on the last row
// (209) when the field is left, the cursor staying there; nothing of it
// is stored.  The value typed again whole is taken.
TEST(Crtform, AValueTypedPastItsFieldIsRefusedAndNothingOfItStored) {
  OnTerminal q(80, 25);
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/PAY.QEX",
             "MODIFY FILE EMP\r\nCRTFORM\r\n\"ID: <EMP_ID> NAME: <LAST_NAME> PAY: <SALARY>\"\r\nMATCH EMP_ID\r\n"
             "ON NOMATCH INCLUDE\r\nON MATCH UPDATE SALARY\r\nEND\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("CREATE FILE EMP", 10000)) << q.t.text();
  q.t.line("EX PAY");
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("ID:", 0) == 0; }, 10000)) << q.t.text();
  q.t.type("d000045678");
  ASSERT_TRUE(q.t.wait_for("ID: D00004 NAME:", 10000)) << q.t.text();
  q.t.keys("Tab");
  EXPECT_TRUE(q.t.wait_until(
      [&] {
        const std::vector<std::string> rows = q.t.screen();
        return rows.size() > 24 && rows[24].rfind("(QRN209) VALUE TOO LONG FOR THE FIELD: D00004", 0) == 0;
      },
      10000))
      << q.t.text();
  EXPECT_EQ(q.t.cursor(), std::make_pair(4, 0)) << "the cursor stays in the field";
  // Typed again whole: taken, and the transaction goes in.
  q.t.keys("Home C-End");
  q.t.type("d00005");
  q.t.keys("Tab");
  q.t.type("king");
  q.t.keys("Tab");
  q.t.type("900");
  q.t.keys("Enter");
  ASSERT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "KING"); }, 10000)) << q.t.text();
  q.t.keys("F3");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     1  ACCEPTED=     1  REJECTED=     0", 15000)) << q.t.text();
  q.t.line("FIN");
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
  const Result res = hlidemo(q.cwd);
  EXPECT_TRUE(has(res.out, "EMPINFO  D00005 KING         900.00")) << res.out;
  EXPECT_FALSE(has(res.out, "D00004")) << res.out;
}

// An end signal while the form is typed ends the data: the field being
// typed is not taken, a transaction whose fields were begun is rejected
// (311 with the field it waited for) and nothing of it stored, the screen
// is given back and quarn ends for the signal.
TEST(Crtform, AnEndSignalInsideTheFormRejectsTheTransactionCutShort) {
  OnTerminal q(80, 25);
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/PAY.QEX",
             "MODIFY FILE EMP\r\nCRTFORM\r\n\"ID: <EMP_ID> NAME: <LAST_NAME> PAY: <SALARY>\"\r\nMATCH EMP_ID\r\n"
             "ON NOMATCH INCLUDE\r\nON MATCH UPDATE SALARY\r\nEND\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("CREATE FILE EMP", 10000)) << q.t.text();
  q.t.line("EX PAY");
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("ID:", 0) == 0; }, 10000)) << q.t.text();
  q.t.type("a00001");
  q.t.keys("Tab");
  q.t.type("smi");
  ASSERT_TRUE(q.t.wait_for("NAME: SMI", 10000)) << q.t.text();
  std::ifstream f(q.cwd + "/pid");
  pid_t p = 0;
  f >> p;
  ASSERT_GT(p, 0);
  ::kill(p, SIGTERM);
  ASSERT_TRUE(q.t.wait_for("quarn-ended-143", 15000)) << q.t.text();
  EXPECT_TRUE(has(q.t.text(), "(QRN311) TRANSACTION REJECTED: LAST_NAME")) << q.t.text();
  EXPECT_TRUE(has(q.t.text(), "TRANSACTIONS: TOTAL=     1  ACCEPTED=     0  REJECTED=     1")) << q.t.text();
  EXPECT_FALSE(has(q.t.text(), "NAME:")) << q.t.text();
  const Result res = hlidemo(q.cwd);
  EXPECT_FALSE(has(res.out, "A00001")) << res.out;
}

// When the input ends (F3, END typed in a field) the screen is given back
// as it was before the form, so the statistics and the prompt follow the
// lines typed before it, on rows the form no longer covers.
TEST(Crtform, TheScreenIsGivenBackBeforeTheStatisticsAtTheEndOfInput) {
  OnTerminal q(80, 25);
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/PAY.QEX",
             "MODIFY FILE EMP\r\nCRTFORM\r\n\"ID: <EMP_ID>\"\r\n\"\"\r\n\"NAME: <LAST_NAME>\"\r\n\"\"\r\n"
             "\"PAY: <SALARY>\"\r\n\"\"\r\n\"F3 ENDS THE INPUT\"\r\nMATCH EMP_ID\r\nON NOMATCH INCLUDE\r\n"
             "ON MATCH UPDATE SALARY\r\nEND\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("CREATE FILE EMP", 10000)) << q.t.text();
  for (const char* end : {"F3", "END"}) {
    SCOPED_TRACE(end);
    q.t.line("EX PAY");
    ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0].rfind("ID:", 0) == 0; }, 10000)) << q.t.text();
    if (std::string(end) == "F3") {
      q.t.type("a00001");
      q.t.keys("F3");
    } else {
      q.t.type("end");
      q.t.keys("Enter");
    }
    ASSERT_TRUE(q.t.wait_for("SEGMENTS:", 15000)) << q.t.text();
    ASSERT_TRUE(q.t.wait_until([&] { return q.t.text().rfind(">>") > q.t.text().rfind("SEGMENTS:"); }, 10000))
        << q.t.text();
    const std::vector<std::string> rows = q.t.screen();
    std::string shown;
    for (const std::string& row : rows) shown += "|" + row + "|\n";
    for (const char* form : {"ID:", "NAME:", "PAY:", "F3 ENDS", "A00001"})
      EXPECT_FALSE(has(q.t.text(), form)) << form << "\n" << shown;
    // The statistics follow the command that ran the form, with only the
    // line the file's open wrote before the form came and blank rows
    // between.
    size_t k = rows.size(), n = rows.size();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == ">>EX PAY") k = i;
      if (rows[i].rfind(" TRANSACTIONS:", 0) == 0) n = i;
    }
    ASSERT_LT(n + 2, rows.size()) << shown;
    ASSERT_LT(k, n) << shown;
    for (size_t i = k + 1; i < n; ++i) EXPECT_TRUE(rows[i].empty() || rows[i].rfind(" EMP.QRN ON ", 0) == 0) << shown;
    EXPECT_EQ(rows[n + 1].find(" SEGMENTS:"), 0u) << shown;
    EXPECT_EQ(rows[n + 2], ">>") << shown;
  }
  q.t.line("FIN");
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
}

}  // namespace

namespace {

// A DEBUG run in line mode: the commands from a file (HLITERM), the
// debugger's lines to another (HLIPRINT); what the file holds afterwards.
struct DebugRun {
  Session s;
  std::string out, printed;
  DebugRun(const std::string& commands, const std::string& transactions, const std::string& program = "") {
    s.program = program;
    write_file(s.dir + "/CMDS.TXT", commands);
    out = s.typed("CREATE FILE EMP\nFILEDEF HLITERM DISK CMDS.TXT\nFILEDEF HLIPRINT DISK DBG.TXT\n"
                  "MODIFY FILE EMP\nDEBUG\nFREEFORM EMP_ID\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" +
                  transactions + "END\nFIN\n");
    std::ifstream f(s.dir + "/DBG.TXT", std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == 0x1A)) line.pop_back();
      printed += line + "\n";
    }
  }
};

TEST(Debugger, UnknownCommandsAreNamedAndTheRestOfTheLineStillRuns) {
  DebugRun d("XYZZY;TYPE STILL HERE\n!7\nG\n", "A00001,$\n");
  EXPECT_TRUE(has(d.printed, " QUARN MODIFY DEBUGGER: PRE-EXECUTION\n")) << d.printed;
  EXPECT_TRUE(has(d.printed, " DEBUG01  UNKNOWN DEBUG COMMAND:         XYZZY\n")) << d.printed;
  EXPECT_TRUE(has(d.printed, " STILL HERE\n")) << d.printed;
  EXPECT_TRUE(has(d.printed, " DEBUG01  UNKNOWN DEBUG COMMAND:         !7\n")) << d.printed;
  EXPECT_TRUE(has(d.printed, "  DEBUG:\n")) << d.printed;
  EXPECT_TRUE(has(d.out, "TOTAL=     1  ACCEPTED=     1")) << d.out;
}

TEST(Debugger, TenBreakpointsAtMostAndOneALocation) {
  std::string commands;
  for (int n = 1; n <= 11; ++n) commands += "AT *:" + std::to_string(n) + "\n";
  // The same location twice keeps one breakpoint, with the second text.
  commands += "AT *:3(TYPE SECOND\nAT ?\nOFF *:2;AT ?\nOFF *;AT ?;TYPE NONE LEFT\nGO\n";
  DebugRun d(commands, "A00001,$\n");
  EXPECT_TRUE(has(d.printed, "\n MAXIMUM NUMBER OF ADSTOPS (10) EXC EEDED!\n")) << d.printed;
  EXPECT_EQ(d.printed.find(" MAXIMUM NUMBER"), d.printed.rfind(" MAXIMUM NUMBER")) << d.printed;
  const size_t first_list = d.printed.find(" AT -1:1\n");
  ASSERT_NE(first_list, std::string::npos) << d.printed;
  EXPECT_TRUE(has(d.printed, " AT -1:3 TYPE SECOND\n")) << d.printed;
  EXPECT_FALSE(has(d.printed, " AT -1:11")) << d.printed;
  // After OFF *:2 the list has nine, in order; after OFF * none.
  const size_t second_list = d.printed.find(" AT -1:1\n", first_list + 1);
  ASSERT_NE(second_list, std::string::npos) << d.printed;
  const std::string second = d.printed.substr(second_list, d.printed.find("  DEBUG:", second_list) - second_list);
  EXPECT_FALSE(has(second, " AT -1:2\n")) << second;
  EXPECT_TRUE(has(second, " AT -1:1\n AT -1:3 TYPE SECOND\n AT -1:4\n")) << second;
  EXPECT_TRUE(has(second, " AT -1:9\n AT -1:10\n")) << second;
  EXPECT_TRUE(has(d.printed, " NONE LEFT\n")) << d.printed;
  EXPECT_EQ(d.printed.find(" AT -1:1\n", second_list + 1), std::string::npos) << d.printed;
}

TEST(Debugger, BreakpointCommandsStepGoAndQuit) {
  const struct {
    const char* commands;
    const char* transactions;
    const char* total;
    const char* printed;
  } cases[] = {
      // A breakpoint on every element with a command runs it at each stop.
      {"AT *(TYPE HIT\nG\n", "A00001,$\n", "TOTAL=     1  ACCEPTED=     1", " HIT\n"},
      // STEP stops at the next element; QUIT there ends the run before
      // any transaction is read.
      {"S\nQUIT\n", "A00001,$\n", "TOTAL=     0  ACCEPTED=     0", " NO  CASES   :  63 (  73)"},
      // "!5" is GO, "!3" QUIT.
      {"!5\n", "A00001,$\nA00002,$\n", "TOTAL=     2  ACCEPTED=     2", " QUARN MODIFY DEBUGGER"},
      {"!3\n", "A00001,$\n", "TOTAL=     0  ACCEPTED=     0", " QUARN MODIFY DEBUGGER"},
      // A location that names no case of a procedure with none is taken;
      // a case name that is too long is refused with DEBUG03.
      {"AT ABCDEFGHIJKLMN\nGO\n", "A00001,$\n", "TOTAL=     1", " DEBUG03  NO MODIFY TOKEN AT:            ABCDEFGHIJKLMN\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    DebugRun d(c.commands, c.transactions);
    EXPECT_TRUE(has(d.out, c.total)) << d.out;
    EXPECT_TRUE(has(d.printed, c.printed)) << d.printed;
  }
}

}  // namespace

namespace {

TEST(Debugger, ListAndInfoShowFieldsCountsAndBreakpoints) {
  // Stops at every element; at the second transaction's stop the first
  // transaction's values stand in the record.
  DebugRun d("INFO\nINFO (SEG AT ?\nLIST NOSUCH\nI (XX\n?\n" + std::string(90, 'L') + "\nSTEP\nLIST SALARY EMP_ID*2\nQ\n",
             "A00001,$\n");
  EXPECT_TRUE(has(d.printed, "\n   DATABASE FIELDS:   3  ALL FIELDS:   4 TOTAL SIZE:   48\n")) << d.printed;
  // The counts, then the segments, whatever the order of the options.
  EXPECT_TRUE(has(d.printed, "   DATABASE FIELDS:   3  ALL FIELDS:   4 TOTAL SIZE:   48\n"
                             "   LAST MATCH RESULT:MATCHED\n"
                             "   EMPINFO   NACT  EXIT\n"))
      << d.printed;
  EXPECT_TRUE(has(d.printed, " DEBUG02  UNKNOWN FIELD NAME:            NOSUCH\n")) << d.printed;
  EXPECT_TRUE(has(d.printed, " DEBUG05  UNKNOWN OPTION:                XX\n")) << d.printed;
  // "?": the command help, line by line.
  EXPECT_TRUE(has(d.printed, "\n  DEBUGGER COMMANDS (a command may be cut to its first letters)\n\n"
                             "   LIST names        field values: *  R.*  SEG.name  name  name*name\n"))
      << d.printed;
  // A command line longer than 80 characters is not run.
  EXPECT_TRUE(has(d.printed, " DEBUG01  UNKNOWN DEBUG COMMAND:         " + std::string(40, 'L') + "\n")) << d.printed;
  // LIST (after the output line's own blank): the marker column, number, name, format, active mark, values.
  EXPECT_TRUE(has(d.printed, "\n       3 SALARY       D10.2    NACT T:")) << d.printed;
  EXPECT_TRUE(has(d.printed, "\n       1 EMP_ID       A16      NACT T:")) << d.printed;
  EXPECT_TRUE(has(d.printed, "\n       2 LAST_NAME    A16      NACT T:")) << d.printed;
  EXPECT_TRUE(has(d.out, "TOTAL=     0  ACCEPTED=     0")) << d.out;
}

}  // namespace

namespace {

TEST(Debugger, AMissingHelpFileIsSaidAndTheCommandsGoOn) {
  DebugRun d("?;TYPE STILL HERE\nG\n", "A00001,$\n", install_without({"MDEBUG3.ERR"}));
  EXPECT_TRUE(has(d.printed, "\n Help file not found\n STILL HERE\n")) << d.printed;
  EXPECT_TRUE(has(d.out, "TOTAL=     1  ACCEPTED=     1")) << d.out;
}

TEST(Crtform, AGeneratedScreenTakesEveryFieldOfTheFile) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nCRTFORM *\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "A00004\nWEST\n3100\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1  REJECTED=     0")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00004 WEST         3100.00\n");
  // Only the fields that are not keys: the key comes from nowhere.
  Session n;
  const std::string nonkeys = n.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nCRTFORM * NONKEYS\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "EAST\n100\nEND\nFIN\n");
  EXPECT_TRUE(has(nonkeys, "TOTAL=     1")) << nonkeys;
  const struct {
    const char* statement;
    const char* shown;
  } refused[] = {{"CRTFORM * SEG NOSEG", "(QRN499)"}, {"CRTFORM T.* SEG 2", "(QRN499)"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.statement);
    Session b;
    const std::string o = b.typed(std::string("MODIFY FILE EMP\n") + r.statement + "\nEND\nEND\nFIN\n");
    EXPECT_TRUE(has(o, r.shown)) << o;
    EXPECT_TRUE(has(o, "(QRN10074) MODIFY REQUEST IN ERROR, NOT RUN")) << o;
  }
}

}  // namespace

namespace {

TEST(Debugger, DisaListsTheElementsOfTheCaseAndAStopShowsWhereTheRunStands) {
  Session s;
  write_file(s.dir + "/CMDS.TXT", "STEP\nDISA $:*\nDISA $ (TO 2\nDISA *:9999\nDISA $ (XX\nQ\n");
  const std::string out = s.typed(
      "CREATE FILE EMP\nFILEDEF HLITERM DISK CMDS.TXT\nFILEDEF HLIPRINT DISK DBG.TXT\nMODIFY FILE EMP\nDEBUG\n"
      "FREEFORM EMP_ID SALARY\nMATCH EMP_ID\nON MATCH UPDATE SALARY\nON NOMATCH INCLUDE\nEND\nA00001,1500,$\nEND\nFIN\n");
  std::ifstream f(s.dir + "/DBG.TXT", std::ios::binary);
  std::string printed, line;
  while (std::getline(f, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == 0x1A)) line.pop_back();
    printed += line + "\n";
  }
  // The stop, then the whole case: position, the next element's position,
  // the list column and the kind.
  EXPECT_TRUE(has(printed,
                  "  DEBUG:\n"
                  "  NO  CASES   :  63 (  73)                        FREEFORM\n"
                  "  DEBUG:\n"
                  "  NO  CASES   :  63 (  73)                        FREEFORM\n"
                  "  NO  CASES   :  73 (  75)                        SKIP SEG 0\n"
                  "  NO  CASES   :  75 (  78)    EMPINFO  ON MATCH   UPDATE\n"
                  "  NO  CASES   :  78 (  80)                        SKIP SEG 0\n"
                  "  NO  CASES   :  80 (  82)    EMPINFO  ON NOMATCH INCLUDE\n"
                  " END OF CASE\n"
                  "  DEBUG:\n"
                  "  NO  CASES   :  63 (  73)                        FREEFORM\n"
                  "  NO  CASES   :  73 (  75)                        SKIP SEG 0\n"
                  "  DEBUG:\n"
                  " END OF CASE\n"
                  "  DEBUG:\n"
                  " DEBUG05  UNKNOWN OPTION:                XX\n"))
      << printed;
  EXPECT_TRUE(has(out, "TOTAL=     0  ACCEPTED=     0")) << out;
}

}  // namespace

namespace {

TEST(Debugger, FlipShowsTheUsersFormUntilAKey) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  for (const char* l : {"CREATE FILE EMP", "MODIFY FILE EMP", "DEBUG", "CRTFORM", "\"<5>ID: <EMP_ID>\"", "MATCH EMP_ID",
                        "ON NOMATCH INCLUDE", "END"})
    q.t.line(l);
  ASSERT_TRUE(q.t.wait_for("DEBUG:", 15000)) << q.t.text();
  // Two steps: to the form, then through it.
  q.t.line("S");
  ASSERT_TRUE(q.t.wait_for("CRTFORM", 10000)) << q.t.text();
  q.t.line("S");
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0] == "    ID:" && q.t.cursor() == std::make_pair(8, 0); },
                              10000))
      << q.t.text();
  q.t.line("A00009");
  ASSERT_TRUE(q.t.wait_for("DEBUG:", 10000)) << q.t.text();
  q.t.line("FLIP");
  ASSERT_TRUE(q.t.wait_until(
      [&] {
        const std::vector<std::string> rows = q.t.screen();
        return rows[0] == "    ID: A00009" && rows[1].empty();
      },
      10000))
      << q.t.text();
  // A key: the debugger's screen again, cleared, at its prompt.
  q.t.type("x");
  ASSERT_TRUE(q.t.wait_until([&] { return q.t.screen()[0] == " DEBUG:"; }, 10000)) << q.t.text();
  q.t.line("Q");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     1", 10000)) << q.t.text();
  q.t.line("FIN");
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
}

}  // namespace

namespace {

TEST(Debugger, TheWindowAtTheTerminalShowsTheSourceAndSteps) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  write_file(q.cwd + "/PROC.QEX",
             "MODIFY FILE EMP\r\nDEBUG\r\nFREEFORM EMP_ID\r\nMATCH EMP_ID\r\nON NOMATCH INCLUDE\r\nEND\r\n");
  q.t.line("CREATE FILE EMP");
  q.t.line("EX PROC");
  // The pre-execution stop: the window over the procedure's source with
  // its key bar.
  ASSERT_TRUE(q.t.wait_for("QUARN MODIFY DEBUGGER: PRE-EXECUTION", 15000)) << q.t.text();
  ASSERT_TRUE(q.t.wait_for("F5GO", 10000)) << q.t.text();
  EXPECT_TRUE(has(q.t.text(), "> MODIFY FILE EMP")) << q.t.text();
  EXPECT_TRUE(has(q.t.text(), "  ON NOMATCH INCLUDE")) << q.t.text();
  // STEP: the window again at the first element, its line the execution
  // line.
  q.t.type("s");
  ASSERT_TRUE(q.t.wait_for("PROC.QEX  (Line:   3)  Breakpoint AT:   3", 10000)) << q.t.text();
  // GO: the window goes and the form reads the transaction.
  q.t.type("g");
  ASSERT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "F5GO"); }, 10000)) << q.t.text();
  q.t.line("A00001,$");
  q.t.line("END");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=     1  ACCEPTED=     1", 10000)) << q.t.text();
  q.t.line("FIN");
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", 15000)) << q.t.text();
}

}  // namespace

namespace {

TEST(Debugger, DisaAndInfoOverTheCasesAndThePerformStack) {
  Session s;
  write_file(s.dir + "/CMDS.TXT",
             "INFO (PERF\nAT CHECK\nGO\nINFO (PERF\nINFO * (CASE\nDISA CHECK:*\nDISA * (CASE\n"
             "INFO (SEG AT PERF\nDISA NOCASE\nQ\n");
  s.typed("CREATE FILE EMP\nFILEDEF HLITERM DISK CMDS.TXT\nFILEDEF HLIPRINT DISK DBG.TXT\nMODIFY FILE EMP\nDEBUG\n"
          "FREEFORM EMP_ID\nPERFORM CHECK\nMATCH EMP_ID\nON NOMATCH INCLUDE\nCASE CHECK\nTYPE \"IN CHECK\"\n"
          "ENDCASE\nEND\nA00001,$\nEND\nFIN\n");
  std::ifstream f(s.dir + "/DBG.TXT", std::ios::binary);
  std::string printed, line;
  while (std::getline(f, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == 0x1A)) line.pop_back();
    printed += line + "\n";
  }
  const char* const expected[] = {
      // Outside a PERFORM the stack is empty.
      " DEBUG04  NOT IN A PERFORM:\n",
      // The stop on entering CHECK shows its first element; the stack
      // holds the PERFORM of the TOP case.
      "  CHECK       :  63 (  70)                        TYPE\n"
      "  DEBUG:\n"
      " LEVEL TYPE         CASE:OFFSET\n"
      "      1 PERFORM  TOP         :  73\n",
      // Every case's schematic: the bounds of each list.
      "  SCHEMATIC FOR CASE:TOP\n"
      "   SEG:  ----    MATCH:   63 -    82 NOMATCH:    0 -     0\n"
      "   SEG:EMPINFO   MATCH:    0 -     0 NOMATCH:   84 -    86\n"
      "   SEG:AT ST/EN  MATCH:    0 -     0 NOMATCH:    0 -     0\n"
      "  SCHEMATIC FOR CASE:CHECK\n",
      // Another case in full, then every case.
      "  DEBUG:\n"
      "  CHECK       :  63 (  70)                        TYPE\n"
      "  CHECK       :  70 (  72)                        SKIP SEG 0\n"
      "  CHECK       :  72 (  74)    EMPINFO  ON NOMATCH REJECT\n"
      " END OF CASE\n"
      "  DEBUG:\n"
      "  TOP         :  63 (  73)                        FREEFORM\n"
      "  TOP         :  73 (  82)                        GOSUB            CHECK\n",
      // PERF, then AT, then SEG, whatever the order of the options.
      "  DEBUG:\n"
      " LEVEL TYPE         CASE:OFFSET\n"
      "      1 PERFORM  TOP         :  73\n"
      " CHECK       :    0\n"
      "   LAST MATCH RESULT:MATCHED\n",
      " DEBUG03  NO MODIFY TOKEN AT:            NOCASE\n",
  };
  for (const char* e : expected) EXPECT_TRUE(has(printed, e)) << e << "\n---\n" << printed;
}

}  // namespace

namespace {

TEST(Crtform, AGeneratedFormOfSeveralScreensIsOneTransaction) {
  // Twenty fields on screens of ten rows: six lines of two fields each,
  // so two screens.
  std::string master = "FILENAME=WIDE, SUFFIX=QUARN,$\nSEGNAME=ROWS, SEGTYPE=S1,$\n";
  std::string values, stored = "ROWS    ";
  for (int n = 1; n <= 20; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "F%02d", n);
    master += std::string("FIELDNAME=") + name + ", FORMAT=A3,$\n";
    const std::string v = "V" + std::to_string(n);
    values += v + "\n";
    stored += " " + v + std::string(3 - v.size(), ' ');
  }
  Session s;
  write_file(s.dir + "/WIDE.MAS", master);
  const std::string out = s.typed("CREATE FILE WIDE\nMODIFY FILE WIDE\nCRTFORM * HEIGHT 10\nMATCH F01\n"
                                  "ON NOMATCH INCLUDE\nEND\n" + values + "END\nFIN\n");
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1  REJECTED=     0")) << out;
  const Result res = hlidemo(s.dir, "WIDE");
  while (!stored.empty() && stored.back() == ' ') stored.pop_back();
  EXPECT_TRUE(has(res.out, stored + "\n")) << res.out;
}

}  // namespace

namespace {

TEST(Debugger, ListShowsHeldRecordsByTheirNumbers) {
  Session s;
  write_file(s.dir + "/CMDS.TXT", "AT *:63\nG\nG\nG\nLIST SALARY(*) EMP_ID(2) SALARY(9)\nINFO (SPA\nQ\n");
  s.typed("CREATE FILE EMP\nFILEDEF HLITERM DISK CMDS.TXT\nFILEDEF HLIPRINT DISK DBG.TXT\nMODIFY FILE EMP\nDEBUG\n"
          "FREEFORM EMP_ID SALARY\nHOLD EMP_ID SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
          "A00001,1500,$\nA00002,2500,$\nA00003,3500,$\nEND\nFIN\n");
  std::ifstream f(s.dir + "/DBG.TXT", std::ios::binary);
  std::string printed, line;
  while (std::getline(f, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == 0x1A)) line.pop_back();
    printed += line + "\n";
  }
  // Before the third transaction two are held: the field's line, then one
  // line a held record; a record number out of range is the first.
  EXPECT_TRUE(has(printed,
                  "       3 SALARY       D10.2    NACT T:    2,500.00      D:         .00\n"
                  "    3 SALARY      (  1) D10.2    NACT T:    1,500.00      D:         .00\n"
                  "    3 SALARY      (  2) D10.2    NACT T:    2,500.00      D:         .00\n"
                  "       1 EMP_ID       A16      NACT T:A00002"))
      << printed;
  EXPECT_TRUE(has(printed, "\n    1 EMP_ID      (  2) A16      NACT T:A00002")) << printed;
  EXPECT_TRUE(has(printed, "\n    3 SALARY      (  1) D10.2    NACT T:    1,500.00      D:         .00\n  DEBUG:\n"))
      << printed;
  EXPECT_TRUE(has(printed, "\n   HOLDINDEX:    0  HOLDCOUNT:    2\n")) << printed;
}

}  // namespace

namespace {

TEST(Crtform, ACompiledProcedureKeepsItsScreens) {
  Session s;
  write_file(s.dir + "/CRTUPD.QEX",
             "MODIFY FILE EMP\r\nCRTFORM LINE 2\r\n\"ID: <EMP_ID>\"\r\n\"PAY: <SALARY>\"\r\nMATCH EMP_ID\r\n"
             "ON NOMATCH INCLUDE\r\nEND\r\n");
  const std::string out = s.typed("CREATE FILE EMP\nCOMPILE CRTUPD\nRUN CRTUPD\nA00006\n1500\nEND\nFIN\n");
  EXPECT_TRUE(has(out, " COMPILED...")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1")) << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00006              1500.00\n");
}

TEST(Crtform, ACompiledProcedureKeepsScreensWhoseListsOutgrewCtlstr) {
  // Fourteen rows of forty one-place fields: the screen's compiled list
  // passes CTLSTR's room and lies in a block of its own, which the
  // compiled file keeps.  Each of those fields is left empty.
  std::string proc = "MODIFY FILE EMP\r\nCRTFORM\r\n";
  for (int r = 0; r < 14; ++r) {
    for (int k = 0; k < 40; k += 5) {
      std::string line = "\"";
      for (int j = k; j < k + 5; ++j) line += j ? " <LAST_NAME/1>" : "<LAST_NAME/1>";
      line += k + 5 < 40 ? "<0X>\"" : "\"";
      proc += line + "\r\n";
    }
  }
  proc += "\"ID: <EMP_ID>\"\r\n\"PAY: <SALARY>\"\r\nMATCH EMP_ID\r\nON NOMATCH INCLUDE\r\nEND\r\n";
  Session s;
  write_file(s.dir + "/CRTBIG.QEX", proc);
  std::string input = "CREATE FILE EMP\nCOMPILE CRTBIG\nRUN CRTBIG\n";
  for (int k = 0; k < 14 * 40; ++k) input += "\n";
  const std::string out = s.typed(input + "A00007\n1700\nEND\nFIN\n");
  EXPECT_TRUE(has(out, " COMPILED...")) << out.substr(0, 3000);
  EXPECT_TRUE(has(out, "TOTAL=     1  ACCEPTED=     1")) << out.substr(0, 3000);
  EXPECT_EQ(s.walk(), "EMPINFO  A00007              1700.00\n");
}

}  // namespace

// A procedure whose top case reads its transactions from a screen form: a
// transaction rejected in the top case's main list shows its form again
// with what was typed (an empty answer keeps the value), so only the
// refused value is typed again; each showing is counted.
TEST(Crtform, ATransactionRejectedInTheTopCaseShowsItsFormAgainWithItsValues) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nMODIFY FILE EMP\nCRTFORM\n\"ID: <EMP_ID> NAME: <LAST_NAME> PAY: <SALARY>\"\n"
      "VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
      "ON MATCH UPDATE LAST_NAME SALARY\nEND\nA00001\nSMITH\n1500\nA00001\nJONES\n500\n\n\n2000\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "SALOK")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     3  ACCEPTED=     2  REJECTED=     1\n"
                       " SEGMENTS:     INPUT=     1  UPDATED =     1"))
      << out;
  EXPECT_EQ(s.walk(), "EMPINFO  A00001 JONES        2000.00\n");
}

// A screen run says no reference lines, even with a checkpoint asked for
// every transaction; a run from the terminal with the same checkpoint does.
TEST(Crtform, AScreenRunWritesNoReferenceLines) {
  const struct {
    const char* form;
    const char* data;
    bool references;
  } cases[] = {
      {"CRTFORM\n\"ID: <EMP_ID> PAY: <SALARY>\"\n", "A00001\n100\nA00002\n200\n", false},
      {"FREEFORM EMP_ID SALARY\n", "A00001,100,$\nA00002,200,$\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    Session s;
    const std::string out = s.typed(std::string("CREATE FILE EMP\nMODIFY FILE EMP\nCHECK 1\n") + c.form +
                                    "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + c.data + "END\nFIN\n");
    EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     2")) << out;
    EXPECT_EQ(has(out, "REFERENCE...AT TRANS"), c.references) << out;
    EXPECT_EQ(s.walk(), "EMPINFO  A00001              100.00\nEMPINFO  A00002              200.00\n");
  }
}

// A screen transaction of a procedure with cases that leaves nothing to
// retrieve in the top case is done: no 414 reject; the form is read again
// for the next one.  From the terminal the same transaction is rejected.
TEST(Crtform, AScreenTransactionWithNothingToRetrieveIsDoneWithoutAReject) {
  const struct {
    const char* form;
    const char* data;
    const char* totals;
    bool rejected;
  } cases[] = {
      {"CRTFORM\n\"ID: <EMP_ID> PAY: <SALARY>\"\n", "A00001\n100\nSKIP\n5\nA00002\n200\n",
       "TOTAL=     3  ACCEPTED=     3  REJECTED=     0", false},
      {"FREEFORM EMP_ID SALARY\n", "A00001,100,$\nSKIP,5,$\nA00002,200,$\n",
       "TOTAL=     3  ACCEPTED=     2  REJECTED=     1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    Session s;
    const std::string out = s.typed(std::string("CREATE FILE EMP\nMODIFY FILE EMP\n") + c.form +
                                    "IF EMP_ID NE 'SKIP' THEN GOTO ADD;\nCASE ADD\nMATCH EMP_ID\n"
                                    "ON NOMATCH INCLUDE\nENDCASE\nEND\n" + c.data + "END\nFIN\n");
    EXPECT_TRUE(has(out, c.totals)) << out;
    EXPECT_EQ(has(out, "(QRN414)"), c.rejected) << out;
    EXPECT_EQ(s.walk(), "EMPINFO  A00001              100.00\nEMPINFO  A00002              200.00\n");
  }
}

// Screen transactions come as the user types them: keys against the
// order of the chain draw no warning, and the form is shown a last time
// when the input ends.
TEST(Crtform, AScreenRunGivesNoKeyOrderWarning) {
  Session s;
  std::string data;
  for (int i = 0; i < 12; ++i) data += "A000" + std::to_string(40 - i) + "\nN\n1000\n";
  const std::string out = s.typed("CREATE FILE EMP\nMODIFY FILE EMP\nCRTFORM\n"
                                  "\"ID: <EMP_ID> NAME: <LAST_NAME> PAY: <SALARY>\"\n"
                                  "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + data + "END\nFIN\n");
  EXPECT_FALSE(has(out, "(QRN10068)")) << out;
  EXPECT_TRUE(has(out, "TOTAL=    12  ACCEPTED=    12")) << out;
}

// A change the record layer refuses below the top segment of a screen run
// (a second DELETE of the same instance) is said as the form's message
// (in line mode: a line) and the transaction is rejected.
TEST(Crtform, AChangeRefusedBelowTheTopSegmentIsSaidAndRejected) {
  Session s;
  write_file(s.dir + "/DEP.MAS",
             "FILENAME=DEP, SUFFIX=QUARN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, SEGTYPE=S1, PARENT=DEPT,$\nFIELDNAME=ENO, ALIAS=EN, FORMAT=A4,$\n");
  const std::string out = s.typed(
      "CREATE FILE DEP\nMODIFY FILE DEP\nCRTFORM\n\"DEPT: <DNO> STAFF: <ENO>\"\nMATCH DNO\nON NOMATCH INCLUDE\n"
      "ON MATCH CONTINUE\nMATCH ENO\nON NOMATCH INCLUDE\nON MATCH DELETE\nON MATCH DELETE\nEND\n"
      "D1\nE1\nD1\nE1\nEND\nFIN\n");
  EXPECT_TRUE(has(out, ">E1\n>D1\n>E1\n(QRN444)")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     2  ACCEPTED=     1  REJECTED=     1\n"
                       " SEGMENTS:     INPUT=     2  UPDATED =     0  DELETED =     1"))
      << out;
  EXPECT_EQ(out.find("(QRN444)"), out.rfind("(QRN444)")) << out;
  EXPECT_FALSE(has(out, "(QRN322)")) << out;
}
