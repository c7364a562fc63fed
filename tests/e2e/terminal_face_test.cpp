// What a user meets at the terminal: quarn full screen in a tmux session,
// its boxes and dialogs, its colours, its redraws, the shell that DOS
// starts, the break menu's box, the DDE server's status window, and a
// command from outside (quarn-dde) while a line is half typed at the
// prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

// Both limits are in milliseconds and go to the waits on the screen or file system. The longer one
// covers the start, meaning the first prompt and the DDE server's entry; the shorter one covers
// the reaction to a key, a command or a signal.
constexpr int kStartMs = 15000;
constexpr int kAnswerMs = 10000;

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// quarn started on the tmux terminal in a directory of its own, with a
// DDE directory of its own; extra NAME=value settings and arguments.
struct OnTerminal {
  Tmux t;
  // Members are initialised in the order they are declared, so windir must stay above dde, whose
  // initialiser reads it.
  std::string cwd = temp_dir(), windir = temp_dir();
  std::string dde = windir + "/dde";

  explicit OnTerminal(int cols = 100, int rows = 30) : t(cols, rows) {}

  bool start(const std::string& settings = "", const std::string& args = "") {
    if (!t.ok()) return false;
    // The inner sh writes its own pid and then execs quarn, which keeps that pid, so the file
    // names quarn itself. The single quotes stop the outer shell from expanding $$ to its own pid.
    // They also enclose args, which therefore must hold no single quote; settings stands outside
    // them and may, as PS1='inner$ ' does. The last echo puts the exit status on the screen, for
    // example quarn-ended-0.
    t.line("cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " QUARN_DDE_DIR=" + dde + " " + settings +
           " sh -c 'echo $$ > pid; exec " + QUARN_DIR + "/quarn " + args + "'; echo quarn-ended-$?");
    return t.wait_for(">>", kStartMs);
  }
  // Gives 0 when the pid file is missing or holds no number. Callers that signal must rule 0 out,
  // because kill with pid 0 addresses the caller's own process group.
  pid_t pid() const {
    std::ifstream f(cwd + "/pid");
    pid_t p = 0;
    f >> p;
    return p;
  }
  // The screen's last line that is not empty.
  std::string last_line() {
    // Blank rows below the text are dropped first, so the result is the lowest row in use, or an
    // empty string for a blank screen.
    std::vector<std::string> rows = t.screen();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows.empty() ? std::string() : rows.back();
  }
  // The whole row is compared, so ">>" matches only an empty prompt and not ">>MD HALFTYPED".
  bool last_line_is(const std::string& line, int ms = kAnswerMs) {
    return t.wait_until([&] { return last_line() == line; }, ms);
  }
  bool gone(const std::string& text, int ms = kAnswerMs) {
    return t.wait_until([&] { return !has(t.text(), text); }, ms);
  }
  // Ends quarn wherever it is.
  void stop() {
    // Signal 0 only probes whether the process exists. SIGCONT comes along because a process
    // stopped by SIGTSTP acts on SIGTERM only once it is continued.
    pid_t p = pid();
    if (p > 0 && ::kill(p, 0) == 0) {
      ::kill(p, SIGCONT);
      ::kill(p, SIGTERM);
    }
  }
  // A failed ASSERT returns from the test early; the destructor still runs then, so quarn does not
  // outlive the test.
  ~OnTerminal() { stop(); }
};

struct Client {
  // Stays -1 when the client was ended by a signal instead of exiting.
  int rc = -1;
  std::string out;
};

