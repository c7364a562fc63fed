// MODIFY over a file whose segments cross-reference another database: the
// cross-referenced database survives the creation of the host's file, each
// host instance a run reads brings its cross-referenced instance (found
// through the other file's index, empty when its key is not there), and
// the end of the procedure checks what its MATCH statements and ON actions
// reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const char* const kParts =
    "FILENAME=PARTS, SUFFIX=QRN,$\n"
    "SEGNAME=PART, SEGTYPE=S1,$\n"
    "FIELDNAME=PNO, ALIAS=PARTNUM, FORMAT=A8, FIELDTYPE=I,$\n"
    "FIELDNAME=DESCR, ALIAS=DS, FORMAT=A20,$\n";
const char* const kOrders =
    "FILENAME=ORDERS, SUFFIX=QRN,$\n"
    "SEGNAME=ORDER, SEGTYPE=S1,$\n"
    "FIELDNAME=ORDER_NO, ALIAS=ONO, FORMAT=I6,$\n"
    "FIELDNAME=PART_NO, ALIAS=PNO, FORMAT=A8,$\n"
    "SEGNAME=PART, SEGTYPE=KU, PARENT=ORDER, CRFILENAME=PARTS, CRKEY=PART_NO,$\n";
// The same orders with their notes kept in a file of their own.
const char* const kNoted =
    "FILENAME=NOTED, SUFFIX=QRN,$\n"
    "SEGNAME=ORDER, SEGTYPE=S1,$\n"
    "FIELDNAME=ORDER_NO, ALIAS=ONO, FORMAT=I6,$\n"
    "FIELDNAME=PART_NO, ALIAS=PNO, FORMAT=A8,$\n"
    "SEGNAME=PART, SEGTYPE=KU, PARENT=ORDER, CRFILENAME=PARTS, CRKEY=PART_NO,$\n"
    "SEGNAME=NOTE, SEGTYPE=S1, PARENT=ORDER, LOCATION=NOTES,$\n"
    "FIELDNAME=NOTE_NO, ALIAS=NNO, FORMAT=I4,$\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

struct Session {
  std::string dir = temp_dir();
  Session() {
    write_file(dir + "/PARTS.MAS", kParts);
    write_file(dir + "/ORDERS.MAS", kOrders);
    write_file(dir + "/NOTED.MAS", kNoted);
  }
  std::string typed(const std::string& text) {
    Invocation r;
    r.cwd = dir;
    r.args = {"NOMENU"};
    r.input = text;
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    return res.out;
  }
  // The lines of a database the database engine's user program finds
  // that begin with the segment's name.
  std::string walk(const std::string& file, const std::string& segment) {
    Invocation r;
    r.cwd = dir;
    r.program = std::string(QUARN_DIR) + "/hlidemo";
    r.args = {file};
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::string lines;
    size_t at = 0;
    while (at < res.out.size()) {
      size_t end = res.out.find('\n', at);
      if (end == std::string::npos) end = res.out.size();
      const std::string line = res.out.substr(at, end - at);
      if (line.rfind(segment + " ", 0) == 0 && line.find(" under ") == std::string::npos) lines += line + "\n";
      at = end + 1;
    }
    return lines;
  }
};

const char* const kLoadParts =
    "MODIFY FILE PARTS\nFREEFORM PNO DESCR\nMATCH PNO\nON NOMATCH INCLUDE\nEND\n"
    "P1,BOLT\nP2,NUT\nEND\n";
const char* const kLoadOrders =
    "MODIFY FILE ORDERS\nFREEFORM ORDER_NO PART_NO\nMATCH ORDER_NO\nON NOMATCH INCLUDE\nEND\n"
    "1,P1\n2,P2\n3,P9\nEND\n";

}  // namespace

