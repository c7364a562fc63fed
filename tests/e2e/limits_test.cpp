// What quarn runs and what it refuses to run, and the limits it keeps, as
// a user meets them: start-up files and procedures that another user
// could have put there, files that are no regular files, procedures that
// run themselves, full LET pools, long lines, wide numbers, drive maps,
// and settings files that cannot be read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;

namespace {

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

constexpr uid_t kOtherUser = 65534;

struct Place {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  std::string path(const std::string& name) const { return dir + "/" + name; }
  Result run_lines(const std::string& typed, std::vector<std::string> args = {"NOMENU"},
                   std::vector<std::string> env = {}) const {
    Invocation r;
    r.cwd = dir;
    r.windir = windir;
    r.args = std::move(args);
    r.input = typed;
    r.env = std::move(env);
    // A hundred procedures on a loaded machine can take a while.
    r.timeout_seconds = 120;
    return run(r);
  }
  void settings(const std::string& text) const { write_file(windir + "/WQUARN.INI", text); }
};

// The DOS name of a native path under drive C: (the root).
std::string dos_of(std::string native) {
  for (char& c : native)
    if (c == '/') c = '\\';
  return "C:" + native;
}

}  // namespace

// ---- start-up files and procedures of other users --------------------------------------

TEST(Trust, AProcedureAnotherUserCouldHavePutIsNotRun) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    const char* what;
    mode_t dir_mode;
    bool other_owner;
    const char* message;
  } cases[] = {
      {"a shared sticky directory", 01777, false, "(QRN10125) NOT RUN, ANOTHER USER CAN WRITE ITS DIRECTORY:"},
      {"a directory others may write", 0777, false, "(QRN10125) NOT RUN, ANOTHER USER CAN WRITE ITS DIRECTORY:"},
      {"another user's file", 0700, true, "(QRN10124) NOT RUN, THE FILE BELONGS TO ANOTHER USER:"},
  };
  for (const Case& c : cases) {
    Place p;
    ASSERT_EQ(chmod(p.dir.c_str(), c.dir_mode), 0);
    write_file(p.path("PROFILE.QEX"), "TYPE MARK.TXT\r\n");
    write_file(p.path("NAMED.QEX"), "TYPE MARK.TXT\r\n");
    write_file(p.path("MARK.TXT"), "THE PLANTED PROCEDURE RAN\r\n");
    if (c.other_owner) {
      ASSERT_EQ(chown(p.path("PROFILE.QEX").c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(chown(p.path("NAMED.QEX").c_str(), kOtherUser, kOtherUser), 0);
    }
    // At start-up: not run, and quarn says why and which file.
    Result start = p.run_lines("FIN\n", {});
    EXPECT_FALSE(has(start.out, "THE PLANTED PROCEDURE RAN")) << c.what << ":\n" << start.out;
    EXPECT_TRUE(has(start.out, c.message)) << c.what << ":\n" << start.out;
    EXPECT_TRUE(has(start.out, dos_of(p.path("PROFILE.QEX")))) << c.what << ":\n" << start.out;
    // Asked for by name: refused the same way.
    Result named = p.run_lines("EX NAMED\nFIN\n");
    EXPECT_FALSE(has(named.out, "THE PLANTED PROCEDURE RAN")) << c.what << ":\n" << named.out;
    EXPECT_TRUE(has(named.out, c.message)) << c.what << ":\n" << named.out;
    // A directory the settings trust: its files run.
    p.settings("[Trust]\r\nDirectories=/nowhere;" + p.dir + "/\r\n");
    Result trusted = p.run_lines("EX NAMED\nFIN\n");
    EXPECT_TRUE(has(trusted.out, "THE PLANTED PROCEDURE RAN")) << c.what << ":\n" << trusted.out;
    EXPECT_FALSE(has(trusted.out, "NOT RUN")) << c.what << ":\n" << trusted.out;
  }
}

TEST(Trust, AConfigurationFileOfAnotherUserIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Place p;
  write_file(p.path("WQUARN.CFG"), "NOPROF\r\n");
  write_file(p.path("PROFILE.QEX"), "TYPE MARK.TXT\r\n");
  write_file(p.path("MARK.TXT"), "THE PROFILE RAN\r\n");
  ASSERT_EQ(chown(p.path("WQUARN.CFG").c_str(), kOtherUser, kOtherUser), 0);
  Result r = p.run_lines("FIN\n", {});
  EXPECT_TRUE(has(r.out, "(QRN10124) NOT RUN, THE FILE BELONGS TO ANOTHER USER:")) << r.out;
  EXPECT_TRUE(has(r.out, "WQUARN.CFG")) << r.out;
  EXPECT_TRUE(has(r.out, "THE PROFILE RAN")) << "its NOPROF was not taken:\n" << r.out;
}

// ---- files that are no regular files -------------------------------------------------------

TEST(NoRegularFile, AFifoInThePlaceOfAStartUpOrProcedureFileHoldsNothingUp) {
  struct Case {
    const char* what;
    std::string fifo;  // relative to the working directory, or absolute
    std::string typed;
    const char* said;
  } cases[] = {
      {"a procedure", "NAME.QEX", "EX NAME\nFIN\n", "(QRN10123) NOT RUN, IT IS NO REGULAR FILE:"},
      {"the settings", "@WQUARN.INI", "DIR\nFIN\n", "Listing of"},
  };
  for (const Case& c : cases) {
    Place p;
    std::string where = c.fifo[0] == '@' ? p.windir + "/" + c.fifo.substr(1) : p.path(c.fifo);
    ASSERT_EQ(mkfifo(where.c_str(), 0600), 0);
    Invocation r;
    r.cwd = p.dir;
    r.windir = p.windir;
    r.args = {"NOMENU"};
    r.input = c.typed;
    r.timeout_seconds = 60;
    Result res = run(r);
    EXPECT_FALSE(has(res.err, "timed out")) << c.what;
    EXPECT_EQ(res.status, 0) << c.what << ":\n" << res.out << res.err;
    EXPECT_TRUE(has(res.out, c.said)) << c.what << ":\n" << res.out;
  }
}

TEST(NoRegularFile, AFifoNamedQuarnEnvIsNotRestored) {
  std::string program = install_without({});
  std::string dir = program.substr(0, program.rfind('/'));
  ASSERT_EQ(mkfifo((dir + "/QUARN.ENV").c_str(), 0600), 0);
  Invocation r;
  r.program = program;
  r.args = {"NOMENU"};
  r.input = "INHERIT RESTORE\nFIN\n";
  Result res = run(r);
  EXPECT_FALSE(has(res.err, "timed out"));
  EXPECT_TRUE(has(res.out, "(QRN10096)")) << res.out;
}

// ---- procedures that run themselves --------------------------------------------------------

TEST(ExNesting, AChainOfProceduresEndsAtTheLimitWithAMessage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string settings;
    int depth;  // the lines that may run before the limit
  } cases[] = {
      {"a procedure whose last line runs itself", {{"SELF.QEX", "TYPE MARK.TXT\r\nEX SELF\r\n"}}, "", 64},
      {"two procedures that run each other",
       {{"SELF.QEX", "TYPE MARK.TXT\r\nEX OTHER\r\n"}, {"OTHER.QEX", "EX SELF\r\n"}}, "", 32},
      {"a limit in the settings", {{"SELF.QEX", "TYPE MARK.TXT\r\nEX SELF\r\n"}}, "[MISC]\r\nEXNESTING=5\r\n", 5},
  };
  for (const Case& c : cases) {
    Place p;
    for (const auto& [name, text] : c.files) write_file(p.path(name), text);
    write_file(p.path("MARK.TXT"), "MARK\r\n");
    if (!c.settings.empty()) p.settings(c.settings);
    Result r = p.run_lines("EX SELF\nTYPE MARK.TXT\nFIN\n");
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_TRUE(has(r.out, "(QRN10121) PROCEDURES NESTED TOO DEEPLY, THE CHAIN IS ENDED AT:")) << c.what << ":\n"
                                                                                            << r.out;
    size_t marks = 0;
    for (size_t at = r.out.find("MARK\n"); at != std::string::npos; at = r.out.find("MARK\n", at + 1)) ++marks;
    // The chain's own lines up to the limit, then the typed TYPE after it.
    EXPECT_EQ(marks, static_cast<size_t>(c.depth) + 1) << c.what << ":\n" << r.out;
  }
}

