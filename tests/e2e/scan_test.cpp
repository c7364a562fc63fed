// SCAN as a user meets it in line mode: subcommands typed after SCAN FILE
// EMP, records shown in key order, conditions located, records added,
// changed and deleted; the database file written and read back by a user
// program over the local database engine (hlidemo), so that what SCAN
// leaves is checked through the other implementation of the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "scan_install.h"

using namespace qn::e2e;

namespace {

const char* const kMaster =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=S1, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";

struct Emp {
  std::string id, name;
  double salary;
};

const std::vector<Emp> kStaff = {
    {"A100", "SMITH", 1500}, {"A300", "JONES", 2500},   {"A200", "BROWN", 1200.5}, {"A400", "SMYTH", 900},
    {"B100", "SMITHSON", 2000}, {"B200", "ADAMS", 1000}, {"B300", "SCHMIDT", 3100}, {"C100", "NEW YORK", 1750},
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// hlidemo in the directory: adds the lines' instances, lists every one.
std::string hli(const std::string& dir, const std::string& lines) {
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  r.input = lines;
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  return res.out;
}

std::string load_lines(const std::vector<Emp>& staff) {
  std::string lines;
  for (const Emp& e : staff) {
    char salary[32];
    std::snprintf(salary, sizeof salary, "%.2f", e.salary);
    std::string name = e.name;
    std::replace(name.begin(), name.end(), ' ', '_');  // hlidemo splits at blanks
    lines += "S1 " + e.id + " " + name + " " + salary + "\n";
  }
  return lines;
}

// The instances hlidemo lists, one "ID NAME SALARY" text each.
std::vector<std::string> listed(const std::string& out) {
  std::vector<std::string> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 3, "S1 ") != 0 || has(line, " under ")) continue;
    std::istringstream words(line.substr(3));
    std::string id, name, salary;
    words >> id >> name >> salary;
    rows.push_back(id + " " + name + " " + salary);
  }
  return rows;
}

// A directory with the master and, unless `staff` is empty, EMP.QRN
// loaded through the local database engine.
std::string fixture(const std::vector<Emp>& staff) {
  std::string dir = temp_dir();
  write_file(dir + "/EMP.MAS", kMaster);
  if (!staff.empty()) hli(dir, load_lines(staff));
  return dir;
}

Result scan(const std::string& dir, const std::string& typed, const std::string& program = "") {
  Invocation r;
  r.program = program.empty() ? scan_quarn() : program;
  r.cwd = dir;
  r.input = typed;
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  return res;
}

// The texts appear in this order in the output.
void expect_in_order(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    size_t found = out.find(t, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << t << "\"\n" << out;
    at = found + t.size();
  }
}

std::string shown(const Emp& e) {
  char line[80];
  std::string name = e.name;
  name.resize(12, ' ');
  std::string id = e.id;
  id.resize(6, ' ');
  char salary[32];
  std::snprintf(salary, sizeof salary, "%.2f", e.salary);
  std::string s = salary;
  // Thousands grouped as the D format edits them.
  size_t dot = s.find('.');
  for (int i = int(dot) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
  std::snprintf(line, sizeof line, " EID=%s LN=%s SAL=%12s", id.c_str(), name.c_str(), s.c_str());
  return line;
}

TEST(ScanLineMode, StepsLocatesAndChangesTheRecordsInKeyOrder) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 4});
  Result res = scan(dir,
                    "SCAN FILE EMP\nTOP\nNEXT\nNEXT 2\nTYPE LAST_NAME SALARY\n"
                    "LOCATE LAST_NAME EQ SM$TH\nTLOCATE SALARY FROM 1000 TO 2000\nNEXT\nNEXT\nNEXT\nNEXT\n"
                    "INPUT A250, GREEN, 1300\nTOP\nLOCATE EMP_ID EQ A300\nREPLACE SALARY=2600\n"
                    "TOP\nNEXT\nDELETE EMP_ID\nEND\nFIN\n");
  const std::string& out = res.out;
  expect_in_order(out, {" SCAN:", " TOF:",
                        // TOP, NEXT, NEXT 2: key order, the second NEXT shows the third.
                        " TOF:", shown(kStaff[0]), shown(kStaff[1]),
                        // TYPE: the named fields as name=value lines.
                        "LAST_NAME   =JONES", "SALARY      =   2500.00",
                        // LOCATE goes on from the current record: SMYTH.
                        shown(kStaff[3]),
                        // TLOCATE from the top: the first salary within the range.
                        " TOF:", shown(kStaff[0]),
                        // NEXT four times: BROWN, JONES, SMYTH, then the end.
                        shown(kStaff[2]), shown(kStaff[1]), shown(kStaff[3]), " EOF:",
                        " INPUT ENDED", " TOF:", " EID=A300", "SAL=    2,600.00", "      1 RECORDS CHANGED",
                        " TOF:", shown(kStaff[0]), "      1 SEGMENTS DELETED", shown(kStaff[2])});
  EXPECT_FALSE(has(out, "(QRN")) << out;
  // What the user program reads back is exactly what SCAN left.
  EXPECT_EQ(listed(hli(dir, "")),
            (std::vector<std::string>{"A200 BROWN 1200.50", "A250 GREEN 1300.00", "A300 JONES 2600.00",
                                      "A400 SMYTH 900.00"}));
}

