// QNHOST's OS/2-style file, directory, search and environment services,
// driven through their exports on DOS paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "qn/dossys.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/task.h"

using namespace qn;

// Turns a declared service into a call through the loaded host: the declaration supplies the type
// and its spelling the name to look up. It relies on the fixture's fn, so it works only inside
// these tests.
#define HOST(name) fn<decltype(name)>(#name)

namespace {

// The low digit says what happens to an existing file (0 fails, 1 opens it, 2 empties it) and the
// high digit whether a missing one is created.
constexpr uint16_t kCreateOrReplace = 0x12, kOpenExisting = 0x01, kOpenOrCreate = 0x11,
                   kCreateNew = 0x10;
// Only the low digit differs: 2 asks for reading and writing, 0 for reading alone.
constexpr uint16_t kReadWrite = 0x22, kReadOnly = 0x20;
// The odd second is deliberate in effect: directory times count in steps of two seconds, so 37 has
// to come back as 36.
constexpr time_t k3March1995 = 794240737;  // 14:25:37 UTC

struct Files : test::DosDrive {
  // Returns the service's own result code, 0 for success. Callers that do not care what was done
  // to the file leave action out, and a local takes the value.
  uint16_t open(const char* name, uint16_t flag, uint16_t mode, uint16_t* handle,
                uint16_t* action = nullptr) {
    uint16_t a = 0;
    return HOST(DOSOPEN)(name, handle, action ? action : &a, 0, 0, flag, mode, 0);
  }
};

}  // namespace

TEST_F(Files, OpenWriteSeekReadAndClose) {
  uint16_t h = 0, action = 0;
  ASSERT_EQ(open("D:\\NEW.DAT", kCreateOrReplace, kReadWrite, &h, &action), 0);
  EXPECT_EQ(action, os2::FILE_CREATED);
  EXPECT_GE(h, 5);  // 0 to 4 are the standard handles
  uint16_t n = 0;
  EXPECT_EQ(HOST(DOSWRITE)(h, "hello world", 11, &n), 0);
  EXPECT_EQ(n, 11);
  uint32_t pos = 0;
  EXPECT_EQ(HOST(DOSCHGFILEPTR)(h, 6, 0, &pos), 0);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  EXPECT_EQ(HOST(DOSREAD)(h, buf, 5, &n), 0);
  EXPECT_EQ(std::string(buf, n), "world");
  // Method 2 counts from the end: 11 - 3 = 8. Method 3 on the next call does not exist and gives
  // 6.
  EXPECT_EQ(HOST(DOSCHGFILEPTR)(h, -3, 2, &pos), 0);
  EXPECT_EQ(pos, 8u);
  EXPECT_EQ(HOST(DOSCHGFILEPTR)(h, 0, 3, &pos), 6);
  EXPECT_EQ(HOST(DOSCLOSE)(h), 0);
  EXPECT_EQ(read("NEW.DAT"), "hello world");

  // A closed handle: nothing read, nothing written.
  n = 99;
  // n was set to 99 so that the 0 proves the failed read stores a count. Reading and seeking on a
  // closed handle give 6, but writing gives 29.
  EXPECT_EQ(HOST(DOSREAD)(h, buf, 5, &n), 6);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(HOST(DOSWRITE)(h, "x", 1, &n), 29);
  EXPECT_EQ(HOST(DOSCHGFILEPTR)(h, 0, 0, &pos), 6);

  // Opening again: the name without regard to case, the action reported.
  ASSERT_EQ(open("d:\\new.dat", kOpenOrCreate, kReadWrite, &h, &action), 0);
  EXPECT_EQ(action, os2::FILE_EXISTED);
  HOST(DOSCLOSE)(h);
  EXPECT_EQ(read("NEW.DAT"), "hello world");  // open-or-create keeps the data
  ASSERT_EQ(open("D:\\New.Dat", kCreateOrReplace, kReadWrite, &h, &action), 0);
  EXPECT_EQ(action, os2::FILE_TRUNCATED);
  HOST(DOSCLOSE)(h);
  EXPECT_EQ(read("NEW.DAT"), "");
  EXPECT_FALSE(exists("new.dat"));  // no second file in other case
}

