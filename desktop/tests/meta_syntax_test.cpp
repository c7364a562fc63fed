// The master-file reader over a table of texts: each gives its result
// code and, where it parses, the model it must build; the syntax errors
// write their report lines to the log.
#include <gtest/gtest.h>

#include <string>

#include "meta_fixture.h"

namespace {

using qn::test::MetaTest;

// One row of the table that cases() builds and SyntaxCasesGiveTheirCodeAndModel runs. The model is
// searched for as a substring of the fingerprint, so a row pins just the part it is about and the
// rest may change freely.
struct SyntaxCase {
  const char* what;
  std::string text;
  long code;
  const char* model;  // a part of the fingerprint that must be there (null: none)
};

const std::string kCar = "FILENAME=CAR, SUFFIX=QRN,$\nSEGNAME=CAR, SEGTYPE=S1,$\n";

// The codes are 0 for a text that parses and 2 for one that is refused. The rows with code 2 carry
// a null model, since nothing is left to compare after a refusal.
std::vector<SyntaxCase> cases() {
  return {
      {"positional values", kCar + "FIELDNAME=COUNTRY, COUNTRY, A10, A10,$\n", 0, " field COUNTRY|COUNTRY|A10|A10|k1"},
      {"empty alias, format A8", kCar + "FIELDNAME=X,, A8,$\n", 0, " field X||A8||"},
      {"open string title", kCar + "FIELDNAME=X, ALIAS=Y, FORMAT=A8, TITLE=Sales Region,$\n", 0, "|t=Sales Region|"},
      {"title cut at a comma", kCar + "FIELDNAME=X, ALIAS=Y, FORMAT=A8, TITLE=Sales, Region,$\n", 2, nullptr},
      {"empty format before a comma", kCar + "FIELDNAME=X, ALIAS=Y, FORMAT=, TITLE=T,$\n", 0, " field X|Y||"},
      {"empty format at the line end", kCar + "FIELDNAME=X, ALIAS=Y, FORMAT=\n TITLE=T,$\n", 0, " field X|Y||"},
      {"a text that starts with a segment", "SEGNAME=ONLY,$\nFIELDNAME=A, , A4,$\n", 0, "seg ONLY "},
      {"a text that starts with a field", "FIELDNAME=A, , A4,$\nFIELDNAME=B, , I4,$\n", 0, "seg  type=0 parent="},
      {"a define over two lines", kCar + "FIELDNAME=X,, D12.2,$\nDEFINE PROFIT/D12.2 = RETAIL_COST -\n   DEALER_COST;$\n", 0,
       " define PROFIT|D12.2|RETAIL_COST - DEALER_COST|"},
      {"accept values by blanks", kCar + "FIELDNAME=R,, A5, ACCEPTS=EAST WEST NORTH,$\n", 0, "|a0:EAST;WEST;NORTH;"},
      {"accept values by OR", kCar + "FIELDNAME=R,, A5, ACCEPTS=EAST OR WEST OR NORTH,$\n", 0, "|a0:EAST;WEST;NORTH;"},
      {"accept range", kCar + "FIELDNAME=N,, I2, ACCEPTS=1 TO 99,$\n", 0, "|a1:1;99"},
      {"accept lookup", kCar + "FIELDNAME=C,, A4, ACCEPTS=FIND(CODE AS KEY IN CODES),$\n", 0, "|a2:CODE;CODES;KEY"},
      {"accept keywords as values", kCar + "FIELDNAME=C,, A4, ACCEPTS=IN OR OUT,$\n", 0, "|a0:IN;OUT;"},
      {"accept ON OR OFF", kCar + "FIELDNAME=C,, A4, ACCEPTS=ON OR OFF,$\n", 2, nullptr},
      {"a keyword as title", kCar + "FIELDNAME=X,, A4, TITLE=NAME,$\n", 0, "|t=NAME|"},
      {"a keyword as field name", kCar + "FIELDNAME=NAME,, A4,$\n", 0, " field NAME||A4"},
      {"lower-case keyword", "segname=CAR,$\n", 2, nullptr},
      {"unclosed quote in a segment name", "SEGNAME='CAR, SEGTYPE=S1,$\n", 2, nullptr},
      {"dropped attributes", kCar + "FIELDNAME=X,, A4, HELPMSG=, RES=, LIMITS=,$\nSEGNAME=B, SEGSIZE=, PARENT=CAR,$\n", 0,
       "seg B type=0 parent=CAR"},
      {"a lone minus is a lexical error", "SEGNAME=CAR, SEGTYPE=S1,$\n- FIELDNAME=A,, A4,$\n", 2, nullptr},
      {"comments by $ and -*", "-* a comment\nSEGNAME=CAR, SEGTYPE=S1,$ one\nFIELDNAME=A,, A4,$\n$\n", 0, " field A||A4"},
      {"a DEFINE before any record", "DEFINE X/A1 = 'A';\n", 2, nullptr},
      {"a second file record", kCar + "FIELDNAME=A,, A4,$\nFILENAME=TWO,$\n", 2, nullptr},
      {"a group takes no DESCRIPTION", kCar + "GROUPNAME=G,, A4, DESCRIPTION=D,$\n", 2, nullptr},
      {"every synonym", "FILE=SYN, FILE SUFFIX=FIX,$\nSEGMENT=ONE, SEGTYPE=S1,$\nFIELD=F1, SYNONYM=A1, USAGE=A4, ACTUAL=A4, INDEX=I, NA=ON,"
       " MESSAGE=Help text, DEFINITION=Desc text, ACCEPTABLE=X Y,$\nGROUP=G, ALIAS=GA, FORMAT=A4, ACTUAL=A4,$\n"
       "SEGMENT=TWO, PARENT=ONE, SEGCOUNT=2, STARTFIELD=F1, ENDFIELD=F1, ENCRYPT=ON,$\nFIELD=F2, , A1, A1,$\n"
       "SEGMENT=X, PARENT=ONE, CRFILE=OTHER, VKEY=F1, CRSEGMENT=S, LOCATION=LOC1,$\n", 0,
       " field F1|A1|A4|A4|k1|i1|g0|m1|t=|d=Desc text|h=Help text|a0:X;Y;"},
  };
}

TEST_F(MetaTest, SyntaxCasesGiveTheirCodeAndModel) {
  for (const SyntaxCase& c : cases()) {
    SCOPED_TRACE(c.what);
    auto m = from_text(c.text);
    // EXPECT, not ASSERT, so a failing row does not hide the rows after it; the trace above names
    // the row.
    EXPECT_EQ(m->GETERROR(), c.code) << c.text;
    if (c.model) {
      EXPECT_NE(qn::test::fingerprint(*m).find(c.model), std::string::npos) << qn::test::fingerprint(*m);
    }
    if (c.code != 0) {
      EXPECT_EQ(m->GETNUMSEGMENTS(), 0u);
    }
  }
}

TEST_F(MetaTest, SyntaxErrorReportsTheTokenCaretAndLine) {
  mark_log();
  // The comma ends the unquoted title after Sales, so Region stands where the next attribute is
  // expected and becomes the reported token.
  auto m = from_text(kCar + "FIELDNAME=X, ALIAS=Y, FORMAT=A8, TITLE=Sales, Region,$\n");
  EXPECT_EQ(m->GETERROR(), 2);
  EXPECT_EQ(m->GETPARSEERRORMSG(), CString("Parse Failed: Syntax Error in Master."));
  auto lines = log_since();
  // ASSERT, because the three lines are indexed right below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "(QRN1823) SYNTAX ERROR IN MASTER AT LINE 3: >Region<");
  // Region starts at offset 46: 13 characters for "FIELDNAME=X, ", 9 for the alias, 11 for the
  // format and 13 for "TITLE=Sales, ". Its six letters give six marks.
  EXPECT_EQ(lines[1], std::string(46, '-') + "vvvvvv");
  // The echoed line ends in a blank that the record itself does not have.
  EXPECT_EQ(lines[2], "FIELDNAME=X, ALIAS=Y, FORMAT=A8, TITLE=Sales, Region,$ ");
}

TEST_F(MetaTest, AnErrorPastColumn89ShowsNoCaretAndTheLineCut) {
  mark_log();
  // The head up to the quote is 25 characters, then 60 T, 3 for the closing quote, comma and
  // blank, and 7 blanks: BAD starts at offset 95. The seven blanks push it past the limit without
  // making the title longer.
  std::string line = "FIELDNAME=X,, A8, TITLE='" + std::string(60, 'T') + "', " + std::string(7, ' ') + "BAD=1,$";
  ASSERT_GT(line.find("BAD"), 89u);
  auto m = from_text(kCar + line + "\n");
  EXPECT_EQ(m->GETERROR(), 2);
  auto lines = log_since();
  // Two lines where the test above gets three: the caret line is left out because its marks would
  // lie beyond the 89 characters echoed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "(QRN1823) SYNTAX ERROR IN MASTER AT LINE 3: >BAD<");
  EXPECT_EQ(lines[1], line.substr(0, 89));
}

TEST_F(MetaTest, AnOverLongDefineGives103ThenFails) {
  mark_log();
  // The define comes to 10 + 8100 + 2 = 8112 characters. The accepted one at the end of this test
  // has 7912, so the limit lies between the two.
  std::string body = "BIG/A8 = '" + std::string(8100, 'X') + "';";
  auto m = from_text(kCar + "FIELDNAME=X,, A8,$\nDEFINE " + body + "\n");
  EXPECT_EQ(m->GETERROR(), 2);
  auto lines = log_since();
  ASSERT_FALSE(lines.empty());
  // rfind with start 0 can match at the front alone, so this is a starts-with test; the wording
  // after the number is left open.
  EXPECT_EQ(lines[0].rfind("(QRN103)", 0), 0u) << lines[0];
  // One just under the limit reads.
  auto ok = from_text(kCar + "FIELDNAME=X,, A8,$\nDEFINE BIG/A8 = '" + std::string(7900, 'X') + "';\n");
  EXPECT_EQ(ok->GETERROR(), 0);
}

TEST_F(MetaTest, LinesAfterEndAreKeptAsTail) {
  std::string text = "FILENAME=CAR, SUFFIX=QRN,$\nSEGNAME=CAR, SEGTYPE=S1,$\nFIELDNAME=A,, A4,$\nEND\nDBA=JOE,$\nUSER=X, ACCESS=R,$\n";
  auto m = from_text(text);
  EXPECT_EQ(m->GETERROR(), 0);
  // The END line itself is the first tail element, followed by the two lines after it, which makes
  // three.
  ASSERT_EQ(m->GETTAIL().GetSize(), 3);
  EXPECT_EQ(m->GETTAIL()[0], CString("END"));
  EXPECT_EQ(m->GETTAIL()[2], CString("USER=X, ACCESS=R,$"));
  // The field read before END still counts, and the tail lines add none.
  EXPECT_EQ(m->GETNUMFIELDS(), 1u);
  // Without END the DBA section is a syntax error.
  auto bad = from_text("FILENAME=CAR, SUFFIX=QRN,$\nSEGNAME=CAR,$\nDBA=JOE,$\n");
  EXPECT_EQ(bad->GETERROR(), 2);
}

}  // namespace
