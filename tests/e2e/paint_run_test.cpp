// PAINT at the terminal (tmux, 80x25): PAINT FILE typed at the engine's
// prompt loads the master and opens the painter on the file named; text
// typed and saved with F4 is the block in the file; Esc asks before a
// changed screen is given up; Ctrl-Q hands the engine the BROWSE command
// that shows the form; a break ends the run.  The painter starts with its
// menu bar open: Esc closes it for typing, and its File menu's items
// hand the painter their keys; Alt+F4 saves under another name inside the
// painter and closes quarn at the engine's prompt.  Without the painter's
// message file one console line names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"
#include "scan_install.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

size_t count(const std::string& s, const std::string& t) {
  size_t n = 0;
  for (size_t at = s.find(t); at != std::string::npos; at = s.find(t, at + 1)) ++n;
  return n;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A directory with EMP.MAS and a few records.
std::string emp_dir() {
  const std::string dir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\n";
  EXPECT_EQ(run(r).status, 0);
  return dir;
}

struct Painter {
  Tmux t{80, 25};
  std::string dir = emp_dir();
  bool start(const std::string& program) {
    t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + temp_dir() + " " + program + "; echo quarn-ended-$?");
    return t.wait_for(">>", kWaitMs);
  }
  // The painter is open on `title` when its status row shows the position;
  // it starts with its menu bar open.
  bool open_with_menu(const std::string& command, const std::string& title) {
    t.line(command);
    return t.wait_for(title, kWaitMs) && t.wait_for("Column  1", kWaitMs) && t.wait_for("Attributes", kWaitMs);
  }
  // Open, and the menu bar closed with Esc for typing.
  bool open(const std::string& command, const std::string& title) {
    if (!open_with_menu(command, title)) return false;
    t.keys("Escape");
    return t.wait_until([&] { return !has(t.text(), "Attributes"); }, kWaitMs);
  }
  bool prompt_back() {
    return t.wait_until([&] {
      const std::vector<std::string> s = t.screen();
      for (const std::string& row : s)
        if (row.rfind(">>", 0) == 0) return !has(t.text(), "Column ");
      return false;
    }, kWaitMs);
  }
};

