// The debugger's window on the virtual screen: a DEBUG procedure read from
// its file (its lines stacked as EX stacks them, each with its line number
// and the file's name), the window drawn over its source at the stops,
// its keys (breakpoints, search, help, the field list, GO and STEP), and
// DISA's source lines.  The screen is read cell by cell whenever the run
// waits for a key, and the next keys are typed then.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/flycm.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/statcm.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/recio.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::test;

namespace {

using Routine = void();

// Keys as the keyboard ring takes them: a character, or 0 and a scan code.
constexpr int16_t F1 = 0x3B00, F2 = 0x3C00, DOWN = 0x5000, ESC = 27,
                  ENTER = 13;

std::string screen();
bool on_screen(const std::string& text);
// What to do when the run waits for a key, none is typed, and the screen
// shows what the step waits for.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};
std::deque<Step>& steps() {
  static std::deque<Step> s;
  return s;
}
bool run_step() {
  if (steps().empty() || key::pending() != 0 || !steps().front().ready()) return false;
  std::function<void()> f = std::move(steps().front().act);
  steps().pop_front();
  f();
  return true;
}
// A step taken once the text is on the screen (or, with `absent`, once it
// is not).
void when(const std::string& text, std::function<void()> act, bool absent = false) {
  steps().push_back({[text, absent] { return on_screen(text) != absent; }, std::move(act)});
}

const uint8_t* cells() {
  mod::hmodule h = mod::load("QNSCREEN");
  auto* buffer = reinterpret_cast<uint32_t (*)()>(mod::sym(h, "_SCREEN_BUFFER"));
  return buffer ? mem::at(buffer(), 4000) : nullptr;
}
std::string row(int r) {
  const uint8_t* c = cells();
  std::string s;
  for (int i = 0; i < 80; ++i) s.push_back(char(c[2 * (r * 80 + i)]));
  return s;
}
uint8_t attribute(int r, int column) { return cells()[2 * (r * 80 + column) + 1]; }
std::string screen() {
  std::string s;
  for (int r = 0; r < 25; ++r) s += "|" + row(r) + "|\n";
  return s;
}
bool on_screen(const std::string& text) { return screen().find(text) != std::string::npos; }
// The screen row that holds the text, -1 none.
int row_with(const std::string& text) {
  for (int r = 0; r < 25; ++r)
    if (row(r).find(text) != std::string::npos) return r;
  return -1;
}

void keys(std::initializer_list<int16_t> ks) {
  for (int16_t k : ks) {
    uint8_t rec[key::RECORD_BYTES] = {};
    key::CHAR.set(rec, uint8_t(k & 0xFF));
    key::SCAN.set(rec, uint8_t((uint16_t(k) >> 8) & 0xFF));
    if (k == ENTER) key::SCAN.set(rec, 0x1C);
    if (k == ESC) key::SCAN.set(rec, 0x01);
    KEYBOARD(key::PUT, rec);
  }
}
void text(const std::string& t) {
  std::string s = t;
  KEYBOARD(key::TYPE, s.data());
}

const std::vector<std::string> kProcedure = {
    "MODIFY FILE EMP", "DEBUG", "FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON MATCH UPDATE SALARY",
    "ON NOMATCH INCLUDE", "END"};

struct Window : FilesTest {
  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* r = reinterpret_cast<F*>(mod::sym(h, entry));
    if (!r) ADD_FAILURE() << module << " has no " << entry;
    return r;
  }

