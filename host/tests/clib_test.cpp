// QNHOST's C-library layer: its own streams, the console as standard
// output, text mode, handles, names, DOS searches, formatted output, work
// file names and jump points, driven through the exports.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "qn/clib.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/profile.h"

using namespace qn;

// Uses the name twice: decltype takes the signature from the declaration, and #name gives the
// export to look up. A call is thus checked against the header while it runs the loaded module's
// function.
#define HOST(name) fn<decltype(name)>(#name)

namespace {

// The short wrappers hide the C library functions of the same names inside the tests, which is why
// calls meant for the system are written with a leading "::".
struct Clib : test::DosDrive {
  farptr fopen(const char* name, const char* mode) { return HOST(_FOPEN)(name, mode); }
  int fputs(const char* text, farptr s) { return HOST(_FPUTS)(text, s); }
  int fclose(farptr s) { return HOST(_FCLOSE)(s); }
  // The size must not exceed the 100 bytes of buf. A null result becomes "<null>", so the end of
  // the file can be told from an empty string.
  std::string fgets(farptr s, int size = 100) {
    char buf[100];
    char* r = HOST(_FGETS)(buf, size, s);
    return r ? std::string(r) : std::string("<null>");
  }
  // Holds the error of the latest failure, so the tests read it directly after the call that
  // failed.
  int err() { return HOST(_GET_ERRNO)(); }

  // What the console shows while f runs (standard output here: no
  // console face was chosen).
  template <typename F>
  std::string console(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
};

constexpr time_t k3March1995 = 794240737;  // Friday 14:25:37 UTC

}  // namespace

TEST_F(Clib, ConsoleOutput) {
  farptr out = HOST(_STDOUT_FOR_DLL)();
  // The result is the last character of the string, here the newline.
  EXPECT_EQ(console([&] { EXPECT_EQ(fputs("before\n", out), '\n'); }), "before\n");
  farptr con = fopen("CON", "w");
  EXPECT_EQ(con, out);  // "CON" is the standard-output stream
  // The character 0x1A ends what is shown, yet the result is still the last character of the whole
  // string, the n of "shown".
  EXPECT_EQ(console([&] { EXPECT_EQ(fputs("shown\x1Anot shown", con), 'n'); }), "shown");
  EXPECT_EQ(console([&] { EXPECT_EQ(HOST(_FPRINTF)(con, "%d-%s|", 5, "x"), 4); }), "5-x|");
  EXPECT_EQ(console([&] {
              HOST(_FPUTC)('A', con);
              HOST(_FPUTCHAR)(0x1A);  // never written
              HOST(_PUTCH)('B');
            }),
            "AB");
  EXPECT_EQ(console([&] { EXPECT_EQ(HOST(_FWRITE)("abc", 1, 3, con), 3u); }), "abc");
  // Emptied first, so that the single box counted below is the one raised by the oversized write.
  ui::clear_boxes();
  std::string big(5001, 'x');
  // One item too many refuses the whole write: nothing is shown, the count is 0 and a box gives
  // the reason.
  EXPECT_EQ(console([&] { EXPECT_EQ(HOST(_FWRITE)(big.data(), 1, big.size(), con), 0u); }), "");
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Max size in fwrite stdout");
  std::string long_text(6000, 'y');
  // Long text is cut here, not refused, and the limits differ: 4999 characters for _FPUTS and 5199
  // for _PRINTF.
  EXPECT_EQ(console([&] { fputs(long_text.c_str(), con); }).size(), 4999u);
  EXPECT_EQ(console([&] { HOST(_PRINTF)("%s", long_text.c_str()); }).size(), 5199u);
  EXPECT_EQ(console([&] { HOST(_PUTS)("line"); }), "line\n");

  // The device name in another spelling opens the console device itself.
  farptr dev = fopen("con", "w");
  ASSERT_NE(dev, 0u);
  // Only the exact spelling "CON" gives the shared standard-output stream. This one is a stream of
  // its own, flushed inside the capture so that its text arrives before the capture ends.
  EXPECT_NE(dev, out);
  EXPECT_EQ(console([&] {
              fputs("device\n", dev);
              HOST(_FFLUSH)(dev);
            }),
            "device\n");
}

TEST_F(Clib, ForeignAndStandardStreams) {
  uint8_t elsewhere[8] = {};
  // mem::far gives 0 for memory without a selector. A made-up address then takes its place,
  // because 0 is already a case of its own in the loop.
  farptr foreign = mem::far(elsewhere) ? mem::far(elsewhere) : 0x12340000u;
  // Three kinds of bad stream: null, an address outside the host's streams, and one in the right
  // segment that is not the start of a stream. Each call must report its own failure value and not
  // touch the memory.
  for (farptr s : {farptr(0), foreign, HOST(_STDOUT_FOR_DLL)() + 4}) {
    char buf[8];
    int32_t pos = 0;
    EXPECT_EQ(fputs("x", s), -1);
    EXPECT_EQ(HOST(_FWRITE)("x", 1, 1, s), 0u);
    EXPECT_EQ(HOST(_FREAD)(buf, 1, 1, s), 0u);
    EXPECT_EQ(HOST(_FGETS)(buf, 8, s), nullptr);
    EXPECT_EQ(HOST(_FGETC)(s), -1);
    EXPECT_EQ(HOST(_FSEEK)(s, 0, 0), -1);
    EXPECT_EQ(HOST(_FTELL)(s), -1);
    // This call returns the error number itself, 9 for a bad descriptor, where its neighbours
    // return -1.
    EXPECT_EQ(HOST(_FGETPOS)(s, &pos), 9);
    EXPECT_EQ(HOST(_FPRINTF)(s, "x"), -1);
    EXPECT_EQ(fclose(s), -1);
  }
  farptr in = HOST(_STDIN_FOR_DLL)();
  EXPECT_EQ(fclose(in), -1);  // the standard input is never closed
  EXPECT_EQ(HOST(_GETC)(in), -1);  // it stands on NUL
  std::vector<farptr> five = {in, HOST(_STDOUT_FOR_DLL)(), HOST(_STDERR_FOR_DLL)(),
                              HOST(_STDAUX_FOR_DLL)(), HOST(_STDPRN_FOR_DLL)()};
  for (size_t i = 0; i < five.size(); ++i) {
    // The five standard streams share one selector, and their handles run from 0 to 4 in this
    // order.
    EXPECT_EQ(fpsel(five[i]), fpsel(in));
    EXPECT_EQ(HOST(_FILENO)(five[i]), static_cast<int>(i));
  }
  EXPECT_EQ(console([&] { fputs("nowhere", five[2]); }), "");  // the error stream goes nowhere

  struct {
    int handle, tty;
  } ttys[] = {{0, 0}, {1, 1}, {4, 1}, {8, 1}, {9, 0}, {-1, 0}};
  // Handles 1, 4 and 8 count as terminals and 9 does not. Handle 0 does not either, which fits the
  // standard input standing on NUL.
  for (auto t : ttys) EXPECT_EQ(HOST(_ISATTY)(t.handle), t.tty) << t.handle;
}

TEST_F(Clib, StandardInputReadsKeys) {
  char text[] = "ab";
  // The keys are queued before the reads, so that the reads find them waiting.
  fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, text);
  EXPECT_EQ(HOST(_GETCHAR)(), 'a');
  EXPECT_EQ(HOST(_GETCHAR)(), 'b');
  ui::clear_boxes();
  // Both outcomes are valid: with the module present the key arrives, and without it the read
  // fails and the loader's box explains why.
  if (mod::load("QNKEYIN") != 0) {
    // The standard input stream reads its keys through the keyboard module.
    char more[] = "c";
    fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, more);
    EXPECT_EQ(HOST(_FGETC)(HOST(_STDIN_FOR_DLL)()), 'c');
    EXPECT_TRUE(ui::boxes().empty());
    return;
  }
  // Without the keyboard module the loader's box says so.
  EXPECT_EQ(HOST(_FGETC)(HOST(_STDIN_FOR_DLL)()), -1);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].caption, "Loader Error");
  // Searching backwards from position 0 matches only at the start of the text; the path that
  // follows "from" differs between machines.
  EXPECT_EQ(ui::boxes()[0].text.rfind("Can't load _GETKEY in QNKEYIN from ", 0), 0u);
}

