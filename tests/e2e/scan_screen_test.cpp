// SCAN on its full screen at the terminal (tmux): the frame with the
// field labels, records shown as the function keys and typed subcommands
// ask, the wrap at the end of the file, the screen given back as it was
// when SCAN ends, and a clean terminal when a signal ends quarn there.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "scan_install.h"
#include "screen_colours.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

TEST(ScanScreen, TheFunctionKeysAndSubcommandsAndTheScreenGivenBack) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() +
         "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  // The full screen is a setting of the session.
  t.line("SET SCREEN = ON");
  t.line("?F EMP");
  ASSERT_TRUE(t.wait_for("SALARY", kWaitMs)) << t.text();
  const std::vector<std::string> before = t.screen();
  t.line("SCAN FILE EMP");
  ASSERT_TRUE(t.wait_for("COMMAND:", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("EID    LN", kWaitMs)) << t.text();
  EXPECT_TRUE(t.wait_for("> TOF:", kWaitMs)) << t.text();
  EXPECT_TRUE(t.wait_for("KEYS:  F1Help", kWaitMs)) << t.text();
  // F1: the help text of the command line over the screen, until a key.
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("SCAN: the command line", kWaitMs)) << t.text();
  t.keys("Space");
  ASSERT_TRUE(t.wait_for("COMMAND:", kWaitMs)) << t.text();
  // F8 is NEXT.
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("> A100   SMITH            1,500.00", kWaitMs)) << t.text();
  t.line("LOCATE LN EQ JONES");
  ASSERT_TRUE(t.wait_for("> A300   JONES            2,500.00", kWaitMs)) << t.text();
  // Past the end the screen says so and goes back to the top.
  t.line("NEXT");
  ASSERT_TRUE(t.wait_for("End of file reached...Starting at top:", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until(
      [&] {
        std::vector<std::string> rows = t.screen();
        return rows.size() > 8 && rows[8].find("> A100") == 0;
      },
      kWaitMs))
      << t.text();
  // F5 with no condition opens the screening form: Tab to LN, F2 puts
  // the relation EQ there, the value is typed, Enter locates.
  t.keys("F5");
  ASSERT_TRUE(t.wait_for("RELATE:", kWaitMs)) << t.text();
  t.keys("Tab");
  t.keys("F2");
  t.type("BROWN");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("> A200   BROWN            1,200.50", kWaitMs)) << t.text();
  EXPECT_TRUE(t.wait_for("KEYS:  F1Help", kWaitMs)) << t.text();
  // F2 with no values opens the edit line for a new record.
  t.keys("F2");
  ASSERT_TRUE(t.wait_for("ENTER VALUES", kWaitMs)) << t.text();
  t.type("A250");
  t.keys("Tab");
  t.type("GREEN");
  t.keys("Tab");
  t.type("1300");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("> A250   GREEN            1,300.00", kWaitMs)) << t.text();
  // REPLACE KEY with no values puts the record into the edit line with
  // its key open: the new key typed over the old one moves the record.
  t.line("REPLACE KEY");
  ASSERT_TRUE(t.wait_for("REPLACE KEY:", kWaitMs)) << t.text();
  t.type("A050");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("> A050   GREEN            1,300.00", kWaitMs)) << t.text();
  // REPLACE with no values: the key stays closed; Tab twice goes past
  // the name to the salary, typed over the old value.
  t.line("REPLACE");
  ASSERT_TRUE(t.wait_for("REPLACE:", kWaitMs)) << t.text();
  t.keys("Tab");
  t.keys("Tab");
  t.type("1400.00   ");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("> A050   GREEN            1,400.00", kWaitMs)) << t.text();
  // CHANGE of a number is REPLACE.
  t.line("CHANGE SAL=1450");
  ASSERT_TRUE(t.wait_for("> A050   GREEN            1,450.00", kWaitMs)) << t.text();
  // F3 leaves; the screen is as SCAN found it, the engine reads on.
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("COMMAND:") == std::string::npos; }, kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_until(
      [&] {
        const std::vector<std::string> rows = t.screen();
        size_t k = 0;
        while (k < before.size() && before[k] != ">>") ++k;
        return k < before.size() && rows.size() > k + 1 && rows[k] == ">>SCAN FILE EMP" && rows[k + 1] == ">>";
      },
      kWaitMs))
      << t.text();
  const std::vector<std::string> after = t.screen();
  for (size_t i = 0; i < before.size() && before[i] != ">>"; ++i) EXPECT_EQ(after[i], before[i]) << "row " << i;
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  // The record typed on the screen is in the file.
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string listed = run(r).out;
  EXPECT_NE(listed.find("A050   GREEN        1450.00"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("A250"), std::string::npos) << listed;
}