  void SetUp() override {
    FilesTest::SetUp();
    bind<void(const uint8_t*)>("QNCORE", "QNCORE")(commons());
    bind<void(const uint8_t*)>("QNSHARE", "QNSHARE")(commons());
    bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
    longcm::LONGEST_NAME.put(12);
    write_bytes(at("EMP.MAS"),
                "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
                "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
    std::string file;
    for (const std::string& l : kProcedure) file += l + "\r\n";
    write_bytes(at("PROC.QEX"), file);
    std::string line = "FILE EMP";
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(8);
    currnt::ERROR_FLAG.put(0);
    bind<Routine>("QNFILE", "FILRET")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    funcm::VERB.put(8);
    bind<Routine>("QNUPDATE", "MODCTL")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    steps().clear();
    win::add_source(run_step);
  }
  void TearDown() override {
    win::remove_source(run_step);
    steps().clear();
    FilesTest::TearDown();
  }

  // The procedure's lines after its first, stacked with their line
  // numbers and the file's name, as EX stacks them.
  void stack_procedure() {
    const uint8_t* stack = reinterpret_cast<const uint8_t*>("QRNSTACK");
    const Ntm name("PROC", "QEX", "*");
    for (size_t k = 1; k < kProcedure.size(); ++k) {
      std::string r = kProcedure[k];
      r.resize(80, ' ');
      char state[22];
      st<int32_t>(reinterpret_cast<uint8_t*>(state), 0, int32_t(k + 1));
      std::memcpy(state + 4, name.b, 18);
      r.append(state, 22);
      int16_t n = int16_t(r.size()), rc = 0;
      PUTREC(&n, stack, reinterpret_cast<const uint8_t*>(r.data()), &rc);
      ASSERT_EQ(rc, 0);
    }
    CLOSE(stack, nullptr);
    envir::STACKED_PENDING.put(int32_t(kProcedure.size() - 1));
  }

  std::string out;
  // between: what happens after the parse and before the run.
  void run(const std::function<void()>& between = [] {}) {
    testing::internal::CaptureStdout();
    stack_procedure();
    bind<Routine>("QNUPDATE", "MODPAR")();
    const bool parsed = currnt::ERROR_FLAG.get() == 0;
    if (parsed) {
      between();
      bind<Routine>("QNSHARE", "MODSET")();
      bind<Routine>("QNUPDATE", "TRANCT")();
    }
    out.clear();
    for (char c : testing::internal::GetCapturedStdout())
      if (c != '\r') out += c;
    ASSERT_TRUE(parsed) << out;
    EXPECT_TRUE(steps().empty()) << "the run ended before every step was taken";
  }
};

TEST_F(Window, ParsingWithDebugMapsEachElementLineOfTheSource) {
  testing::internal::CaptureStdout();
  stack_procedure();
  bind<Routine>("QNUPDATE", "MODPAR")();
  const std::string o = testing::internal::GetCapturedStdout();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << o;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(flycm::SOURCE_NAME.ptr()), 17), "PROC    QEX     *");
  // FREEFORM (in the main line's reserved form slot) and the two actions;
  // MATCH begins no element of its own.
  ASSERT_EQ(flycm::MAP_ENTRIES.get(), 3);
  EXPECT_EQ(flycm::CASE_FIRST_ENTRY.at(1).get(), 1);
  const int16_t lines[] = {3, 5, 6}, elements[] = {63, 75, 80};
  for (uint32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(flycm::MAP_LINE.at(k).get(), lines[k - 1]) << k;
    EXPECT_EQ(flycm::MAP_ELEMENT.at(k).get(), elements[k - 1]) << k;
  }
}