TEST_F(Clib, TextModeWritesCrLfAndReadsBoth) {
  farptr f = fopen("D:\\NOTES.TXT", "w");
  ASSERT_NE(f, 0u);
  fputs("one\ntwo\n", f);
  HOST(_FPRINTF)(f, "%s\n", "three");
  EXPECT_EQ(fclose(f), 0);
  // Read from the native file, past the host's own translation, which shows the CR added before
  // each LF.
  EXPECT_EQ(read("NOTES.TXT"), "one\r\ntwo\r\nthree\r\n");

  // The lower-case name must find the file created in upper case.
  f = fopen("d:\\notes.txt", "r");
  EXPECT_EQ(fgets(f), "one\n");
  // The string had four characters, but "one\r\n" takes five bytes in the file.
  EXPECT_EQ(HOST(_FTELL)(f), 5);  // positions count the bytes in the file
  EXPECT_EQ(fgets(f), "two\n");
  // A size of 4 leaves room for three characters and the terminator; the next call goes on with
  // the rest of the line.
  EXPECT_EQ(fgets(f, 4), "thr");
  EXPECT_EQ(fgets(f), "ee\n");
  EXPECT_EQ(fgets(f), "<null>");
  EXPECT_EQ(HOST(_FEOF)(f), 1);
  fclose(f);

  f = fopen("D:\\NOTES.TXT", "rb");
  EXPECT_EQ(fgets(f), "one\r\n");  // binary: CR LF stay
  fclose(f);

  write("LF.TXT", "unix\nlines\n");
  f = fopen("D:\\LF.TXT", "r");
  EXPECT_EQ(fgets(f), "unix\n");
  fclose(f);

  write("EOF.TXT", "text\r\nmore\x1Ahidden");
  f = fopen("D:\\EOF.TXT", "r");
  EXPECT_EQ(fgets(f), "text\n");
  // 0x1A ends a text file for the reader, so "hidden" is never delivered and the next read reports
  // the end.
  EXPECT_EQ(fgets(f), "more");
  EXPECT_EQ(fgets(f), "<null>");
  fclose(f);

  write("LOG.TXT", "first\r\n\x1A");
  // Opening for append removes the closing 0x1A. If it stayed, the new lines would follow the end
  // mark and a text reader would never see them.
  f = fopen("D:\\LOG.TXT", "a+");
  fputs("second\n", f);
  fclose(f);
  EXPECT_EQ(read("LOG.TXT"), "first\r\nsecond\r\n");
  f = fopen("D:\\LOG.TXT", "a");
  fputs("third\n", f);
  fclose(f);
  EXPECT_EQ(read("LOG.TXT"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(Clib, BinaryStreamsSeekReadAndUpdate) {
  farptr f = fopen("D:\\DATA.BIN", "wb+");
  ASSERT_NE(f, 0u);
  // The count is in items, not bytes: ten characters as five items of two.
  EXPECT_EQ(HOST(_FWRITE)("0123456789", 2, 5, f), 5u);
  // A seek has to stand between writing and reading on one stream.
  EXPECT_EQ(HOST(_FSEEK)(f, 2, 0), 0);
  char buf[8] = {};
  EXPECT_EQ(HOST(_FREAD)(buf, 1, 3, f), 3u);
  EXPECT_STREQ(buf, "234");
  EXPECT_EQ(HOST(_FTELL)(f), 5);
  // The reader stood at 5, so "ab" replaces the digits 5 and 6, which gives the "01234ab789"
  // checked at the end.
  EXPECT_EQ(HOST(_FWRITE)("ab", 1, 2, f), 2u);  // writing after reading goes where the reader stood
  // The pushed-back character goes to the next reader only; no Z appears in the file.
  EXPECT_EQ(HOST(_UNGETC)('Z', f), 'Z');
  EXPECT_EQ(HOST(_GETC)(f), 'Z');
  int32_t pos = 1;
  EXPECT_EQ(HOST(_FSETPOS)(f, &pos), 0);
  // Reads two bytes with the low one first: '1' is 0x31 and '2' is 0x32, which makes 0x3231.
  EXPECT_EQ(HOST(_GETW)(f), '1' | ('2' << 8));
  HOST(_REWIND)(f);
  EXPECT_EQ(HOST(_FGETC)(f), '0');
  // One byte before the end is the last digit; the read after it finds the end of the file.
  EXPECT_EQ(HOST(_FSEEK)(f, -1, 2), 0);
  EXPECT_EQ(HOST(_FGETC)(f), '9');
  EXPECT_EQ(HOST(_FGETC)(f), -1);
  fclose(f);
  EXPECT_EQ(read("DATA.BIN"), "01234ab789");

  // The mode "rb+" needs an existing file and does not create one; 2 is the error for a missing
  // file.
  EXPECT_EQ(fopen("D:\\MISSING.BIN", "rb+"), 0u);
  EXPECT_EQ(err(), 2);
  write("LOCKED.BIN", "x");
  ::chmod(native("LOCKED.BIN").c_str(), 0444);
  EXPECT_EQ(fopen("D:\\LOCKED.BIN", "wb"), 0u);
  EXPECT_EQ(err(), 13);
  // The refused open must not have emptied the file first.
  EXPECT_EQ(read("LOCKED.BIN"), "x");
  // A mode string that starts with none of the known letters gives no stream.
  EXPECT_EQ(fopen("D:\\X.BIN", "q"), 0u);
}

TEST_F(Clib, HandlesInTextAndBinaryMode) {
  int h = HOST(_OPEN)("D:\\H.TXT", crt::OPEN_CREAT | crt::OPEN_WRONLY | crt::OPEN_TRUNC,
                      crt::PERM_READ | crt::PERM_WRITE);
  // Handles 0 to 4 belong to the standard streams, so a file gets 5 or more.
  ASSERT_GE(h, 5);
  // The result counts the caller's three bytes, although the added CR makes four in the file.
  EXPECT_EQ(HOST(_WRITE)(h, "a\nb", 3), 3);
  EXPECT_EQ(HOST(_CLOSE)(h), 0);
  EXPECT_EQ(read("H.TXT"), "a\r\nb");

  char buf[16] = {};
  h = HOST(_OPEN)("D:\\H.TXT", crt::OPEN_RDONLY);
  // Four bytes are read from the file, and three are left once the CR is dropped.
  EXPECT_EQ(HOST(_READ)(h, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "a\nb");
  // Positions and lengths count bytes in the file, so the text-mode handle reports 4 too.
  EXPECT_EQ(HOST(_LSEEK)(h, 0, 2), 4);
  EXPECT_EQ(HOST(_FILELENGTH)(h), 4);
  HOST(_CLOSE)(h);

  h = HOST(_SOPEN)("D:\\H.TXT", crt::OPEN_RDWR | crt::OPEN_BINARY, 0x40);
  // In binary mode the CR stays, so the same file gives four bytes.
  EXPECT_EQ(HOST(_READ)(h, buf, sizeof buf), 4);
  EXPECT_EQ(HOST(_CHSIZE)(h, 2), 0);
  EXPECT_EQ(HOST(_FILELENGTH)(h), 2);
  HOST(_CLOSE)(h);

  // A new file without write permission is read-only from then on.
  h = HOST(_OPEN)("D:\\RO.DAT", crt::OPEN_CREAT | crt::OPEN_RDONLY | crt::OPEN_BINARY, crt::PERM_READ);
  ASSERT_GE(h, 0);
  HOST(_CLOSE)(h);
  // The handle that created the file is closed by now, so it is the stored permission that refuses
  // the write access.
  EXPECT_EQ(HOST(_OPEN)("D:\\RO.DAT", crt::OPEN_RDWR | crt::OPEN_BINARY), -1);
  EXPECT_EQ(err(), 13);

  EXPECT_EQ(HOST(_OPEN)("D:\\NONE.DAT", crt::OPEN_RDONLY), -1);
  EXPECT_EQ(err(), 2);
  EXPECT_EQ(HOST(_OPEN)("D:\\H.TXT", crt::OPEN_CREAT | crt::OPEN_EXCL | crt::OPEN_WRONLY, 0x180), -1);
  // 17 reports that the file already exists, which OPEN_EXCL forbids.
  EXPECT_EQ(err(), 17);
  // Handle 77 was never opened here; 9 is the error for a bad handle.
  EXPECT_EQ(HOST(_CLOSE)(77), -1);
  EXPECT_EQ(err(), 9);
}

TEST_F(Clib, FilesAndDirectoriesByName) {
  write("FILE.TXT", "12345");
  write("RO.TXT", "x");
  ::chmod(native("RO.TXT").c_str(), 0444);
  mkdir("SUB");
  uint8_t st[crt::STAT_BYTES];
  ASSERT_EQ(HOST(_STAT)("d:\\file.txt", st), 0);
  EXPECT_EQ(crt::STAT_SIZE.get(st), 5);
  EXPECT_EQ(crt::STAT_MODE.get(st), 0x8000 | 0x100 | 0x80);  // a regular file, read and write
  // Drives count from 0 here, so D is 3; __GETDRIVE and __GETDCWD count from 1, where D is 4.
  EXPECT_EQ(crt::STAT_DEV.get(st), 3);
  ASSERT_EQ(HOST(_STAT)("D:\\RO.TXT", st), 0);
  // Without write permission only the read bit 0x100 is left beside the file type.
  EXPECT_EQ(crt::STAT_MODE.get(st), 0x8000 | 0x100);
  ASSERT_EQ(HOST(_STAT)("D:\\SUB", st), 0);
  EXPECT_EQ(crt::STAT_MODE.get(st) & crt::MODE_TYPE, crt::MODE_DIR);
  EXPECT_EQ(HOST(_STAT)("D:\\NONE", st), -1);

  struct {
    const char* path;
    int mode, result;
  } access[] = {{"D:\\FILE.TXT", 0, 0}, {"D:\\FILE.TXT", 2, 0}, {"D:\\RO.TXT", 4, 0},
                {"D:\\RO.TXT", 2, -1},  {"D:\\NONE", 0, -1},    {"D:\\SUB", 2, 0}};
  // Mode 0 asks whether the name exists, 2 whether it can be written and 4 whether it can be read.
  // A directory passes the write test.
  for (auto a : access) EXPECT_EQ(HOST(_ACCESS)(a.path, a.mode), a.result) << a.path << " " << a.mode;

  // A read-only file cannot be removed, as under DOS; on a POSIX system the directory's
  // permissions would decide.
  EXPECT_EQ(HOST(_REMOVE)("D:\\RO.TXT"), -1);
  EXPECT_EQ(err(), 13);
  EXPECT_EQ(HOST(_RENAME)("D:\\FILE.TXT", "D:\\RO.TXT"), -1);  // never onto an existing file
  EXPECT_EQ(err(), 13);
  EXPECT_EQ(HOST(_RENAME)("D:\\FILE.TXT", "D:\\SUB\\MOVED.TXT"), 0);
  // Found under a lower-case name, although the file was moved to MOVED.TXT.
  EXPECT_EQ(HOST(_UNLINK)("D:\\SUB\\moved.txt"), 0);
  EXPECT_FALSE(exists("SUB/MOVED.TXT"));

  EXPECT_EQ(HOST(_MKDIR)("D:\\sub"), -1);  // exists, in another case
  EXPECT_EQ(err(), 13);
  EXPECT_EQ(HOST(_MKDIR)("D:\\NEW"), 0);
  EXPECT_EQ(HOST(_CHDIR)("D:\\NEW"), 0);
  EXPECT_EQ(HOST(_RMDIR)("D:\\NEW"), -1);  // the current directory stays
  char buf[64];
  EXPECT_STREQ(HOST(_GETCWD)(buf, sizeof buf), "D:\\NEW");
  EXPECT_EQ(HOST(_GETCWD)(buf, 6), nullptr);  // "D:\NEW" needs 7 bytes
  EXPECT_STREQ(HOST(_GETCWD)(buf, 7), "D:\\NEW");
  EXPECT_STREQ(HOST(__GETDCWD)(4, buf, sizeof buf), "D:\\NEW");
  EXPECT_EQ(HOST(__GETDCWD)(1, buf, sizeof buf), nullptr);
  EXPECT_EQ(HOST(__GETDRIVE)(), 4);
  // Resolved from the current directory D:\NEW: ".." leads to the root, and the rest is added
  // there.
  EXPECT_STREQ(HOST(__FULLPATH)(buf, "..\\SUB\\X.TXT", sizeof buf), "D:\\SUB\\X.TXT");
  // The result has 12 characters and needs 13 bytes with its terminator, so a buffer of 12 is
  // refused.
  EXPECT_EQ(HOST(__FULLPATH)(buf, "..\\SUB\\X.TXT", 12), nullptr);
  // The test must leave NEW before it can be removed, since the current directory stays.
  EXPECT_EQ(HOST(_CHDIR)("\\"), 0);
  EXPECT_EQ(HOST(_RMDIR)("D:\\NEW"), 0);
  EXPECT_EQ(HOST(_CHDIR)("D:\\NEW"), -1);

  char tmpl[] = "D:\\TMXXXXXX";
  ASSERT_NE(HOST(_MKTEMP)(tmpl), nullptr);
  EXPECT_EQ(std::string(tmpl).find('X'), std::string::npos);
  // Creates a file with the name just made, skipping the three characters "D:\", so that the
  // second call has to pick another.
  write(std::string(tmpl + 3), "taken");
  char again[] = "D:\\TMXXXXXX";
  ASSERT_NE(HOST(_MKTEMP)(again), nullptr);
  EXPECT_STRNE(again, tmpl);
}

TEST_F(Clib, PathPartsAndSearches) {
  struct {
    const char* path;
    const char *drive, *dir, *name, *ext;
  } parts[] = {
      {"C:\\QUARN\\DATA\\CAR.MAS", "C:", "\\QUARN\\DATA\\", "CAR", ".MAS"},
      {"car.mas", "", "", "car", ".mas"},
      {"D:README", "D:", "", "README", ""},
      {"a/b.c/d", "", "a/b.c/", "d", ""},
      {"x.tar.gz", "", "", "x.tar", ".gz"},
  };
  // The last dot starts the extension, so "x.tar.gz" splits before ".gz", while a dot inside a
  // directory, as in "a/b.c/d", does not count. The parts keep their own punctuation: the colon,
  // the closing separator and the dot.
  for (auto p : parts) {
    char d[crt::MAX_DRIVE], dir[crt::MAX_DIR], n[crt::MAX_FNAME], e[crt::MAX_EXT];
    HOST(__SPLITPATH)(p.path, d, dir, n, e);
    EXPECT_STREQ(d, p.drive) << p.path;
    EXPECT_STREQ(dir, p.dir) << p.path;
    EXPECT_STREQ(n, p.name) << p.path;
    EXPECT_STREQ(e, p.ext) << p.path;
  }
  char path[crt::MAX_PATH];
  // The missing colon, closing backslash and dot are added here; in the next call they are already
  // there and are not doubled.
  HOST(__MAKEPATH)(path, "C", "\\QUARN", "CAR", "MAS");
  EXPECT_STREQ(path, "C:\\QUARN\\CAR.MAS");
  HOST(__MAKEPATH)(path, "", "DATA\\", "X", ".Y");
  EXPECT_STREQ(path, "DATA\\X.Y");
  std::string long_dir(300, 'd');
  HOST(__MAKEPATH)(path, "C", long_dir.c_str(), "X", "Y");
  EXPECT_STREQ(path, "");  // too long for a path: empty, never cut
  // 34 is the range error.
  EXPECT_EQ(err(), 34);

  mkdir("LIB");
  write("LIB/Tool.Ini", "x");
  write("HERE.INI", "x");
  ::setenv("QNTESTLIB", "D:\\NONE;D:\\LIB", 1);
  char found[crt::MAX_PATH];
  HOST(__SEARCHENV)("TOOL.INI", "QNTESTLIB", found);
  // The search ignores case and returns the name as it is stored. D:\NONE, first in the list, does
  // not exist and is passed over.
  EXPECT_STREQ(found, "D:\\LIB\\Tool.Ini");
  HOST(__SEARCHENV)("HERE.INI", "QNTESTLIB", found);
  EXPECT_STREQ(found, "D:\\HERE.INI");  // the current directory first
  HOST(__SEARCHENV)("NONE.INI", "QNTESTLIB", found);
  EXPECT_STREQ(found, "");
}

TEST_F(Clib, DosFindRecords) {
  mkdir("DIR");
  write("DIR/SHORT.TXT", "abc");
  write("DIR/averyveryverylongname.txt", "long");
  write("DIR/LAST.TXT", "");
  mkdir("DIR/INNER.TXT");
  for (const char* f : {"DIR/SHORT.TXT", "DIR/LAST.TXT"}) {
    // Fixes the file time, so that the packed DOS time and date below are known numbers.
    struct utimbuf t{k3March1995, k3March1995};
    ::utime(native(f).c_str(), &t);
  }
  uint8_t rec[crt::FIND_T_BYTES];
  ASSERT_EQ(HOST(__DOS_FINDFIRST)("D:\\DIR\\*.TXT", 0, rec), 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(rec + crt::FIND_T_NAME), "LAST.TXT");  // the long name is passed over
  EXPECT_EQ(crt::FIND_T_ATTRIB.get(rec), 0);
  // DOS keeps seconds in steps of two: 37 seconds become 18, and the odd second is lost.
  EXPECT_EQ(crt::FIND_T_TIME.get(rec), (14 << 11) | (25 << 5) | 18);
  // The year counts from 1980, so 1995 is 15; month and day count from 1.
  EXPECT_EQ(crt::FIND_T_DATE.get(rec), (15 << 9) | (3 << 5) | 3);
  EXPECT_EQ(crt::FIND_T_SIZE.get(rec), 0);
  uint8_t copy[crt::FIND_T_BYTES];
  std::memcpy(copy, rec, sizeof rec);  // a copy of the record goes on with the search
  ASSERT_EQ(HOST(__DOS_FINDNEXT)(copy), 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(copy + crt::FIND_T_NAME), "SHORT.TXT");
  EXPECT_EQ(crt::FIND_T_SIZE.get(copy), 3);
  // 18 means no more files, and asking again after the end gives the same answer.
  EXPECT_EQ(HOST(__DOS_FINDNEXT)(copy), 18u);
  EXPECT_EQ(HOST(__DOS_FINDNEXT)(copy), 18u);

  // The attribute 0x10 adds directories to the ordinary files, including "." and "..". The search
  // above passed 0, and INNER.TXT did not show up in it although its name matches.
  ASSERT_EQ(HOST(__DOS_FINDFIRST)("D:\\DIR\\*.*", 0x10, rec), 0u);
  std::vector<std::string> names{reinterpret_cast<char*>(rec + 30)};
  while (HOST(__DOS_FINDNEXT)(rec) == 0) names.push_back(reinterpret_cast<char*>(rec + 30));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "INNER.TXT", "LAST.TXT", "SHORT.TXT"}));
  // A directory without a match gives 2, and a missing directory gives 3.
  EXPECT_EQ(HOST(__DOS_FINDFIRST)("D:\\DIR\\*.XYZ", 0, rec), 2u);
  EXPECT_EQ(HOST(__DOS_FINDFIRST)("D:\\NODIR\\*.*", 0, rec), 3u);

  uint16_t attr = 0;
  EXPECT_EQ(HOST(__DOS_GETFILEATTR)("D:\\DIR\\INNER.TXT", &attr), 0u);
  EXPECT_EQ(attr, 0x10);
  uint8_t free_space[8];
  EXPECT_EQ(HOST(__DOS_GETDISKFREE)(4, free_space), 0u);
  EXPECT_EQ(crt::DISKFREE_BYTES_PER_SECTOR.get(free_space), 512);
  EXPECT_GT(crt::DISKFREE_TOTAL.get(free_space), 0);
  // 15 reports an invalid drive.
  EXPECT_EQ(HOST(__DOS_GETDISKFREE)(1, free_space), 15u);

  int h = HOST(_OPEN)("D:\\DIR\\SHORT.TXT", crt::OPEN_RDWR);
  uint16_t date = 0, time = 0;
  EXPECT_EQ(HOST(__DOS_GETFTIME)(h, &date, &time), 0u);
  EXPECT_EQ(date, (15 << 9) | (3 << 5) | 3);
  // Year 20 after 1980, month 1, day 2, and a time of 0, which is midnight.
  EXPECT_EQ(HOST(__DOS_SETFTIME)(h, (20 << 9) | (1 << 5) | 2, 0), 0u);
  HOST(_CLOSE)(h);
  struct stat st;
  ::stat(native("DIR/SHORT.TXT").c_str(), &st);
  // Checked after the close, so the time that was set must also survive closing the handle.
  EXPECT_EQ(st.st_mtime, 946771200);  // 2 January 2000
}

TEST_F(Clib, FormattedOutputTakesTheEnginesSizes) {
  char buf[128];
  auto s = [&](auto... args) {
    HOST(_SPRINTF)(buf, args...);
    return std::string(buf);
  };
  // Memory in the host's own data has a selector, which the %p check below needs for its address.
  uint8_t* in_memory = mem::ptr(HOST(_STDIN_FOR_DLL)(), 1);
  EXPECT_EQ(s("%d|%5d|%-4d|", 42, -7, 3), "42|   -7|3   |");
  EXPECT_EQ(s("%ld %ld", int32_t{-5}, 70000L), "-5 70000");
  EXPECT_EQ(s("%lu %lx", uint32_t{4000000000u}, uint32_t{0xDEADBEEF}), "4000000000 deadbeef");
  // The h size keeps 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(s("%hd %hu", 70000, 70000), "4464 4464");
  // The star takes the width 6 from the arguments, which pads 123 with three blanks.
  EXPECT_EQ(s("%*li|", 6, int32_t{123}), "   123|");
  EXPECT_EQ(s("%5.2f %e %g", 3.14159, 1500.0, 0.5), " 3.14 1.500000e+03 0.5");
  // The far and near prefixes F and N are accepted, and both strings are passed as ordinary
  // pointers.
  EXPECT_EQ(s("%Fs+%Ns %c%%", "far", "near", 'z'), "far+near z%");
  EXPECT_EQ(s("%04X", 0xAB), "00AB");
  EXPECT_EQ(s("%p", static_cast<void*>(in_memory)).size(), 9u);  // SSSS:OOOO
  // Has to be 16 bits wide like the engine's int: %n stores its count through this pointer.
  int16_t count = 0;
  EXPECT_EQ(s("abc%n!", &count), "abc!");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(HOST(_SPRINTF)(buf, "%s", "12345"), 5);
}

TEST_F(Clib, StringsAndConversions) {
  char buf[32];
  EXPECT_EQ(HOST(_STRICMP)("Report", "REPORT"), 0);
  EXPECT_LT(HOST(_STRICMP)("abc", "ABD"), 0);
  // Only the first five characters are compared, so the differing x and y do not matter.
  EXPECT_EQ(HOST(_STRNICMP)("QUARNx", "quarny", 5), 0);
  EXPECT_EQ(HOST(_MEMICMP)("AbC", "aBc", 3), 0);
  std::strcpy(buf, "Mixed Case 1");
  EXPECT_STREQ(HOST(_STRUPR)(buf), "MIXED CASE 1");
  EXPECT_STREQ(HOST(_STRLWR)(buf), "mixed case 1");
  struct {
    int value, radix;
    const char* text;
  } itoa[] = {{-12, 10, "-12"}, {255, 16, "ff"}, {5, 2, "101"}, {0, 10, "0"}};
  for (auto c : itoa) EXPECT_STREQ(HOST(_ITOA)(c.value, buf, c.radix), c.text);
  EXPECT_STREQ(HOST(_LTOA)(-70000, buf, 10), "-70000");
  EXPECT_EQ(HOST(_ATOI)("  42xyz"), 42);
  EXPECT_EQ(HOST(_ATOL)("-70000"), -70000);
  EXPECT_EQ(HOST(_STRTOL)("0x1F", nullptr, 16), 31);
  std::strcpy(buf, "a, b,,c");
  std::vector<std::string> tokens;
  // The first call passes the buffer and later ones null to go on in it. Neighbouring separators
  // count as one, so ",," gives no empty token; buf is cut up on the way.
  for (char* t = HOST(_STRTOK)(buf, ", "); t; t = HOST(_STRTOK)(nullptr, ", ")) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
  char pad[6];
  // Filled with x to show how far the copy reaches: "ab" is padded with zeros up to the limit of
  // 5, and the sixth byte stays.
  std::memset(pad, 'x', sizeof pad);
  HOST(_STRNCPY)(pad, "ab", 5);
  EXPECT_EQ(std::string(pad, 6), std::string("ab\0\0\0x", 6));
  int16_t dec = 0, sign = 0;
  // The digits come without point or sign: dec 1 puts the point after the first digit, as in 3.25,
  // and sign 1 marks a negative number.
  EXPECT_STREQ(HOST(_ECVT)(-3.25, 3, &dec, &sign), "325");
  EXPECT_EQ(dec, 1);
  EXPECT_EQ(sign, 1);
}

TEST_F(Clib, TimeRecords) {
  int32_t t = k3March1995;
  const uint8_t* tm = HOST(_LOCALTIME)(&t);
  ASSERT_NE(tm, nullptr);
  // Years count from 1900, months from 0 (March is 2) and weekdays from Sunday as 0 (Friday is 5).
  EXPECT_EQ(crt::TM_YEAR.get(tm), 95);
  EXPECT_EQ(crt::TM_MON.get(tm), 2);
  EXPECT_EQ(crt::TM_MDAY.get(tm), 3);
  EXPECT_EQ(crt::TM_HOUR.get(tm), 14);
  EXPECT_EQ(crt::TM_WDAY.get(tm), 5);
  EXPECT_NE(mem::far(tm), 0u);  // in QNHOST's data
  // The day is padded with a zero, "03", where the standard C function pads with a blank.
  EXPECT_STREQ(HOST(_ASCTIME)(tm), "Fri Mar 03 14:25:37 1995\n");
  int32_t now = 0;
  EXPECT_EQ(HOST(_TIME)(&now), now);
  // Allows five seconds between the two clock readings.
  EXPECT_NEAR(now, ::time(nullptr), 5);
  uint8_t tb[crt::TIMEB_BYTES];
  HOST(_FTIME)(tb);
  EXPECT_NEAR(crt::TIMEB_TIME.get(tb), now, 5);
  EXPECT_LT(crt::TIMEB_MILLITM.get(tb), 1000);
  EXPECT_EQ(crt::TIMEB_TIMEZONE.get(tb), 0);
}

// The task number this process starts from: its id's last two digits.
std::string first_task_number() {
  char t[4];
  std::snprintf(t, sizeof t, "%02u", static_cast<unsigned>(::getpid()) % 100);
  return t;
}

TEST_F(Clib, WorkFileNamesPerTask) {
  const std::string task = first_task_number();  // this test's Windows directory is its own: the number is free
  struct {
    const char* path;
    std::string result;
  } cases[] = {
      {"C:\\TMP\\QRNSORT.FTM", "C:\\TMP\\QRNSORT.$" + task},
      {"QRNSTACK.FTM", "QRNSTACK.$" + task},
      {"D:CALCTEMP.FTM", "D:CALCTEMP.$" + task},
      {"\\TBLMURL.FTM", "\\TBLMURL.FTM"},  // a separator in the first place does not count
      {"qrnsort.ftm", "qrnsort.ftm"},  // the names are compared as written
      {"C:\\TMP\\OTHER.FTM", "C:\\TMP\\OTHER.FTM"},
      {"C:\\QRNSORT.FTM\\X", "C:\\QRNSORT.FTM\\X"},
  };
  for (auto c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    // The name is changed in place, and the result is the caller's own buffer.
    EXPECT_EQ(HOST(_CHANGE_FTM)(buf), buf);
    EXPECT_EQ(std::string(buf), c.result) << c.path;
  }
}

TEST_F(Clib, AWorkFileNumberHeldByAnotherSessionIsPassedOver) {
  // Another live session holds the number this one would start from (and
  // the next is a stale lock file of one that has ended): the next free
  // number is claimed, and kept for every later name.
  const unsigned first = static_cast<unsigned>(::getpid()) % 100;
  const std::string tasks = profile::windir() + "/tasks";
  // Has to be created here: an existing directory would fail the check, since the test relies on
  // finding no other lock files.
  ASSERT_EQ(::mkdir(tasks.c_str(), 0700), 0);
  auto lock_file = [&](unsigned n) {
    char name[16];
    std::snprintf(name, sizeof name, "/%02u.LCK", n % 100);
    return tasks + name;
  };
  int held = ::open(lock_file(first).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file, not to the process, so the host's own open of this file
  // meets the lock as if another session held it.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ::close(::open(lock_file(first + 1).c_str(), O_RDWR | O_CREAT, 0600));
  char expected[16];
  // The numbers wrap: when this process starts from 99, the next one is 00.
  std::snprintf(expected, sizeof expected, "QRNSORT.$%02u", (first + 1) % 100);
  // The second round shows that the claimed number is used again and no further one is taken.
  for (int round = 0; round < 2; ++round) {
    char buf[32] = "QRNSORT.FTM";
    HOST(_CHANGE_FTM)(buf);
    EXPECT_EQ(std::string(buf), expected);
  }
  ::close(held);
  char later[32] = "QRNSTACK.FTM";
  HOST(_CHANGE_FTM)(later);
  // The held lock was released just before, so the first number is free again, yet the name keeps
  // the claimed one. "QRNSTACK." has nine characters and "QRNSORT." eight, so both cuts leave the
  // "$" and the number.
  EXPECT_EQ(std::string(later).substr(9), std::string(expected).substr(8)) << "the number is the session's for life";
}

TEST_F(Clib, JumpPointsReturnWithTheValue) {
  auto setjmp_fn = HOST(_SETJMP);
  auto longjmp_fn = HOST(_LONGJMP);
  static uint8_t jb[crt::JMP_BUF_BYTES];
  // Static and volatile, so the count survives the jumps; an ordinary local changed after the jump
  // point was set could have any value after the return.
  static volatile int passes;
  passes = 0;
  // Returns three times: with 0 when the point is set, with 1 after the first jump and with 42
  // after the second. The jumps are made while this function is still running, as the saved frame
  // must still exist.
  int r = setjmp_fn(jb);
  passes = passes + 1;
  if (passes == 1) {
    EXPECT_EQ(r, 0);
    longjmp_fn(jb, 0);  // 0 comes back as 1
  }
  if (passes == 2) {
    EXPECT_EQ(r, 1);
    // A jump from deeper frames.
    [&] { [&] { longjmp_fn(jb, 42); }(); }();
  }
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(r, 42);

  uint8_t never_set[crt::JMP_BUF_BYTES] = {};
  // A buffer that was never set ends in an EngineExit exception and not in a jump.
  EXPECT_THROW(longjmp_fn(never_set, 1), EngineExit);
}