// A signal that ends quarn while SCAN's screen is shown gives the
// terminal back cleared: the shell's lines stand alone at its top, nothing
// of the screen under them.
TEST(ScanScreen, ASignalThatEndsQuarnOnTheScreenLeavesTheShellAlone) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH\n";
    ASSERT_EQ(run(r).status, 0);
  }
  for (int sig : {SIGTERM, SIGQUIT, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    Tmux t(80, 25);
    if (!t.ok()) GTEST_SKIP() << "no tmux";
    const std::string windir = temp_dir();
    t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " sh -c 'echo $$ > pid; exec " + scan_quarn() +
           "'; echo quarn-ended-$?");
    ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
    t.line("SET SCREEN = ON");
    t.line("SCAN FILE EMP");
    ASSERT_TRUE(t.wait_for("KEYS:  F1Help", kWaitMs)) << t.text();
    pid_t pid = 0;
    std::ifstream(dir + "/pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, sig), 0);
    // The shell's prompt again; after an interrupt it drops the rest of its
    // command line, otherwise it says how quarn ended.
    const std::string ended = "quarn-ended-" + std::to_string(128 + sig);
    ASSERT_TRUE(t.wait_until(
        [&] {
          const std::string s = t.text();
          return sig == SIGINT ? s.find("\n$") != std::string::npos || s.rfind("$", 0) == 0
                               : s.find(ended + "\n$") != std::string::npos;
        },
        kWaitMs))
        << t.text();
    const std::vector<std::string> rows = t.screen();
    // The shell's lines: its note of the signal, quarn's end, its prompt;
    // every row below them is empty.
    size_t used = 0;
    for (size_t k = 0; k < rows.size(); ++k)
      if (!rows[k].empty()) used = k + 1;
    EXPECT_LE(used, 3u) << t.text();
    for (const char* part : {"COMMAND:", "KEYS:", "SCAN", "EID", "TOF"})
      EXPECT_EQ(t.text().find(part), std::string::npos) << part << "\n" << t.text();
    std::remove((dir + "/pid").c_str());
  }
}

