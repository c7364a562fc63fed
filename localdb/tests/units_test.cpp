// The unit table over real files: ERRGET's line access, the line and
// record writers, FINIS, the name conversions and the CMS commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbeng_support.h"
#include "qn/dbeng/frame.h"

using namespace qn::dbeng;
using namespace dbeng_test;
using qn::ld;

namespace {

// Runs the unit routines against real files in a WorkDir and compares the bytes that end up on
// disk. A test writes a file or names one, drives the line, record or command calls, closes the
// unit and reads the file back. The fixture resets the unit table before and after each test, so
// no open unit carries over. The helper line() goes through ERRGET, and run() builds a CMS command
// from eight-byte words. Whether a unit is open is read straight from its table entry, in the word
// at offset 94.
struct Units : ::testing::Test {
  WorkDir dir;
  void SetUp() override { reset_units(); }
  void TearDown() override { reset_units(); }
  // Line n of a file by ERRGET: its text (the length it answered).
  std::string line(const std::string& name, int32_t n, uint32_t room = 160) {
    // The filler shows bytes the call did not write. If len stayed at -1, size_t(-1) would make
    // substr return the whole room, and the caller's comparison would fail on the filler.
    std::string buf(room, '#');
    int32_t len = -1;
    EXPECT_EQ(ERRGET_LINE(n, u8(name), reinterpret_cast<uint8_t*>(buf.data()), &len, room), 0);
    return buf.substr(0, size_t(len));
  }
  std::vector<std::string> cms(std::initializer_list<std::string> words) {
    std::vector<std::string> w;
    for (auto& s : words) w.push_back(pad(s, 8));
    return w;
  }
  int32_t run(std::initializer_list<std::string> words) {
    // Words lie end to end, eight bytes each, closed by a word of question marks that is counted
    // too: STATE HERE DAT * makes 40 bytes and a count of 5.
    std::string t;
    for (auto& s : words) t += pad(s, 8);
    t += "????????";
    return run_cms(u8(t), uint32_t(t.size() / 8));
  }
};

TEST_F(Units, ErrgetReadsLinesRewindingWhenAskedForAnEarlierOne) {
  dir.write("TEXT.DAT", "one\r\ntwo\tx\r\nthree\nfour\r\nfive\r\n");
  std::string n = name18("TEXT", "DAT");
  EXPECT_EQ(line(n, 5).substr(0, 4), "five");
  EXPECT_EQ(line(n, 3).substr(0, 5), "three") << "line 3 after line 5 rewinds";
  EXPECT_EQ(line(n, 2), "two x") << "a TAB reads as a blank; CR ends the line";
  EXPECT_EQ(line(n, 6), "") << "end of file: length 0";
}

TEST_F(Units, ErrgetCutsLongLinesAndStopsAtCtrlZ) {
  dir.write("LONG.DAT", std::string(200, 'a') + "\r\nnext\r\n\x1A" "after\r\n");
  std::string n = name18("LONG", "DAT");
  EXPECT_EQ(line(n, 1, 160).size(), 160u);
  EXPECT_EQ(line(n, 1, 12320).size(), 200u) << "a buffer of the LINREC block's size takes it whole";
  EXPECT_EQ(line(n, 2).substr(0, 4), "next");
  EXPECT_EQ(line(n, 3), "") << "Ctrl-Z ends the file";
  // The helper expects an answer of 0, so the missing file is asked for directly: it answers 1
  // with length 0, while end of file answers 0 with length 0.
  std::string missing(160, ' ');
  int32_t len = -1;
  EXPECT_EQ(ERRGET_LINE(1, u8(name18("NONE", "DAT")), reinterpret_cast<uint8_t*>(missing.data()), &len, 160), 1);
  EXPECT_EQ(len, 0);
}

TEST_F(Units, LineWriterFillsMissingLinesAndAppendRemovesCtrlZ) {
  std::string n = name18("OUT", "TXT");
  EXPECT_EQ(UPUTLIN(1, u8(n), u8("first   "), 8), 0);
  EXPECT_EQ(UPUTLIN(3, u8(n), u8("third"), 5), 0);
  FINIS_UNITS(u8(n));
  EXPECT_EQ(dir.read("OUT.TXT"), "first\r\n\r\nthird\r\n");

  dir.write("LOG.TXT", "old\r\n\x1A");
  std::string dd = pad("LOG", 8);
  // Disposition 'M' adds to the existing file: the old line stays, the Ctrl-Z goes, and the four
  // bytes "new " are written without their trailing blank.
  ASSERT_EQ(UDEFINE(u8(dd), u8(name18("LOG", "TXT")), 'V', 0, 'M', 0, 'N', 1), 0);
  EXPECT_EQ(UPUTREC(4, u8(dd), u8("new ")), 0);
  UCLOSALL(u8(dd));
  EXPECT_EQ(dir.read("LOG.TXT"), "old\r\nnew\r\n");
}

TEST_F(Units, FinisWithAStarLeavesTheStackUnitAlone) {
  std::string stack = pad("QRNSTACK", 8);
  // The stack file is one 102-byte record with no line end, and the test reads it without a
  // UDEFINE of its own.
  dir.write("QRNSTACK.FTM", std::string(102, 'S'));
  uint8_t rec[200];
  int16_t len = 0;
  ASSERT_EQ(UGETREC(&len, u8(stack), rec, sizeof rec), 0);
  EXPECT_EQ(len, 102);
  std::string n = name18("A", "TXT");
  ASSERT_EQ(UPUTLIN(1, u8(n), u8("x"), 1), 0);
  int a = UFINDNM(u8(n));
  FINIS_UNITS(u8("*"));
  // The word at offset 94 is zero for a closed unit and nonzero for an open one.
  EXPECT_EQ(ld<uint32_t>(unit(a) + 94), 0u) << "the line-access unit is closed";
  EXPECT_NE(ld<uint32_t>(unit(3) + 94), 0u) << "QRNSTACK stays open";
  FINIS_UNITS(u8("* *"));
  EXPECT_NE(ld<uint32_t>(unit(3) + 94), 0u);
}

TEST_F(Units, NamesBecomePaths) {
  char out[64];
  struct Case {
    std::string name, cmsdos, dbfpath;
  } cases[] = {
      {name18("ABC", "DAT", "A"), "A:ABC.DAT", "A:ABC.DAT"},
      {name18("ABC", "DAT", " "), ".\\ABC.DAT", "ABC.DAT"},
      {name18("ABC", "", "A"), "A:ABC.", "A:ABC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CMSDOS(u8(c.name)), c.cmsdos) << c.name;
    DBFPATH(u8(c.name), out);
    // All 64 bytes are compared, so DBFPATH has to fill the rest with blanks and no terminating
    // NUL is expected.
    EXPECT_EQ(std::string(out, 64), pad(c.dbfpath, 64)) << c.name;
  }
}

TEST_F(Units, UdefineRefusesBadArguments) {
  std::string dd = pad("X", 8), n = name18("X", "DAT");
  // Each call spoils one argument and keeps the others valid, so the answer tells which was
  // refused: 3 for the record format, 6 for the disposition, 7 for the last letter.
  EXPECT_EQ(UDEFINE(u8(dd), u8(n), 'Q', 0, ' ', 0, 'N', 1), 3);
  EXPECT_EQ(UDEFINE(u8(dd), u8(n), 'F', 0, 'Z', 0, 'N', 1), 6);
  EXPECT_EQ(UDEFINE(u8(dd), u8(n), 'F', 0, ' ', 0, 'Q', 1), 7);
  // The same ddname is accepted after three refusals, so a refused call does not block it.
  EXPECT_EQ(UDEFINE(u8(dd), u8(n), 'F', 80, ' ', 0, 'N', 1), 0);
  EXPECT_TRUE(UDEFD(u8(dd)));
}

TEST_F(Units, CmsCommandsOverRealFiles) {
  dir.write("HERE.DAT", "x\r\n");
  EXPECT_EQ(run({"STATE", "HERE", "DAT", "*"}), 0);
  EXPECT_EQ(run({"STATE", "GONE", "DAT", "*"}), 28);
  EXPECT_EQ(run({"ERASE", "HERE", "DAT", "*"}), 0);
  EXPECT_FALSE(dir.exists("HERE.DAT"));
  EXPECT_EQ(run({"ERASE", "HERE", "DAT", "*"}), 28);
  EXPECT_EQ(run({"DIR"}), 1);
  EXPECT_EQ(run({"RENAME", "A", "B"}), 1);
  EXPECT_EQ(run({"TYPE", "A"}), 0);
  EXPECT_EQ(run({"COPYFILE"}), 1);
  EXPECT_EQ(run({"", ""}), 1) << "only blank words";

  // FINIS by name closes that file's unit (its lines are on disk), FINIS
  // with asterisks every unit the program opened.
  const std::string one = name18("ONE", "TXT", "*"), two = name18("TWO", "TXT", "*");
  ASSERT_EQ(UPUTLIN(1, u8(one), u8("one"), 3), 0);
  ASSERT_EQ(UPUTLIN(1, u8(two), u8("two"), 3), 0);
  // The unit numbers are taken while both files have units, because the checks below read the
  // entries by number after the close.
  const int a = UFINDNM(u8(one)), b = UFINDNM(u8(two));
  EXPECT_EQ(run({"FINIS", "ONE", "TXT", "*"}), 0);
  EXPECT_EQ(ld<uint32_t>(unit(a) + 94), 0u) << "ONE TXT is closed";
  EXPECT_NE(ld<uint32_t>(unit(b) + 94), 0u) << "TWO TXT stays open";
  EXPECT_EQ(dir.read("ONE.TXT"), "one\r\n");
  EXPECT_EQ(run({"FINIS", "*", "*", "*"}), 0);
  EXPECT_EQ(ld<uint32_t>(unit(b) + 94), 0u) << "all closed";
  EXPECT_EQ(dir.read("TWO.TXT"), "two\r\n");
  EXPECT_EQ(run({"FINIS", "NONE", "TXT", "A"}), 0) << "a file with no unit";
}

TEST_F(Units, FiledefBindsDdnamesWithTheirOptions) {
  // The last three members are compared only where rc is 0. Refused rows hold zeros there, since a
  // refused FILEDEF must leave the ddname undefined.
  struct Case {
    std::vector<std::string> words;
    int32_t rc;
    char recfm;
    int16_t lrecl;
    char disp;
  } cases[] = {
      {{"FILEDEF", "OUT1", "DISK", "OUT1", "DAT", "A", "(", "RECFM", "F"}, 0, 'F', 80, ' '},
      {{"FILEDEF", "OUT2", "DISK", "OUT2", "DAT", "A", "(", "RECFM", "V"}, 0, 'V', 0, ' '},
      {{"FILEDEF", "OUT3", "DISK", "OUT3", "DAT", "A", "(", "RECFM", "F", "LRECL", "120"}, 0, 'F', 120, ' '},
      {{"FILEDEF", "OUT4", "DISK", "OUT4", "DAT", "A", "(", "DISP", "NEW", "APPEND"}, 0, 'V', 0, 'M'},
      {{"FILEDEF", "OUT5", "DISK", "OUT5", "DAT", "A", "(", "LOWER"}, 1, 0, 0, 0},
      {{"FILEDEF", "OUT6", "TERMINAL", "(", "LOWER"}, 0, 'V', 0, ' '},
      {{"FILEDEF", "OUT7", "TAPE"}, 1, 0, 0, 0},
      {{"FILEDEF", "OUT8", "DISK", "OUT8", "DAT", "A", "(", "RECFM", "U"}, 1, 0, 0, 0},
      {{"FILEDEF", "OUT9", "DISK", "OUT9", "DAT", "A", "(", "LRECL", "ABC"}, 1, 0, 0, 0},
      {{"FILEDEF", "OUTA", "DISK", "OUTA", "DAT", "A", "(", "BOGUS"}, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::string t;
    for (auto& w : c.words) t += pad(w, 8);
    t += "????????";
    EXPECT_EQ(run_cms(u8(t), uint32_t(t.size() / 8)), c.rc) << t;
    std::string dd = pad(c.words[1], 8);
    bool defined = UDEFD(u8(dd));
    EXPECT_EQ(defined, c.rc == 0) << t;
    // The entry is looked up only for a defined ddname, so UFINDDD's answer is a usable index.
    if (!defined) continue;
    const uint8_t* e = unit(UFINDDD(u8(dd)));
    EXPECT_EQ(char(e[UNIT_RECFM]), c.recfm) << t;
    EXPECT_EQ(ld<int16_t>(e + UNIT_LRECL), c.lrecl) << t;
    EXPECT_EQ(char(e[UNIT_DISP]), c.disp) << t;
  }
}

}  // namespace

TEST_F(Units, CarriageControlPlacesTheRecordsWhenItIsOn) {
  struct Case {
    int32_t setting;
    std::string expect;
  };
  uint8_t* envir = block(LocalBlock::ENVIR);
  ASSERT_NE(envir, nullptr);
  // With setting 2 the first character is acted on: '1' becomes a form feed, '0' an empty line
  // before the text, and a blank just goes. With 0 it stays in the text. The empty record gives an
  // empty line either way.
  for (const Case& c : {Case{2, "\fhead\r\n\r\nafter gap\r\nplain\r\n\r\n"},
                        Case{0, "1head\r\n0after gap\r\n plain\r\n\r\n"}}) {
    reset_units();
    std::memcpy(envir + 28, &c.setting, 4);
    std::string dd = pad("REPORT", 8);
    ASSERT_EQ(UDEFINE(u8(dd), u8(name18("REPORT", "LIS")), 'V', 0, ' ', 0, 'N', 1), 0);
    for (const char* r : {"1head", "0after gap", " plain", ""})
      EXPECT_EQ(UPUTREC(int16_t(std::strlen(r)), u8(dd), u8(r)), 0);
    UCLOSALL(u8(dd));
    EXPECT_EQ(dir.read("REPORT.LIS"), c.expect) << "setting " << c.setting;
  }
  // The block is not local to the test, so the setting goes back to 0 whatever the order of the
  // rows.
  const int32_t off = 0;
  std::memcpy(envir + 28, &off, 4);
}

TEST_F(Units, InfoPathAndOpenOfADefinedUnit) {
  std::string dd = pad("DATA", 8), none = pad("NONE", 8);
  ASSERT_EQ(UDEFINE(u8(dd), u8(name18("DATA", "DAT")), 'F', 40, ' ', 0, 'N', 1), 0);
  char recfm = 0;
  int16_t lrecl = 0;
  ASSERT_TRUE(UINFO(u8(dd), &recfm, &lrecl));
  EXPECT_EQ(recfm, 'F');
  EXPECT_EQ(lrecl, 40);
  EXPECT_FALSE(UINFO(u8(none), &recfm, &lrecl));
  std::string path;
  ASSERT_TRUE(UPATH(u8(dd), &path));
  EXPECT_NE(path.find("DATA.DAT"), std::string::npos) << path;
  EXPECT_FALSE(UPATH(u8(none), &path));
  // The order matters: mode 1 fails because the file does not exist yet, and mode 2 then creates
  // it.
  EXPECT_EQ(UOPENM(u8(dd), 1), 1) << "nothing to read yet";
  EXPECT_EQ(UOPENM(u8(dd), 2), 0);
  EXPECT_TRUE(dir.exists("DATA.DAT"));
  EXPECT_EQ(UOPENM(u8(dd), 3), 1) << "no such mode";
  UFLUSHP();
}

TEST_F(Units, UterminTakesStackedLinesFirst) {
  uint8_t* envir = block(LocalBlock::ENVIR);
  ASSERT_NE(envir, nullptr);
  // Each stacked record is 102 bytes: an 80-byte line, which UTERMIN returns, and a 22-byte tail,
  // which it leaves at ENVIR+144.
  std::string first = pad("FIRST LINE", 80) + pad("TAIL-ONE", 22), second = pad("SECOND", 80) + pad("TAIL-TWO", 22);
  dir.write("QRNSTACK.FTM", first + second);
  const int32_t two = 2;
  std::memcpy(envir + 72, &two, 4);
  uint8_t line[80];
  int16_t length = 0;
  ASSERT_EQ(UTERMIN(&length, line), 0);
  EXPECT_EQ(length, 80);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 80), pad("FIRST LINE", 80));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(envir + 144), 22), pad("TAIL-ONE", 22));
  EXPECT_EQ(envir[0], 1);
  ASSERT_EQ(UTERMIN(&length, line), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 6), "SECOND");
  EXPECT_EQ(ld<int32_t>(envir + ENVIR_STACKED_LINES), 0) << "the stack is used up";
}