TEST_F(Files, OpenFailuresGive110) {
  write("LOCKED.TXT", "locked");
  ::chmod(native("LOCKED.TXT").c_str(), 0444);
  write("PLAIN.TXT", "plain");
  mkdir("SUB");
  struct Case {
    const char* name;
    uint16_t flag, mode, result;
  } cases[] = {
      {"D:\\MISSING.TXT", kOpenExisting, kReadWrite, 110},
      {"D:\\NODIR\\NEW.TXT", kCreateOrReplace, kReadWrite, 110},
      {"D:\\PLAIN.TXT", kCreateNew, kReadWrite, 110},      // exists, and only a new file is wanted
      {"D:\\LOCKED.TXT", kOpenExisting, kReadWrite, 110},  // read-only
      {"D:\\LOCKED.TXT", kCreateOrReplace, kReadWrite, 110},
      {"D:\\SUB", kOpenExisting, kReadOnly, 110},
      {"Q:\\X.TXT", kCreateOrReplace, kReadWrite, 110},
      {"D:\\LOCKED.TXT", kOpenExisting, kReadOnly, 0},  // reading a read-only file is fine
      {"D:\\SUB\\NUL", kOpenExisting, kReadWrite, 0},
  };
  for (const Case& c : cases) {
    uint16_t h = 0xEEEE;
    EXPECT_EQ(open(c.name, c.flag, c.mode, &h), c.result) << c.name;
    if (c.result == 0) HOST(DOSCLOSE)(h);
  }
  // A refused open must leave the data alone, even when create-or-replace was asked for.
  EXPECT_EQ(read("LOCKED.TXT"), "locked");
  EXPECT_EQ(read("PLAIN.TXT"), "plain");

  uint16_t h = 0, n = 0;
  ASSERT_EQ(open("D:\\LOCKED.TXT", kOpenExisting, kReadOnly, &h), 0);
  // The same 29 that a write to a closed handle gives. The read that follows asks for 8 bytes and
  // succeeds with the 6 there are, so n has to be used as the length.
  EXPECT_EQ(HOST(DOSWRITE)(h, "x", 1, &n), 29);  // opened for reading only
  char buf[8] = {};
  EXPECT_EQ(HOST(DOSREAD)(h, buf, 8, &n), 0);
  EXPECT_EQ(std::string(buf, n), "locked");
  HOST(DOSCLOSE)(h);
}

TEST_F(Files, DeleteRefusesWhatDosRefuses) {
  write("GONE.TXT", "x");
  write("KEEP.TXT", "x");
  ::chmod(native("KEEP.TXT").c_str(), 0444);
  mkdir("SUB");
  struct Case {
    const char* name;
    uint16_t result;
    const char* still_there;
  } cases[] = {
      {"d:\\gone.txt", 0, nullptr}, {"D:\\GONE.TXT", 1, nullptr}, {"D:\\KEEP.TXT", 1, "KEEP.TXT"},
      {"D:\\SUB", 1, "SUB"},         {"D:\\NUL", 1, nullptr},
  };
  // The cases run in order: the first removes GONE.TXT, so the second finds it missing although
  // only the case of the name differs.
  for (const Case& c : cases) {
    EXPECT_EQ(HOST(DOSDELETE)(c.name, 0), c.result) << c.name;
    if (c.still_there) {
      EXPECT_TRUE(exists(c.still_there)) << c.name;
    }
  }
  EXPECT_FALSE(exists("GONE.TXT"));
}

