// ZRAHOST's window as its callers use it: cells written, scrolled and read
// back, the screen-service functions, the bounded formatters and the
// keyboard records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "qn/zrahost.h"
#include "temp_dir.h"

namespace {

// Exercises the exported calls from outside, then reads the effect back through the cell, row and
// key helpers. The screen tests share the process's one window and do not reset it, so some
// expected cells rest on what earlier tests left and on running in the order written. The file
// tests work in temporary directories, passing native paths through dos_path. Numeric answers are
// compared directly, so they pin the codes a caller would see.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(ZraWindow, WritesAreCutAtTheEndOfTheScreen) {
  const std::string text(100, 'x');
  // Row 24 starts at cell 1920 of 2000, so only 80 of the 100 characters fit.
  VIOWRTCHARSTR(text.c_str(), 100, 24, 0, 0);
  EXPECT_EQ(qn::zra::row_text(24), std::string(80, 'x'));
  const uint8_t attribute = 0x1E;
  // Ten cells are left from column 70, so the 5000 asked for colour columns 70 to 79 and do not
  // wrap to the top.
  VIOWRTNATTR(&attribute, 5000, 24, 70, 0);
  EXPECT_EQ(qn::zra::cell(24, 79), 0x1E78);
  // The column before the run keeps the attribute 0x07 of a fresh screen.
  EXPECT_EQ(qn::zra::cell(24, 69), 0x0778);
  // Off the screen: nothing written, nothing read.
  VIOWRTCHARSTR("y", 1, 25, 0, 0);
  VIOWRTCHARSTR("y", 1, 0, 80, 0);
  uint8_t cells[4] = {};
  uint16_t length = 4;
  VIOREADCELLSTR(cells, &length, 30, 0, 0);
  EXPECT_EQ(length, 0);
  // Asks for 200 cells where two remain; the length must come back as the 4 bytes filled.
  length = 400;
  uint8_t row[400] = {};
  VIOREADCELLSTR(row, &length, 24, 78, 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(trimmed(qn::zra::row_text(0)), "");
}

TEST(ZraWindow, ScrollsOpenLinesInTheFillCell) {
  // Fills rows 0 to 4 with a to e, so a moved row shows where it came from.
  for (int r = 0; r < 5; ++r) {
    const char c = static_cast<char>('a' + r);
    VIOWRTNCHAR(reinterpret_cast<const uint8_t*>(&c), 80, static_cast<uint16_t>(r), 0, 0);
  }
  const uint8_t fill[2] = {'.', 0x17};
  VIOSCROLLUP(1, 10, 3, 19, 1, fill, 0);
  // Twelve columns from 9 take in one on each side of the scrolled area, 10 to 19, which must stay
  // as they were.
  EXPECT_EQ(qn::zra::row_text(1).substr(9, 12), "bccccccccccb");
  EXPECT_EQ(qn::zra::row_text(3).substr(9, 12), "d..........d");
  // The fill's second byte is the attribute: 0x17 above the full stop's 0x2E.
  EXPECT_EQ(qn::zra::cell(3, 10), 0x172E);
  // The count is cut to the area's five rows, so each takes the fill, and row 5 just below stays
  // blank.
  VIOSCROLLDN(0, 0, 4, 79, 0xFFFF, fill, 0);  // more lines than rows: cleared
  for (int r = 0; r < 5; ++r) EXPECT_EQ(qn::zra::row_text(r), std::string(80, '.'));
  EXPECT_EQ(qn::zra::row_text(5), std::string(80, ' '));
}

TEST(ZraWindow, ScreenServiceFunctions) {
  _QRNSCR(0x1100, 0x1F20);
  EXPECT_EQ(qn::zra::cell(24, 79), 0x1F20);
  // Position 1995 is row 24, column 75, so five of the ten cells fit.
  _QRNSCR(0x0300, 1995, 10, 0x4E41);
  EXPECT_EQ(qn::zra::cell(24, 75), 0x4E41);
  EXPECT_EQ(qn::zra::cell(24, 74), 0x1F20);
  // A count of 0 is taken as 1: cell 0 changes and cell 1 does not.
  _QRNSCR(0x0300, 0, 0, 0x0742);
  EXPECT_EQ(qn::zra::cell(0, 0), 0x0742);
  EXPECT_EQ(qn::zra::cell(0, 1), 0x1F20);
  const int16_t function = 0x1300;
  const uint8_t keep[3] = {2, 78, 0};
  // Starts two columns before the row's end, so c lands at the start of row 3. The third block
  // byte is 0, so the attribute 0x1F stays.
  SCREEN(&function, keep, "abcd");
  EXPECT_EQ(qn::zra::cell(2, 78), 0x1F61);
  EXPECT_EQ(qn::zra::cell(3, 0), 0x1F63);
  const uint8_t normal[3] = {5, 0, 8};
  // Here the third byte is 8, so the character gets attribute 0x07 in place of 0x1F.
  SCREEN(&function, normal, "N");
  EXPECT_EQ(qn::zra::cell(5, 0), 0x074E);
}

TEST(ZraWindow, FormattersAreBounded) {
  char buffer[300];
  // The marks show how far the formatter writes: the ending zero is at 255, and 256 must still
  // hold its mark.
  std::memset(buffer, '#', sizeof buffer);
  const std::string longer(400, 'z');
  EXPECT_EQ(_SPRINTF(buffer, "%s", longer.c_str()), 255);
  EXPECT_EQ(buffer[255], '\0');
  EXPECT_EQ(buffer[256], '#');
  // Starting at column 0 makes the count exact: 255 is three rows of 80 and 15 more.
  VIOSETCURPOS(24, 0, 0);
  _PRINTF("%s", longer.c_str());
  // 255 characters from row 24: the screen scrolled up three times.
  EXPECT_EQ(qn::zra::row_text(21), std::string(80, 'z'));
  EXPECT_EQ(trimmed(qn::zra::row_text(24)), std::string(15, 'z'));
}

TEST(ZraKeyboard, RecordsCarryScanCharacterAndShift) {
  uint8_t rec[qn::zra::keyrec::BYTES] = {};
  // The second argument asks not to wait; with 0 this read would loop for ever on the empty queue.
  KBDCHARIN(rec, 1, 0);
  EXPECT_EQ(qn::zra::keyrec::STATUS.get(rec) & qn::zra::keyrec::HAS_KEY, 0);
  // A key without a character, so the scan code is what tells the reader which key it was.
  qn::zra::type_key(59, 0, 0x0002);
  KBDCHARIN(rec, 1, 0);
  EXPECT_EQ(qn::zra::keyrec::STATUS.get(rec), qn::zra::keyrec::HAS_KEY);
  EXPECT_EQ(qn::zra::keyrec::SCAN.get(rec), 59);
  EXPECT_EQ(qn::zra::keyrec::SHIFT.get(rec), 0x0002);
  uint8_t status[qn::zra::kbdstatus::BYTES] = {};
  // With this mask bit KBDSETSTATUS takes the shift state and leaves the input mode alone.
  qn::zra::kbdstatus::MASK.set(status, qn::zra::kbdstatus::SHIFT_ONLY);
  qn::zra::kbdstatus::SHIFT_STATE.set(status, 0x20);
  KBDSETSTATUS(status, 0);
  uint8_t back[qn::zra::kbdstatus::BYTES] = {};
  KBDGETSTATUS(back, 0);
  EXPECT_EQ(qn::zra::kbdstatus::SHIFT_STATE.get(back), 0x20);
}

}  // namespace

