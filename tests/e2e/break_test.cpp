// The break key on the terminal: quarn runs in a tmux session, Ctrl+\ key
// (the terminal's Ctrl+Break) opens the break menu over the screen, its
// items act on the running command, and a broken BRKBIN.BIN is reported;
// Ctrl+C's interrupt dialog kills a MODIFY run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

size_t count(const std::string& s, const std::string& t) {
  size_t n = 0;
  for (size_t at = s.find(t); at != std::string::npos; at = s.find(t, at + 1)) ++n;
  return n;
}

// quarn started on the tmux terminal in a directory of its own.
struct OnTerminal {
  Tmux t;
  std::string cwd = temp_dir(), windir = temp_dir();

  bool start(const std::string& program = QUARN_DIR "/quarn") {
    if (!t.ok()) return false;
    // The installation's data files are found from the program's own
    // directory, as a user's quarn finds them.
    t.line("cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " sh -c 'echo $$ > pid; exec " + program +
           "'; echo quarn-ended-$?");
    return t.wait_for(">>", 30000);
  }
  // The screen's last line that is not empty.
  std::string last_line() {
    std::vector<std::string> rows = t.screen();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows.empty() ? std::string() : rows.back();
  }
  void stop_quarn() {
    if (has(t.text(), "quarn-ended-")) return;
    std::ifstream f(cwd + "/pid");
    pid_t pid = 0;
    f >> pid;
    if (pid > 0) ::kill(pid, SIGTERM);
    t.wait_for("quarn-ended-", 30000);
  }
  ~OnTerminal() { stop_quarn(); }
};

TEST(BreakKey, StopEndsALongProcedureAndTheEngineGoesOn) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "RETYPE\r\n";
  write_file(q.cwd + "/LONG.QEX", lines);
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("EX LONG");
  ASSERT_TRUE(q.t.wait_for("ERROR AT OR NEAR LINE", 30000)) << q.t.text();
  q.t.keys("C-\\\\");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", 30000)) << q.t.text();
  const std::string menu = q.t.text();
  for (const char* item : {"Continue", "Stop the command", "Disable typing", "Set More on", "Quit QUARN"})
    EXPECT_TRUE(has(menu, item)) << item << "\n" << menu;
  q.t.keys("Down");
  q.t.keys("Enter");
  // Once stopped, the engine is back at its prompt for good: the screen's
  // last line is the prompt and nothing of the procedure comes after it.
  EXPECT_TRUE(q.t.wait_until([&] { return q.last_line() == ">>" && !has(q.t.text(), "QUARN Interrupted"); }, 30000))
      << "the procedure stopped and the engine waits for a command\n" << q.t.text();
  EXPECT_FALSE(has(q.t.text(), "LINE60000 OF")) << "the procedure did not run to its end";
  EXPECT_FALSE(has(q.t.text(), "QUARN Interrupted")) << "the menu is gone";
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", 30000)) << q.t.text();
}

TEST(BreakKey, StopEndsTheWholeChainOfProcedures) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  // OUTER runs MIDDLE, which runs LONG; each has a line after its EX.
  write_file(q.cwd + "/OUTER.QEX", "EX MIDDLE\r\nTYPE OUTER.TXT\r\n");
  write_file(q.cwd + "/MIDDLE.QEX", "EX LONG\r\nTYPE MIDDLE.TXT\r\n");
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "RETYPE\r\n";
  write_file(q.cwd + "/LONG.QEX", lines + "TYPE LONG.TXT\r\n");
  write_file(q.cwd + "/OUTER.TXT", "THE OUTER PROCEDURE WENT ON\r\n");
  write_file(q.cwd + "/MIDDLE.TXT", "THE MIDDLE PROCEDURE WENT ON\r\n");
  write_file(q.cwd + "/LONG.TXT", "THE LONG PROCEDURE RAN TO ITS END\r\n");
  write_file(q.cwd + "/BACK.TXT", "BACK AT THE PROMPT\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("EX OUTER");
  ASSERT_TRUE(q.t.wait_for("ERROR AT OR NEAR LINE", 30000)) << q.t.text();
  q.t.keys("C-\\\\");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", 30000)) << q.t.text();
  ASSERT_TRUE(has(q.t.text(), "Stop the command")) << q.t.text();
  q.t.keys("Down");
  q.t.keys("Enter");
  // A command typed now runs only once the engine is back at its prompt:
  // whatever the chain still ran would stand before its answer.
  q.t.line("TYPE BACK.TXT");
  ASSERT_TRUE(q.t.wait_for("BACK AT THE PROMPT", 60000)) << q.t.text();
  const std::string screen = q.t.text();
  for (const char* text : {"THE OUTER PROCEDURE WENT ON", "THE MIDDLE PROCEDURE WENT ON", "THE LONG PROCEDURE RAN TO ITS END"})
    EXPECT_FALSE(has(screen, text)) << text << "\n" << screen;
  EXPECT_FALSE(has(screen, "QUARN Interrupted")) << "the menu is gone\n" << screen;
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", 30000)) << q.t.text();
}