TEST_F(Files, MoveRenamesWithoutReplacing) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  write("Report.txt", "r");
  mkdir("SUB");
  std::string other = test::temp_dir();  // reached through C:
  struct Case {
    const char* from;
    std::string to;
    uint16_t result;
  } cases[] = {
      {"D:\\A.TXT", "D:\\SUB\\MOVED.TXT", 0},
      {"D:\\MISSING.TXT", "D:\\X.TXT", 2},
      {"D:\\B.TXT", "d:\\sub\\moved.txt", 5},  // the new name exists
      {"D:\\B.TXT", "D:\\NODIR\\B.TXT", 2},
      {"D:\\B.TXT", "C:" + other + "/B.TXT", 17},
      {"D:\\REPORT.TXT", "D:\\REPORT.TXT", 0},  // only the case of the name changes
  };
  // The order counts here too: the first move creates SUB\MOVED.TXT, which the third then collides
  // with. The move to C: gives 17 because it crosses drives, and REPORT.TXT must not be taken for
  // a collision with itself.
  for (const Case& c : cases) EXPECT_EQ(HOST(DOSMOVE)(c.from, c.to.c_str(), 0), c.result) << c.from << " -> " << c.to;
  EXPECT_EQ(read("SUB/MOVED.TXT"), "a");
  EXPECT_EQ(read("B.TXT"), "b");
  EXPECT_EQ(read("REPORT.TXT"), "r");
  EXPECT_FALSE(exists("Report.txt"));
  EXPECT_FALSE(exists("A.TXT"));
}

TEST_F(Files, FileModeIsTheAttributeByte) {
  write("PLAIN.TXT", "x");
  write("LOCKED.TXT", "x");
  ::chmod(native("LOCKED.TXT").c_str(), 0444);
  mkdir("SUB");
  struct Case {
    const char* name;
    uint16_t attr;
  } cases[] = {{"D:\\PLAIN.TXT", 0}, {"D:\\LOCKED.TXT", 1}, {"D:\\SUB", 0x10}, {"D:\\NONE.TXT", 0}};
  for (const Case& c : cases) {
    // A value no file has, so a case passes only if the service stores the attribute. A missing
    // file counts as success with attribute 0, so the result alone does not tell whether the file
    // exists.
    uint16_t attr = 0xEEEE;
    EXPECT_EQ(HOST(DOSQFILEMODE)(c.name, &attr, 0), 0) << c.name;
    EXPECT_EQ(attr, c.attr) << c.name;
  }
}

TEST_F(Files, DrivesAndCurrentDirectories) {
  mkdir("SUB");
  mkdir("SUB/DEEPER");
  uint16_t drive = 0;
  uint32_t map = 0;
  EXPECT_EQ(HOST(DOSQCURDISK)(&drive, &map), 0);
  EXPECT_EQ(drive, 4);
  // Bit 0 stands for A:, so bits 2 and 3 are C: and D:. Drive numbers count from 1, which makes D:
  // number 4.
  EXPECT_EQ(map, (1u << 2) | (1u << 3));
  EXPECT_EQ(HOST(DOSSELECTDISK)(1), 15);  // A: is not mapped
  HOST(DOSQCURDISK)(&drive, &map);
  EXPECT_EQ(drive, 4);

  char buf[64];
  uint16_t len = sizeof buf;
  // Filled with x so that the empty text below proves a NUL was written.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(HOST(DOSQCURDIR)(0, buf, &len), 0);
  EXPECT_STREQ(buf, "");  // the root: an empty text, length 3
  EXPECT_EQ(len, 3);

  EXPECT_EQ(HOST(DOSCHDIR)("sub\\deeper", 0), 0);
  len = sizeof buf;
  EXPECT_EQ(HOST(DOSQCURDIR)(4, buf, &len), 0);
  EXPECT_STREQ(buf, "SUB\\DEEPER");
  // The length is the text plus 3: ten characters of SUB\DEEPER give 13, and the empty root gives
  // 3. Drive 0 stands for the current drive.
  EXPECT_EQ(len, 13);
  len = 0;
  EXPECT_EQ(HOST(DOSQCURDIR)(0, nullptr, &len), 0);  // a null buffer asks for the length
  EXPECT_EQ(len, 13);
  // One byte short of the 13 needed: 111, with the needed length put in len, so a caller can
  // retry.
  len = 12;
  EXPECT_EQ(HOST(DOSQCURDIR)(0, buf, &len), 111);
  EXPECT_EQ(len, 13);
  len = sizeof buf;
  EXPECT_EQ(HOST(DOSQCURDIR)(2, buf, &len), 15);

  EXPECT_EQ(HOST(DOSCHDIR)("NOPE", 0), 0xFFFF);
  // Stepping up from SUB\DEEPER lands in SUB, which also shows that the failed change to NOPE
  // moved nothing.
  EXPECT_EQ(HOST(DOSCHDIR)("..", 0), 0);
  EXPECT_EQ(dos::full_current_dir(), "D:\\SUB");
  EXPECT_EQ(HOST(DOSSELECTDISK)(3), 0);
  HOST(DOSQCURDISK)(&drive, &map);
  EXPECT_EQ(drive, 3);
  EXPECT_EQ(dos::full_current_dir(4), "D:\\SUB");  // D: keeps its directory
}