// quarn-dde with the session's DDE directory.
Client dde_client(const OnTerminal& q, const std::vector<std::string>& args) {
  // The client writes to a file that O_TRUNC empties on each call, so one call's answer never
  // mixes with the one before.
  std::string out = q.windir + "/client-out";
  // Pending stdio output is written before the fork, so the child does not start with a second
  // copy of it.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_WRONLY);
    dup2(o, 1);
    dup2(null, 2);
    // Set in the child only, after the fork, so the test process keeps its own environment.
    setenv("QUARN_DDE_DIR", q.dde.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("quarn-dde")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string program = std::string(QUARN_DIR) + "/quarn-dde";
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; the caller then sees rc 98. _exit leaves without running the
    // exit handlers inherited from the test process.
    _exit(98);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Client c;
  c.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.out = read_file(out);
  return c;
}

// Makes 60000 lines of 8 bytes, 480000 bytes in all. Each line is a command that draws an error,
// so a test can wait for the first error and still interrupt the procedure while it runs.
std::string long_procedure() {
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "RETYPE\r\n";
  return lines;
}

TEST(AtTheTerminal, ACommandFromOutsideRunsAloneAndTheHalfTypedLineStaysInTheEditor) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  // The prompt does not tell that the server can be reached, so its entry in the DDE directory is
  // awaited before the first client call.
  ASSERT_TRUE(q.t.wait_until([&] { return exists(q.dde + "/qrnserv"); }, kStartMs));
  // Typed without Enter, so it stays in the editor, which shows it in capitals.
  q.t.type("md halftyped");
  ASSERT_TRUE(q.last_line_is(">>MD HALFTYPED")) << q.t.text();

  Client c = dde_client(q, {"request", "QUARN1", "Command DIR *.QEX"});
  EXPECT_EQ(c.rc, 0);
  EXPECT_EQ(c.out, "QUARN command complete.\n");
  // The console comes back once the conversation is over: the command's
  // answer on rows of its own, then the prompt with the half line again.
  ASSERT_TRUE(q.t.wait_for("No file matching *.QEX found", kAnswerMs)) << q.t.text();
  ASSERT_TRUE(q.last_line_is(">>MD HALFTYPED")) << q.t.text();
  const std::string screen = q.t.text();
  // The first text would mean a prompt printed right behind the half line, the second the outside
  // command joined on to it.
  EXPECT_FALSE(has(screen, "HALFTYPED>>")) << screen;
  EXPECT_FALSE(has(screen, "HALFTYPED DIR")) << screen;
  EXPECT_FALSE(exists(q.cwd + "/HALFTYPED")) << "the half line never ran";

  // An execute on KEY, whose line end is longer, the same.
  Client k = dde_client(q, {"execute", "KEY", "TYPE NOSUCH.TXT"});
  EXPECT_EQ(k.rc, 0);
  ASSERT_TRUE(q.t.wait_for("NOSUCH.TXT for TYPE command", kAnswerMs)) << q.t.text();
  ASSERT_TRUE(q.last_line_is(">>MD HALFTYPED")) << q.t.text();
  EXPECT_FALSE(exists(q.cwd + "/HALFTYPED")) << "the half line never ran";

  // It is still in the editor: typing goes on behind it, and Enter runs it.
  q.t.type("X");
  ASSERT_TRUE(q.last_line_is(">>MD HALFTYPEDX")) << q.t.text();
  EXPECT_FALSE(exists(q.cwd + "/HALFTYPED"));
  q.t.keys("BSpace");
  q.t.keys("Enter");
  EXPECT_TRUE(q.t.wait_until([&] { return exists(q.cwd + "/HALFTYPED"); }, kAnswerMs)) << q.t.text();

  // FIN from outside ends quarn at its prompt; the half line is dropped,
  // never run.
  ASSERT_TRUE(q.last_line_is(">>")) << q.t.text();
  q.t.type("md second");
  ASSERT_TRUE(q.last_line_is(">>MD SECOND")) << q.t.text();
  Client fin = dde_client(q, {"request", "QUARN1", "FIN"});
  EXPECT_EQ(fin.out, "Quarn No Wait command complete.\n");
  // Once the exit status is on the screen quarn can run nothing more, so the check for SECOND
  // after it is final.
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", kAnswerMs)) << q.t.text();
  EXPECT_FALSE(exists(q.cwd + "/SECOND"));
}