TEST(ScanLineMode, AFileThatIsNotThereIsCreatedAndIsEmpty) {
  const std::string dir = fixture({});
  Result res = scan(dir, "SCAN FILE EMP\nNEXT\nNEXT\nEND\nFIN\n");
  expect_in_order(res.out, {" SCAN:", " TOF:", " EOF:", " EOF:"});
  EXPECT_EQ(access((dir + "/EMP.QRN").c_str(), F_OK), 0);
  EXPECT_TRUE(listed(hli(dir, "")).empty());
}

TEST(ScanLineMode, QuitHandsTheRestOfTheLineToTheEngine) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 2});
  Result res = scan(dir, "SCAN FILE EMP\nNEXT\nQUIT NOSUCHVERB\nFIN\n");
  expect_in_order(res.out, {shown(kStaff[0]), "UNRECOGNIZED COMMAND: NOSUCHVERB"});
}

TEST(ScanLineMode, BookmarksMarksLinesOfInputAndTheLineSubcommands) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 3});
  Result res = scan(dir,
                    "SCAN FILE EMP\nNEXT\nSETBOOK 3\nNEXT\nMARK\nNEXT\nGOBOOK 3\nNEXT\nBACK\nNEXT\n"
                    // Values over two lines, the last ended by "$"; a quiet input.
                    "INPUT\nA250, GREEN,\n1300 $\nINPUT. EMP_ID=A260, LAST_NAME=WHITE\n"
                    // The last line shown and repeated; a doubled first letter.
                    "TOP\nNEXT\nRECALL\nREPEAT\nNNEXT\n"
                    // A text changed inside a field, and a change that does not fit.
                    "LOCATE LAST_NAME EQ JONES\nCHANGE LAST_NAME=/ONE/OHN/\nCHANGE LAST_NAME=/N/NNNNNNNNNNNNN/\n"
                    "RETRIEVE\nRETRIEVE OFF\nRETRIEVE\nEND\nFIN\n");
  expect_in_order(res.out, {shown(kStaff[0]), shown(kStaff[2]), shown(kStaff[1]),
                            // GOBOOK 3 brings A100 back; the walk goes on from it.
                            shown(kStaff[0]), shown(kStaff[2]),
                            // BACK to the marked A200, then on to A300.
                            shown(kStaff[2]), shown(kStaff[1]),
                            " ENTER VALUES, END THE LAST LINE WITH $", " INPUT ENDED", ">INPUT. EMP_ID=A260",
                            " TOF:", shown(kStaff[0]), " NEXT", shown(kStaff[2]), shown({"A250", "GREEN", 1300}),
                            shown(kStaff[1]), " EID=A300   LN=JOHNS", "      1 RECORDS CHANGED", " NOTHING TO CHANGE",
                            " RETRIEVAL IS ON", " RETRIEVAL IS OFF"});
  // The quiet input says nothing.
  const size_t quiet = res.out.find(">INPUT. EMP_ID=A260");
  EXPECT_EQ(res.out.find(" INPUT ENDED", quiet), std::string::npos) << res.out;
  EXPECT_EQ(listed(hli(dir, "")),
            (std::vector<std::string>{"A100 SMITH 1500.00", "A200 BROWN 1200.50", "A250 GREEN 1300.00",
                                      "A260 WHITE 0.00", "A300 JOHNS 2500.00"}));
}

// CHANGE of a number is REPLACE; REPLACE or REPLACE KEY with nothing
// after it is nothing to do on a line (the form is the full screen's).
TEST(ScanLineMode, ChangeOfANumberIsReplaceAndReplaceWithoutValuesDoesNothing) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 3});
  Result res = scan(dir, "SCAN FILE EMP\nNEXT\nCHANGE SALARY=1450\nREPLACE KEY\nREPLACE\nREPLACE SALARY=\nEND\nFIN\n");
  expect_in_order(res.out, {shown(kStaff[0]), shown({"A100", "SMITH", 1450}), "      1 RECORDS CHANGED",
                            ">REPLACE KEY\n NOTHING TO DO", ">REPLACE\n NOTHING TO DO",
                            // An empty number is no value: refused, nothing changed.
                            ">REPLACE SALARY=\n(QRN210) INVALID NUMBER"});
  EXPECT_EQ(listed(hli(dir, "")),
            (std::vector<std::string>{"A100 SMITH 1450.00", "A200 BROWN 1200.50", "A300 JONES 2500.00"}));
}

