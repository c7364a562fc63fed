// The command runner DCHAIN with the built-in operating-system commands
// and outside programs, in a directory of its own that is drive C:'s
// current directory: the files each command leaves, what it prints, and
// the status it reports.
#include <gtest/gtest.h>

#include "log_lines.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/console.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/engine_exit.h"
#include "qn/exit.h"
#include "qn/external_programs.h"
#include "qn/keyboard.h"
#include "qn/msgbox.h"
#include "qn/os_commands.h"

using namespace qn;
using namespace qn::test;

namespace {

// Runs command texts through DCHAIN and checks the status, the printed text and the files left on
// disk. Output reaches this string by two ways, the console writer installed in SetUp and the
// standard output caught by run(), and printed() searches both. Tests that look at several
// commands in turn clear it in between, so that a match belongs to the latest one. Answers for a
// command that asks or pauses are queued with type() beforehand, because run() returns only when
// the command is over. Refusals and failures of the built-in commands give status 99, a program
// that cannot be found gives 4.
std::string captured;
// The writer is a plain function with no context argument, so it needs a variable outside the
// fixture. The text's length comes from n and not from a zero byte.
void capture(const char* text, size_t n) { captured.append(text, n); }

// Adds to FilesTest the console capture, the run of a command and short names for files in the
// test directory.
struct OsCommandTest : FilesTest {
  void SetUp() override {
    FilesTest::SetUp();
    core_fn<void(const uint8_t*)>("QNCORE")(commons());
    // The string outlives each test, so it still holds the text of the test before. It is emptied
    // before the writer is installed.
    captured.clear();
    console::set_writer(&capture);
  }
  // Takes the writer out again, so that console output after this test does not go on filling the
  // shared string.
  void TearDown() override { console::set_writer(nullptr); }

  // Runs a command text; the status it reported.
  int16_t run(const std::string& text, int16_t* result = nullptr) {
    // The status starts at -1, which no test expects, so a DCHAIN that leaves it unset is noticed.
    // The length counts the characters without the closing zero.
    int16_t length = static_cast<int16_t>(text.size()), status = -1;
    testing::internal::CaptureStdout();
    int16_t r = CORE(DCHAIN)(&length, text.c_str(), &status);
    // Standard output is added after whatever the console writer received during the call. The
    // order of texts that came by different ways is therefore not the order of printing.
    captured += testing::internal::GetCapturedStdout();
    // DCHAIN's own return value is separate from the status; only the tests of drive letters ask
    // for it.
    if (result) *result = r;
    return status;
  }

  // F_OK asks only whether the name is there, so a read-only file and a directory count too.
  bool exists(const std::string& name) const { return ::access(at(name).c_str(), F_OK) == 0; }
  void put(const std::string& name, const std::string& bytes) const { write_bytes(at(name), bytes); }
  std::string get(const std::string& name) const { return read_bytes(at(name)); }

  // The answer lines the keyboard module's line editor will read.
  static void type(const std::string& line) {
    // The carriage return ends the answer, as the Enter key would.
    std::string keys = line + "\r";
    KEYBOARD(key::TYPE, keys.data());
  }