TEST(AtTheTerminal, CtrlCShowsTheInterruptDialogWhoseChoicesAct) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/LONG.QEX", long_procedure());
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("EX LONG");
  // The first error proves that the procedure is under way before Ctrl+C is sent.
  ASSERT_TRUE(q.t.wait_for("ERROR AT OR NEAR LINE", kAnswerMs)) << q.t.text();

  // Kill Execution, by its letter, stops the procedure.
  q.t.keys("C-c");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", kAnswerMs)) << q.t.text();
  // The title alone could be seen while the box is still being drawn, so a button is awaited too
  // before the snapshot is taken.
  ASSERT_TRUE(q.t.wait_for("[ Show Statistics ]", kAnswerMs)) << q.t.text();
  std::string dialog = q.t.text();
  for (const char* button : {"[ Continue ]", "[ Kill Execution ]", "[ Quit QUARN ]", "[ Show Statistics ]"})
    EXPECT_TRUE(has(dialog, button)) << button << "\n" << dialog;
  q.t.type("k");
  ASSERT_TRUE(q.gone("QUARN Interrupted")) << q.t.text();
  ASSERT_TRUE(q.last_line_is(">>")) << "the procedure stopped and the engine waits\n" << q.t.text();
  EXPECT_FALSE(has(q.t.text(), "LINE60000 OF")) << "the procedure did not run to its end";

  // Show Statistics answers with a box of its own, which Enter closes.
  q.t.keys("C-c");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", kAnswerMs)) << q.t.text();
  q.t.type("s");
  ASSERT_TRUE(q.t.wait_for("Current NON-Zero Statistics", kAnswerMs)) << q.t.text();
  EXPECT_TRUE(has(q.t.text(), "[ OK ]"));
  q.t.keys("Enter");
  ASSERT_TRUE(q.gone("Current NON-Zero Statistics")) << q.t.text();

  // Quit asks first; Cancel keeps quarn, OK ends it.
  q.t.keys("C-c");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", kAnswerMs)) << q.t.text();
  q.t.type("q");
  ASSERT_TRUE(q.t.wait_for("Do you really want to Quit QUARN?", kAnswerMs)) << q.t.text();
  q.t.keys("Escape");
  ASSERT_TRUE(q.gone("Do you really want to Quit QUARN?")) << q.t.text();
  // An unknown word is a cheap probe: its error message shows that the command loop still reads
  // lines after the cancelled quit.
  q.t.line("NOSUCHWORD");
  ASSERT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: NOSUCHWORD", kAnswerMs)) << "quarn goes on\n" << q.t.text();
  q.t.keys("C-c");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", kAnswerMs)) << q.t.text();
  q.t.type("q");
  ASSERT_TRUE(q.t.wait_for("Do you really want to Quit QUARN?", kAnswerMs)) << q.t.text();
  q.t.keys("Enter");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", kAnswerMs)) << q.t.text();
}

TEST(AtTheTerminal, OrdinaryTextIsLightGreyAsItsAttributeSays) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("FOOBAR");
  ASSERT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: FOOBAR", kAnswerMs)) << q.t.text();
  std::string styled;
  for (const std::string& row : q.t.styled_screen())
    if (has(row, ">>FOOBAR")) styled = row;
  ASSERT_FALSE(styled.empty()) << q.t.text();
  // In the terminal's colour codes 37 is the normal white, shown as light grey, and 90 is bright
  // black, shown as dark grey.
  EXPECT_TRUE(has(styled, "\x1b[37m")) << "light grey: " << styled;
  EXPECT_FALSE(has(styled, "\x1b[90m")) << "not dark grey: " << styled;
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", kAnswerMs)) << q.t.text();
}

TEST(AtTheTerminal, AResizeOrAResumeRedrawsTheScreenAtOnce) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("FOOBAR");
  ASSERT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: FOOBAR", kAnswerMs)) << q.t.text();
  ASSERT_TRUE(q.last_line_is(">>")) << q.t.text();
  // Something else writes over the terminal; no key is pressed after.
  auto scribble = [&] {
    // Writing to the pane's tty directly changes the screen behind quarn's back. O_NOCTTY keeps
    // that tty from becoming the test's controlling terminal. The junk homes the cursor, clears
    // the screen and leaves one word.
    int fd = open(q.t.pane_tty().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const std::string junk = "\x1b[H\x1b[2JSCRIBBLED";
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    close(fd);
    ASSERT_TRUE(q.t.wait_for("SCRIBBLED", kAnswerMs));
  };
  // A cleared screen is not enough: the junk must be gone and both the earlier command and its
  // answer must be back.
  auto redrawn = [&] {
    return q.t.wait_until(
        [&] {
          std::string s = q.t.text();
          return !has(s, "SCRIBBLED") && has(s, ">>FOOBAR") && has(s, "UNRECOGNIZED COMMAND: FOOBAR");
        },
        kAnswerMs);
  };
  scribble();
  q.t.resize(90, 28);
  EXPECT_TRUE(redrawn()) << "after a resize\n" << q.t.text();

  scribble();
  ASSERT_EQ(::kill(q.pid(), SIGTSTP), 0);
  ASSERT_TRUE(q.t.wait_for("quarn-ended-", kAnswerMs)) << "the shell has the terminal\n" << q.t.text();
  q.t.line("fg");
  EXPECT_TRUE(redrawn()) << "after fg\n" << q.t.text();
  q.t.line("FIN");
  // The process itself is watched here, because the text quarn-ended- was already matched when
  // quarn was stopped and the shell came back.
  EXPECT_TRUE(q.t.wait_until([&] { return ::kill(q.pid(), 0) != 0; }, kAnswerMs)) << q.t.text();
}