TEST(ScanLineMode, AHierarchyIsWalkedParentsFirstAndDeletedWithItsDependants) {
  const std::string dir = temp_dir();
  write_file(dir + "/H.MAS",
             "FILENAME=H, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, PARENT=DEPT, SEGTYPE=S1,$\nFIELDNAME=ENAME, ALIAS=EN, FORMAT=A8,$\n");
  Result res = scan(dir,
                    // A parent with its first child, a child under the current
                    // parent, a second parent.
                    "SCAN FILE H\nINPUT D2, E3\nINPUT ENAME=E4\nINPUT D1, E1\nINPUT ENAME=E0\n"
                    // Retrieval on: each instance by itself; off: whole records.
                    "TOP\nNEXT\nNEXT\nNEXT\nNEXT\nNEXT\nNEXT\nNEXT\n"
                    "TOP\nRETRIEVE OFF\nNEXT\nNEXT\nNEXT\nNEXT\nNEXT\n"
                    "TOP\nLOCATE DNO EQ D2\nDELETE DNO\nEND\nFIN\n");
  expect_in_order(res.out, {" TOF:", " DN=D1   EN=\n", " DN=D1   EN=E0", " DN=D1   EN=E1", " DN=D2   EN=\n",
                            " DN=D2   EN=E3", " DN=D2   EN=E4", " EOF:", " TOF:", " DN=D1   EN=E0", " DN=D1   EN=E1",
                            " DN=D2   EN=E3", " DN=D2   EN=E4", " EOF:", " TOF:", " DN=D2", " EOF: AFTER DELETE",
                            "      3 SEGMENTS DELETED"});
  Result again = scan(dir, "SCAN FILE H\nRETRIEVE OFF\nNEXT\nNEXT\nNEXT\nEND\nFIN\n");
  expect_in_order(again.out, {" DN=D1   EN=E0", " DN=D1   EN=E1", " EOF:"});
  EXPECT_FALSE(has(again.out, "D2")) << again.out;
}

TEST(ScanLineMode, DeleteGoesOnWithTheNextInstanceOrTheParentsNext) {
  const std::string dir = temp_dir();
  write_file(dir + "/H.MAS",
             "FILENAME=H, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, PARENT=DEPT, SEGTYPE=S1,$\nFIELDNAME=ENAME, ALIAS=EN, FORMAT=A8,$\n");
  Result res = scan(dir,
                    "SCAN FILE H\nINPUT D2, E3\nINPUT ENAME=E4\nINPUT D1, E1\nINPUT ENAME=E0\nINPUT D3, E5\n"
                    // The first child, with a twin after it.
                    "TOP\nNEXT\nNEXT\nDELETE ENAME\n"
                    // The last child of a parent, with a parent after it.
                    "NEXT\nNEXT\nNEXT\nDELETE ENAME\n"
                    // A root between two others; then nothing of the segment is
                    // left under the parent reached.
                    "TOP\nNEXT\nNEXT\nNEXT\nDELETE DNO\nDELETE ENAME\nEND\n"
                    "SCAN FILE H\nRETRIEVE OFF\nNEXT\nNEXT\nNEXT\nEND\nFIN\n");
  expect_in_order(res.out, {">NEXT\n DN=D1   EN=E0", ">DELETE ENAME\n      1 SEGMENTS DELETED\n DN=D1   EN=E1",
                            ">NEXT\n DN=D2   EN=E4", ">DELETE ENAME\n      1 SEGMENTS DELETED\n DN=D3   EN=\n",
                            " TOF:", ">NEXT\n DN=D2   EN=\n", ">DELETE DNO\n      2 SEGMENTS DELETED\n DN=D3   EN=\n",
                            ">DELETE ENAME\n NO CURRENT INSTANCE\n      0 SEGMENTS DELETED",
                            // What is left.
                            ">NEXT\n DN=D1   EN=E1", ">NEXT\n DN=D3   EN=E5", ">NEXT\n EOF:"});
}

TEST(ScanLineMode, MoveTakesTheMarkedInstanceUnderTheCurrentParent) {
  const std::string dir = temp_dir();
  write_file(dir + "/M.MAS",
             "FILENAME=M, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, PARENT=DEPT,$\nFIELDNAME=ENAME, ALIAS=EN, FORMAT=A8,$\n");
  Result res = scan(dir,
                    "SCAN FILE M\nINPUT D1, E1\nINPUT D2, E3\nMOVE ENAME\nTOP\nRETRIEVE OFF\nNEXT\nMARK\n"
                    "NEXT\nMOVE ENAME\nEND\nSCAN FILE M\nRETRIEVE OFF\nNEXT\nNEXT\nNEXT\nEND\nFIN\n");
  expect_in_order(res.out, {// Nothing marked yet.
                            " NO POSITION SAVED", " DN=D1   EN=E1", " DN=D2   EN=E3",
                            // E1 now after E3 under D2; D1, left without one,
                            // makes no whole record any more.
                            ">MOVE ENAME\n DN=D2   EN=E1", ">NEXT\n DN=D2   EN=E3", ">NEXT\n DN=D2   EN=E1",
                            ">NEXT\n EOF:"});
}