namespace {

// Puts a drive before an absolute native path and turns the slashes: /tmp/x becomes C:\tmp\x.
std::string dos_path(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

TEST(ZraDos, FindFirstTakesDosWildcards) {
  qn::test::TempDir dir("zrahost-", "/tmp");
  // Each file holds its own name, so its size is the name's length.
  for (const char* n : {"a.txt", "B.TXT", "c.dat", "long.txt.bak"}) std::ofstream(dir / n) << n;
  uint8_t records[3 * qn::zra::find::RECORD_BYTES] = {};
  uint16_t handle = 0xFFFF, count = 3;
  ASSERT_EQ(DOSFINDFIRST((dos_path(dir.path()) + "\\*.TXT").c_str(), &handle, 0, records, sizeof records, &count, 0),
            0);
  // Case is ignored, and the pattern must cover the whole name, so long.txt.bak is not found.
  ASSERT_EQ(count, 2);
  // A set, because the order in which a directory gives its entries is not fixed.
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i)
    names.insert(reinterpret_cast<const char*>(records + i * qn::zra::find::RECORD_BYTES + qn::zra::find::NAME));
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "B.TXT"}));
  // Holds for either match, since a.txt and B.TXT are both five bytes long.
  EXPECT_EQ(qn::zra::find::SIZE.get(records), 5u);
  count = 1;
  // Both matches were already given, so the search answers 18 and brings the count to 0.
  EXPECT_EQ(DOSFINDNEXT(handle, records, sizeof records, &count), 18);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(DOSFINDCLOSE(handle), 0);
  handle = 0xFFFF;
  count = 1;
  EXPECT_EQ(DOSFINDFIRST((dos_path(dir.path()) + "\\?.DAT").c_str(), &handle, 0, records, sizeof records, &count, 0),
            0);
  EXPECT_STREQ(reinterpret_cast<const char*>(records + qn::zra::find::NAME), "c.dat");
  handle = 0xFFFF;
  // Nothing matching in an existing directory gives 18, while a missing directory below gives 3.
  EXPECT_EQ(DOSFINDFIRST((dos_path(dir.path()) + "\\*.XYZ").c_str(), &handle, 0, records, sizeof records, &count, 0),
            18);
  handle = 0xFFFF;
  EXPECT_EQ(DOSFINDFIRST((dos_path(dir.path()) + "\\NODIR\\*.*").c_str(), &handle, 0, records, sizeof records, &count,
                         0),
            3);
}