TEST_F(Window, TheWindowShowsTheSourceItsMarksAndTakesItsKeys) {
  std::string first, help, found, stopped, listed;
  uint8_t exec_attribute = 0, text_attribute = 0;
  const std::string bar = std::string("F1HELP ") + char(0xB3);
  // Opened by the pre-execution title: the cursor on line 1, no execution
  // line.  Two lines down to FREEFORM, a breakpoint there with Enter, then
  // F1: the help box over the window (Esc takes it away).
  when("PRE-EXECUTION", [&] {
    first = screen();
    keys({DOWN, DOWN, ENTER, F1});
  });
  when("DEBUGGER WINDOW: THE KEYS", [&] {
    help = screen();
    keys({ESC, '/'});
  });
  // "/" and a string: the cursor to the first line after it that holds it.
  when("Enter string to locate:", [&] { text("include\r"); });
  when("(Line:   6)", [&] {
    found = screen();
    keys({'G'});
  });
  // The breakpoint stops the run before FREEFORM: the window again, the
  // execution line marked.
  when("Breakpoint AT:   3", [&] {
    stopped = screen();
    const int r = row_with("FREEFORM EMP_ID SALARY");
    if (r >= 0) {
      exec_attribute = attribute(r, 3);
      text_attribute = attribute(r + 1, 3);
    }
    keys({F2});
  });
  when("Enter fieldnames to display:", [&] { text("SALARY\r"); });
  when("FLDNO FIELDNAME", [&] {
    listed = screen();
    keys({ESC});
  });
  when("FLDNO FIELDNAME", [&] { keys({'G'}); }, true);
  // The transaction; at the next transaction's stop GO again, then the end
  // of the input.
  when(bar, [&] { text("A00001,1500\r"); }, true);
  when("Breakpoint AT:   3", [&] { keys({'G'}); });
  when(bar, [&] { text("END\r"); }, true);
  run();

  // The title with the message, the source lines from line 1, the cursor
  // on the FREEFORM line with the element mark and the breakpoint's check
  // mark, the half-block row and the key bar.
  EXPECT_NE(first.find("QUARN MODIFY DEBUGGER: PRE-EXECUTION"), std::string::npos) << first;
  EXPECT_NE(first.find(std::string(1, char(0xBA)) + "> MODIFY FILE EMP"), std::string::npos) << first;
  EXPECT_NE(first.find(std::string(1, char(0xBA)) + "  DEBUG "), std::string::npos) << first;
  EXPECT_NE(first.find(std::string(40, char(0xDC))), std::string::npos) << first;
  EXPECT_NE(first.find(std::string("F1HELP ") + char(0xB3) + "F2LIST " + char(0xB3) + "F3QUIT " + char(0xB3) +
                       "F4FLIP " + char(0xB3) + "F5GO    " + char(0xB3) + "F8STEP " + char(0xB3) + "F9AT   " +
                       char(0xDE)),
            std::string::npos)
      << first;
  EXPECT_NE(help.find("DEBUGGER WINDOW: THE KEYS"), std::string::npos) << help;
  // After the search the status line names the file and the cursor line.
  EXPECT_NE(found.find("PROC.QEX  (Line:   6)  Breakpoint AT:"), std::string::npos) << found;
  EXPECT_NE(found.find(std::string(1, char(0xAF)) + " ON NOMATCH INCLUDE"), std::string::npos) << found;
  EXPECT_NE(found.find(std::string(" ") + char(0xFB) + "FREEFORM EMP_ID SALARY"), std::string::npos) << found;
  // At the stop the execution line carries its mark and its own colour.
  EXPECT_NE(stopped.find("PROC.QEX  (Line:   3)  Breakpoint AT:   3"), std::string::npos) << stopped;
  EXPECT_NE(stopped.find(std::string(1, char(0x10)) + char(0xFB) + "FREEFORM EMP_ID SALARY"), std::string::npos)
      << stopped;
  EXPECT_NE(exec_attribute, text_attribute);
  // F2: the fields' lines under the list title, in the window's form.
  EXPECT_NE(listed.find("FLDNO FIELDNAME         FORMAT ACTIVE TRANSACTION        DATABASE"), std::string::npos) << listed;
  EXPECT_NE(listed.find("2 SALARY            D10.2    No"), std::string::npos) << listed;
  EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     1"), std::string::npos) << out;
}