TEST(ScanLineMode, MoveTakesAKeyedInstanceToItsKeysPlaceUnderTheCurrentParent) {
  const std::string dir = temp_dir();
  write_file(dir + "/K.MAS",
             "FILENAME=K, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, PARENT=DEPT, SEGTYPE=S1,$\nFIELDNAME=ENAME, ALIAS=EN, FORMAT=A8,$\n");
  Result res = scan(dir,
                    "SCAN FILE K\nINPUT D1, E5\nINPUT ENAME=E2\nINPUT D2, E9\nINPUT ENAME=E1\nINPUT ENAME=E2\n"
                    "TOP\nRETRIEVE OFF\nNEXT\nMARK\nNEXT\nMARK\nNEXT\nNEXT\nNEXT\nMOVE ENAME\n"
                    // E2 is under D2 already: not moved.
                    "TOP\nNEXT\nMARK\nNEXT\nNEXT\nMOVE ENAME\nBACK\n"
                    // A parent with a new key takes its dependants along.
                    "TOP\nNEXT\nREPLACE KEY DNO=D3\nEND\n"
                    "SCAN FILE K\nRETRIEVE OFF\nNEXT\nNEXT\nNEXT\nNEXT\nNEXT\nNEXT\nEND\nFIN\n");
  expect_in_order(res.out, {">NEXT\n DN=D1   EN=E2", ">NEXT\n DN=D1   EN=E5", ">NEXT\n DN=D2   EN=E1",
                            // E5 between E2 and E9 of the parent D2.
                            ">MOVE ENAME\n DN=D2   EN=E5", ">MOVE ENAME\n NEW PLACE NOT FOUND, INSTANCE NOT MOVED",
                            // Still marked.
                            ">BACK\n DN=D1   EN=E2", " INSTANCE MOVED TO ITS NEW KEY",
                            // The second session reads what the first left.
                            ">NEXT\n DN=D2   EN=E1", ">NEXT\n DN=D2   EN=E2", ">NEXT\n DN=D2   EN=E5",
                            ">NEXT\n DN=D2   EN=E9", ">NEXT\n DN=D3   EN=E2", ">NEXT\n EOF:"});
}

TEST(ScanLineMode, AMarkedInstanceDeletedSinceIsNotMoved) {
  // Without keys and with them.
  for (const char* segtype : {"", ", SEGTYPE=S1"}) {
    SCOPED_TRACE(segtype);
    const std::string dir = temp_dir();
    write_file(dir + "/K.MAS", std::string("FILENAME=K, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\n") +
                                   "FIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\nSEGNAME=STAFF, PARENT=DEPT" + segtype +
                                   ",$\nFIELDNAME=ENAME, ALIAS=EN, FORMAT=A8,$\n");
    Result res = scan(dir,
                      "SCAN FILE K\nINPUT D1, E1\nINPUT ENAME=E2\nINPUT D2, E3\nTOP\nRETRIEVE OFF\nNEXT\nNEXT\n"
                      "MARK\nDELETE ENAME\nMOVE ENAME\nEND\n"
                      "SCAN FILE K\nRETRIEVE OFF\nNEXT\nNEXT\nNEXT\nEND\nFIN\n");
    // The second of D1's two (their order is the segment's) is marked and
    // deleted; the move then finds it in no chain and changes nothing.
    expect_in_order(res.out, {">NEXT\n DN=D1   EN=E", ">NEXT\n DN=D1   EN=E", ">DELETE ENAME\n      1 SEGMENTS DELETED",
                              ">MOVE ENAME\n INSTANCE CANNOT BE MOVED", ">NEXT\n DN=D1   EN=E",
                              ">NEXT\n DN=D2   EN=E3", ">NEXT\n EOF:"});
  }
}