TEST(ZraDos, FilesWrittenReadAndDeleted) {
  qn::test::TempDir dir("zrahost-", "/tmp");
  const std::string name = dos_path(dir.path()) + "\\KERMIT.TMP";
  uint16_t h = 0, action = 0;
  EXPECT_EQ(DOSOPEN(name.c_str(), &h, &action, 0, 0, 0x01, 2, 0), 110);  // must exist: it does not
  // The same name with other open flags now creates the file, which the action 2 reports.
  ASSERT_EQ(DOSOPEN(name.c_str(), &h, &action, 0, 0, 0x12, 2, 0), 0);
  EXPECT_EQ(action, 2);
  uint16_t n = 0;
  EXPECT_EQ(DOSWRITE(h, "packet data", 11, &n), 0);
  EXPECT_EQ(n, 11);
  uint32_t at = 0;
  // Offset 7 is just past "packet ", so the 16-byte read stops after the four bytes left.
  EXPECT_EQ(DOSCHGFILEPTR(h, 7, 0, &at), 0);
  char buf[16] = {};
  EXPECT_EQ(DOSREAD(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "data");
  EXPECT_EQ(DOSCLOSE(h), 0);
  // A closed handle is refused with 6, here and in the read that follows.
  EXPECT_EQ(DOSCLOSE(h), 6);
  EXPECT_EQ(DOSREAD(h, buf, 1, &n), 6);
  EXPECT_TRUE(std::filesystem::exists(dir / "KERMIT.TMP"));
  // The lower-case name must find the file stored in capitals.
  EXPECT_EQ(DOSDELETE((dos_path(dir.path()) + "\\kermit.tmp").c_str(), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "KERMIT.TMP"));
  EXPECT_EQ(DOSDELETE(name.c_str(), 0), 2);
  uint8_t dt[qn::zra::datetime::BYTES] = {};
  EXPECT_EQ(DOSGETDATETIME(dt), 0);
  EXPECT_GE(qn::zra::datetime::YEAR.get(dt), 2024);
}

}  // namespace

TEST(ZraDos, SemaphoreWaitIsBoundedAndDeviceCountsAreGiven) {
  constexpr uint32_t kSem = 0x12340000;
  // The 2000 is only an upper limit; a clear semaphore is answered at once.
  EXPECT_EQ(DOSSEMWAIT(kSem, 2000), 0) << "a semaphore never set is clear";
  EXPECT_EQ(DOSSEMSET(kSem), 0);
  // Set and never cleared: the wait ends when its time runs out.
  EXPECT_EQ(DOSSEMWAIT(kSem, 50), 121);
  EXPECT_EQ(DOSSEMCLEAR(kSem), 0);
  EXPECT_EQ(DOSSEMWAIT(kSem, 2000), 0);
  struct Case {
    uint16_t item;
    uint8_t low, high;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0xEE}, {9, 0xEE, 0xEE}};
  // Both bytes start as 0xEE, so one still holding it was not written: item 3 fills only the
  // first, and the unknown item 9 neither.
  for (const Case& c : cases) {
    uint8_t out[2] = {0xEE, 0xEE};
    EXPECT_EQ(DOSDEVCONFIG(out, c.item, 0), 0);
    EXPECT_EQ(out[0], c.low) << c.item;
    EXPECT_EQ(out[1], c.high) << c.item;
  }
}

TEST(ZraDos, DosExitEndsTheProcessWithItsResult) {
  // GoogleTest runs the statement in a child process, so the exit does not end the test run. The
  // result is the second argument.
  EXPECT_EXIT(DOSEXIT(1, 7), ::testing::ExitedWithCode(7), "");
}