TEST(ExNesting, ProceduresRunOneAfterAnotherAreNoNesting) {
  Place p;
  std::string many;
  for (int i = 0; i < 100; ++i) many += "EX ONE\r\n";
  write_file(p.path("MANY.QEX"), many);
  write_file(p.path("ONE.QEX"), "TYPE MARK.TXT\r\n");
  write_file(p.path("MARK.TXT"), "MARK\r\n");
  Result r = p.run_lines("EX MANY\nFIN\n");
  EXPECT_FALSE(has(r.out, "QRN10121")) << r.out;
  size_t marks = 0;
  for (size_t at = r.out.find("MARK\n"); at != std::string::npos; at = r.out.find("MARK\n", at + 1)) ++marks;
  EXPECT_EQ(marks, 100u);
}

// ---- the LET pools ---------------------------------------------------------------------------

TEST(LetPools, ADefinitionTheFullPoolsCannotTakeIsRefusedVisibly) {
  Place p;
  std::string proc = "LET\r\n";
  for (int i = 0; i < 7000; ++i) proc += "WORD" + std::to_string(10000 + i) + " = SOME TEXT FOR THE WORD\r\n";
  proc += "END\r\n";
  write_file(p.path("LETS.QEX"), proc);
  Result r = p.run_lines("LET KEPT = DIR\nEX LETS\nKEPT\nFIN\n");
  EXPECT_TRUE(has(r.out, "(QRN10122) THE LET POOLS ARE FULL, NOT DEFINED: WORD10000")) << r.out;
  EXPECT_TRUE(has(r.out, "Listing of")) << "the words defined before stay:\n" << r.out;
}