// "Stop the command" chosen while the engine waits at its prompt finds no
// command to stop: the command typed next runs whole.
TEST(BreakKey, StopChosenAtThePromptLeavesTheNextCommandToRun) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/BACK.TXT", "THE TYPED FILE\r\n");
  write_file(q.cwd + "/BACK.QEX", "TYPE BACK.TXT\r\nTYPE AGAIN.TXT\r\n");
  write_file(q.cwd + "/AGAIN.TXT", "THE PROCEDURE RAN TO ITS END\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  struct Case {
    const char* command;
    const char* shown;
  };
  for (const Case& c : {Case{"TYPE BACK.TXT", "THE TYPED FILE"}, Case{"EX BACK", "THE PROCEDURE RAN TO ITS END"},
                        Case{"TYPE BACK.TXT", "THE TYPED FILE"}}) {
    q.t.line("CLS");
    ASSERT_TRUE(q.t.wait_until([&] { return q.last_line() == ">>" && !has(q.t.text(), "THE "); }, 30000))
        << q.t.text();
    q.t.keys("C-\\\\");
    ASSERT_TRUE(q.t.wait_for("Stop the command", 30000)) << q.t.text();
    q.t.keys("Down");
    q.t.keys("Enter");
    // The menu is gone once its choice is taken; only then is the command
    // typed, so that no key of it goes to the menu.
    ASSERT_TRUE(q.t.wait_until([&] { return !has(q.t.text(), "QUARN Interrupted"); }, 30000)) << q.t.text();
    q.t.line(c.command);
    EXPECT_TRUE(q.t.wait_for(c.shown, 30000)) << c.command << "\n" << q.t.text();
  }
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", 30000)) << q.t.text();
}

TEST(BreakKey, ContinueLeavesTheScreenAsItWasAndASecondBreakQuits) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(q.start()) << q.t.text();
  q.t.line("NOSUCHWORD");
  ASSERT_TRUE(q.t.wait_until([&] { return has(q.t.text(), "UNRECOGNIZED COMMAND: NOSUCHWORD") && q.last_line() == ">>"; },
                             30000))
      << q.t.text();
  const std::vector<std::string> before = q.t.screen();
  q.t.keys("C-\\\\");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", 30000)) << q.t.text();
  q.t.keys("Escape");
  q.t.wait_until([&] { return q.t.screen() == before; }, 30000);
  EXPECT_EQ(q.t.screen(), before) << "the screen under the menu came back";

  q.t.keys("C-\\\\");
  ASSERT_TRUE(q.t.wait_for("QUARN Interrupted", 30000)) << q.t.text();
  q.t.keys("C-\\\\");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", 30000)) << "a break while the menu is shown quits\n" << q.t.text();
}

TEST(BreakKey, ABreakMenuFileWithAWrongSignatureGivesMessage10083EachTime) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  // The installation without its archive and with a loose BRKBIN.BIN
  // whose signature is another.
  const std::string program = install_without({"QNQRNBIN.BIN"});
  const std::string dir = program.substr(0, program.rfind('/'));
  std::ifstream in(QUARN_DIR "/../masterbin/BRKBIN.BIN", std::ios::binary);
  std::stringstream table;
  table << in.rdbuf();
  std::string bytes = table.str();
  ASSERT_GT(bytes.size(), 80u);
  bytes.replace(0, 16, "BRKBIN=01-01-99 ");
  write_file(dir + "/BRKBIN.BIN", bytes);
  ASSERT_TRUE(q.start(program)) << q.t.text();
  for (size_t n = 1; n <= 3; ++n) {
    q.t.keys("C-\\\\");
    std::string shown;
    q.t.wait_until([&] { return count(shown = q.t.text(), "(QRN10083)") >= n; }, 30000);
    EXPECT_EQ(count(shown, "(QRN10083) BREAK MENU BRKBIN.BIN MISSING OR INVALID"), n) << shown;
  }
  EXPECT_FALSE(has(q.t.text(), "Interrupted")) << "no menu";
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", 30000)) << q.t.text();
}

}  // namespace