TEST(ScanLineMode, MoveKeepsTheKeyOrderOfAscendingAndDescendingSegments) {
  struct Case {
    const char* segtype;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"S1", {">NEXT\n DN=D1   EN=E5", ">NEXT\n DN=D2   EN=E1", ">MOVE ENAME\n DN=D2   EN=E5", ">NEXT\n DN=D2   EN=E1",
              ">NEXT\n DN=D2   EN=E5", ">NEXT\n DN=D2   EN=E9", ">NEXT\n EOF:"}},
      {"SH1", {">NEXT\n DN=D1   EN=E5", ">NEXT\n DN=D2   EN=E9", ">MOVE ENAME\n DN=D2   EN=E5", ">NEXT\n DN=D2   EN=E9",
               ">NEXT\n DN=D2   EN=E5", ">NEXT\n DN=D2   EN=E1", ">NEXT\n EOF:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segtype);
    const std::string dir = temp_dir();
    write_file(dir + "/K.MAS", std::string("FILENAME=K, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\n") +
                                   "FIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\nSEGNAME=STAFF, PARENT=DEPT, SEGTYPE=" +
                                   c.segtype + ",$\nFIELDNAME=ENAME, ALIAS=EN, FORMAT=A8,$\n");
    Result res = scan(dir,
                      "SCAN FILE K\nINPUT D1, E5\nINPUT D2, E9\nINPUT ENAME=E1\nTOP\nRETRIEVE OFF\nNEXT\nMARK\n"
                      "NEXT\nMOVE ENAME\nEND\nSCAN FILE K\nRETRIEVE OFF\nNEXT\nNEXT\nNEXT\nNEXT\nEND\nFIN\n");
    expect_in_order(res.out, c.expected);
  }
}

TEST(ScanLineMode, ReplaceKeyMovesTheRecordToItsNewKey) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 4});
  Result res = scan(dir,
                    "SCAN FILE EMP\nNEXT\nREPLACE KEY EMP_ID=A350\nNEXT\n"
                    "TOP\nNEXT\nREPLACE KEY EMP_ID=A300\nREPLACE KEY EMP_ID=A050, $2\nREPLACE EMP_ID=A999\n"
                    "REPLACE KEY EMP_ID=A050\nNEXT\nTOP\nNEXT\n"
                    // The text change with KEY moves the record as well.
                    "LOCATE EMP_ID EQ A400\nCHANGE KEY EMP_ID=/A4/A0/\nEND\nFIN\n");
  expect_in_order(res.out, {">NEXT\n EID=A100", ">REPLACE KEY EMP_ID=A350\n EID=A350   LN=SMITH",
                            " INSTANCE MOVED TO ITS NEW KEY", ">NEXT\n EID=A400",
                            // A key that is there already: the record keeps its own.
                            ">NEXT\n EID=A200", " NEW PLACE NOT FOUND, INSTANCE NOT MOVED",
                            " KEY FIELD CANNOT BE MULTIPLY REPLACED", " KEY FIELD CHANGED, USE REPLACE KEY",
                            // Below every key: first in the file.
                            ">REPLACE KEY EMP_ID=A050\n EID=A050   LN=BROWN", " INSTANCE MOVED TO ITS NEW KEY",
                            ">NEXT\n EID=A300", ">TOP\n TOF:\nSCA>NEXT\n EID=A050",
                            ">CHANGE KEY EMP_ID=/A4/A0/\n EID=A000   LN=SMYTH", " INSTANCE MOVED TO ITS NEW KEY"});
  EXPECT_EQ(listed(hli(dir, "")),
            (std::vector<std::string>{"A000 SMYTH 900.00", "A050 BROWN 1200.50", "A300 JONES 2500.00",
                                      "A350 SMITH 1500.00"}));
}

TEST(ScanLineMode, UpReadsOnFromTheSegmentsCurrentInstance) {
  const std::string dir = temp_dir();
  write_file(dir + "/H.MAS",
             "FILENAME=H, SUFFIX=QRN,$\nSEGNAME=DEPT, SEGTYPE=S1,$\nFIELDNAME=DNO, ALIAS=DN, FORMAT=A4,$\n"
             "SEGNAME=STAFF, PARENT=DEPT, SEGTYPE=S1,$\nFIELDNAME=ENAME, ALIAS=EN, FORMAT=A8,$\n");
  Result res = scan(dir,
                    "SCAN FILE H\nINPUT D1, E1\nINPUT ENAME=E2\nINPUT D2, E3\n"
                    // Each instance by itself: the parent just read goes on into
                    // its own dependants; a child goes on to its next twin.
                    "TOP\nNEXT\nUP DNO\nUP ENAME\nUP ENAME\n"
                    // Whole records: the parent's walk has passed its children.
                    "TOP\nRETRIEVE OFF\nNEXT\nUP DNO\nUP ENAME\nEND\nFIN\n");
  expect_in_order(res.out, {">NEXT\n DN=D1   EN=\n", ">UP DNO\n DN=D1   EN=E1", ">UP ENAME\n DN=D1   EN=E2",
                            ">UP ENAME\n DN=D2", " TOF:", ">NEXT\n DN=D1   EN=E1", ">UP DNO\n DN=D2   EN=E3",
                            ">UP ENAME\n EOF:"});
}

TEST(ScanLineMode, RepeatCountsLocateAndChangeSeveralRecords) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 4});
  Result res = scan(dir, "SCAN FILE EMP\nLOCATE SALARY GT 1000, $2\nTOP\nNEXT\nREPLACE SALARY=7, $3\nEND\nFIN\n");
  expect_in_order(res.out, {">LOCATE SALARY GT 1000, $2\n" + shown(kStaff[0]) + "\n" + shown(kStaff[2]) + "\nSCA>",
                            "      3 RECORDS CHANGED"});
  EXPECT_EQ(listed(hli(dir, "")), (std::vector<std::string>{"A100 SMITH 7.00", "A200 BROWN 7.00", "A300 JONES 7.00",
                                                             "A400 SMYTH 900.00"}));
}

