// quarn on a terminal: the console window drawn full screen, the typed
// line echoed where the line editor puts it, the engine's answers below
// it, and the terminal given back however quarn ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kStartMs = 15000;  // quarn's start, its first prompt
constexpr int kAnswerMs = 5000;  // one command's answer

// The terminal echoes what is typed and reads it a line at a time, and a
// command typed at the shell runs and shows its output.
void expect_usable(Tmux& t) {
  t.line("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | tr '\\n' ' '; echo end");
  EXPECT_TRUE(t.wait_for("icanon echo end", 5000)) << t.text();
  t.line("echo us''able");
  EXPECT_TRUE(t.wait_for("usable\n", 5000)) << t.text();
}

// quarn started from the shell of a tmux session, in a working directory
// and a settings directory of its own; its process id is kept in a file,
// and the shell says "quarn-ended-<status>" when it is over.
struct QuarnOnTerminal {
  Tmux t;
  std::string cwd = temp_dir();
  std::string windir = temp_dir();

  explicit QuarnOnTerminal(int cols = 100, int rows = 30) : t(cols, rows) {}

  bool start(const std::string& program = std::string(QUARN_DIR) + "/quarn") {
    if (!t.ok()) return false;
    t.line("cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " sh -c 'echo $$ > pid; exec " + program +
           "'; echo quarn-ended-$?");
    return true;
  }
  pid_t pid() const {
    std::ifstream f(cwd + "/pid");
    pid_t p = 0;
    f >> p;
    return p;
  }
  // The row that shows exactly this text, -1 when none.
  int row_of(const std::string& line) {
    std::vector<std::string> s = t.screen();
    auto it = std::find(s.begin(), s.end(), line);
    return it == s.end() ? -1 : static_cast<int>(it - s.begin());
  }
  // Waits for the prompt of the line editor with the cursor behind it.
  bool wait_for_prompt(int ms) {
    return t.wait_until(
        [&] {
          auto [x, y] = t.cursor();
          std::vector<std::string> s = t.screen();
          return x == 2 && y >= 0 && y < static_cast<int>(s.size()) && s[static_cast<size_t>(y)] == ">>";
        },
        ms);
  }
  void command(const std::string& text) { t.line(text); }
};