// SCAN's full screen can be read: its titles, column heads, COMMAND:,
// the key legend and the records, the help over it, and the screening
// form with its legend, every character against a background it reads on
// (the rule is stated in screen_colours.h).
TEST(ScanScreen, EveryCellOfTheScreenReadsAgainstItsBackground) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\n";
    ASSERT_EQ(run(r).status, 0);
  }
  auto readable = [&](const char* where) {
    const std::vector<std::string> bad = unreadable_cells(t.styled_screen());
    EXPECT_TRUE(bad.empty()) << where << ": " << bad.size() << " cells cannot be read\n"
                             << first_unreadable(bad) << t.text();
  };
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("SET SCREEN = ON");
  t.line("SCAN FILE EMP");
  ASSERT_TRUE(t.wait_for("KEYS:  F1Help", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("> A100", kWaitMs)) << t.text();
  readable("the screen with a record");
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("SCAN: the command line", kWaitMs)) << t.text();
  readable("the help");
  t.keys("Space");
  ASSERT_TRUE(t.wait_for("COMMAND:", kWaitMs)) << t.text();
  t.keys("F5");
  ASSERT_TRUE(t.wait_for("RELATE:", kWaitMs)) << t.text();
  readable("the screening form");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("RELATE:") == std::string::npos; }, kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("KEYS:  F1Help", kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("COMMAND:") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

// The edit line edits each field's value as the field editor does: End
// blanks to the value's end, Del takes the character under the cursor,
// Insert pushes the rest right (and shows the block cursor), Home goes to
// the field's start; typing into a number before the cursor moved in it
// starts a new value (3000.00 typed over as 3100.00, never 3,100,000.00),
// moving into it first edits the old one; a key the line does not take
// rings and changes nothing.  The file read back by the HLI holds what
// was typed.
TEST(ScanScreen, TheEditLineEditsEachValueInPlace) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 3000\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() +
         "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("SET SCREEN = ON");
  t.line("SCAN FILE EMP");
  ASSERT_TRUE(t.wait_for("KEYS:  F1Help", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("> A100   SMITH            3,000.00", kWaitMs)) << t.text();
  // F4 with nothing typed: the record in the edit line, the key closed.
  t.keys("F4");
  ASSERT_TRUE(t.wait_for("REPLACE:", kWaitMs)) << t.text();
  auto edit_row = [&] { return t.screen().size() > 19 ? t.screen()[19] : std::string(); };
  ASSERT_TRUE(t.wait_until([&] { return edit_row().find("SMITH") != std::string::npos; }, kWaitMs)) << t.text();
  t.keys("Tab");                     // to LN, at its start
  t.keys("Right Right End");         // "SM"
  t.type("YTHE");                    // "SMYTHE"
  t.keys("Home DC");                 // "MYTHE"
  const std::string log = dir + "/terminal-output";
  t.record_output(log);
  auto written = [&] {
    std::ifstream f(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  t.keys("IC");                      // insert mode: the block cursor and "I"
  ASSERT_TRUE(t.wait_until([&] { return t.screen().size() > 23 && t.screen()[23].substr(40, 1) == "I"; }, kWaitMs))
      << t.text();
  EXPECT_TRUE(t.wait_until([&] { return written().find("\x1b[2 q") != std::string::npos; }, kWaitMs));
  t.type("S");                       // "SMYTHE"
  t.keys("IC");
  EXPECT_TRUE(t.wait_until([&] { return written().rfind("\x1b[4 q") != std::string::npos &&
                                        written().rfind("\x1b[4 q") > written().rfind("\x1b[2 q"); },
                           kWaitMs))
      << "overtype again: the normal cursor";
  t.keys("PPage");                   // no key of the edit line
  t.keys("Tab");                     // to SAL: typed over, a new value
  t.type("3100.00");
  ASSERT_TRUE(t.wait_until([&] { return edit_row().find("SMYTHE") != std::string::npos &&
                                        edit_row().find("3100.00") != std::string::npos &&
                                        edit_row().find("3000") == std::string::npos; },
                           kWaitMs))
      << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("> A100   SMYTHE           3,100.00", kWaitMs)) << t.text();
  // Moved into the number first, the old value is edited: Del takes the
  // 1, an inserted 2 pushes the rest right.
  t.keys("F4");
  ASSERT_TRUE(t.wait_until([&] { return edit_row().find("3100.00") != std::string::npos; }, kWaitMs)) << t.text();
  t.keys("Tab Tab");
  t.keys("Right Right Right Right DC IC");
  t.type("2");
  ASSERT_TRUE(t.wait_until([&] { return edit_row().find("3200.00") != std::string::npos; }, kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("> A100   SMYTHE           3,200.00", kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("COMMAND:") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string listed = run(r).out;
  EXPECT_NE(listed.find("A100   SMYTHE       3200.00"), std::string::npos) << listed;
}

}  // namespace