namespace {

// A MODIFY run with DEBUG in line mode (the debugger's commands from a
// file, its lines to another): the break key's "Enter the debugger" item
// hands the run to the debugger before the next element, under the title
// "DEBUG: FROM KEYBOARD"; its QUIT ends the run there.
TEST(BreakKey, TheDebuggerItemOfAModifyRunStopsItAtTheNextElement) {
  OnTerminal q;
  if (!q.t.ok()) GTEST_SKIP() << "no tmux";
  write_file(q.cwd + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n");
  constexpr int kRecords = 600000;
  std::string records;
  for (int i = 0; i < kRecords; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "%06d", i);
    records += std::string(id) + "\r\n";
  }
  write_file(q.cwd + "/TRANS.DAT", records);
  // GO leaves the first stop; QUIT answers the break.
  write_file(q.cwd + "/CMDS.TXT", "GO\r\nQUIT\r\n");
  ASSERT_TRUE(q.start()) << q.t.text();
  for (const char* line : {"CREATE FILE EMP", "FILEDEF TRANSIN DISK TRANS.DAT", "FILEDEF HLITERM DISK CMDS.TXT",
                           "FILEDEF HLIPRINT DISK DBG.TXT", "MODIFY FILE EMP", "DEBUG", "FIXFORM FROM TRANSIN EMP_ID/A6",
                           "MATCH EMP_ID", "ON NOMATCH INCLUDE", "ON NOMATCH TYPE \"ADDED <EMP_ID>\"", "END"})
    q.t.line(line);
  ASSERT_TRUE(q.t.wait_for("ADDED ", 30000)) << q.t.text();
  q.t.keys("C-\\\\");
  ASSERT_TRUE(q.t.wait_for("Enter the debugger", 30000)) << q.t.text();
  // The debugger's item is the last of the seven.
  for (int i = 0; i < 6; ++i) q.t.keys("Down");
  q.t.keys("Enter");
  ASSERT_TRUE(q.t.wait_for("TRANSACTIONS: TOTAL=", 60000)) << q.t.text();
  const std::string screen = q.t.text();
  const size_t at = screen.find("TOTAL=");
  const int total = std::atoi(screen.c_str() + at + 6);
  EXPECT_LT(total, kRecords) << "the run ended at the break\n" << screen;
  q.t.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", 30000)) << q.t.text();
  std::ifstream f(q.cwd + "/DBG.TXT", std::ios::binary);
  std::stringstream printed;
  printed << f.rdbuf();
  EXPECT_TRUE(has(printed.str(), " DEBUG: FROM KEYBOARD")) << printed.str();
  EXPECT_EQ(count(printed.str(), " DEBUG: FROM KEYBOARD"), 1u) << "one break, one stop";
}

}  // namespace

namespace {

// A MODIFY load at the terminal: an employee master of one key field and,
// for a load from a file, a data file long enough that the run is still
// going when a key is pressed.
struct Load {
  static constexpr int kRecords = 1000000;
  OnTerminal q;

