// The terminal session at a real terminal: qwterm and quarn's LINK and
// DIAL in tmux, on a pty whose far side is a shell (socat), from a fresh
// directory with no ezsetup.dat.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 15000;

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

// socat with a pty at `link` whose far side is bash.
struct FarShell {
  // Stays -1 when socat is missing, which makes ok() false and lets the test skip.
  pid_t pid = -1;
  explicit FarShell(const std::string& link) {
    if (std::system("command -v socat >/dev/null 2>&1") != 0) return;
    pid = fork();
    if (pid == 0) {
      // A process group of its own lets the destructor signal socat's group without hitting the
      // test's.
      setpgid(0, 0);
      // The near side is raw and without echo, so bytes pass unchanged. The far side is a second
      // pty that bash has as its controlling terminal.
      const std::string pty = "PTY,link=" + link + ",raw,echo=0";
      execlp("socat", "socat", pty.c_str(), "EXEC:bash --norc --noprofile,pty,setsid,ctty,stderr",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    struct stat st {};
    // The link exists only once socat has made its pty, and opening the line earlier would fail.
    // The loop gives it up to 500 times 10 ms, 5 seconds.
    for (int i = 0; i < 500 && stat(link.c_str(), &st) != 0; ++i) usleep(10000);
  }
  bool ok() const { return pid > 0; }
  // The negative pid addresses the whole group, and waitpid then reaps the child. The guard
  // matters: with pid still -1, kill would be aimed at process 1.
  ~FarShell() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The status line shown: row 24 of the session's screen.
bool status_shown(Tmux& t) {
  const auto rows = t.screen();
  // Rows count from 0, so rows[24] is the bottom row of the 25-row terminals used here; a shorter
  // screen gives false instead of a read past the end.
  return rows.size() > 24 && has(rows[24], "PRN:None") && has(rows[24], "RDY");
}

}  // namespace

TEST(TerminalSession, QwtermAtATerminal) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "tmux is not installed";
  const std::string cwd = temp_dir(), windir = temp_dir(), lines = temp_dir();
  FarShell far(lines + "/COM1");
  if (!far.ok()) GTEST_SKIP() << "socat is not installed";
  t.line("cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + QUARN_DIR + "/qwterm --line " + lines +
         "/COM1; echo qwterm-ended-$?");
  ASSERT_TRUE(t.wait_for("VT102/VT220 Terminal Emulator", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_until([&] { return status_shown(t); }, kWaitMs)) << t.text();
  // The shell drops the empty quotes, so the typed line reads h''i and only the output reads hi.
  // The wait wants that output as a whole row directly below the typed one.
  t.line("echo h''i");
  ASSERT_TRUE(t.wait_until([&] {
    const auto rows = t.screen();
    for (size_t r = 1; r + 1 < rows.size(); ++r)
      if (has(rows[r], "echo h''i") && rows[r + 1] == "hi") return true;
    return false;
  }, kWaitMs)) << t.text();
  // Alt+3 hides the status line and shows it again.
  t.keys("M-3");
  // The line must be seen to vanish before the second Alt+3; otherwise the next wait could pass on
  // the state from before the first key.
  ASSERT_TRUE(t.wait_until([&] { return !status_shown(t); }, kWaitMs)) << t.text();
  t.keys("M-3");
  ASSERT_TRUE(t.wait_until([&] { return status_shown(t); }, kWaitMs)) << t.text();
  // Alt+2 opens the set-up menu, End leaves it.
  t.keys("M-2");
  ASSERT_TRUE(t.wait_for("Color Selection", kWaitMs)) << t.text();
  EXPECT_TRUE(has(t.text(), "Auto Wrap"));
  t.keys("End");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Color Selection"); }, kWaitMs)) << t.text();
  EXPECT_TRUE(has(t.text(), "hi"));
  // Ctrl+End ends the session with status 0; no ezsetup.dat was written.
  t.keys("C-End");
  ASSERT_TRUE(t.wait_for("qwterm-ended-0", kWaitMs)) << t.text();
  struct stat st {};
  EXPECT_NE(stat((cwd + "/ezsetup.dat").c_str(), &st), 0);
}

// qwterm --kermit send to gkermit receiving on the far side of a pty: the
// file arrives as it was, all 256 byte values included, and the program
// ends with the result.
TEST(TerminalSession, QwtermKermitSendMovesABinaryFileUnchanged) {
  if (std::system("command -v socat >/dev/null 2>&1 && command -v gkermit >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "socat or gkermit is not installed";
  const std::string cwd = temp_dir(), windir = temp_dir(), far = temp_dir(), lines = temp_dir();
  std::string bytes;
  // Makes 8 times 256, or 2048 bytes. As 7 is odd, i * 7 takes each byte value once per round, and
  // r shifts the order: r = 1 and i = 37 give 260, cut to 4.
  for (int r = 0; r < 8; ++r)
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 7 + r) & 0xFF);
  {
    // The unnamed stream is destroyed at the end of the statement, so the file is closed before
    // qwterm reads it.
    std::ofstream(cwd + "/F.BIN", std::ios::binary) << bytes;
  }
  const pid_t peer = fork();
  if (peer == 0) {
    setpgid(0, 0);
    // The receiver works in a directory of its own, so the F.BIN found there can only be the
    // received copy and not the source.
    if (chdir(far.c_str()) != 0) _exit(126);
    const std::string pty = "PTY,link=" + lines + "/COM1,raw,echo=0";
    execlp("socat", "socat", pty.c_str(), "EXEC:gkermit -r -P -i,pty,raw,echo=0,setsid,ctty",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  struct stat st {};
  for (int i = 0; i < 500 && stat((lines + "/COM1").c_str(), &st) != 0; ++i) usleep(10000);
  // timeout ends a transfer that hangs; rc is then not 0 and the test fails instead of blocking.
  const std::string cmd = "cd " + cwd + " && QUARN_WINDIR=" + windir + " timeout 120 " + QUARN_DIR +
                          "/qwterm --line " + lines + "/COM1 --kermit send F.BIN < /dev/null > /dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  // The receiver closes the file after it acknowledged the end.
  for (int i = 0; i < 1000 && read_file(far + "/F.BIN") != bytes; ++i) usleep(10000);
  ::kill(-peer, SIGKILL);
  ::waitpid(peer, nullptr, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file(far + "/F.BIN"), bytes) << "the file as it was sent";
}

TEST(TerminalSession, QwtermRefusesASpeedTheRecordCannotHold) {
  const std::string cwd = temp_dir();
  // Standard error joins the pipe so the message can be read, and the echo adds the exit status as
  // text.
  const std::string cmd = "cd " + cwd + " && " + QUARN_DIR + "/qwterm --line /dev/null --speed 115200 2>&1; echo rc=$?";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  EXPECT_TRUE(has(out, "line speed of 115200 cannot be set")) << out;
  EXPECT_TRUE(has(out, "rc=2")) << out;
}

TEST(TerminalSession, QwtermOnALineThatCannotOpenFailsWithItsStatus) {
  const std::string cwd = temp_dir(), windir = temp_dir();
  // The directory is fresh and nothing creates nothere in it, so opening the line must fail.
  const std::string cmd = "cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + QUARN_DIR +
                          "/qwterm --line " + cwd + "/nothere </dev/null 2>&1; echo rc=$?";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  EXPECT_TRUE(has(out, "LINE NOT AVAILABLE OR NOT A DEVICE")) << out;
  // The two forms are one 16-bit value: 65536 - 32512 = 33024 = 0x8100. Its high byte, 0x81, is
  // 129, the exit status expected below.
  EXPECT_TRUE(has(out, "status -32512 (0x8100)")) << out;
  EXPECT_TRUE(has(out, "rc=129")) << out;
}

TEST(TerminalSession, LinkAndDialInQuarn) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "tmux is not installed";
  const std::string cwd = temp_dir(), windir = temp_dir(), lines = temp_dir();
  FarShell far(lines + "/COM1");
  if (!far.ok()) GTEST_SKIP() << "socat is not installed";
  // The line is the link FarShell made; the file is closed at the end of this statement, before
  // quarn starts.
  std::ofstream(windir + "/WQUARN.INI") << "[Terminal]\nLine=" << lines << "/COM1\n";
  t.line("cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + QUARN_DIR + "/quarn; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  // The second round also shows that the line can be opened again after the first session has
  // ended.
  for (const char* verb : {"LINK", "DIAL"}) {
    SCOPED_TRACE(verb);
    t.line(verb);
    ASSERT_TRUE(t.wait_until([&] { return status_shown(t); }, kWaitMs)) << t.text();
    EXPECT_EQ(t.pane_title(), "Quarn VT Session");
    t.line("echo from-the-''host");
    ASSERT_TRUE(t.wait_for("from-the-host", kWaitMs)) << t.text();
    t.keys("C-End");
    // Quarn must have the screen back before the next command is typed, or the keys would go to
    // the far shell.
    ASSERT_TRUE(t.wait_until([&] { return !status_shown(t); }, kWaitMs)) << t.text();
  }
  // The command loop takes the next command.
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

TEST(TerminalSession, AnUnusableSettingIsNamedAndNothingOpens) {
  const std::string windir = temp_dir();
  std::ofstream(windir + "/WQUARN.INI") << "[Terminal]\nLine=/dev/null\nParity=sideways\n";
  Invocation in;
  in.windir = windir;
  in.input = "LINK\nFIN\n";
  const Result r = run(in);
  // The bad setting is reported although the input is piped, which the next test shows to be a
  // reason for refusal by itself.
  EXPECT_TRUE(has(r.out, "(QRN10160) TERMINAL SETTING OF WQUARN.INI NOT USABLE: Parity=SIDEWAYS")) << r.out;
  EXPECT_EQ(r.status, 0);
}

TEST(TerminalSession, LinkWithPipedInputIsRefusedAndTheLoopGoesOn) {
  const std::string windir = temp_dir();
  std::ofstream(windir + "/WQUARN.INI") << "[Terminal]\nLine=/dev/null\n";
  Invocation in;
  in.windir = windir;
  in.input = "LINK\nDIAL\nFIN\n";
  const Result r = run(in);
  EXPECT_TRUE(has(r.out, "(QRN10151) LINK AND DIAL NEED THE FULL SCREEN OF A TERMINAL")) << r.out;
  // The echoed FIN shows that the loop read on after both refusals, and status 0 that it ended
  // normally.
  EXPECT_TRUE(has(r.out, ">>FIN")) << r.out;
  EXPECT_EQ(r.status, 0);
}