// Whole records (retrieval off) of three levels: a change to a segment
// above the deepest one leaves the walk where the record was read, so a
// repeat count changes and shows the next records, and the next NEXT goes
// on after the last one changed.
TEST(ScanLineMode, AChangeAboveTheDeepestSegmentLeavesTheWalkOnTheRecordRead) {
  const std::string dir = temp_dir();
  write_file(dir + "/G.MAS",
             "FILENAME=G, SUFFIX=QRN,$\nSEGNAME=TOP, SEGTYPE=S1,$\nFIELDNAME=T1, ALIAS=T1, FORMAT=A4,$\n"
             "FIELDNAME=T2, ALIAS=T2, FORMAT=A4,$\nSEGNAME=MID, PARENT=TOP,$\nFIELDNAME=M1, ALIAS=M1, FORMAT=A4,$\n"
             "FIELDNAME=M2, ALIAS=M2, FORMAT=A4,$\nSEGNAME=LOW, PARENT=MID,$\nFIELDNAME=L1, ALIAS=L1, FORMAT=A4,$\n");
  Invocation load;
  load.program = QN_HLIDEMO;
  load.args = {"G"};
  load.cwd = dir;
  load.input = "TOP A P\nMID B X\nLOW G1\nLOW G2\nLOW G3\nLOW G4\n";
  ASSERT_EQ(run(load).status, 0);
  Result res = scan(dir,
                    "SCAN FILE G\nRETRIEVE OFF\nNEXT\nREPLACE M2=R,$3\nNEXT\n"
                    "TOP\nNEXT\nREPLACE T2=Q,$2\nREPLACE M2=S\nNEXT\nNEXT\nEND\nFIN\n");
  expect_in_order(res.out, {">NEXT\n T1=A    T2=P    M1=B    M2=X    L1=G1\n",
                            ">REPLACE M2=R,$3\n T1=A    T2=P    M1=B    M2=R    L1=G1\n"
                            " T1=A    T2=P    M1=B    M2=R    L1=G2\n T1=A    T2=P    M1=B    M2=R    L1=G3\n"
                            "      3 RECORDS CHANGED",
                            ">NEXT\n T1=A    T2=P    M1=B    M2=R    L1=G4\n", " TOF:",
                            ">REPLACE T2=Q,$2\n T1=A    T2=Q    M1=B    M2=R    L1=G1\n"
                            " T1=A    T2=Q    M1=B    M2=R    L1=G2\n      2 RECORDS CHANGED",
                            ">REPLACE M2=S\n T1=A    T2=Q    M1=B    M2=S    L1=G2\n",
                            ">NEXT\n T1=A    T2=Q    M1=B    M2=S    L1=G3\n", ">NEXT\n T1=A    T2=Q    M1=B    M2=S    L1=G4\n"});
  // The file holds each change once, read back by the other program.
  load.input = "";
  const std::string listed_back = run(load).out;
  EXPECT_TRUE(has(listed_back, "TOP      A    Q   ")) << listed_back;
  EXPECT_TRUE(has(listed_back, "MID      B    S   ")) << listed_back;
  for (const char* g : {"G1", "G2", "G3", "G4"}) EXPECT_TRUE(has(listed_back, std::string("LOW      ") + g)) << g;
}

// ---- Screening: SCOND's tests against a direct filter ----------------------

struct Case {
  const char* condition;
  std::function<bool(const Emp&)> holds;
};

bool name_like(const std::string& name, const std::string& mask) {
  std::string n = name, m = mask;
  n.resize(12, ' ');
  m.resize(12, ' ');
  for (size_t i = 0; i < 12; ++i)
    if (m[i] != '$' && m[i] != n[i]) return false;
  return true;
}