  void master() {
    write_file(q.cwd + "/EMP.MAS",
               "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
               "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n");
  }
  // Starts the load of TRANS.DAT; true once its reference lines come.
  bool start_from_file() {
    master();
    std::string records;
    for (int i = 0; i < kRecords; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "%06d", i);
      records += std::string(id) + "\r\n";
    }
    write_file(q.cwd + "/TRANS.DAT", records);
    if (!q.start()) return false;
    for (const char* line : {"CREATE FILE EMP", "FILEDEF TRANSIN DISK TRANS.DAT", "MODIFY FILE EMP",
                             "FIXFORM FROM TRANSIN EMP_ID/A6", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"})
      q.t.line(line);
    return q.t.wait_for("REFERENCE...AT TRANS", 60000);
  }
  // The counts of the statistics line, once the run has ended and the
  // engine waits at its prompt: total, accepted, rejected.
  std::vector<int> statistics() {
    std::vector<int> n;
    q.t.wait_until([&] { return has(q.t.text(), " SEGMENTS:") && q.last_line() == ">>"; }, 60000);
    const std::string screen = q.t.text();
    const size_t at = screen.find("TRANSACTIONS: TOTAL=");
    if (at == std::string::npos) return n;
    for (const char* word : {"TOTAL=", "ACCEPTED=", "REJECTED="}) {
      const size_t w = screen.find(word, at);
      if (w == std::string::npos) return {};
      n.push_back(std::atoi(screen.c_str() + w + std::strlen(word)));
    }
    return n;
  }
  // A command typed after the run comes right below its statistics: no
  // empty command line ran between them.
  void expect_next_command_right_after_the_statistics() {
    write_file(q.cwd + "/BACK.TXT", "BACK AT THE PROMPT\r\n");
    q.t.line("TYPE BACK.TXT");
    ASSERT_TRUE(q.t.wait_for("BACK AT THE PROMPT", 30000)) << q.t.text();
    const std::vector<std::string> rows = q.t.screen();
    size_t k = 0;
    while (k < rows.size() && rows[k].find(" SEGMENTS:") != 0) ++k;
    ASSERT_LT(k + 1, rows.size()) << q.t.text();
    EXPECT_EQ(rows[k + 1], ">>TYPE BACK.TXT") << q.t.text();
    EXPECT_FALSE(has(q.t.text(), "QUARN:")) << "no empty command line ran\n" << q.t.text();
  }
  // The instances the file holds, read back through the HLI.
  int stored() {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = q.cwd;
    const std::string out = run(r).out;
    const size_t at = out.find("under SYSTEM  : ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 16);
  }
};

// Kill Execution in the interrupt dialog (Ctrl+C) while MODIFY loads from
// a file: the run ends at the transaction it stopped at, which counts
// neither as read nor as rejected; the file holds what was accepted, and
// no further command line runs after the run.
TEST(InterruptDialog, KillExecutionEndsAModifyLoadCountingWhatWasStored) {
  Load l;
  if (!l.q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(l.start_from_file()) << l.q.t.text();
  l.q.t.keys("C-c");
  ASSERT_TRUE(l.q.t.wait_for("Kill Execution", 30000)) << l.q.t.text();
  l.q.t.keys("K");
  const std::vector<int> n = l.statistics();
  ASSERT_EQ(n.size(), 3u) << l.q.t.text();
  EXPECT_LT(n[0], Load::kRecords) << "the run ended at the kill\n" << l.q.t.text();
  EXPECT_EQ(n[1], n[0]) << l.q.t.text();
  EXPECT_EQ(n[2], 0) << "no transaction is rejected\n" << l.q.t.text();
  l.expect_next_command_right_after_the_statistics();
  l.q.t.line("FIN");
  ASSERT_TRUE(l.q.t.wait_for("quarn-ended-0", 30000)) << l.q.t.text();
  EXPECT_EQ(l.stored(), n[1]) << "the file holds every accepted transaction and nothing more";
}

// Kill Execution while MODIFY waits for a typed transaction, half of one
// typed: the waiting read returns, the data ends there and the half line
// is not stored.
TEST(InterruptDialog, KillExecutionWhileModifyWaitsForATransactionEndsTheData) {
  Load l;
  if (!l.q.t.ok()) GTEST_SKIP() << "no tmux";
  l.master();
  ASSERT_TRUE(l.q.start()) << l.q.t.text();
  for (const char* line : {"CREATE FILE EMP", "MODIFY FILE EMP", "FREEFORM EMP_ID", "MATCH EMP_ID",
                           "ON NOMATCH INCLUDE", "END", "A00001", "A00002"})
    l.q.t.line(line);
  ASSERT_TRUE(l.q.t.wait_until([&] { return has(l.q.t.text(), ">A00002") && l.q.last_line() == ">"; }, 30000))
      << l.q.t.text();
  l.q.t.type("A000");
  ASSERT_TRUE(l.q.t.wait_for(">A000\n", 30000)) << l.q.t.text();
  l.q.t.keys("C-c");
  ASSERT_TRUE(l.q.t.wait_for("Kill Execution", 30000)) << l.q.t.text();
  l.q.t.keys("K");
  const std::vector<int> n = l.statistics();
  EXPECT_EQ(n, (std::vector<int>{2, 2, 0})) << l.q.t.text();
  l.expect_next_command_right_after_the_statistics();
  l.q.t.line("FIN");
  ASSERT_TRUE(l.q.t.wait_for("quarn-ended-0", 30000)) << l.q.t.text();
  EXPECT_EQ(l.stored(), 2);
}

// Kill Execution while a CRTFORM screen waits in its field ends the input
// at once: the half-typed field is not taken, the screens sent before it
// are stored and counted, and no further command line runs.
TEST(InterruptDialog, KillExecutionInACrtformScreenEndsTheInputAtOnce) {
  Load l;
  if (!l.q.t.ok()) GTEST_SKIP() << "no tmux";
  l.master();
  ASSERT_TRUE(l.q.start()) << l.q.t.text();
  for (const char* line :
       {"CREATE FILE EMP", "MODIFY FILE EMP", "CRTFORM", "\"ID: <EMP_ID>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"})
    l.q.t.line(line);
  const auto blank_form = [&](const char* gone) {
    return [&l, gone] {
      const std::string s = l.q.t.text();
      return has(s, "ID:") && !has(s, gone);
    };
  };
  ASSERT_TRUE(l.q.t.wait_until(blank_form("MOD>"), 30000)) << l.q.t.text();
  l.q.t.type("A00001");
  l.q.t.keys("Enter");
  ASSERT_TRUE(l.q.t.wait_until(blank_form("A00001"), 30000)) << l.q.t.text();
  l.q.t.type("A00002");
  l.q.t.keys("Enter");
  ASSERT_TRUE(l.q.t.wait_until(blank_form("A00002"), 30000)) << l.q.t.text();
  l.q.t.type("A000");
  ASSERT_TRUE(l.q.t.wait_for("A000", 30000)) << l.q.t.text();
  l.q.t.keys("C-c");
  ASSERT_TRUE(l.q.t.wait_for("Kill Execution", 30000)) << l.q.t.text();
  l.q.t.keys("K");
  const std::vector<int> n = l.statistics();
  EXPECT_EQ(n, (std::vector<int>{2, 2, 0})) << l.q.t.text();
  l.expect_next_command_right_after_the_statistics();
  l.q.t.line("FIN");
  ASSERT_TRUE(l.q.t.wait_for("quarn-ended-0", 30000)) << l.q.t.text();
  EXPECT_EQ(l.stored(), 2);
}

// The break menu's Show statistics during a MODIFY load: Enter, Space and
// Esc each close the statistics and show the menu again; its Stop then
// ends the run with the counts of what was stored.
TEST(BreakKey, ShowStatisticsGoesBackToTheMenuOnEnterSpaceAndEsc) {
  Load l;
  if (!l.q.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(l.start_from_file()) << l.q.t.text();
  l.q.t.keys("C-\\\\");
  ASSERT_TRUE(l.q.t.wait_for("MODIFY Interrupted", 30000)) << l.q.t.text();
  const auto menu_alone = [&] {
    const std::string s = l.q.t.text();
    return has(s, "Stop the command") && !has(s, "Current NON-Zero Statistics");
  };
  for (const char* closing : {"Enter", "Space", "Escape"}) {
    SCOPED_TRACE(closing);
    l.q.t.keys("End");
    l.q.t.keys("Enter");
    ASSERT_TRUE(l.q.t.wait_for("MODIFY   Current NON-Zero Statistics", 30000)) << l.q.t.text();
    EXPECT_TRUE(has(l.q.t.text(), "INPUT:")) << l.q.t.text();
    l.q.t.keys(closing);
    EXPECT_TRUE(l.q.t.wait_until(menu_alone, 30000)) << "the menu is back\n" << l.q.t.text();
  }
  l.q.t.keys("Home");
  l.q.t.keys("Down");
  l.q.t.keys("Enter");
  const std::vector<int> n = l.statistics();
  ASSERT_EQ(n.size(), 3u) << l.q.t.text();
  EXPECT_LT(n[0], Load::kRecords) << "the run stopped\n" << l.q.t.text();
  EXPECT_EQ(n[1], n[0]) << l.q.t.text();
  EXPECT_EQ(n[2], 0) << l.q.t.text();
  l.q.t.line("FIN");
  ASSERT_TRUE(l.q.t.wait_for("quarn-ended-0", 30000)) << l.q.t.text();
  EXPECT_EQ(l.stored(), n[1]);
}

}  // namespace
