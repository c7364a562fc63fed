// The built-in operating-system commands and outside programs as a user
// meets them at the quarn prompt, in a working directory of their own: the
// files each command leaves, what it prints and how quarn goes on; and the
// fatal end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

// Runs quarn on scripted command lines and then inspects the files left behind, the printed text,
// the log and the exit status. A Session keeps its directories for a whole test, so successive
// run_lines() calls find each other's files, although each call starts a new quarn process. put()
// prepares files before a run, and get() and exists() look at them afterwards. dos() and dos_of()
// turn host paths into the form the engine reads and prints. The FatalEnd tests work without a
// Session, on an installation that lacks QRNERR.BIN.
struct Session {
  std::string dir = temp_dir();
  // Kept apart from dir so that quarn.log, which is written here, does not appear in directory
  // listings or counts.
  std::string windir = temp_dir();

  // Runs quarn in the directory with the typed lines.
  Result run_lines(const std::string& typed, std::vector<std::string> args = {}) {
    Invocation r;
    r.cwd = dir;
    r.windir = windir;
    r.args = std::move(args);
    r.input = typed;
    return run(r);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const { write_file(path(name), bytes); }
  std::string get(const std::string& name) const { return read_file(path(name)); }
  // Holds for directories as well as files, which the MD and RD checks rely on.
  bool exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }
  // The directory as the engine names it (drive C: is the root).
  std::string dos() const {
    // As an example, /tmp/x becomes C:\tmp\x.
    std::string d = "C:" + dir;
    for (char& c : d)
      if (c == '/') c = '\\';
    return d;
  }
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }


// Gives a file a known local time, so that the listing can be compared literally. The assertion
// needs a void function and leaves only this helper, though the test is still marked as failed.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // A negative value lets mktime find out whether summer time applies; a fixed 0 could move the
  // listed hour by one.
  tm.tm_isdst = -1;
  time_t t = std::mktime(&tm);
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