TEST(ScanScreening, EachConditionFindsWhatADirectFilterFinds) {
  const std::vector<Case> cases = {
      {"LAST_NAME EQ SMITH", [](const Emp& e) { return e.name == "SMITH"; }},
      {"LAST_NAME IS SMITH", [](const Emp& e) { return e.name == "SMITH"; }},
      {"LAST_NAME NE SMITH", [](const Emp& e) { return e.name != "SMITH"; }},
      {"LAST_NAME EQ SM$TH", [](const Emp& e) { return name_like(e.name, "SM$TH"); }},
      {"LAST_NAME NE SM$TH", [](const Emp& e) { return !name_like(e.name, "SM$TH"); }},
      {"LAST_NAME EQ S$$$$", [](const Emp& e) { return name_like(e.name, "S$$$$"); }},
      {"LAST_NAME EQ JONES OR BROWN", [](const Emp& e) { return e.name == "JONES" || e.name == "BROWN"; }},
      {"LAST_NAME EQ NEW YORK", [](const Emp& e) { return e.name == "NEW YORK"; }},
      {"LAST_NAME CO MIT", [](const Emp& e) { return e.name.find("MIT") != std::string::npos; }},
      {"LAST_NAME CONTAINS MIT", [](const Emp& e) { return e.name.find("MIT") != std::string::npos; }},
      {"LAST_NAME OM MIT", [](const Emp& e) { return e.name.find("MIT") == std::string::npos; }},
      {"LAST_NAME LT JONES", [](const Emp& e) { return e.name < "JONES"; }},
      {"LAST_NAME GE SMITH", [](const Emp& e) { return e.name >= "SMITH"; }},
      {"SALARY GT 1500", [](const Emp& e) { return e.salary > 1500; }},
      {"SALARY EXCEEDS 1500", [](const Emp& e) { return e.salary > 1500; }},
      {"SALARY GE 1500", [](const Emp& e) { return e.salary >= 1500; }},
      {"SALARY LT 1200.50", [](const Emp& e) { return e.salary < 1200.5; }},
      {"SALARY LE 1200.50", [](const Emp& e) { return e.salary <= 1200.5; }},
      {"SALARY IS-LESS-THAN 1000", [](const Emp& e) { return e.salary < 1000; }},
      {"SALARY EQ 2500", [](const Emp& e) { return e.salary == 2500; }},
      {"SALARY FROM 1000 TO 2000", [](const Emp& e) { return e.salary >= 1000 && e.salary <= 2000; }},
      {"SALARY NOT-FROM 1000 TO 2000", [](const Emp& e) { return e.salary < 1000 || e.salary > 2000; }},
      {"SALARY EQ 900 OR 3100", [](const Emp& e) { return e.salary == 900 || e.salary == 3100; }},
      // A number against a text field compares as text.
      {"EMP_ID EQ 100", [](const Emp&) { return false; }},
      {"EMP_ID GT B", [](const Emp& e) { return e.id > "B"; }},
      {"LAST_NAME EQ SMITH, SALARY GT 1000", [](const Emp& e) { return e.name == "SMITH" && e.salary > 1000; }},
      {"LAST_NAME CO SMI AND SALARY LT 2000",
       [](const Emp& e) { return e.name.find("SMI") != std::string::npos && e.salary < 2000; }},
  };
  // The last record, whose name holds a blank, is added by SCAN itself.
  const std::string dir = fixture({kStaff.begin(), kStaff.end() - 1});
  std::string typed = "SCAN FILE EMP\nINPUT EMP_ID=C100, LAST_NAME=NEW YORK, SALARY=1750\n";
  for (const Case& c : cases) typed += std::string("TOP\nLOCALL ") + c.condition + "\n";
  typed += "END\nFIN\n";
  Result res = scan(dir, typed);
  ASSERT_FALSE(has(res.out, "(QRN")) << res.out;
  // Each condition's records lie between its echoed line and the next
  // " EOF:".
  for (const Case& c : cases) {
    const std::string echo = std::string("LOCALL ") + c.condition + "\n";
    size_t from = res.out.find(echo);
    ASSERT_NE(from, std::string::npos) << c.condition << "\n" << res.out;
    size_t to = res.out.find(" EOF:", from);
    ASSERT_NE(to, std::string::npos) << c.condition;
    std::set<std::string> found, expected;
    std::istringstream in(res.out.substr(from + echo.size(), to - from - echo.size()));
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, 5, " EID=") == 0) found.insert(line.substr(5, line.find(' ', 5) - 5));
    for (const Emp& e : kStaff)
      if (c.holds(e)) expected.insert(e.id);
    EXPECT_EQ(found, expected) << c.condition;
  }
}

TEST(ScanScreening, ADateFieldIsComparedByItsDayNumber) {
  const std::string dir = temp_dir();
  write_file(dir + "/DT.MAS",
             "FILENAME=DT, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=ID, ALIAS=ID, FORMAT=A4,$\nFIELDNAME=HIRED, ALIAS=HD, FORMAT=YMD,$\n");
  Result res = scan(dir,
                    "SCAN FILE DT\nINPUT A1, 990105\nINPUT A3, 981231\nINPUT A2, 990230\n"
                    "TOP\nLOCALL HIRED GT 990101\nTOP\nLOCALL HIRED FROM 981201 TO 990110\nEND\nFIN\n");
  expect_in_order(res.out, {"(QRN210) INVALID NUMBER: 990230", " TOF:", " ID=A1   HD=99/01/05", " EOF:", " TOF:",
                            " ID=A1   HD=99/01/05", " ID=A3   HD=98/12/31", " EOF:"});
  const size_t first = res.out.find("LOCALL HIRED GT");
  EXPECT_EQ(res.out.find(" ID=A3", first), res.out.find(" ID=A3", res.out.find("LOCALL HIRED FROM"))) << res.out;
}

// ---- Bad input ----------------------------------------------------------