TEST_F(Files, FindRecordsHoldTheEntriesAtTheirOffsets) {
  write("ALPHA.TXT", "12345");
  write("beta.txt", "");
  write("GAMMA.TXT", std::string(70000, 'g'));
  write("OTHER.DAT", "x");
  ::chmod(native("GAMMA.TXT").c_str(), 0444);
  for (const char* f : {"ALPHA.TXT", "beta.txt", "GAMMA.TXT"}) {
    struct utimbuf t{k3March1995, k3March1995};
    ::utime(native(f).c_str(), &t);
  }
  // Room for two records of 279 bytes and 100 to spare, which is too little for a third.
  std::vector<uint8_t> buf(2 * 279 + 100, 0xEE);
  uint16_t handle = os2::NEW_SEARCH_HANDLE, count = 3;
  // 111 here is a partial success: two records are filled in and the search stays open under
  // handle 2, since new searches start after the system handle 1.
  EXPECT_EQ(HOST(DOSFINDFIRST)("D:\\*.TXT", &handle, 0, buf.data(), buf.size(), &count, 0), 111);
  EXPECT_EQ(count, 2);  // the buffer holds two of the three
  EXPECT_EQ(handle, 2);
  const uint8_t* r = buf.data();
  // 3 March 1995: (15 << 9) | (3 << 5) | 3; 14:25:36 in two-second steps.
  const uint8_t date[2] = {0x63, 0x1E}, time[2] = {0x32, 0x73};
  // A record opens with three date and time pairs of 4 bytes. The date is 7680 + 96 + 3 = 0x1E63
  // and the time (14 << 11) | (25 << 5) | 18 = 0x7332, both stored low byte first.
  for (int at : {0, 4, 8}) {
    EXPECT_EQ(std::memcmp(r + at, date, 2), 0) << at;
    EXPECT_EQ(std::memcmp(r + at + 2, time, 2), 0) << at;
  }
  EXPECT_EQ(os2::FIND_SIZE.get(r), 5u);
  EXPECT_EQ(os2::FIND_ALLOCATED.get(r), 5u);
  EXPECT_EQ(os2::FIND_ATTRIBUTE.get(r), 0);
  EXPECT_EQ(os2::FIND_NAME_LENGTH.get(r), 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(r + os2::FIND_NAME), "ALPHA.TXT");
  EXPECT_STREQ(reinterpret_cast<const char*>(r + os2::FIND_RECORD_BYTES + os2::FIND_NAME), "beta.txt");

  count = 5;
  // GAMMA.TXT did not fit the first time and is not lost: the search resumes with it. Five are
  // asked for, and count comes back as the one delivered.
  EXPECT_EQ(HOST(DOSFINDNEXT)(handle, buf.data(), 279, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(r + os2::FIND_NAME), "GAMMA.TXT");
  EXPECT_EQ(os2::FIND_SIZE.get(r), 70000u);
  EXPECT_EQ(os2::FIND_ATTRIBUTE.get(r), 1);  // read-only
  count = 1;
  EXPECT_EQ(HOST(DOSFINDNEXT)(handle, buf.data(), 279, &count), 18);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HOST(DOSFINDCLOSE)(handle), 0);

  // A buffer shorter than one record: 111 before any search.
  handle = os2::NEW_SEARCH_HANDLE;
  count = 1;
  // 278 is one byte less than a record. The handle keeps its asking value, so no search was opened
  // that would need closing.
  EXPECT_EQ(HOST(DOSFINDFIRST)("D:\\*.TXT", &handle, 0, buf.data(), 278, &count, 0), 111);
  EXPECT_EQ(handle, os2::NEW_SEARCH_HANDLE);
  // No match: count 0, 2, and the handle is free again.
  EXPECT_EQ(HOST(DOSFINDFIRST)("D:\\*.XYZ", &handle, 0, buf.data(), 279, &count, 0), 2);
  EXPECT_EQ(count, 0);
  handle = os2::NEW_SEARCH_HANDLE;
  count = 1;
  EXPECT_EQ(HOST(DOSFINDFIRST)("D:\\*.DAT", &handle, 0, buf.data(), 279, &count, 0), 0);
  // Getting 2 again proves that neither of the two failed searches kept a handle.
  EXPECT_EQ(handle, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 23), "OTHER.DAT");
}