// Returns an empty string when neither directory has the program; the callers then skip their
// test.
std::string program_path(const char* name) {
  for (const char* dir : {"/usr/bin/", "/bin/"}) {
    std::string p = std::string(dir) + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

std::string dos_of(std::string native) {
  for (char& c : native)
    if (c == '/') c = '\\';
  return "C:" + native;
}

}  // namespace

TEST(OsCommands, CopyJoinsTheSecondFileOntoTheFirst) {
  Session s;
  s.put("A.TXT", "first file\r\n");
  s.put("B.TXT", "second file\r\n");
  // No target is named, so the first file is both a source and the destination.
  Result res = s.run_lines("COPY A.TXT+B.TXT\nFIN\n");
  // The result is 12 + 13 bytes of text and one closing 0x1A byte, which neither source contained.
  EXPECT_EQ(s.get("A.TXT"), "first file\r\nsecond file\r\n\x1A");
  EXPECT_EQ(s.get("B.TXT"), "second file\r\n");
  EXPECT_TRUE(has(res.out, "Copied " + s.dos() + "\\B.TXT to A.TXT\n")) << res.out;
  EXPECT_EQ(res.status, 0) << res.err;
}

TEST(OsCommands, DirListsTheDirectoryInBothForms) {
  Session s;
  s.put("REPORT.TXT", std::string(2500, 'r'));
  s.put("B.TXT", "b");
  ASSERT_EQ(::mkdir(s.path("DATA").c_str(), 0755), 0);
  set_mtime(s.path("REPORT.TXT"), 2023, 11, 9, 16, 45);
  set_mtime(s.path("B.TXT"), 1998, 1, 2, 9, 5);
  set_mtime(s.path("DATA"), 2004, 6, 30, 12, 0);
  Result res = s.run_lines("DIR\nFIN\n");
  EXPECT_TRUE(has(res.out, "Listing of .\\*.* files\n\n")) << res.out;
  EXPECT_TRUE(has(res.out, "REPORT   TXT      2500 11-09-23  4:45p\n")) << res.out;
  EXPECT_TRUE(has(res.out, "B        TXT         1 01-02-98  9:05a\n")) << res.out;
  EXPECT_TRUE(has(res.out, "DATA         <DIR>     06-30-04 12:00p\n")) << res.out;
  // The count includes ".", ".." and DATA besides the two files, while the bytes are those of the
  // files alone: 2500 + 1.
  EXPECT_TRUE(has(res.out, "        5 file(s)        2501 bytes\n")) << res.out;

  res = s.run_lines("DIR /W\nFIN\n");
  // Names are padded to sixteen columns, so five of them fill an 80-column line.
  EXPECT_TRUE(has(res.out, "[.]             [..]            B.TXT           [DATA]          REPORT.TXT\n")) << res.out;
  EXPECT_TRUE(has(res.out, "        5 file(s)        2501 bytes\n")) << res.out;
}

TEST(OsCommands, TypeShowsTheText) {
  Session s;
  s.put("A.TXT", "The first line\r\nThe second line\r\n\x1A");
  Result res = s.run_lines("TYPE A.TXT\nFIN\n");
  EXPECT_TRUE(has(res.out, "The first line\nThe second line\n")) << res.out;
  res = s.run_lines("TYPE NOSUCH.TXT\nFIN\n");
  EXPECT_TRUE(has(res.out, "Cannot open source file NOSUCH.TXT for TYPE command\n")) << res.out;
}

TEST(OsCommands, RenameMakeChangeAndRemove) {
  Session s;
  s.put("B.TXT", "b");
  Result res = s.run_lines("REN B.TXT C.TXT\nFIN\n");
  EXPECT_TRUE(s.exists("C.TXT") && !s.exists("B.TXT"));

  res = s.run_lines("MD SUB\nFIN\n");
  EXPECT_TRUE(s.exists("SUB"));
  // The change of directory ends with its run. The next one starts in dir again, and so RD is not
  // given from inside SUB.
  res = s.run_lines("CD SUB\nFIN\n");
  EXPECT_TRUE(has(res.out, "Directory set to: " + s.dos() + "\\SUB\n")) << res.out;
  res = s.run_lines("CD NOSUCH\nFIN\n");
  EXPECT_TRUE(has(res.out, "Directory NOSUCH not found.\n")) << res.out;
  res = s.run_lines("RD SUB\nFIN\n");
  EXPECT_FALSE(s.exists("SUB"));
}

TEST(OsCommands, DeletingEverythingAnsweredNoDeletesNothing) {
  Session s;
  s.put("A.TXT", "a");
  s.put("B.TXT", "b");
  // The N line is the answer to the question; without it the question would be left with FIN as
  // its next input.
  Result res = s.run_lines("DEL *.*\nN\nFIN\n");
  EXPECT_TRUE(has(res.out, "All files in directory will be deleted\nAre you sure (Y/N)? ")) << res.out;
  EXPECT_TRUE(s.exists("A.TXT") && s.exists("B.TXT"));
  res = s.run_lines("DEL A.TXT\nFIN\n");
  EXPECT_FALSE(s.exists("A.TXT"));
  EXPECT_TRUE(s.exists("B.TXT"));
}

TEST(OsCommands, AFailedCommandSaysSo) {
  Session s;
  s.put("A.TXT", "keep");
  // The two names differ only in case and must count as the same file.
  Result res = s.run_lines("COPY A.TXT a.txt\nFIN\n");
  EXPECT_TRUE(has(res.out, "Cannot copy a file onto itself " + s.dos() + "\\A.TXT\n")) << res.out;
  EXPECT_TRUE(has(res.out, "OPERATING SYSTEM COMMAND FAILED")) << res.out;
  // The refusal has to come before the target is opened for writing, or the contents would be
  // lost.
  EXPECT_EQ(s.get("A.TXT"), "keep");
}

TEST(OsCommands, AnOutsideProgramRunsWithItsArgumentsAndQuarnWaitsForIt) {
  const std::string touch = program_path("touch"), sleep = program_path("sleep");
  if (touch.empty() || sleep.empty()) GTEST_SKIP() << "no touch or sleep program";
  Session s;
  // Two names show that the arguments arrive as separate words.
  Result res = s.run_lines("DOS " + dos_of(touch) + " MADE.ONE MADE.TWO\nFIN\n");
  EXPECT_TRUE(s.exists("MADE.ONE") && s.exists("MADE.TWO")) << res.out << res.err;
  auto start = std::chrono::steady_clock::now();
  res = s.run_lines("DOS " + dos_of(sleep) + " 1\nFIN\n");
  // The limit lies slightly below the one second of sleep to allow for timer differences. A quarn
  // that did not wait would finish well before it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(res.status, 0) << res.err;
}

TEST(OsCommands, AProgramThatIsNotThereFails) {
  Session s;
  Result res = s.run_lines("DOS NOSUCHPROGRAM ARG\nFIN\n");
  // The failure's report goes to the installation's log.
  const std::string log = read_file(s.windir + "/quarn.log");
  EXPECT_TRUE(has(log, "Dchain Error!! Return Code ->4\n")) << log;
  EXPECT_TRUE(has(log, "Error Object ->NOSUCHPROGRAM\n")) << log;
  EXPECT_TRUE(has(res.out, "OPERATING SYSTEM COMMAND FAILED")) << res.out;
}

TEST(OsCommands, NodosRefusesOutsideProgramsAtTheTerminal) {
  const std::string touch = program_path("touch");
  if (touch.empty()) GTEST_SKIP() << "no touch program";
  Session s;
  // DIR is typed without DOS in front, to show that NODOS turns away the built-in commands as
  // well.
  Result res = s.run_lines("DOS " + dos_of(touch) + " MADE.TXT\nDIR\nFIN\n", {"NODOS"});
  EXPECT_FALSE(s.exists("MADE.TXT")) << res.out;
  EXPECT_FALSE(has(res.out, "Listing of")) << res.out;
}

// ---- the fatal end ----------------------------------------------------------------

TEST(FatalEnd, EndsQuarnWithTheReport) {
  Invocation r;
  r.program = install_without({"QRNERR.BIN"});
  r.input = "XYZZYQ\nFIN\n";
  Result res = run(r);
  EXPECT_TRUE(has(res.out, "\nCritical QUARN error !\n")) << res.out;
  EXPECT_TRUE(has(res.err, "Quarn has experienced a fatal error.")) << res.err;
  EXPECT_NE(res.status, 0);
  // By the usual shell convention, statuses above 128 stand for an end by a signal.
  EXPECT_LT(res.status, 128) << "an end, not a crash";
}

TEST(FatalEnd, GivesTheTerminalBack) {
  Tmux t;
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  std::string program = install_without({"QRNERR.BIN"});
  // The inner shell writes its own process number to the file pid and then uses exec, which keeps
  // that number, so the file identifies quarn itself.
  std::string cwd = temp_dir(), windir = temp_dir();
  // The shell has this test program's settings; the data files' search
  // path must not lead back to the installation's message file.
  t.line("unset QRNLOAD; cd " + cwd + " && QUARN_WINDIR=" + windir + " sh -c 'echo $$ > pid; exec " + program +
         "'; echo quarn-ended-$?");
  // The first command needs the message file.  The fatal-error box waits
  // for its OK.
  t.line("XYZZYQ");
  // Enter is sent only once the box is there; the check that follows decides whether the end came.
  if (t.wait_for("[ OK ]", 5000)) t.keys("Enter");
  if (!t.wait_for("quarn-ended-1", 5000)) {
    std::ifstream f(cwd + "/pid");
    pid_t pid = 0;
    f >> pid;
    // Keeps a hanging quarn from outliving the test. The pid stays 0 if the file could not be
    // read, and kill with 0 would signal the test's own process group.
    if (pid > 0) ::kill(pid, SIGTERM);
    FAIL() << "quarn did not end on the missing message file\n" << t.text();
  }
  std::ifstream log(windir + "/quarn.log");
  std::stringstream logged;
  logged << log.rdbuf();
  EXPECT_TRUE(has(logged.str(), "Quarn has experienced a fatal error.")) << logged.str();
  // Prints the two terminal modes as whole words. A terminal left in raw mode would give -icanon
  // and -echo, which do not match the text awaited.
  t.line("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | tr '\\n' ' '; echo end");
  EXPECT_TRUE(t.wait_for("icanon echo end", 5000)) << t.text();
  // The shell drops the empty quotes, so "usable" appears only when the command has really run,
  // and not in the echo of the typed line.
  t.line("echo us''able");
  EXPECT_TRUE(t.wait_for("usable\n", 5000)) << t.text();
}