TEST(ScanBadInput, EachIsRefusedWithItsMessageAndThePositionKept) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 3});
  Result res = scan(dir,
                    "SCAN FILE EMP\nNEXT\nXYZZY\nNEXT\nTYPE NOSUCH\nLOCATE NOSUCH EQ 1\n"
                    "LOCATE SALARY GT ABC\nREPLACE SALARY=ABC\nLOCATE LAST_NAME BETWEEN X\nNEXT\nNEXT 2X\n"
                    "DELETE\nGOBOOK\nBACK\nEND\nFIN\n");
  expect_in_order(res.out, {shown(kStaff[0]), " ?SUBCOMMAND NOT UNDERSTOOD",
                            // The position stayed: the next NEXT goes on from A100.
                            shown(kStaff[2]), " FIELD NAME NOSUCH       NOT RECOGNIZED",
                            "(QRN003) UNKNOWN FIELD NAME: NOSUCH", "(QRN210) INVALID NUMBER: ABC",
                            "(QRN210) INVALID NUMBER: ABC", "(QRN011) UNKNOWN RELATION: BETWEEN",
                            shown(kStaff[1]), " ?SUBCOMMAND NOT UNDERSTOOD", " NOTHING TO DO",
                            " GOBOOK NEEDS A NUMBER 0-9", " NO POSITION SAVED"});
  EXPECT_FALSE(has(res.out, "RECORDS CHANGED")) << res.out;
  EXPECT_EQ(listed(hli(dir, "")),
            (std::vector<std::string>{"A100 SMITH 1500.00", "A200 BROWN 1200.50", "A300 JONES 2500.00"}));
}

// A value longer than its field is refused whole, and the message says
// so: nothing is changed, added or looked for with the value cut.
TEST(ScanBadInput, AValueLongerThanItsFieldIsRefusedAndNothingCut) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 2});
  Result res = scan(dir,
                    "SCAN FILE EMP\nNEXT\nREPLACE LAST_NAME=WAYTOOLONGNAME1\nINPUT A900, WAYTOOLONGNAME1, 10\n"
                    "LOCATE LAST_NAME EQ SMITHSMITHSMITH\nTYPE LAST_NAME\nEND\nFIN\n");
  expect_in_order(res.out, {shown(kStaff[0]), "(QRN015) VALUE LONGER THAN THE FIELD, REFUSED: WAYTOOLONGNAME1",
                            "(QRN015) VALUE LONGER THAN THE FIELD, REFUSED: WAYTOOLONGNAME1",
                            "(QRN015) VALUE LONGER THAN THE FIELD, REFUSED: SMITHSMITHSMITH", "LAST_NAME   =SMITH"});
  EXPECT_FALSE(has(res.out, "CUT")) << res.out;
  EXPECT_FALSE(has(res.out, "RECORDS CHANGED")) << res.out;
  EXPECT_EQ(listed(hli(dir, "")), (std::vector<std::string>{"A100 SMITH 1500.00", "A300 JONES 2500.00"}));
}

TEST(ScanBadInput, ADamagedTextFileRefusesScanAndTheEngineGoesOn) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 1});
  // A copy of the installation whose SCANDATA.BIN has lost its signature.
  const std::string program = scan_quarn();
  const std::string from = program.substr(0, program.rfind('/'));
  const std::string copy = install_without({"SCANDATA.BIN"});
  const std::string copy_dir = copy.substr(0, copy.rfind('/'));
  std::string texts = read_file(std::string(QUARN_DIR) + "/SCANDATA.BIN");
  ASSERT_GT(texts.size(), 60u);
  const size_t sig = texts.find("SCANSIGNATURE");
  ASSERT_NE(sig, std::string::npos);
  texts[sig] = 'X';
  write_file(copy_dir + "/SCANDATA.BIN", texts);
  std::ifstream src(from + "/libqnupdate.so", std::ios::binary);
  std::ofstream(copy_dir + "/libqnupdate.so", std::ios::binary) << src.rdbuf();
  Result res = scan(dir, "SCAN FILE EMP\nNEXT\nFIN\n", copy);
  expect_in_order(res.out, {"(QRN10082) SCANDATA.BIN IS MISSING OR DAMAGED", "UNRECOGNIZED COMMAND: NEXT"});
  EXPECT_EQ(listed(hli(dir, "")), (std::vector<std::string>{"A100 SMITH 1500.00"}));
}

TEST(ScanBadInput, ADatabaseDamagedUnderScanIsReportedNotFollowed) {
  const std::string dir = fixture({kStaff.begin(), kStaff.begin() + 3});
  // The first instance's next-twin pointer (the first word of page 1, as
  // the page holds it) made to point at the instance itself: a chain that
  // never ends.
  std::string file = read_file(dir + "/EMP.QRN");
  ASSERT_GE(file.size(), 4096u);
  ASSERT_EQ(file.substr(4, 4), std::string("A100")) << "the first instance is not where this test expects it";
  file.replace(0, 4, std::string("\x01\x00\x01\x10", 4));
  write_file(dir + "/EMP.QRN", file);
  Invocation r;
  r.program = scan_quarn();
  r.cwd = dir;
  r.input = "SCAN FILE EMP\nNEXT *\nTOP\nLOCALL SALARY GT 5000\nNEXT\nEND\nFIN\n";
  Result res = run(r);
  // The page that leads back is named, the run ends with a failure, and
  // no instance is shown twice.
  EXPECT_NE(res.status, 0);
  expect_in_order(res.out, {"DATABASE DAMAGED AT PAGE     1 FILE ", "EMP.QRN"});
  EXPECT_EQ(res.out.find("TOP"), std::string::npos) << res.out;
  // Nothing was written: the file is as it was damaged.
  EXPECT_EQ(read_file(dir + "/EMP.QRN"), file);
}

}  // namespace