TEST(PaintRun, TextTypedAndSavedWithF4IsTheBlockOfTheBrowseForm) {
  Painter p;
  if (!p.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(p.start(scan_quarn())) << p.t.text();
  ASSERT_TRUE(p.open("PAINT FILE EMP EMPF.BRC", "EMPF.BRC")) << p.t.text();
  p.t.type("Employeez");
  ASSERT_TRUE(p.t.wait_for("Employeez", kWaitMs)) << "typed characters stand side by side\n" << p.t.text();
  ASSERT_TRUE(p.t.wait_for("Column 10", kWaitMs)) << p.t.text();
  // Backspace takes the last one back and leaves the cursor on its cell.
  p.t.keys("BSpace");
  ASSERT_TRUE(p.t.wait_for("Column  9", kWaitMs)) << p.t.text();
  EXPECT_FALSE(has(p.t.text(), "Employeez")) << p.t.text();
  p.t.keys("F4");
  ASSERT_TRUE(p.t.wait_for("Leave the painter", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/EMPF.BRC"), "FORM START 1 \r\n\"<.HYB. <1>Employee\"\r\n-*\r\nEND\r\n");

  // Unchanged, Ctrl-Q leaves the painter with the BROWSE command, which
  // the engine runs at once on the form; leaving BROWSE gives the prompt.
  ASSERT_TRUE(p.open("PAINT FILE EMP EMPF.BRC", "EMPF.BRC")) << p.t.text();
  p.t.keys("C-q");
  ASSERT_TRUE(p.t.wait_for("Record browser", kWaitMs)) << p.t.text();
  EXPECT_TRUE(p.t.wait_for("File: EMP", kWaitMs)) << p.t.text();
  p.t.keys("F3");
  ASSERT_TRUE(p.t.wait_until([&] { return !has(p.t.text(), "File: EMP"); }, kWaitMs)) << p.t.text();
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_FALSE(has(p.t.text(), "UNRECOGNIZED")) << "BROWSE is run as a command\n" << p.t.text();

  // Esc on a changed screen asks first; No leaves without saving, and the
  // file is as F4 left it.
  ASSERT_TRUE(p.open("PAINT FILE EMP EMPF.BRC", "EMPF.BRC")) << p.t.text();
  p.t.type("X");
  p.t.keys("Escape");
  ASSERT_TRUE(p.t.wait_for("Save it before leaving", kWaitMs)) << p.t.text();
  p.t.keys("Down");
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/EMPF.BRC"), "FORM START 1 \r\n\"<.HYB. <1>Employee\"\r\n-*\r\nEND\r\n");
  p.t.line("FIN");
  EXPECT_TRUE(p.t.wait_for("quarn-ended-0", kWaitMs)) << p.t.text();
}

TEST(PaintRun, TheMenuBarHandsThePainterItsKeysAndAltF4SavesUnderANewName) {
  Painter p;
  if (!p.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(p.start(scan_quarn())) << p.t.text();
  // File menu item 8 (six steps down past its separators) is Ctrl-Q: on
  // the unchanged new screen the engine browses EMP at once.
  ASSERT_TRUE(p.open_with_menu("PAINT FILE EMP EMPF.BRC", "EMPF.BRC")) << p.t.text();
  EXPECT_TRUE(has(p.t.text(), "Browse it")) << p.t.text();
  for (int k = 0; k < 6; ++k) p.t.keys("Down");
  p.t.keys("Enter");
  ASSERT_TRUE(p.t.wait_for("Record browser", kWaitMs)) << p.t.text();
  p.t.keys("F3");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();

  // Alt+F4 asks for a name; the screen is saved there as a new form and
  // the painter goes on with it.  FORM2.BRC stays as the painter made it.
  ASSERT_TRUE(p.open("PAINT FILE EMP FORM2.BRC", "FORM2.BRC")) << p.t.text();
  p.t.type("Employee");
  ASSERT_TRUE(p.t.wait_for("Column  9", kWaitMs)) << p.t.text();
  p.t.keys("M-F4");
  ASSERT_TRUE(p.t.wait_for("File name:", kWaitMs)) << p.t.text();
  p.t.type("other");
  p.t.keys("Enter");
  ASSERT_TRUE(p.t.wait_for("OTHER.BRC", kWaitMs)) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/OTHER.BRC"), "FORM START 1 \r\n\"<.HYB. <1>Employee\"\r\n-*\r\nEND\r\n");
  EXPECT_EQ(read_file(p.dir + "/FORM2.BRC"), "");
  // A name without a file name after its directory is refused, and Esc
  // gives the name up: nothing is written.
  p.t.keys("M-F4");
  ASSERT_TRUE(p.t.wait_for("File name:", kWaitMs)) << p.t.text();
  p.t.type("d\\");
  p.t.keys("Enter");
  ASSERT_TRUE(p.t.wait_for("no file name after its directory", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.t.wait_until([&] { return !has(p.t.text(), "after its directory"); }, kWaitMs)) << p.t.text();
  p.t.keys("Escape");
  ASSERT_TRUE(p.t.wait_until([&] { return !has(p.t.text(), "File name:"); }, kWaitMs)) << p.t.text();
  p.t.keys("Escape");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_FALSE(exists(p.dir + "/D")) << p.t.text();
  EXPECT_FALSE(exists(p.dir + "/OTHER.BAK")) << "the screen was not saved again";

  // F4, No, more text, F4 again: the file holds the one screen, saved
  // twice in its place.
  ASSERT_TRUE(p.open("PAINT FILE EMP TWICE", "TWICE.QEX")) << p.t.text();
  p.t.type("A");
  ASSERT_TRUE(p.t.wait_for("Column  2", kWaitMs)) << p.t.text();
  p.t.keys("F4");
  ASSERT_TRUE(p.t.wait_for("Leave the painter", kWaitMs)) << p.t.text();
  p.t.keys("Down");
  p.t.keys("Enter");
  ASSERT_TRUE(p.t.wait_until([&] { return !has(p.t.text(), "Leave the painter"); }, kWaitMs)) << p.t.text();
  p.t.type("B");
  ASSERT_TRUE(p.t.wait_for("Column  3", kWaitMs)) << p.t.text();
  p.t.keys("F4");
  ASSERT_TRUE(p.t.wait_for("Leave the painter", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/TWICE.QEX"), "FORM START 1\r\n\"<.HYB. <1>AB\"\r\nEND\r\n");

  // At the engine's prompt Alt+F4 closes quarn.
  p.t.keys("M-F4");
  EXPECT_TRUE(p.t.wait_for("quarn-ended-0", kWaitMs)) << p.t.text();
}

TEST(PaintRun, ABreakDuringAKeyReadEndsTheRunWithNothingWritten) {
  Painter p;
  if (!p.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(p.start(scan_quarn())) << p.t.text();
  ASSERT_TRUE(p.open("PAINT FILE EMP FORM", "FORM.QEX")) << p.t.text();
  p.t.type("Text");
  ASSERT_TRUE(p.t.wait_for("Text", kWaitMs)) << p.t.text();
  p.t.keys("C-c");
  ASSERT_TRUE(p.t.wait_for("Kill Execution", kWaitMs)) << p.t.text();
  p.t.keys("K");
  // The run ends at the next read: the notice of the ended run, then the
  // prompt.
  ASSERT_TRUE(p.t.wait_for("A new screen.", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/FORM.QEX"), "") << "nothing is written";
  p.t.line("FIN");
  EXPECT_TRUE(p.t.wait_for("quarn-ended-0", kWaitMs)) << p.t.text();
}

// The screen column of `needle` in a captured row (its characters, not
// its bytes), -1 when it is not there.
int column_of(const std::string& row, const std::string& needle) {
  const size_t at = row.find(needle);
  if (at == std::string::npos) return -1;
  int n = 0;
  for (size_t i = 0; i < at; ++i)
    if ((uint8_t(row[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// The row of the screen that holds `needle`, -1 when none does.
int row_of(const std::vector<std::string>& screen, const std::string& needle) {
  for (size_t r = 0; r < screen.size(); ++r)
    if (has(screen[r], needle)) return int(r);
  return -1;
}

const std::string kFieldCell = "\u2219";  // 0xF9 as the terminal shows it

// The user's first form: a label typed, EMP_ID picked with F6 and placed
// after it, F4 and yes.  The file is the block as the row emitter writes
// it, and BROWSE shows the label and the field's value where they were
// painted (BROWSE's form stands one column left of the painter's, and a
// value begins at its field's leading marker).
TEST(PaintRun, AFieldPickedWithF6IsSavedAndBrowsedWhereItWasPainted) {
  Painter p;
  if (!p.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(p.start(scan_quarn())) << p.t.text();
  ASSERT_TRUE(p.open("PAINT FILE EMP EMPF.BRC", "EMPF.BRC")) << p.t.text();
  p.t.type("Employee");
  ASSERT_TRUE(p.t.wait_for("Column  9", kWaitMs)) << p.t.text();
  p.t.keys("F6");
  ASSERT_TRUE(p.t.wait_for("New field", kWaitMs)) << p.t.text();
  // Every listed field has a row of its own in the picker.
  for (const char* f : {"EMP_ID        A6", "LAST_NAME     A12", "SALARY        D10.2"})
    EXPECT_TRUE(has(p.t.text(), f)) << f << "\n" << p.t.text();
  p.t.keys("Down");
  p.t.keys("Enter");
  ASSERT_TRUE(p.t.wait_for("Field:<EMP_ID>", kWaitMs)) << p.t.text();
  const std::vector<std::string> painted = p.t.screen();
  const int label = column_of(painted[0], "Employee"), cells = column_of(painted[0], kFieldCell);
  ASSERT_EQ(label, 1) << painted[0];
  ASSERT_EQ(cells, 10) << "the marker on the cursor's cell, the cells after it\n" << painted[0];
  EXPECT_TRUE(has(painted[0], "Employee " + kFieldCell + kFieldCell + kFieldCell + kFieldCell + kFieldCell +
                                  kFieldCell)) << painted[0];
  p.t.keys("F4");
  ASSERT_TRUE(p.t.wait_for("Leave the painter", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/EMPF.BRC"), "FORM START 1 \r\n\"<.HYB. <1>Employee<EMP_ID><17>\"\r\n-*\r\nEND\r\n");

  p.t.line("BROWSE FILE EMP WITH EMPF");
  ASSERT_TRUE(p.t.wait_for("Record browser", kWaitMs)) << p.t.text();
  ASSERT_TRUE(p.t.wait_for("Next record", kWaitMs)) << p.t.text();
  // Esc closes the menu BROWSE opens with; F8 waits for that, since an
  // Esc that arrives together with the next key reads as Alt.
  p.t.keys("Escape");
  ASSERT_TRUE(p.t.wait_until([&] { return !has(p.t.text(), "Next record"); }, kWaitMs)) << p.t.text();
  p.t.keys("F8");
  ASSERT_TRUE(p.t.wait_for("EmployeeA100", kWaitMs)) << p.t.text();
  const std::vector<std::string> browsed = p.t.screen();
  const int row = row_of(browsed, "EmployeeA100");
  ASSERT_GE(row, 0);
  EXPECT_EQ(column_of(browsed[size_t(row)], "Employee"), label - 1) << browsed[size_t(row)];
  EXPECT_EQ(column_of(browsed[size_t(row)], "A100"), cells - 2) << browsed[size_t(row)];
  EXPECT_FALSE(has(p.t.text(), "LAST_NAME")) << "the painted form, not BROWSE's own\n" << p.t.text();
  p.t.keys("F3");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();

  // Ctrl-Q on an unchanged new screen: BROWSE runs at once WITH NONE,
  // and F3 gives the prompt back.
  ASSERT_TRUE(p.open("PAINT FILE EMP NEWF.BRC", "NEWF.BRC")) << p.t.text();
  p.t.keys("C-q");
  ASSERT_TRUE(p.t.wait_for("Record browser", kWaitMs)) << p.t.text();
  p.t.keys("F3");
  ASSERT_TRUE(p.t.wait_until([&] { return !has(p.t.text(), "Record browser"); }, kWaitMs)) << p.t.text();
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_FALSE(has(p.t.text(), "UNRECOGNIZED")) << p.t.text();
  p.t.line("FIN");
  EXPECT_TRUE(p.t.wait_for("quarn-ended-0", kWaitMs)) << p.t.text();
}

// Alt and Ctrl keys as the terminal sends them: Alt-R runs the saved
// procedure through EX, Ctrl-Y leaves with the screen saved, Alt-8 lays
// the master's fields out, and the layout saved opens again as it was.
TEST(PaintRun, AltAndCtrlKeysTypedAtTheTerminalRunTheirCommands) {
  Painter p;
  if (!p.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(p.start(scan_quarn())) << p.t.text();

  // A procedure with a painted screen and a command after it.
  ASSERT_TRUE(p.open("PAINT FILE EMP PROC", "PROC.QEX")) << p.t.text();
  p.t.type("Hi");
  ASSERT_TRUE(p.t.wait_for("Column  3", kWaitMs)) << p.t.text();
  p.t.keys("F4");
  ASSERT_TRUE(p.t.wait_for("Leave the painter", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  write_file(p.dir + "/PROC.QEX", read_file(p.dir + "/PROC.QEX") + "?F EMP\r\n");
  ASSERT_TRUE(p.open("PAINT FILE EMP PROC", "PROC.QEX")) << p.t.text();
  p.t.keys("M-r");
  ASSERT_TRUE(p.t.wait_for("LAST_NAME", kWaitMs)) << "EX ran the procedure\n" << p.t.text();
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_FALSE(has(p.t.text(), "Hir")) << "Alt-R is no letter\n" << p.t.text();

  // Ctrl-Y saves the changed screen and leaves.
  ASSERT_TRUE(p.open("PAINT FILE EMP YFORM.BRC", "YFORM.BRC")) << p.t.text();
  p.t.type("Why");
  ASSERT_TRUE(p.t.wait_for("Column  4", kWaitMs)) << p.t.text();
  p.t.keys("C-y");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/YFORM.BRC"), "FORM START 1 \r\n\"<.HYB. <1>Why\"\r\n-*\r\nEND\r\n");

  // Alt-8: the segment menu, then the fields two to a row.
  ASSERT_TRUE(p.open("PAINT FILE EMP LAY.BRC", "LAY.BRC")) << p.t.text();
  p.t.keys("M-8");
  ASSERT_TRUE(p.t.wait_for("Segments", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.t.wait_for("SALARY", kWaitMs)) << p.t.text();
  std::vector<std::string> laid = p.t.styled_screen();
  laid.resize(20);
  const std::vector<std::string> plain = p.t.screen();
  EXPECT_EQ(column_of(plain[0], "EMP_ID"), 1) << plain[0];
  EXPECT_EQ(column_of(plain[0], "LAST_NAME"), 40) << plain[0];
  EXPECT_EQ(column_of(plain[1], "SALARY"), 1) << plain[1];
  EXPECT_FALSE(has(p.t.text(), "8EMP")) << "Alt-8 is no digit\n" << p.t.text();
  p.t.keys("F4");
  ASSERT_TRUE(p.t.wait_for("Leave the painter", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  const std::string saved = read_file(p.dir + "/LAY.BRC");
  EXPECT_TRUE(has(saved, "<EMP_ID>") && has(saved, "<LAST_NAME>") && has(saved, "<SALARY>")) << saved;
  // Opened again: the same cells in the same colours, and Tab finds the
  // fields in their order.
  ASSERT_TRUE(p.open("PAINT FILE EMP LAY.BRC", "LAY.BRC")) << p.t.text();
  ASSERT_TRUE(p.t.wait_for("SALARY", kWaitMs)) << p.t.text();
  std::vector<std::string> again = p.t.styled_screen();
  again.resize(20);
  EXPECT_EQ(again, laid);
  p.t.keys("Tab");
  ASSERT_TRUE(p.t.wait_for("Field:<EMP_ID>", kWaitMs)) << p.t.text();
  p.t.keys("Tab");
  ASSERT_TRUE(p.t.wait_for("Field:<LAST_NAME>", kWaitMs)) << p.t.text();
  p.t.keys("Tab");
  ASSERT_TRUE(p.t.wait_for("Field:<SALARY>", kWaitMs)) << p.t.text();
  p.t.keys("Escape");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/LAY.BRC"), saved) << "an unchanged screen is not written";
  p.t.line("FIN");
  EXPECT_TRUE(p.t.wait_for("quarn-ended-0", kWaitMs)) << p.t.text();
}

TEST(PaintRun, ABreakWhileTheMenuBarIsOpenEndsTheRunWithNothingRun) {
  Painter p;
  if (!p.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(p.start(scan_quarn())) << p.t.text();
  ASSERT_TRUE(p.open_with_menu("PAINT FILE EMP BARFORM", "BARFORM.QEX")) << p.t.text();
  p.t.keys("C-c");
  ASSERT_TRUE(p.t.wait_for("Kill Execution", kWaitMs)) << p.t.text();
  p.t.keys("K");
  // The Enter the break leaves for the bar chooses nothing: the run ends.
  ASSERT_TRUE(p.t.wait_for("A new screen.", kWaitMs)) << p.t.text();
  EXPECT_FALSE(has(p.t.text(), "File name:")) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/BARFORM.QEX"), "") << "nothing is written";
  p.t.line("FIN");
  EXPECT_TRUE(p.t.wait_for("quarn-ended-0", kWaitMs)) << p.t.text();
}

// Commands piped in: the ones that never reach the painter.
TEST(PaintRun, WhatStopsBeforeThePainterSaysSoAndWritesNothing) {
  const std::string dir = emp_dir();
  {
    // An unknown master after FILE: FILPRE's message, no file made.
    Invocation r;
    r.cwd = dir;
    r.input = "PAINT FILE NOSUCH FORM\nFIN\n";
    const Result out = run(r);
    EXPECT_TRUE(has(out.out, "NOSUCH")) << out.out;
    EXPECT_FALSE(exists(dir + "/FORM.QEX")) << out.out;
    EXPECT_FALSE(has(out.out, "PAINTERR")) << out.out;
  }
  {
    // Without the painter's message file, with and without FILE: one
    // console line names it each time, and the next command runs.
    Invocation r;
    r.cwd = dir;
    r.program = install_without({"PAINTERR.BIN"});
    r.input = "PAINT FILE EMP FORM\nPAINT FORM\n?F EMP\nFIN\n";
    const Result out = run(r);
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_EQ(count(out.out, "PAINTERR.BIN"), 2u) << out.out;
    EXPECT_TRUE(has(out.out, "SALARY")) << "the prompt is back\n" << out.out;
    EXPECT_FALSE(exists(dir + "/FORM.QEX")) << out.out;
  }
  {
    // The other operating-system verbs of OPSYS are said to be missing
    // and the rest of their line is not run.
    Invocation r;
    r.cwd = dir;
    r.input = "VIEW X\nFIN\n";
    const Result out = run(r);
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_TRUE(has(out.out, "Function VIEW     not implemented.")) << out.out;
  }
  {
    // TED without a terminal does not open the editor, which nobody
    // could work: it says why.
    Invocation r;
    r.cwd = dir;
    r.input = "TED X\nFIN\n";
    const Result out = run(r);
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_TRUE(has(out.out, "(QRN10150) THE EDITOR NEEDS THE FULL SCREEN OF A TERMINAL")) << out.out;
    EXPECT_TRUE(has(out.out, ">>FIN")) << out.out;
  }
}

}  // namespace