TEST(ModifyCrossReference, EachOrderReadBringsItsPartFromTheOtherDatabase) {
  Session s;
  s.typed(std::string(kLoadParts) + "FIN\n");
  const std::string parts = s.walk("PARTS", "PART");
  ASSERT_TRUE(has(parts, "BOLT") && has(parts, "NUT")) << parts;
  // Making ORDERS's file leaves the parts database as it was.
  s.typed(std::string(kLoadOrders) + "FIN\n");
  EXPECT_EQ(s.walk("PARTS", "PART"), parts);
  const std::string out = s.typed(
      "MODIFY FILE ORDERS\nFREEFORM ORDER_NO\nMATCH ORDER_NO\nON NOMATCH REJECT\n"
      "ON MATCH TYPE \"ORDER <ORDER_NO> <D.PART_NO> IS <D.DESCR>!\"\nEND\n1\n3\n2\n1\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "ORDER      1 P1       IS BOLT                !")) << out;
  EXPECT_TRUE(has(out, "ORDER      3 P9       IS                     !")) << out;  // no such part
  EXPECT_TRUE(has(out, "ORDER      2 P2       IS NUT                 !")) << out;
  EXPECT_TRUE(has(out, "TOTAL=     4  ACCEPTED=     4  REJECTED=     0")) << out;
  EXPECT_FALSE(has(out, "SETPL4")) << out;
}

TEST(ModifyCrossReference, TheEndOfTheProcedureChecksWhatItsStatementsReach) {
  Session s;
  s.typed(std::string(kLoadParts) + kLoadOrders + "FIN\n");
  struct Row {
    const char* file;
    std::vector<std::string> lines;
    std::string shown;  // what the output must hold
    bool runs;
  } rows[] = {
      // A MATCH of procedure fields alone reaches no segment, nor do the
      // ON actions after it.
      {"ORDERS", {"MATCH QRCURRENT", "ON MATCH REJECT"}, "(QRN434) PROCEDURE INCONSISTENT: CHECK THE ON STATEMENTS",
       false},
      {"ORDERS", {"FREEFORM ORDER_NO", "NEXT QRCURRENT"},
       "(QRN262) PROCEDURE INCONSISTENT: CHECK THE MATCH STATEMENTS", false},
      // A field of a segment kept in a file no cross-reference reads is
      // told of, and the procedure runs.
      {"NOTED", {"FREEFORM ORDER_NO NOTE_NO", "MATCH ORDER_NO", "ON NOMATCH INCLUDE", "MATCH NOTE_NO",
                 "ON NOMATCH INCLUDE"},
       "SETPL4: EXTRA BITS", true},
      {"NOTED", {"FREEFORM ORDER_NO", "MATCH ORDER_NO", "ON NOMATCH INCLUDE"}, "", true},
  };
  for (const Row& r : rows) {
    std::string typed = std::string("MODIFY FILE ") + r.file + "\n";
    for (const std::string& l : r.lines) typed += l + "\n";
    const std::string out = s.typed(typed + "END\nEND\nFIN\n");
    const std::string wanted = r.shown.empty() ? std::string("SETPL4") : r.shown;
    EXPECT_EQ(has(out, wanted), !r.shown.empty()) << r.lines.back() << "\n" << out;
    EXPECT_EQ(has(out, "(QRN10074)"), !r.runs) << r.lines.back() << "\n" << out;
    EXPECT_EQ(has(out, " STARTING:"), r.runs) << r.lines.back() << "\n" << out;
  }
}

// A file that cross-references itself: each employee's manager is read
// from the same database.
TEST(ModifyCrossReference, AFileThatCrossReferencesItselfReadsTheManager) {
  Session s;
  write_file(s.dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\n"
             "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6, FIELDTYPE=I,$\n"
             "FIELDNAME=NAME, ALIAS=NM, FORMAT=A10,$\n"
             "FIELDNAME=MGR_ID, ALIAS=EID, FORMAT=A6,$\n"
             "SEGNAME=MGR, SEGTYPE=KU, PARENT=EMPINFO, CRFILENAME=EMP, CRKEY=MGR_ID,\n"
             "  CRSEGNAME=EMPINFO,$\n");
  const std::string out = s.typed(
      "MODIFY FILE EMP\nFREEFORM EMP_ID NAME MGR_ID\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
      "A1,BOSS,A1\nA2,WORKER,A1\nA3,NEW,A9\nEND\n"
      "MODIFY FILE EMP\nFREEFORM EMP_ID\nMATCH EMP_ID\n"
      "ON MATCH TYPE \"<D.EMPINFO.EMP_ID> <D.EMPINFO.NAME> UNDER <D.MGR.NAME>!\"\nEND\n"
      "A2\nA3\nA1\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "A2     WORKER     UNDER BOSS      !")) << out;
  EXPECT_TRUE(has(out, "A3     NEW        UNDER           !")) << out;
  EXPECT_TRUE(has(out, "A1     BOSS       UNDER BOSS      !")) << out;
}