TEST_F(Files, SearchHandlesOneToFive) {
  write("A.TXT", "a");
  uint8_t buf[279];
  // The handle goes in as a request and comes back as the one given, so asked is stored before the
  // call.
  auto first = [&](uint16_t asked, uint16_t* got) {
    *got = asked;
    uint16_t count = 1;
    return HOST(DOSFINDFIRST)("D:\\*.*", got, 0, buf, sizeof buf, &count, 0);
  };
  uint16_t h[4];
  // Only 2, 3 and 4 are given out for new searches, so these three use them up and the next
  // request fails with 113 and a beep.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first(os2::NEW_SEARCH_HANDLE, &h[i]), 0);
    EXPECT_EQ(h[i], 2 + i);
  }
  int beeps = ui::beep_count();
  EXPECT_EQ(first(7, &h[3]), 113);  // any value from 5 up asks for a new one
  EXPECT_EQ(ui::beep_count(), beeps + 1);
  EXPECT_EQ(first(os2::SYSTEM_SEARCH_HANDLE, &h[3]), 0);  // 1 is always there
  EXPECT_EQ(h[3], 1);
  EXPECT_EQ(first(3, &h[3]), 0);  // a named handle starts over
  EXPECT_EQ(h[3], 3);

  uint16_t count = 1;
  // 6 lies outside the handles and gives 6, while 5 is a valid number with no search behind it and
  // answers like a finished one, 18.
  EXPECT_EQ(HOST(DOSFINDNEXT)(6, buf, sizeof buf, &count), 6);
  EXPECT_EQ(HOST(DOSFINDNEXT)(5, buf, sizeof buf, &count), 18);  // not in use
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HOST(DOSFINDCLOSE)(3), 0);
  // 2 and 4 are still open, so the handle just closed is the only one left to give.
  EXPECT_EQ(first(os2::NEW_SEARCH_HANDLE, &h[3]), 0);
  EXPECT_EQ(h[3], 3);
}

