// PAINT at the terminal (tmux, 80x25): PAINT FILE typed at the engine's
// prompt loads the master and opens the painter on the file named; text
// typed and saved with F4 is the block in the file; Esc asks before a
// changed screen is given up; Ctrl-Q hands the engine the BROWSE command
// that shows the form; a break ends the run.  Without the painter's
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
  // The painter is open on `title` when its status row shows the position.
  bool open(const std::string& command, const std::string& title) {
    t.line(command);
    return t.wait_for(title, kWaitMs) && t.wait_for("Column  1", kWaitMs);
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