TEST(ConsoleOnATerminal, TheTypedLineAndTheAnswerStandWhereTheConsolePutThemAndTheTerminalIsUsableAfterFin) {
  QuarnOnTerminal q;
  if (!q.start()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  int prompt_row = q.t.cursor().second;

  q.command("foobar");
  ASSERT_TRUE(q.t.wait_for("(QRN10103) UNRECOGNIZED COMMAND: FOOBAR", kAnswerMs)) << q.t.text();
  ASSERT_TRUE(q.wait_for_prompt(kAnswerMs)) << q.t.text();
  std::vector<std::string> s = q.t.screen();
  // The editor echoed the line (in upper case) behind the prompt; the
  // answer is the console's next line, and the next prompt follows it.
  ASSERT_GT(s.size(), size_t(prompt_row + 2));
  EXPECT_EQ(s[prompt_row], ">>FOOBAR") << q.t.text();
  EXPECT_EQ(s[prompt_row + 1], "(QRN10103) UNRECOGNIZED COMMAND: FOOBAR") << q.t.text();
  EXPECT_EQ(s[prompt_row + 2], ">>") << q.t.text();
  EXPECT_EQ(q.t.cursor(), std::make_pair(2, prompt_row + 2));
  for (size_t r = 25; r < s.size(); ++r) EXPECT_EQ(s[r], "") << "below the console's 25 rows: " << r;

  // The answer is drawn in a colour of its own on its background.
  std::string styled = q.t.styled_screen()[prompt_row + 1];
  EXPECT_NE(styled.find("\x1b["), std::string::npos) << "drawn with the console's colours";

  q.command("FIN");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
  s = q.t.screen();
  int ended = q.row_of("quarn-ended-0");
  EXPECT_EQ(s[prompt_row + 2], ">>FIN") << "the last screen stays: " << q.t.text();
  EXPECT_GT(ended, prompt_row + 2) << "the shell goes on below the console's last line: " << q.t.text();
  expect_usable(q.t);
}

TEST(ConsoleOnATerminal, TheLineEditorsKeysEditTheLineOnTheScreen) {
  QuarnOnTerminal q;
  if (!q.start()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  struct Case {
    const char* typed;
    const char* keys;  // tmux key names pressed after it
    const char* line;  // the line on the screen before Enter
    int column;        // the cursor's column then
  } cases[] = {
      {"abc", "Left Left BSpace", ">>BC", 2},
      {"abcd", "Home DC", ">>BCD", 2},
      {"abc", "Escape", ">>", 2},
      {"abcd", "Home Right IC", ">>ABCD", 3},
      {"bcd", "Home IC", ">>BCD", 2},
      {"abc", "Home End", ">>ABC", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.keys);
    int row = q.t.cursor().second;
    q.t.type(c.typed);
    q.t.keys(c.keys);
    ASSERT_TRUE(q.t.wait_until([&] { return q.t.cursor() == std::make_pair(c.column, row); }, kAnswerMs))
        << q.t.text();
    EXPECT_TRUE(q.t.wait_until([&] { return q.t.screen()[static_cast<size_t>(row)] == c.line; }, kAnswerMs))
        << q.t.text();
    // A Z typed now, then Enter: the engine's answer names the line.
    q.t.type("Z");
    q.t.keys("Enter");
    ASSERT_TRUE(q.wait_for_prompt(kAnswerMs)) << q.t.text();
  }
  std::string all = q.t.text();
  // The Z typed last went where the cursor stood: inserted in insert mode,
  // over the character at the cursor otherwise, appended at the end.
  for (const char* answer : {"UNRECOGNIZED COMMAND: ZC\n", "UNRECOGNIZED COMMAND: ZCD\n",
                             "UNRECOGNIZED COMMAND: Z\n", "UNRECOGNIZED COMMAND: AZBCD\n",
                             "UNRECOGNIZED COMMAND: ZBCD\n", "UNRECOGNIZED COMMAND: ABCZ\n"})
    EXPECT_NE(all.find(answer), std::string::npos) << answer << all;
  q.command("FIN");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
}

// Insert mode is shown by the block cursor while it is on, and the line
// ends with the normal cursor again (the terminal is told each shape).
TEST(ConsoleOnATerminal, InsertModeShowsTheBlockCursorUntilTheLineEnds) {
  QuarnOnTerminal q;
  if (!q.start()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  const std::string log = q.cwd + "/terminal-output";
  q.t.record_output(log);
  auto written = [&] {
    std::ifstream f(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const std::string block = "\x1b[2 q", normal = "\x1b[4 q";
  q.t.type("abc");
  q.t.keys("Home IC");
  ASSERT_TRUE(q.t.wait_until([&] { return written().find(block) != std::string::npos; }, kAnswerMs))
      << "the block cursor while inserting";
  q.t.type("Z");
  q.t.keys("Enter");
  ASSERT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: ZABC", kAnswerMs)) << q.t.text();
  ASSERT_TRUE(q.wait_for_prompt(kAnswerMs)) << q.t.text();
  EXPECT_TRUE(q.t.wait_until(
      [&] {
        const std::string w = written();
        return w.rfind(normal) != std::string::npos && w.rfind(normal) > w.rfind(block);
      },
      kAnswerMs))
      << "the normal cursor at the next prompt";
  q.command("FIN");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
}

TEST(ConsoleOnATerminal, AProceduresOutputAppearsOnTheScreen) {
  QuarnOnTerminal q;
  if (!q.start()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/T.QEX", "RETYPE\r\nREMOTE\r\n");
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  int prompt_row = q.t.cursor().second;
  q.command("EX T");
  ASSERT_TRUE(q.t.wait_for("(QRN10017) REMOTE REQUEST MISSING", kAnswerMs)) << q.t.text();
  ASSERT_TRUE(q.wait_for_prompt(kAnswerMs)) << q.t.text();
  std::vector<std::string> s = q.t.screen();
  EXPECT_EQ(s[prompt_row], ">>EX T");
  std::vector<int> rows;
  for (const char* line : {"(QRN026) NO PREVIOUS REPORT FOR THIS COMMAND", "(QRN10017) REMOTE REQUEST MISSING"})
    rows.push_back(q.row_of(line));
  EXPECT_GT(rows[0], prompt_row) << q.t.text();
  EXPECT_GT(rows[1], rows[0]) << q.t.text();
  EXPECT_EQ(q.t.cursor().second, rows[1] + 1) << "the next prompt follows the procedure's last line";
  q.command("FIN");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
  expect_usable(q.t);
}

TEST(ConsoleOnATerminal, OutputBeyondTheLastRowScrollsTheConsoleAndTheShellGoesOnBelowIt) {
  struct Case {
    int cols, rows;  // the terminal
    int top;         // the console row in the terminal's first row
  } cases[] = {{100, 30, 0}, {80, 25, 0}, {80, 24, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    QuarnOnTerminal q(c.cols, c.rows);
    if (!q.start()) GTEST_SKIP() << "no tmux";
    ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
    for (int i = 1; i <= 14; ++i) {
      q.command("X" + std::to_string(i));
      ASSERT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: X" + std::to_string(i) + "\n", kAnswerMs)) << q.t.text();
    }
    ASSERT_TRUE(q.wait_for_prompt(kAnswerMs)) << q.t.text();
    std::vector<std::string> s = q.t.screen();
    // 14 commands of two lines each and the prompt fill more than 25 rows:
    // the console's last row holds the prompt, the rows above the last
    // commands, the first ones are gone.  A terminal of fewer rows shows
    // the rows that hold the cursor.
    EXPECT_EQ(q.t.cursor(), std::make_pair(2, 24 - c.top));
    EXPECT_EQ(s[24 - c.top], ">>");
    EXPECT_EQ(s[23 - c.top], "(QRN10103) UNRECOGNIZED COMMAND: X14");
    EXPECT_EQ(q.row_of(">>X4"), 2 - c.top) << q.t.text();
    EXPECT_EQ(q.row_of(">>X1"), -1);
    q.command("FIN");
    ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
    EXPECT_NE(q.row_of(">>FIN"), -1) << q.t.text();
    EXPECT_GT(q.row_of("quarn-ended-0"), q.row_of(">>FIN")) << q.t.text();
    expect_usable(q.t);
  }
}

// A long TYPE full screen: every row of the console is drawn whole at
// the end, however many lines went by (after about 13,300 lines the rows
// once showed only the characters that changed, the rest blank).
TEST(ConsoleOnATerminal, ALongTypeLeavesItsLastLinesWholeOnTheScreen) {
  QuarnOnTerminal q;
  if (!q.start()) GTEST_SKIP() << "no tmux";
  const int lines = 30000;
  std::string text;
  auto line_of = [](int i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%8d  CUSTOMER %-20s  REGION %-6s  AMOUNT %12.2f", i,
                  i % 3 ? "SMITH AND SONS" : "JONES LTD", i % 2 ? "NORTH" : "SOUTH", (i % 977) * 13.25);
    return std::string(buf);
  };
  for (int i = 1; i <= lines; ++i) text += line_of(i) + "\r\n";
  write_file(q.cwd + "/BIG.TXT", text);
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  q.command("TYPE BIG.TXT");
  ASSERT_TRUE(q.t.wait_for(line_of(lines), 60000)) << q.t.text();
  ASSERT_TRUE(q.wait_for_prompt(kAnswerMs)) << q.t.text();
  std::vector<std::string> s = q.t.screen();
  ASSERT_GE(s.size(), 25u);
  // The prompt on the last row, the empty rest of the file's last line
  // above it, and the file's last 23 lines above that.
  EXPECT_EQ(s[24], ">>");
  EXPECT_EQ(s[23], "");
  for (int r = 0; r < 23; ++r) EXPECT_EQ(s[static_cast<size_t>(r)], line_of(lines - 22 + r)) << "row " << r;
  q.command("FIN");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
}

TEST(ConsoleOnATerminal, TheTitleOptionNamesTheWindow) {
  QuarnOnTerminal q;
  if (!q.start(std::string(QUARN_DIR) + "/quarn TITLE=DEMO NOMENU")) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  EXPECT_TRUE(q.t.wait_until([&] { return q.t.pane_title().rfind("DEMO  [", 0) == 0; }, kAnswerMs))
      << q.t.pane_title();
  q.command("FIN");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
}

TEST(ConsoleOnATerminal, AFatalEndShowsItsReportAndGivesTheTerminalBack) {
  QuarnOnTerminal q;
  // Without its message file the engine ends at the first message (with no
  // menu asked for, the first is the answer to the command).
  if (!q.start(install_without({"QRNERR.BIN"}) + " NOMENU")) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  q.command("FOOBAR");
  // The fatal-error box is shown over the console and waits for its OK.
  ASSERT_TRUE(q.t.wait_for("Quarn has experienced a fatal error.", kAnswerMs)) << q.t.text();
  EXPECT_TRUE(q.t.wait_for("[ OK ]", kAnswerMs)) << q.t.text();
  q.t.keys("Enter");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-1\n", kAnswerMs)) << q.t.text();
  EXPECT_NE(q.row_of(" Qrnerr.bin: FILE NOT FOUND"), -1) << q.t.text();
  int report = q.row_of("Critical QUARN error !");
  EXPECT_NE(report, -1) << q.t.text();
  EXPECT_GT(q.row_of("quarn-ended-1"), report) << q.t.text();
  // The box's words are kept in the log too.
  EXPECT_NE(read_file(q.windir + "/quarn.log").find("Quarn has experienced a fatal error."), std::string::npos);
  expect_usable(q.t);
}

TEST(ConsoleOnATerminal, TheTerminalIsGivenBackWhenQuarnIsKilledWhileItWaits) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    QuarnOnTerminal q;
    if (!q.start()) GTEST_SKIP() << "no tmux";
    ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
    q.t.type("HALF");
    ASSERT_TRUE(q.t.wait_for(">>HALF", kAnswerMs)) << q.t.text();
    pid_t pid = q.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    // The shell drops the rest of its command line after an interrupt and
    // prompts at once.
    ASSERT_TRUE(q.t.wait_for(sig == SIGINT ? "\n$\n" : "\nquarn-ended-" + std::to_string(128 + sig) + "\n", kAnswerMs))
        << q.t.text();
    expect_usable(q.t);
  }
}

TEST(ConsoleOnATerminal, TheEnginesWordsAppearWhereTheConsolePutThemWhenTheEngineCannotStart) {
  QuarnOnTerminal q;
  if (!q.start(install_without({"libqnscreen.so"}))) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-1\n", kStartMs)) << q.t.text();
  std::vector<std::string> screen = q.t.screen();
  ASSERT_GE(screen.size(), 5u);
  // The console's text begins with a line feed: its first row stays blank
  // (the typed command line was cleared), the two lines follow.
  EXPECT_EQ(screen[0], "");
  EXPECT_EQ(screen[1], "Cannot find either qrnscr okexit or root");
  EXPECT_EQ(screen[2], "Fatal QUARN exit.");
  EXPECT_EQ(screen[3], "quarn-ended-1") << "the shell goes on below the console's last line";
  expect_usable(q.t);
}

// How often a process has given up the processor of its own accord: a
// process that waits in one poll does so once per wake-up, one that
// sleeps a millisecond at a time a thousand times a second.
long voluntary_switches(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == "voluntary_ctxt_switches:") {
      long n = -1;
      f >> n;
      return n;
    }
  }
  return -1;
}

// Over a second of waiting at its prompt, quarn wakes only when it has
// something to do.
constexpr long kIdleWakeups = 20;

TEST(ConsoleOnATerminal, IdleAtItsPromptQuarnSleepsUntilAKeyComes) {
  QuarnOnTerminal q;
  if (!q.start()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.wait_for_prompt(kStartMs)) << q.t.text();
  pid_t pid = q.pid();
  ASSERT_GT(pid, 0);
  long before = voluntary_switches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = voluntary_switches(pid);
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, kIdleWakeups);
  q.command("FOOBAR");
  EXPECT_TRUE(q.t.wait_for("UNRECOGNIZED COMMAND: FOOBAR", kAnswerMs)) << "a key still wakes it";
  q.command("FIN");
  ASSERT_TRUE(q.t.wait_for("\nquarn-ended-0\n", kAnswerMs)) << q.t.text();
}

TEST(ConsoleOnAPipe, IdleWaitingForItsNextLineQuarnSleepsUntilTheLineComes) {
  std::string dir = temp_dir();
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    if (chdir(dir.c_str()) != 0) _exit(97);
    setenv("QUARN_WINDIR", dir.c_str(), 1);
    unsetenv("QRNLOAD");
    execl((std::string(QUARN_DIR) + "/quarn").c_str(), "quarn", "NOMENU", static_cast<char*>(nullptr));
    _exit(98);
  }
  close(in[0]);
  close(out[1]);
  auto write_line = [&](const std::string& l) { return ::write(in[1], l.data(), l.size()) == ssize_t(l.size()); };
  // What quarn wrote so far, read until it holds the text.
  std::string got;
  auto read_until = [&](const std::string& text) {
    while (got.find(text) == std::string::npos) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  ASSERT_TRUE(write_line("FOOBAR\n"));
  // The answer, then the prompt quarn writes as it begins to wait.
  ASSERT_TRUE(read_until("UNRECOGNIZED COMMAND: FOOBAR\n>>")) << got << "(the answer comes before quarn waits again)";
  // The prompt is written just before the wait begins; on a loaded machine
  // quarn may not have reached its poll yet, so the count starts a little
  // later.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long before = voluntary_switches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = voluntary_switches(pid);
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, kIdleWakeups);
  ASSERT_TRUE(write_line("QUUX\n"));
  EXPECT_TRUE(read_until("UNRECOGNIZED COMMAND: QUUX")) << got;
  close(in[1]);  // the end of input ends quarn in order
  read_until("\xff");
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ConsoleOnATerminal, PipedInputKeepsTheLineFace) {
  Invocation r;
  r.input = "FOOBAR\nFIN\n";
  Result res = run(r);
  EXPECT_EQ(res.out.find("\x1b["), std::string::npos) << "no terminal sequences on a pipe";
  EXPECT_NE(res.out.find("(QRN10103) UNRECOGNIZED COMMAND: FOOBAR"), std::string::npos) << res.out;
  EXPECT_EQ(res.status, 0);

  r = Invocation{};
  r.program = install_without({"libqnscreen.so"});
  r.input = "FIN\n";
  res = run(r);
  EXPECT_EQ(res.out.find("\x1b["), std::string::npos) << "no terminal sequences on a pipe";
  EXPECT_NE(res.out.find("Fatal QUARN exit.\n"), std::string::npos) << res.out;
}

}  // namespace