TEST_F(Window, EscapeGivesLineModeWithDisaShowingTheSourceLines) {
  // Line mode: the commands come from the terminal after the prompt.
  // Enter on a line where no element begins sets nothing (it beeps).
  when("PRE-EXECUTION", [&] { keys({ENTER, ESC}); });
  for (const char* line : {"DISA $:*\r", "INFO $ (CASE AT SPA\r", "DISA $ (SPA\r", "GO\r", "END\r"})
    steps().push_back({[] { return true; }, [line] { text(line); }});
  run();
  EXPECT_NE(out.find("\n    3.FREEFORM EMP_ID SALARY"), std::string::npos) << out;
  EXPECT_NE(out.find("\n NO  CASES   :  63 (  73)                        FREEFORM"), std::string::npos) << out;
  EXPECT_NE(out.find("\n    5.ON MATCH UPDATE SALARY"), std::string::npos) << out;
  EXPECT_NE(out.find("\n NO  CASES   :  75 (  78)    EMPINFO  ON MATCH   UPDATE"), std::string::npos) << out;
  EXPECT_NE(out.find(" SCHEMATIC FOR CASE:NO  CASES"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  SEG:EMPINFO   MATCH:   75 -    78 NOMATCH:   80 -    82"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  HOLDINDEX:    0  HOLDCOUNT:    0"), std::string::npos) << out;
  EXPECT_EQ(out.find("NO  CASES   :   "), std::string::npos) << "no breakpoint was set\n" << out;
  // SPA alone: the element's length and its integer address.
  EXPECT_NE(out.find("\n NO  CASES   :  63 (  10)                        FREEFORM        "), std::string::npos) << out;
}

TEST_F(Window, ASourceThatCannotBeReadLeavesTheDebuggerInLineMode) {
  // The procedure's file is gone when the run starts: no window, the
  // prompt at once.
  for (const char* line : {"TYPE STILL THERE\r", "GO\r", "END\r"})
    steps().push_back({[] { return true; }, [line] { text(line); }});
  run([this] { ASSERT_EQ(std::remove(at("PROC.QEX").c_str()), 0); });
  EXPECT_NE(out.find("QUARN MODIFY DEBUGGER: PRE-EXECUTION\n DEBUG:"), std::string::npos) << out;
  EXPECT_NE(out.find("\nSTILL THERE\n"), std::string::npos) << out;
  EXPECT_EQ(row_with("F1HELP"), -1) << screen();
}

TEST_F(Window, ViewOpensTheWindowFromLineMode) {
  bool viewed = false;
  when("PRE-EXECUTION", [&] { keys({ESC}); });
  steps().push_back({[] { return true; }, [] { text("VIEW\r"); }});
  // The window over the source, the cursor on line 1 before any element;
  // Q ends the run there.
  when("F1HELP", [&] {
    viewed = on_screen("PROC.QEX  (Line:   1)");
    keys({'Q'});
  });
  run();
  EXPECT_TRUE(viewed);
  EXPECT_NE(out.find("TOTAL=     0  ACCEPTED=     0"), std::string::npos) << out;
}

TEST_F(Window, TheFormsInterfaceRefusingTheDebuggerLeavesTheRunWithoutIt) {
  // The run took the forms block, and no host offers its segment any more:
  // the forms interface cannot make it addressable and refuses the
  // debugger.  The refusal is said, a key awaited, and the transactions
  // run without a stop.
  steps().push_back({[] { return true; }, [] { keys({' '}); }});
  steps().push_back({[] { return true; }, [] { text("A00001,1500\rEND\r"); }});
  run([] {
    envir::DEBUGGER_ELEMENT.put(0);
    crtstr::FORMS_RUN.put(1);
  });
  crtstr::FORMS_RUN.put(0);
  EXPECT_NE(out.find("(QRN10070) THE FORMS INTERFACE REFUSED DEBUG"), std::string::npos) << out;
  EXPECT_NE(out.find("THE FORMS INTERFACE REFUSED DEBUG\nPRESS ANY KEY TO CONTINUE\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("PRE-EXECUTION"), std::string::npos) << out;
  EXPECT_EQ(row_with("F1HELP"), -1) << screen();
  EXPECT_EQ(crtstr::DEBUG_SWITCH.get(), 0);
  EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     1"), std::string::npos) << out;
}

}  // namespace