  bool printed(const std::string& text) const { return captured.find(text) != std::string::npos; }
  // The DOS path of the test directory.
  std::string dos_dir() const { return dos::full_current_dir(); }
};

// Sets a file's date from local clock time, so that DIR can be checked against fixed text in
// whatever time zone the test runs.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute) {
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // With -1 mktime itself decides whether summer time holds on that date, so the hour given is the
  // hour shown.
  tm.tm_isdst = -1;
  time_t t = std::mktime(&tm);
  // utimes takes the access time first and the modification time second; both are set alike.
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

time_t mtime_of(const std::string& path) {
  struct stat st;
  // A file that is not there gives 0, so two missing files would compare equal. The test that
  // compares dates reads the copy's contents first.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

}  // namespace

// ---- COPY ----------------------------------------------------------------------

TEST_F(OsCommandTest, JoiningTwoFilesAppendsTheSecondToTheFirstInTextMode) {
  put("A.TXT", "alpha\r\n\x1A");
  // The literal is in two pieces because a hexadecimal escape takes every hex digit that follows:
  // written in one piece, the a and f of "after" would become part of the number.
  put("B.TXT", "beta\r\n\x1A" "after the end");
  EXPECT_EQ(run("COPY A.TXT+B.TXT"), 0);
  // The first file's closing Ctrl-Z goes, the second is read only up to its own, and a single one
  // closes the result.
  EXPECT_EQ(get("A.TXT"), "alpha\r\nbeta\r\n\x1A");
  // The report gives the source with its full DOS path but the destination as it was typed.
  EXPECT_TRUE(printed("Copied " + dos_dir() + "\\B.TXT to A.TXT")) << captured;
  EXPECT_EQ(get("B.TXT"), "beta\r\n\x1A" "after the end");
}

TEST_F(OsCommandTest, AJoinThatAddsNothingLeavesTheFileAsItWas) {
  put("A.TXT", "text\r\n\x1A\x1A");
  EXPECT_EQ(run("COPY A.TXT+"), 0);
  // Nothing after the plus sign is no error, while a named source that does not exist is.
  EXPECT_EQ(run("COPY A.TXT+NOSUCH.TXT"), 99);
  EXPECT_EQ(get("A.TXT"), "text\r\n\x1A\x1A");
  put("E.TXT", "");
  // An empty source counts as a successful join, unlike a missing one, and A.TXT keeps both of its
  // closing bytes.
  EXPECT_EQ(run("COPY A.TXT+E.TXT"), 0);
  EXPECT_EQ(get("A.TXT"), "text\r\n\x1A\x1A") << "the closing bytes are written over, nothing more";
}

TEST_F(OsCommandTest, JoinsIntoANewFileWithOneClosingCtrlZ) {
  put("A.TXT", "one\n");
  put("B.TXT", "two\n\x1A\x1A");
  put("C.TXT", "three\n");
  // The plus sign and the comma both join, blanks around them do not matter, and lower-case names
  // find the upper-case files. The two Ctrl-Z bytes at the end of B.TXT must not end up in front
  // of the text of C.TXT.
  EXPECT_EQ(run("copy a.txt + b.txt,c.txt ALL.DAT"), 0);
  EXPECT_EQ(get("ALL.DAT"), "one\ntwo\nthree\n\x1A");
}

TEST_F(OsCommandTest, APatternCopiedToOneNewNameJoinsEveryMatch) {
  put("A.TXT", "a");
  put("B.TXT", "b");
  put("C.DAT", "c");
  // Several matches with one destination name make a join, which works in text mode and so adds a
  // Ctrl-Z. C.DAT does not match and stays out.
  EXPECT_EQ(run("COPY *.TXT BOTH.OUT"), 0);
  EXPECT_EQ(get("BOTH.OUT"), "ab\x1A");
}

TEST_F(OsCommandTest, JoiningKeepsTheOldDestinationWhenItIsOneOfTheLaterSources) {
  put("A.TXT", "first\n");
  put("B.TXT", "second\n");
  // A.TXT is both the destination and the second source. Its old text has to be read before it is
  // replaced, otherwise "first" would be lost.
  EXPECT_EQ(run("COPY B.TXT+A.TXT A.TXT"), 0);
  EXPECT_EQ(get("A.TXT"), "second\nfirst\n\x1A");
}

TEST_F(OsCommandTest, APatternCopiedToAPatternKeepsNamesDatesAndBytes) {
  // The length 8 is given because the text holds a zero byte, at which a string built from the
  // literal alone would end.
  put("A.TXT", std::string("bin\x1A\0ary", 8));
  put("B.TXT", "plain");
  set_mtime(at("A.TXT"), 2001, 2, 3, 4, 5);
  // With a pattern on both sides each file is copied by itself, byte for byte: the copy neither
  // stops at a Ctrl-Z nor adds one.
  EXPECT_EQ(run("COPY *.TXT *.BAK"), 0);
  EXPECT_EQ(get("A.BAK"), std::string("bin\x1A\0ary", 8));
  EXPECT_EQ(get("B.BAK"), "plain");
  EXPECT_EQ(mtime_of(at("A.BAK")), mtime_of(at("A.TXT")));
}

TEST_F(OsCommandTest, ACopyIntoADirectoryKeepsTheName) {
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  put("A.TXT", "x");
  // A destination that is a directory takes the file under its old name. Without a destination the
  // current directory is meant, so the copy below would fall onto its source.
  EXPECT_EQ(run("COPY A.TXT SUB"), 0);
  EXPECT_EQ(read_bytes(at("SUB/A.TXT")), "x");
  EXPECT_EQ(run("COPY A.TXT"), 99) << "onto itself in the current directory";
  EXPECT_EQ(get("A.TXT"), "x");
}

TEST_F(OsCommandTest, ACopyOntoItselfIsFoundByTheFileNotItsName) {
  put("A.TXT", "keep me");
  // A hard link is a second name for the same file, which no comparison of paths could reveal.
  ASSERT_EQ(::link(at("A.TXT").c_str(), at("LINKED.TXT").c_str()), 0);
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  // The other texts reach the file by a change of case, by a way through SUB and back, and by the
  // full path. SUB has to exist for the second of them to lead anywhere.
  const std::vector<std::string> commands = {"COPY A.TXT a.txt", "COPY A.TXT .\\SUB\\..\\A.TXT",
                                             "COPY A.TXT LINKED.TXT", "COPY A.TXT " + dos_dir() + "\\A.TXT"};
  for (const std::string& c : commands) {
    captured.clear();
    EXPECT_EQ(run(c), 99) << c;
    // The message names the source, so it is the same for all four commands.
    EXPECT_TRUE(printed("Cannot copy a file onto itself " + dos_dir() + "\\A.TXT")) << c << "\n" << captured;
    EXPECT_EQ(get("A.TXT"), "keep me") << c;
  }
}

TEST_F(OsCommandTest, AFailedCopyReportsItAndTouchesNothing) {
  put("A.TXT", "new");
  put("RO.TXT", "old");
  ASSERT_EQ(::chmod(at("RO.TXT").c_str(), 0444), 0);
  // One case for each point of failure: a missing source, a destination that may not be written, a
  // destination in a directory that does not exist, and no names at all.
  struct Case {
    const char* command;
    const char* message;
  } cases[] = {
      {"COPY NOSUCH.TXT B.TXT", "Cannot open source file"},
      {"COPY A.TXT RO.TXT", "Cannot open destination file RO.TXT"},
      {"COPY A.TXT NODIR\\B.TXT", "Cannot open destination file NODIR\\B.TXT"},
      {"COPY", "Required parameter is missing"},
  };
  for (const Case& c : cases) {
    captured.clear();
    EXPECT_EQ(run(c.command), 99) << c.command;
    EXPECT_TRUE(printed(c.message)) << c.command << "\n" << captured;
  }
  EXPECT_EQ(get("RO.TXT"), "old");
  // The first case must not leave an empty B.TXT behind when its source cannot be opened.
  EXPECT_FALSE(exists("B.TXT"));
}

TEST_F(OsCommandTest, ABreakLeavesEveryDestinationAsItWas) {
  put("BIG.TXT", std::string(20000, 'x'));
  put("OLD.TXT", "old contents\r\n\x1A");
  // The flag is set before the commands start and has to stop all three of them, so a command must
  // not reset it. The test clears it further down.
  oscom::BREAK.put(1);
  // An append in place gets back its old length and closing Ctrl-Z.
  EXPECT_EQ(run("COPY OLD.TXT+BIG.TXT"), 99);
  EXPECT_EQ(get("OLD.TXT"), "old contents\r\n\x1A");
  // A replaced destination keeps its old contents; a new one never appears.
  EXPECT_EQ(run("COPY BIG.TXT OLD.TXT"), 99);
  EXPECT_EQ(get("OLD.TXT"), "old contents\r\n\x1A");
  EXPECT_EQ(run("COPY BIG.TXT NEW.TXT"), 99);
  EXPECT_FALSE(exists("NEW.TXT"));
  oscom::BREAK.put(0);
  // The same command with the flag cleared goes through, which shows that only the break held it
  // back.
  EXPECT_EQ(run("COPY BIG.TXT OLD.TXT"), 0);
  EXPECT_EQ(get("OLD.TXT"), std::string(20000, 'x'));
  // No work file is left behind.
  std::vector<dos::Entry> all;
  dos::find_all("*.*", 0, &all);
  for (const dos::Entry& e : all) EXPECT_EQ(e.name.find(".QN"), std::string::npos) << e.name;
}

TEST_F(OsCommandTest, TheReportsGoToTheRedirectionFile) {
  put("A.TXT", "a");
  // The redirection is taken off before the names are read, so B.TXT is the destination. A single
  // sign starts the report file, the double one below adds to it.
  EXPECT_EQ(run("COPY A.TXT B.TXT > REPORT.LOG"), 0);
  EXPECT_EQ(get("REPORT.LOG"), "Copied " + dos_dir() + "\\A.TXT to B.TXT\r\n");
  EXPECT_EQ(run("COPY A.TXT C.TXT >> REPORT.LOG"), 0);
  EXPECT_EQ(get("REPORT.LOG"), "Copied " + dos_dir() + "\\A.TXT to B.TXT\r\nCopied " + dos_dir() +
                                   "\\A.TXT to C.TXT\r\n");
  // Redirected reports must not appear on the console as well.
  EXPECT_FALSE(printed("Copied"));
}

// ---- TYPE ----------------------------------------------------------------------

TEST_F(OsCommandTest, TypeShowsTheTextUpToItsEnd) {
  // Here the literal needs no split, since n is no hex digit and ends the escape by itself.
  put("A.TXT", "first line\r\nsecond line\r\n\x1Anot text");
  EXPECT_EQ(run("TYPE A.TXT"), 0);
  EXPECT_TRUE(printed("first line")) << captured;
  EXPECT_TRUE(printed("second line"));
  EXPECT_FALSE(printed("not text"));
  captured.clear();
  EXPECT_EQ(run("TYPE NOSUCH.TXT"), 99);
  EXPECT_TRUE(printed("Cannot open source file NOSUCH.TXT for TYPE command")) << captured;
}

TEST_F(OsCommandTest, TypeIntoAFileCopiesOrAppends) {
  put("A.TXT", "line\r\n");
  // With one sign the bytes are copied as they are. With two the text is joined to the file, and
  // the join puts a Ctrl-Z at the end.
  EXPECT_EQ(run("TYPE A.TXT > B.TXT"), 0);
  EXPECT_EQ(get("B.TXT"), "line\r\n");
  EXPECT_EQ(run("TYPE A.TXT >> B.TXT"), 0);
  EXPECT_EQ(get("B.TXT"), "line\r\nline\r\n\x1A");
  EXPECT_FALSE(printed("Copied")) << "TYPE copies without reports";
}

// ---- DIR -------------------------------------------------------------------------

TEST_F(OsCommandTest, DirListsNamesSizesAndDates) {
  put("REPORT.TXT", std::string(1234, 'r'));
  set_mtime(at("REPORT.TXT"), 2024, 3, 5, 14, 7);
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  set_mtime(at("SUB"), 1999, 12, 31, 0, 30);
  // A file of 5 GB (sparse) must not overflow its size or the total.
  int fd = ::open(at("HUGE.DAT").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0);
  ::close(fd);
  // The date is set after ftruncate, because changing the size would set it to the present again.
  set_mtime(at("HUGE.DAT"), 2010, 10, 10, 12, 0);

  EXPECT_EQ(run("DIR"), 0);
  EXPECT_TRUE(printed("Listing of .\\*.* files")) << captured;
  // Hours are shown on a twelve-hour clock with a or p: 14:07 is 2:07p and noon is 12:00p, but
  // half past midnight is 0:30a.
  EXPECT_TRUE(printed("REPORT   TXT      1234 03-05-24  2:07p")) << captured;
  EXPECT_TRUE(printed("SUB          <DIR>     12-31-99  0:30a")) << captured;
  // A size wider than its column keeps a blank before it.
  EXPECT_TRUE(printed("HUGE     DAT 5368709120 10-10-10 12:00p")) << captured;
  // The total is 1234 + 5368709120 = 5368710354. Directories count as entries but add no bytes.
  EXPECT_TRUE(printed("        5 file(s)  5368710354 bytes")) << captured;  // ., .., three entries
  EXPECT_TRUE(printed("bytes free")) << captured;
}

TEST_F(OsCommandTest, DirPatternsAndWhatItFindsNothingFor) {
  put("A.TXT", "a");
  put("B.DAT", "b");
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  put("SUB/INNER.TXT", "i");
  // A name without an extension is taken as A.*, unless it is a directory, whose contents are then
  // listed. A plain name and a pattern that find nothing get different messages, and neither
  // prints the heading.
  struct Case {
    const char* command;
    int16_t status;
    const char* shown;
    const char* not_shown;
  } cases[] = {
      {"DIR *.TXT", 0, "Listing of *.TXT files", "B        DAT"},
      {"dir a", 0, "Listing of A.* files", "B        DAT"},
      {"DIR SUB", 0, "INNER    TXT", "A        TXT"},
      {"DIR NOSUCH.XYZ", 99, "Could not find directory or file NOSUCH.XYZ", "Listing"},
      {"DIR *.XYZ", 99, "No file matching *.XYZ found", "Listing"},
  };
  for (const Case& c : cases) {
    captured.clear();
    EXPECT_EQ(run(c.command), c.status) << c.command;
    EXPECT_TRUE(printed(c.shown)) << c.command << "\n" << captured;
    EXPECT_FALSE(printed(c.not_shown)) << c.command << "\n" << captured;
  }
}

TEST_F(OsCommandTest, WideDirListsFiveNamesALineWithDirectoriesInBrackets) {
  for (const char* n : {"A1", "A2", "A3", "A4", "A5", "A6"}) put(n, "");
  ASSERT_EQ(::mkdir(at("D").c_str(), 0755), 0);
  // The redirection file exists before the directory is read, which is why LIST is among the
  // names. That makes ten entries, two full lines of five, each name padded to 16 columns.
  EXPECT_EQ(run("DIR /W > LIST"), 0);
  const std::string list = get("LIST");
  // ., .., A1 ... A6, D and the listing file itself, in name order.
  EXPECT_NE(list.find("[.]             [..]            A1              A2              A3              \r\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("A4              A5              A6              [D]             LIST            \r\n"),
            std::string::npos)
      << list;
}

TEST_F(OsCommandTest, PagedDirWaitsForAKeyAfterEachScreen) {
  for (int i = 0; i < 30; ++i) put("F" + std::to_string(100 + i), "");
  // The key must be waiting before the command starts, as the pause happens inside run().
  type("x");
  EXPECT_EQ(run("DIR /P"), 0);
  EXPECT_TRUE(printed("Press any key to Continue . . .")) << captured;
  // The pause comes before the 24th line: after the heading, the empty
  // line and 21 entries (., .. and F100 to F118).
  size_t pause = captured.find("Press any key");
  // rfind with a position looks backwards from there, so it finds only text printed before the
  // pause.
  EXPECT_NE(captured.rfind("F118", pause), std::string::npos);
  EXPECT_EQ(captured.rfind("F119", pause), std::string::npos);
}

TEST_F(OsCommandTest, MorePagesListingsAndTexts) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  put("LONG.TXT", text);
  // LONG.TXT is in the directory as well, but it comes after the G names and does not move the
  // place of the pause.
  for (int i = 0; i < 30; ++i) put("G" + std::to_string(100 + i), "");
  struct Case {
    const char* command;
    const char* before;  // printed before the pause
    // A listing pauses after 23 lines: the heading, the empty line, the two dot entries and G100
    // to G118. A text pauses after 24. Its lines are printed with a plain line feed in place of
    // the file's pair, which the search texts have to match.
    const char* after;   // only after it
  } cases[] = {{"DIR |MORE", "G118", "G119"}, {"TYPE LONG.TXT | more", "line 24\n", "line 25\n"}};
  for (const Case& c : cases) {
    captured.clear();
    // Each command pauses once, so each gets a key of its own.
    type("x");
    EXPECT_EQ(run(c.command), 0) << c.command;
    size_t pause = captured.find("--More--");
    ASSERT_NE(pause, std::string::npos) << c.command << "\n" << captured;
    EXPECT_NE(captured.rfind(c.before, pause), std::string::npos) << c.command << "\n" << captured;
    EXPECT_EQ(captured.rfind(c.after, pause), std::string::npos) << c.command << "\n" << captured;
    // The rest must follow after the key: a listing cut off at the pause would pass the two checks
    // above.
    EXPECT_NE(captured.find(c.after, pause), std::string::npos) << c.command << "\n" << captured;
  }
}

// ---- DEL, REN ---------------------------------------------------------------------

TEST_F(OsCommandTest, DeletingEverythingAsksFirst) {
  put("A.TXT", "a");
  put("B.DAT", "b");
  type("n");
  // A refusal by the user is no failure: the status is 0 and the files stay.
  EXPECT_EQ(run("DEL *.*"), 0);
  EXPECT_TRUE(printed("All files in directory will be deleted")) << captured;
  EXPECT_TRUE(printed("Are you sure (Y/N)? ")) << captured;
  EXPECT_TRUE(exists("A.TXT") && exists("B.DAT"));
  // Another answer asks again; Y deletes the files, never a directory.
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  // Both answers are queued at once. The first is neither yes nor no and is used up by the first
  // question, the second answers the repeated one.
  type("maybe");
  type("Y");
  // A single dot stands for the whole directory, so ERASE asks the same question as for *.*.
  EXPECT_EQ(run("ERASE ."), 0);
  EXPECT_FALSE(exists("A.TXT") || exists("B.DAT"));
  EXPECT_TRUE(exists("SUB"));
}

TEST_F(OsCommandTest, DeleteRemovesTheMatchesAndSaysWhenThereAreNone) {
  put("A.TXT", "a");
  put("B.TXT", "b");
  put("C.DAT", "c");
  put("RO.TXT", "r");
  ASSERT_EQ(::chmod(at("RO.TXT").c_str(), 0444), 0);
  // One match that cannot be removed is enough for status 99, although the other two are gone.
  EXPECT_EQ(run("DELETE *.TXT"), 99) << "the read-only file stays";
  EXPECT_FALSE(exists("A.TXT") || exists("B.TXT"));
  EXPECT_TRUE(exists("C.DAT") && exists("RO.TXT"));
  EXPECT_EQ(run("DEL NOSUCH.*"), 99);
  EXPECT_TRUE(printed("No file matching NOSUCH.* found")) << captured;
}

TEST_F(OsCommandTest, RenameMakesNewNamesFromThePattern) {
  // In a new name a star keeps what is left of the old part and a question mark keeps one
  // character: X?Z.* turns ABC.TXT into XBZ.TXT. A star without an extension drops the old one. A
  // change of case alone is allowed, though the new name matches the old file.
  struct Case {
    std::vector<const char*> files;
    const char* command;
    std::vector<const char*> after;
  } cases[] = {
      {{"A.TXT", "B.TXT", "C.DAT"}, "REN *.TXT *.BAK", {"A.BAK", "B.BAK", "C.DAT"}},
      {{"REPORT.TXT"}, "RENAME REPORT.TXT SUMMARY.LST", {"SUMMARY.LST"}},
      {{"ABC.TXT"}, "REN ABC.TXT X?Z.*", {"XBZ.TXT"}},
      {{"NOTES.TXT"}, "REN NOTES.TXT *", {"NOTES"}},
      {{"LONGFILENAME.TXT"}, "REN LONG*.TXT *.OLD", {"LONGFILENAME.OLD"}},
      {{"lower.txt"}, "REN LOWER.TXT Lower.TXT", {"Lower.TXT"}},
  };
  for (const Case& c : cases) {
    for (const char* f : c.files) put(f, f);
    EXPECT_EQ(run(c.command), 0) << c.command << "\n" << captured;
    for (const char* f : c.after) EXPECT_TRUE(exists(f)) << c.command << " should make " << f;
    // Both lists are removed so that the next case starts without these files; unlink simply fails
    // for a name that is already gone.
    for (const char* f : c.after) ::unlink(at(f).c_str());
    for (const char* f : c.files) ::unlink(at(f).c_str());
  }
}

TEST_F(OsCommandTest, RenameRefusesWhatItCannotDo) {
  put("A.TXT", "a");
  put("B.TXT", "b");
  // Unlike COPY, REN never replaces a file: B.TXT exists, so the rename is refused and both files
  // keep their contents.
  struct Case {
    const char* command;
    const char* message;
  } cases[] = {
      {"REN A.TXT", "Required parameter is missing"},
      {"REN NOSUCH.TXT X.TXT", "No file matching NOSUCH.TXT found"},
      {"REN A.TXT B.TXT", "Duplicate name or file not found"},
  };
  for (const Case& c : cases) {
    captured.clear();
    EXPECT_EQ(run(c.command), 99) << c.command;
    EXPECT_TRUE(printed(c.message)) << c.command << "\n" << captured;
  }
  EXPECT_EQ(get("A.TXT"), "a");
  EXPECT_EQ(get("B.TXT"), "b");
}

// ---- directories -------------------------------------------------------------------

TEST_F(OsCommandTest, MakeChangeAndRemoveADirectory) {
  // The path is taken before the first CD, because dos_dir() follows the current directory.
  const std::string here = dos_dir();
  EXPECT_EQ(run("MD SUB"), 0);
  EXPECT_TRUE(exists("SUB"));
  EXPECT_EQ(run("MKDIR SUB"), 99) << "it is there already";
  EXPECT_EQ(run("CD SUB"), 0);
  EXPECT_TRUE(printed("Directory set to: " + here + "\\SUB")) << captured;
  captured.clear();
  EXPECT_EQ(run("CD"), 0);
  EXPECT_TRUE(printed("Current directory is: " + here + "\\SUB")) << captured;
  // The way back comes before RD, since SUB is named relative to the directory that holds it.
  EXPECT_EQ(run("CHDIR .."), 0);
  EXPECT_EQ(run("RD SUB"), 0);
  EXPECT_FALSE(exists("SUB"));
  EXPECT_EQ(run("RMDIR SUB"), 99);
}

TEST_F(OsCommandTest, ChangeDirectoryMessages) {
  // A digit is refused as a drive just like a letter without a drive behind it. A drive alone
  // changes nothing and reports that drive's current directory.
  struct Case {
    const char* command;
    int16_t status;
    const char* message;
  } cases[] = {
      {"CD NOSUCH", 99, "Directory NOSUCH not found."},
      {"CD 1:", 99, "Invalid drive specification ( 1 )."},
      {"CD Q:", 99, "Invalid drive specification ( Q )."},
      {"CD C:", 0, "Current directory is: C:\\"},
  };
  for (const Case& c : cases) {
    captured.clear();
    EXPECT_EQ(run(c.command), c.status) << c.command;
    EXPECT_TRUE(printed(c.message)) << c.command << "\n" << captured;
  }
}

TEST_F(OsCommandTest, TheChangeDirectoryService) {
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  const std::string here = dos_dir();
  char path[oscmd::kPathBytes] = {};
  // The operation goes in and the result comes back through the same variable: 1 asks for the
  // current directory, 2 changes to the one in path. It has to be set again before each call.
  int16_t op = 1;
  EXPECT_EQ(CORE(MCHDIR)(path, &op), 0);
  EXPECT_EQ(op, 0);
  EXPECT_EQ(std::string(path), here);
  std::memset(path, 0, sizeof path);
  op = 1;
  EXPECT_EQ(CORE(CHDIR)(path, &op), 0) << "CHDIR answers without the drive";
  // The first three characters, the drive letter, the colon and the backslash, are left out of
  // this answer.
  EXPECT_EQ(std::string(path), here.substr(3));
  std::strcpy(path, "SUB");
  op = 2;
  EXPECT_EQ(CORE(MCHDIR)(path, &op), 0);
  EXPECT_EQ(dos::full_current_dir(), here + "\\SUB");
  std::strcpy(path, "NOSUCH");
  op = 2;
  EXPECT_EQ(CORE(MCHDIR)(path, &op), 999);
  EXPECT_EQ(op, 999);
  // An operation that is neither 1 nor 2 is refused with the same 999 as a directory that is not
  // there.
  op = 7;
  EXPECT_EQ(CORE(MCHDIR)(path, &op), 999);
}

// ---- the runner ----------------------------------------------------------------------

TEST_F(OsCommandTest, ADriveLetterAloneSelectsTheDrive) {
  int16_t result = 0;
  EXPECT_EQ(run("C:", &result), 0);
  EXPECT_EQ(result, 3);
  // A lower-case letter is no drive: the text goes on as a program, which
  // is not there.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("c:", &result), 4);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
}

TEST_F(OsCommandTest, AnOutsideProgramRunsWithItsArgumentsAndIsWaitedFor) {
  // The program may lie in either of two places. DCHAIN expects DOS paths, so the Unix path is
  // converted first.
  const std::string touch = dos::to_dos(::access("/usr/bin/touch", X_OK) == 0 ? "/usr/bin/touch" : "/bin/touch");
  const std::string sleep = dos::to_dos(::access("/usr/bin/sleep", X_OK) == 0 ? "/usr/bin/sleep" : "/bin/sleep");
  ASSERT_FALSE(touch.empty());
  // Every blank-separated word is an argument of its own, and nothing in
  // the text is read by a command interpreter.
  EXPECT_EQ(run(touch + " ONE TWO x;touch${IFS}THREE"), 0);
  EXPECT_TRUE(exists("ONE") && exists("TWO") && exists("x;touch${IFS}THREE"));
  EXPECT_FALSE(exists("THREE"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(sleep + " 0.4"), 0);
  // The limit lies a little below the 400 milliseconds of the sleep, which leaves room for the
  // clock while still failing if DCHAIN did not wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
}

TEST_F(OsCommandTest, AProgramThatIsNotThereFails) {
  EXPECT_EQ(run("NOSUCHPROGRAM ARG"), 4);
  // The failure's trace goes to the keyboard module's debug output, the
  // installation's log.
  std::string log;
  for (const std::string& line : test::own_log_lines()) log += line + "\n";
  EXPECT_NE(log.find("Dchain Error!! Return Code ->4"), std::string::npos) << log;
  EXPECT_NE(log.find("Error Object ->NOSUCHPROGRAM"), std::string::npos) << log;
  // DIRX is not DIR.
  testing::internal::CaptureStderr();
  // The command word has to match as a whole, so DIRX is looked for as a program and fails like
  // one.
  EXPECT_EQ(run("DIRX"), 4);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(printed("Listing"));
}

TEST_F(OsCommandTest, RefusedCommandsRunNothing) {
  const std::string touch = dos::to_dos(::access("/usr/bin/touch", X_OK) == 0 ? "/usr/bin/touch" : "/bin/touch");
  put("A.TXT", "a");
  struct Rule {
    int16_t rule;
    // Rule 2 refuses with and without a procedure as the input; rule 1 refuses only what does not
    // come from a procedure.
    int32_t procedure;
  } refused[] = {{2, 1}, {2, 0}, {1, 0}};
  for (const Rule& r : refused) {
    penvir::OS_COMMAND_RULE.put(r.rule);
    envir::PROCEDURE_INPUT.put(r.procedure);
    captured.clear();
    // The texts cover the different ways through DCHAIN: built-in commands, outside programs and a
    // drive letter. Each must be stopped before it has any effect, which the files show.
    for (const std::string& c : {std::string("DIR"), std::string("DEL A.TXT"), touch + " MADE",
                                 std::string("QNPLOTTR X"), std::string("C:")})
      EXPECT_EQ(run(c), 99) << c << " rule " << r.rule;
    EXPECT_FALSE(printed("Listing"));
    EXPECT_TRUE(exists("A.TXT"));
    EXPECT_FALSE(exists("MADE"));
  }
  // NODOS lets a procedure run them.
  penvir::OS_COMMAND_RULE.put(1);
  envir::PROCEDURE_INPUT.put(1);
  EXPECT_EQ(run(touch + " MADE"), 0);
  EXPECT_TRUE(exists("MADE"));
}

TEST(OsDisplays, FourDigitNumbers) {
  struct Case {
    // Numbers from 0 to 9999 are written from the left with at least two digits, and stars stand
    // in the places left over: 7 becomes 07**. A value outside that range shows four stars.
    int16_t value;
    const char* text;
  } cases[] = {{7, "07**"}, {0, "00**"}, {123, "123*"}, {1000, "1000"}, {9999, "9999"}, {10000, "****"}, {-1, "****"}};
  for (const Case& c : cases) {
    char buffer[5] = "****";
    CORE(ESYN)(&c.value, buffer);
    EXPECT_STREQ(buffer, c.text) << c.value;
  }
  char line[8] = "ab....";
  // The position counts from 1, so 3 is the first dot. Only the two digits are written, and the
  // dots behind them stay, unlike the stars of ESYN.
  const int16_t v = 42, position = 3;
  CORE(PESYN)(&v, line, &position);
  EXPECT_STREQ(line, "ab42..");
}

TEST_F(OsCommandTest, MessagesWithoutTheirHeader) {
  // The first number has a message, which must come without its QRN10029 header; for the second
  // nothing at all may be printed.
  const int16_t failed = 10029, low = 100;
  testing::internal::CaptureStdout();
  CORE(PCMSGS)(&failed);
  captured += testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed("OPERATING SYSTEM COMMAND FAILED")) << captured;
  EXPECT_FALSE(printed("QRN10029")) << captured;
  captured.clear();
  testing::internal::CaptureStdout();
  CORE(PCMSGS)(&low);
  captured += testing::internal::GetCapturedStdout();
  EXPECT_EQ(captured, "");
}

// ---- the ends of the engine ---------------------------------------------------------

TEST_F(OsCommandTest, TheExitRoutineClosesOnce) {
  // The engine's work file under this task's name.
  char work[16] = "QRNSML.FTM";
  // The name is changed in place into the one that belongs to this task, so the buffer must be
  // writable and the file is made only afterwards.
  host.fn<char*(char*)>("_CHANGE_FTM")(work);
  put(work, "work");
  CORE(_QRNEXIT)(0);
  EXPECT_FALSE(exists(work)) << "the first call removes the work files " << work;
  // The file is made again so that a second round of removal would show: it has to survive the
  // next call.
  put(work, "work");
  CORE(_QRNEXIT)(0);
  EXPECT_TRUE(exists(work)) << "a later call closes nothing again";
}

TEST_F(OsCommandTest, TheFatalReportEndsTheEngine) {
  const int16_t v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  testing::internal::CaptureStdout();
  try {
    CORE(BDEXIT2)(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
    // Reached only if the call comes back. The routine has to leave by throwing EngineExit.
    ADD_FAILURE() << "BDEXIT2 returned";
  } catch (const EngineExit& e) {
    EXPECT_NE(e.status, 0);
    EXPECT_TRUE(e.fatal);
  }
  // The capture ends after the catch, so it is closed on either way out of the try block.
  captured += testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed("\nCritical QUARN error !\n")) << captured;
  EXPECT_FALSE(printed("IFUN ->")) << "no register report without the debug flag";
}

TEST_F(OsCommandTest, TheMemoryNoticeGoesOn) {
  testing::internal::CaptureStdout();
  CORE(MEMFAIL)();
  captured += testing::internal::GetCapturedStdout();
  // The whole text is compared, so any further output would fail the test. Getting here also shows
  // that MEMFAIL returns to its caller.
  EXPECT_EQ(captured, "\nMemory allocation failure [QRNEXIT] !\n");
}