// ---- long lines and wide numbers --------------------------------------------------------------

TEST(Type, ALineLongerThanTheConsoleIsShownInPiecesOfItsWidth) {
  Place p;
  std::string line;
  for (int i = 0; i < 12000; ++i) line += static_cast<char>('A' + i % 26);
  write_file(p.path("LONG.TXT"), line + "\r\nSHORT\r\n");
  Result r = p.run_lines("TYPE LONG.TXT\nFIN\n");
  EXPECT_FALSE(has(r.out + r.err, "Max size")) << r.err;
  std::string shown;
  size_t at = r.out.find(line.substr(0, 80));
  ASSERT_NE(at, std::string::npos) << r.out.substr(0, 400);
  while (shown.size() < line.size()) {
    size_t nl = r.out.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    ASSERT_LE(nl - at, 80u);
    shown += r.out.substr(at, nl - at);
    at = nl + 1;
  }
  EXPECT_EQ(shown, line);
  EXPECT_TRUE(has(r.out, "SHORT\n"));
}

TEST(WideNumbers, SizesFromAGigabyteAndLineNumbersOverFourDigitsKeepABlank) {
  Place p;
  int fd = ::open(p.path("HUGE.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1234567890), 0);  // sparse: no disk is used
  ::close(fd);
  std::string proc;
  for (int i = 0; i < 12344; ++i) proc += "-* a comment line\r\n";
  proc += "EX NOSUCH\r\n";
  write_file(p.path("LONGPROC.QEX"), proc);
  Result r = p.run_lines("DIR HUGE.DAT\nEX LONGPROC\nFIN\n");
  EXPECT_TRUE(has(r.out, "HUGE     DAT 1234567890 ")) << r.out;
  EXPECT_TRUE(has(r.out, "ERROR AT OR NEAR LINE 12345 OF PROCEDURE")) << r.out;
}

// ---- drive maps -----------------------------------------------------------------------------

TEST(Drives, TheInstallationsFilesAreFoundWhateverTheMap) {
  struct Case {
    const char* what;
    std::string drives;
  } cases[] = {
      {"C: elsewhere, D: the root", "[Drives]\r\nC=/tmp\r\nD=/\r\n"},
      {"no drive covers the installation", "[Drives]\r\nC=/tmp\r\n"},
  };
  for (const Case& c : cases) {
    Place p;
    p.settings(c.drives);
    Result r = p.run_lines("NOSUCHVERB\nFIN\n");
    EXPECT_EQ(r.status, 0) << c.what << ":\n" << r.out << r.err;
    EXPECT_FALSE(has(r.out, "FILE NOT FOUND")) << c.what << ":\n" << r.out;
    EXPECT_TRUE(has(r.out, "(QRN10103) UNRECOGNIZED COMMAND: NOSUCHVERB")) << c.what << ":\n" << r.out;
  }
}

// ---- settings files that cannot be read ---------------------------------------------------------

TEST(Settings, AFileThatCannotBeReadIsNeverRewritten) {
  Place p;
  const std::string eis = p.windir + "/WQUARN.EIS";
  const std::string before = "[Other]\r\nKEEP=1\r\n";
  write_file(eis, before);
  ASSERT_EQ(chmod(eis.c_str(), 0), 0);
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.input = "FIN\n";
  r.args = {"NOMENU"};
  if (geteuid() == 0) {
    // root reads every file: the run is made as another user.
    ASSERT_EQ(chmod(p.dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(p.windir.c_str(), 0777), 0);
    r.program = "/usr/bin/setpriv";
    r.args = {"--reuid=65534", "--regid=65534", "--clear-groups", std::string(QUARN_DIR) + "/quarn", "NOMENU"};
  }
  Result res = run(r);
  ASSERT_EQ(chmod(eis.c_str(), 0644), 0);
  EXPECT_EQ(read_file(eis), before);
  EXPECT_TRUE(has(res.out + res.err, "Cannot write " + eis)) << res.out << res.err;
}

// ---- short of memory or of file descriptors -------------------------------------------------------

namespace {

// One run under a limit of the shell's ulimit (-v in KB of address space,
// -n in descriptors), with the descriptors the test program holds closed
// first so that the limit is what quarn gets.  The commands load modules
// after a message has been read, copy and list files and type a big one.
Result run_limited(const char* limit, long value) {
  Place p;
  write_file(p.path("ONE.QEX"), "TYPE BIG.TXT\r\nDIR\r\n");
  write_file(p.path("TWO.QEX"), "EX ONE\r\nCOPY BIG.TXT OUT.TXT\r\n");
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + " of the big file\r\n";
  write_file(p.path("BIG.TXT"), big);
  write_file(p.path("END.TXT"), "THE RUN REACHED ITS END\r\n");
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.program = "/bin/bash";
  r.args = {"-c",
            std::string("for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done; ulimit ") +
                limit + " " + std::to_string(value) + "; exec \"$0\" NOMENU",
            std::string(QUARN_DIR) + "/quarn"};
  r.input = "EX TWO\nBOGUS\n? STAT\nTYPE END.TXT\nFIN\n";
  r.timeout_seconds = 120;
  return run(r);
}

bool reached_end(const Result& r) { return has(r.out, "THE RUN REACHED ITS END"); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A run that fell short ends in order and says why; nothing that is there
// is called missing.
void expect_said_as_such(const char* limit, long value, const Result& res, const std::vector<std::string>& why) {
  const std::string all = res.out + res.err;
  const std::string what = std::string("ulimit ") + limit + " " + std::to_string(value) + ":\n" + all;
  // The dynamic loader failing before quarn's own code runs is not quarn's.
  if (res.status == 127 && has(all, "error while loading shared libraries")) return;
  EXPECT_LT(res.status, 128) << "no abort, no core dump: " << what;
  EXPECT_FALSE(has(all, "terminate called")) << what;
  EXPECT_FALSE(has(lower(all), "missing")) << what;
  EXPECT_FALSE(has(all, ": FILE NOT FOUND")) << what;
  EXPECT_FALSE(has(all, "Cannot find either")) << what;
  if (!reached_end(res) || res.status != 0) {
    bool said = false;
    for (const std::string& w : why) said = said || has(lower(all), w);
    EXPECT_TRUE(said) << "the shortage is named: " << what;
  }
}

}  // namespace

TEST(Shortage, TooFewDescriptorsAreSaidAsSuchAndNeverCalledAMissingModule) {
#ifdef __SANITIZE_ADDRESS__
  // The checkers' own runtime takes descriptors of its own before quarn does.
  GTEST_SKIP() << "descriptor limits this low leave the address checker none";
#endif
  for (long n = 4; n <= 12; ++n) expect_said_as_such("-n", n, run_limited("-n", n), {"too many open files"});
  // With enough descriptors the whole run is done.
  EXPECT_TRUE(reached_end(run_limited("-n", 64)));
}

TEST(Shortage, TooLittleMemoryIsSaidAsSuchAndNeverCrashes) {
#ifdef __SANITIZE_ADDRESS__
  // The address checker reserves its shadow memory at start: under a limit
  // of address space it cannot start at all.
  GTEST_SKIP() << "address-space limits and the address checker exclude each other";
#endif
  // The least address space (in steps of 250 KB) with which the whole run is
  // done, found by halving; then every limit from well below it up to it,
  // where each start-up step and each module load in turn runs short.
  long low = 4000, high = 1000000;
  ASSERT_TRUE(reached_end(run_limited("-v", high)));
  while (high - low > 250) {
    const long mid = (low + high) / 2;
    (reached_end(run_limited("-v", mid)) ? high : low) = mid;
  }
  for (long v = high - 3000; v <= high + 500; v += 100)
    expect_said_as_such("-v", v, run_limited("-v", v), {"memory", "can't allocate"});
}

// ---- the log on a terminal --------------------------------------------------------------------------

TEST(TerminalLog, StandardErrorIsNeverSentThroughALinkInThePlaceOfTheLog) {
  qn::test::Tmux t;
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  Place p;
  const std::string target = p.dir + "/someone-elses-file";
  write_file(target, "keep me\n");
  ASSERT_EQ(symlink(target.c_str(), (p.windir + "/quarn.log").c_str()), 0);
  t.line("cd " + p.dir + " && env -u QRNLOAD QUARN_WINDIR=" + p.windir + " QUARN_DDE_DIR=" + p.windir + "/dde " +
         QUARN_DIR + "/quarn NOMENU; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", 20000)) << t.text();
  // A frame too long for the bridge: it says so on standard error.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s/dde/qrnserv", p.windir.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const unsigned char head[5] = {0xFF, 0xFF, 0xFF, 0xFF, 1};
  ASSERT_EQ(send(fd, head, sizeof head, MSG_NOSIGNAL), 5);
  char c;
  EXPECT_LE(recv(fd, &c, 1, 0), 0) << "the link is ended";
  close(fd);
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", 20000)) << t.text();
  EXPECT_EQ(read_file(target), "keep me\n");
  struct stat st {};
  ASSERT_EQ(lstat((p.windir + "/quarn.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