TEST_F(Files, SearchPathTriesEachDirectory) {
  mkdir("A");
  mkdir("B");
  write("B/PROG.INI", "x");
  write("HERE.INI", "x");
  ::setenv("QNTESTPATH", "D:\\A;D:\\B", 1);
  ::unsetenv("QNNOSUCHPATH");
  struct Case {
    uint16_t flags;
    const char* path;
    const char* name;
    uint16_t result;
    const char* found;
  } cases[] = {
      {0, "D:\\A;D:\\B", "prog.ini", 0, "D:\\B\\prog.ini"},
      {2, "QNTESTPATH", "PROG.INI", 0, "D:\\B\\PROG.INI"},
      {1, "D:\\A;D:\\B", "HERE.INI", 0, "D:\\HERE.INI"},
      {0, "D:\\A;D:\\B", "HERE.INI", 0xFFFF, ""},
      {2, "QNNOSUCHPATH", "PROG.INI", 0xFFFF, ""},
      {0, "D:\\A", "NONE.INI", 0xFFFF, ""},
  };
  // With flag 2 the path argument is the name of an environment variable, and flag 1 adds the
  // current directory, here D:\. The found path ends in the name as the caller spelled it, not as
  // the disk holds it.
  for (const Case& c : cases) {
    char buf[80] = {};
    EXPECT_EQ(HOST(DOSSEARCHPATH)(c.flags, c.path, c.name, buf, sizeof buf), c.result) << c.name;
    EXPECT_STREQ(buf, c.found) << c.name;
  }
  char small[8] = "xxxxxxx";
  // D:\B\PROG.INI needs 13 characters and a NUL, more than the 8 bytes given.
  EXPECT_EQ(HOST(DOSSEARCHPATH)(0, "D:\\B", "PROG.INI", small, sizeof small), 111);
  EXPECT_STREQ(small, "");  // never a shortened path
}

TEST_F(Files, EnvironmentValuesLieInEmulatedMemory) {
  ::setenv("QNTESTVAR", "C:\\QUARN;D:\\DATA", 1);
  uint32_t fp = 0, again = 0;
  EXPECT_EQ(HOST(DOSSCANENV)("QNTESTVAR", &fp), 0);
  ASSERT_NE(fp, 0u);
  // 17 bytes are the 16 characters of the value and its NUL.
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::at(fp, 17)), "C:\\QUARN;D:\\DATA");
  EXPECT_EQ(HOST(DOSSCANENV)("QNTESTVAR", &again), 0);
  // A repeated scan of an unchanged value must return the same address, so pointers handed out
  // earlier stay good.
  EXPECT_EQ(again, fp);
  ::unsetenv("QNTESTNONE");
  EXPECT_EQ(HOST(DOSSCANENV)("QNTESTNONE", &fp), 0xFFFF);

  uint16_t sel = 0, off = 0;
  EXPECT_EQ(HOST(DOSGETENV)(&sel, &off), 0);
  // The selector is the program segment prefix, in which DOS keeps the command tail at offset 128.
  EXPECT_EQ(sel, task::psp());
  EXPECT_EQ(off, 128);
}

TEST_F(Files, TheHandleLimitBoundsOpenFiles) {
  EXPECT_EQ(HOST(DOSSETMAXFH)(300), 8);  // 255 granted
  EXPECT_EQ(HOST(DOSSETMAXFH)(20), 0);
  write("F.TXT", "x");
  std::vector<uint16_t> open_handles;
  // Tries more often than the limit allows, so the loop ends by a refused open and not by its own
  // count.
  for (int i = 0; i < 30; ++i) {
    uint16_t h = 0;
    if (open("D:\\F.TXT", kOpenExisting, kReadOnly, &h) != 0) break;
    open_handles.push_back(h);
  }
  EXPECT_EQ(open_handles.size(), 15u);  // 20 less the five standard handles
  // 24 is the C library's "too many open files", which shows that the limit caused the refusal.
  EXPECT_EQ(fn<int()>("_GET_ERRNO")(), 24);
  EXPECT_EQ(HOST(DOSSETMAXFH)(255), 0);
  uint16_t h = 0;
  // The fifteen handles are still open here, so success can come only from the raised limit.
  EXPECT_EQ(open("D:\\F.TXT", kOpenExisting, kReadOnly, &h), 0);
  for (uint16_t x : open_handles) HOST(DOSCLOSE)(x);
}