TEST(AtTheTerminal, DosAloneRunsTheUsersShellAndQuarnsScreenComesBackWhenItEnds) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  // The special prompt tells the shell started by DOS from the outer shell and from quarn.
  ASSERT_TRUE(q.start("SHELL=/bin/sh PS1='inner$ '")) << q.t.text();
  q.t.line("FOOBAR");
  ASSERT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: FOOBAR", kAnswerMs)) << q.t.text();
  q.t.line("DOS");
  ASSERT_TRUE(q.t.wait_for("inner$", kAnswerMs)) << q.t.text();
  // The quotes make the typed line differ from its output, so the wait matches only what the shell
  // printed, not the echo of the keys.
  q.t.line("echo from-the-'shell'");
  ASSERT_TRUE(q.t.wait_for("from-the-shell", kAnswerMs)) << q.t.text();
  q.t.keys("C-c");  // the shell's, not quarn's
  q.t.line("exit");
  EXPECT_TRUE(q.t.wait_until(
      [&] {
        std::string s = q.t.text();
        return !has(s, "from-the-shell") && has(s, "UNRECOGNIZED COMMAND: FOOBAR");
      },
      kAnswerMs))
      << q.t.text();
  ASSERT_TRUE(q.last_line_is(">>")) << q.t.text();
  q.t.line("FROBOZZ");
  EXPECT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: FROBOZZ", kAnswerMs)) << "keys reach quarn again\n" << q.t.text();
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", kAnswerMs)) << q.t.text();
}

TEST(AtTheTerminal, NoDosRefusesTheShell) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start("SHELL=/bin/sh PS1='inner$ '", "NODOS")) << q.t.text();
  q.t.line("DOS");
  q.t.line("FOOBAR");
  // FOOBAR is entered after DOS, so its answer shows that DOS has been dealt with; only then does
  // the absence of inner$ mean anything.
  ASSERT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: FOOBAR", kAnswerMs)) << "the line went to quarn\n" << q.t.text();
  EXPECT_FALSE(has(q.t.text(), "inner$")) << q.t.text();
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", kAnswerMs)) << q.t.text();
}

TEST(AtTheTerminal, TheBreakMenusBoxHoldsAllSixItems) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/LONG.QEX", long_procedure());
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("EX LONG");
  ASSERT_TRUE(q.t.wait_for("ERROR AT OR NEAR LINE", kAnswerMs)) << q.t.text();
  q.t.keys("C-\\\\");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", kAnswerMs)) << q.t.text();
  EXPECT_TRUE(q.t.wait_for("Show statistics", kAnswerMs)) << "the sixth item without scrolling\n" << q.t.text();
  const std::string menu = q.t.text();
  for (const char* item :
       {"Continue", "Stop the command", "Disable typing", "Set More on", "Quit QUARN", "Show statistics"})
    EXPECT_TRUE(has(menu, item)) << item << " without scrolling\n" << menu;
  q.t.keys("Escape");
  ASSERT_TRUE(q.gone("QUARN Interrupted")) << q.t.text();
  // Quarn is ended by a signal, as the long procedure may still be running and no empty prompt is
  // sure to read a FIN. The wait below therefore asks for no particular status.
  q.stop();
  EXPECT_TRUE(q.t.wait_for("quarn-ended-", kAnswerMs)) << q.t.text();
}

}  // namespace

TEST(AtTheTerminal, TheSettingShowsTheDdeServersStatusWindowInTheConsolesCorner) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  // The setting must be in place before start(), which passes this directory to quarn as
  // QUARN_WINDIR.
  write_file(q.windir + "/WQUARN.INI", "[DDE]\r\nStatusWindow=1\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  ASSERT_TRUE(q.t.wait_for("Quarn DDE Server", kAnswerMs)) << q.t.text();
  ASSERT_TRUE(q.t.wait_until([&] { return exists(q.dde + "/qrnserv"); }, kStartMs));
  Client c = dde_client(q, {"request", "QUARN1", "Pipe"});
  EXPECT_EQ(c.out, "0\n");
  EXPECT_TRUE(q.t.wait_for("Pipe data requested.", kAnswerMs)) << q.t.text();
  EXPECT_TRUE(has(q.t.text(), "Render delay is 0 milliseconds.")) << q.t.text();
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", kAnswerMs)) << q.t.text();
}
