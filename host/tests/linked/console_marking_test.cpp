// Marking with the mouse, the clipboard copies and paste, and the
// interrupt dialog of the console window, driven through the window's
// messages and QNHOST's exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host_loader.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/clipboard.h"
#include "qn/console_window.h"
#include "qn/dialog.h"
#include "qn/host_clipboard.h"
#include "qn/keyboard.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;

namespace {

// QNHOST's exported data, found by name: this program's own link would
// see copies of them.
int16_t& var(const char* name) { return *static_cast<int16_t*>(mod::sym(mod::load("QNHOST"), name)); }
// Each use looks the symbol up again and yields a reference, so the macros can be assigned to as
// well as read.
#define MARKING_ALLOWED var("_BMARKINGALLOWED")
#define AREA_MARKED var("_BCLIPAREAMARKED")
#define CLIPPING var("_BCLIPPING")

int closes = 0;
// Counts requests to close and swallows them, so the frame outlives a confirmed Quit and the loop
// in that test can go on.
int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  if (m == win::WM_CLOSE) {
    ++closes;
    return 0;
  }
  return win::def_window_proc(w, m, wp, lp);
}

// Builds a frame with a menu and a console window in it, then fills the screen with a known
// pattern. The helpers send a mouse step or read the cells, the clipboard or the ring, so the
// tests see the effect of a marking from outside.
struct Marking : ::testing::Test {
  test::Host host;
  win::hwnd frame = 0, wnd = 0;
  menu::hmenu bar = 0;

  void SetUp() override {
    // The process's own clipboard, never the desktop's.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Has to succeed first, as the tests use the communication areas (envir, oscom, statcm and
    // funcm) later on.
    ASSERT_EQ(host.docomminit(1), 0);
    win::WndClass c;
    c.name = "marking_frame";
    c.proc = &frame_proc;
    ASSERT_TRUE(win::register_class(c));
    frame = win::create_window("marking_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, 0, 1);
    bar = menu::create();
    // All items start grayed, so an enabled Copy or Paste must be the window's doing.
    for (uint16_t id : {host::CMD_COPY, host::CMD_PASTE, host::CMD_TYPING, host::CMD_PAGING})
      menu::append(bar, id, "item", menu::MF_GRAYED);
    menu::set(frame, bar);
    wnd = CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, frame, 1, 0);
    ASSERT_NE(wnd, 0);
    win::show(wnd, win::SW_SHOW);
    win::set_focus(wnd);
    // Every cell shows its own letter: row r, column c holds 'A' + (r + c) % 26.
    for (int r = 0; r < console::kBufferRows; ++r)
      for (int col = 0; col < 80; ++col) {
        // A cell is a character byte followed by an attribute byte, with 80 cells to a row. Row 5,
        // column 10 is cell 410 at offset 820 and holds 'A' + 15, a P.
        cells()[2 * (r * 80 + col)] = static_cast<uint8_t>('A' + (r + col) % 26);
        cells()[2 * (r * 80 + col) + 1] = 0x17;
      }
    // Without this a drag would give arrow keys and mark nothing.
    MARKING_ALLOWED = 1;
  }

  uint8_t* cells() const { return console::cells(); }
  uint8_t attr(int r, int c) const { return cells()[2 * (r * 80 + c) + 1]; }

  void pump() {
    win::Msg m;
    while (win::peek(&m, true)) win::dispatch(m);
  }
  // The centre of a cell, so the result does not depend on how its edges are rounded.
  int x_of(int col) const { return col * console::cell_width() + console::cell_width() / 2; }
  int y_of(int row) const { return row * console::cell_height() + console::cell_height() / 2; }
  // Like move and up, this delivers the event before it returns, so the cells can be checked
  // straight after.
  void down(int row, int col) {
    win::mouse_event(wnd, win::WM_LBUTTONDOWN, win::MK_LBUTTON, x_of(col), y_of(row));
    pump();
  }
  void move(int row, int col) {
    win::mouse_event(wnd, win::WM_MOUSEMOVE, win::MK_LBUTTON, x_of(col), y_of(row));
    pump();
  }
  void up(int row, int col) {
    win::mouse_event(wnd, win::WM_LBUTTONUP, 0, x_of(col), y_of(row));
    pump();
  }

  // Rows and columns whose cells show inverted colours.
  void expect_inverted(int top, int left, int bottom, int right) {
    // Looks at the cells outside the rectangle too, which catches colours left over from an
    // earlier one. Inverting swaps the two halves of the attribute, 0x17 to 0x71. Passing -1 for
    // all four edges means that no cell is inverted.
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        bool in = r >= top && r <= bottom && c >= left && c <= right;
        ASSERT_EQ(attr(r, c), in ? 0x71 : 0x17) << "row " << r << " column " << c;
      }
  }

  std::string clipboard() {
    std::string s;
    // Not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(clip::open(1));
    clip::get_text(&s, clip::CF_OEMTEXT);
    clip::close();
    return s;
  }
  void set_clipboard(const std::string& s) {
    ASSERT_TRUE(clip::open(1));
    // The clipboard is emptied before the new text is set, and it has to be closed again before
    // the copy and paste exports can open it.
    clip::empty();
    clip::set_text(s, clip::CF_OEMTEXT);
    clip::close();
  }
  // Empties the ring while reading it, so a second call shows only newer keys. Pasted and typed
  // keys have scan code 0.
  std::string ring() {
    std::string s;
    uint8_t rec[key::RECORD_BYTES];
    while (KEYBOARD(key::GET, rec)) {
      EXPECT_EQ(key::SCAN.get(rec), 0);
      s.push_back(static_cast<char>(key::CHAR.get(rec)));
    }
    return s;
  }
};

// A script of one step that presses the given button. It has to be pushed before the dialog opens.
std::vector<dlg::Step> click(uint16_t id) { return {dlg::Step{dlg::Step::Click, id, 0, {}}}; }

// The same formula as the screen pattern: row 2, columns 3 to 10 gives "FGHIJKLM".
std::string letters(int row, int left, int right) {
  std::string s;
  for (int c = left; c <= right; ++c) s.push_back(static_cast<char>('A' + (row + c) % 26));
  return s;
}

}  // namespace

TEST_F(Marking, ADragFromRow5Column10ToRow2Column3CopiesFourLinesOfEight) {
  down(5, 10);
  expect_inverted(5, 10, 5, 10);
  // State 0 means that the grayed flag set at creation is gone.
  EXPECT_EQ(menu::state(bar, host::CMD_COPY), 0) << "Copy is enabled when a marking starts";
  EXPECT_EQ(CLIPPING, 1);
  // Past the anchor in both directions and back: only the last rectangle
  // stays inverted.
  move(8, 14);
  expect_inverted(5, 10, 8, 14);
  move(7, 12);
  expect_inverted(5, 10, 7, 12);
  move(2, 3);
  up(2, 3);
  // The drag went up and to the left, so the anchor is now the bottom right corner; the area is
  // still put in order as rows 2 to 5 and columns 3 to 10.
  expect_inverted(2, 3, 5, 10);
  EXPECT_EQ(AREA_MARKED, 1);
  EXPECT_EQ(CLIPPING, 0);

  ASSERT_EQ(COPYREGIONTOCB(), 1);
  std::string expect;
  // Every line ends in CR LF, the last one included.
  for (int r = 2; r <= 5; ++r) expect += letters(r, 3, 10) + "\r\n";
  EXPECT_EQ(clipboard(), expect);
  EXPECT_EQ(menu::state(bar, host::CMD_PASTE), 0) << "Paste is enabled after a copy";
  EXPECT_TRUE(host::paste_allowed());

  // The next marking first gives the old area its colours back.
  down(20, 70);
  // The check covers the whole screen, so it also shows that the first area has its colours back.
  expect_inverted(20, 70, 20, 70);
}

TEST_F(Marking, ADragOffTheScreenStopsAtItsEdgeAndMarkingNeedsLeave) {
  down(23, 77);
  // Row 40, column 120 lies outside the screen and is limited to its last cell, row 24, column 79.
  move(40, 120);
  up(40, 120);
  expect_inverted(23, 77, 24, 79);

  // Restores the colours and also drops the marking, as the flag below shows.
  INVERTCLIPAREACOLOR();
  expect_inverted(-1, -1, -1, -1);
  EXPECT_EQ(AREA_MARKED, 0);

  MARKING_ALLOWED = 0;
  down(3, 3);
  move(4, 9);
  up(4, 9);
  expect_inverted(-1, -1, -1, -1);
  uint8_t rec[key::RECORD_BYTES];
  int arrows = 0;
  while (KEYBOARD(key::GET, rec))
    if (key::SCAN.get(rec) == 0x4D || key::SCAN.get(rec) == 0x50) ++arrows;
  EXPECT_GT(arrows, 0) << "without marking a drag gives arrow keys";
}

TEST_F(Marking, TheScreenCopyHoldsAllTwentySixRowsAndCellsOfZeroAsBlanks) {
  // A zero byte would end the text on the clipboard early, so it has to be copied as a blank.
  cells()[2 * (3 * 80 + 5)] = 0;
  ASSERT_EQ(COPYSCREENTOCB(), 1);
  std::string s = clipboard();
  ASSERT_EQ(s.size(), 2132u) << "26 rows of 80 characters and CR LF; the NUL ends the text";
  // One row more than the 25 that the marking checks look at. Each row takes 80 + 2 = 82
  // characters, and 26 of them make 2132.
  for (int r = 0; r < 26; ++r) {
    std::string row = s.substr(static_cast<size_t>(r) * 82, 82);
    std::string expect = letters(r, 0, 79);
    if (r == 3) expect[5] = ' ';
    EXPECT_EQ(row, expect + "\r\n") << "row " << r;
  }
}

TEST_F(Marking, TheCopyFailsWhileAnotherOwnerHoldsTheClipboard) {
  // Owner 99 keeps the clipboard open, so the export cannot open it and answers 0.
  ASSERT_TRUE(clip::open(99));
  EXPECT_EQ(COPYSCREENTOCB(), 0);
  clip::close();
  EXPECT_EQ(COPYREGIONTOCB(), 0) << "nothing is marked";
}

TEST_F(Marking, PastedTextArrivesAsKeysAndATextTooLongForTheRingIsRefusedWhole) {
  set_clipboard("TABLE FILE X\r\nEND\r\n");
  ASSERT_EQ(COPYCBTOKEYBOARD(), 1);
  EXPECT_EQ(ring(), "TABLE FILE X\r\nEND\r\n");

  // 250 keys fit an empty ring; with ten waiting they do not.
  std::string long_text(250, 'x');
  set_clipboard(long_text);
  // 250 keys and the ten waiting make 260, more than the 255 that the ring holds.
  KEYBOARD(key::TYPE, const_cast<char*>("0123456789"));
  ui::clear_boxes();
  int beeps = ui::beep_count();
  EXPECT_EQ(COPYCBTOKEYBOARD(), 0);
  EXPECT_EQ(ui::beep_count(), beeps + 1);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_NE(ui::boxes()[0].text.find("Nothing was pasted"), std::string::npos);
  EXPECT_EQ(ring(), "0123456789") << "the ring keeps what it had and nothing of the paste";

  // ring() has emptied the ring in the check above, so the same text now fits.
  ASSERT_EQ(COPYCBTOKEYBOARD(), 1);
  EXPECT_EQ(ring(), long_text);
}

TEST_F(Marking, CtrlCOpensTheInterruptDialogAndKillExecutionStopsTheCommand) {
  // Non-zero values, so that the zeros below are the work of Kill Execution.
  envir::STACKED_PENDING.put(3);
  envir::STACKED_QUEUED.put(4);
  size_t before = dlg::shown().size();
  // Pushed before the key, because the dialog opens and is answered inside pump().
  dlg::push_script(click(host::IDC_KILL));
  win::char_event(3, 0x2E, false);
  pump();
  ASSERT_EQ(dlg::shown().size(), before + 1);
  const dlg::Shown& s = dlg::shown().back();
  EXPECT_EQ(s.name, "INTERUPT");
  EXPECT_EQ(s.caption, "QUARN Interrupted");
  EXPECT_EQ(s.result, host::IDC_KILL);
  EXPECT_EQ(oscom::BREAK.get(), 1);
  EXPECT_EQ(trace::TRACE_VALUE.get(), 1);
  EXPECT_EQ(envir::STACKED_PENDING.get(), 0);
  EXPECT_EQ(envir::STACKED_QUEUED.get(), 0);
  EXPECT_EQ(ring(), "") << "no read waits: no Enter is left for the command line read next";
  EXPECT_EQ(win::focus(), wnd) << "the console has the keyboard again";

  // A read that waits for a key when Kill Execution is pressed gets an
  // Enter and returns.
  oscom::BREAK.put(0);
  dlg::push_script(click(host::IDC_KILL));
  // Only queued here. KBDCHARIN delivers it while it waits, so the dialog opens in the middle of
  // the read.
  win::char_event(3, 0x2E, false);
  uint8_t rec[key::RECORD_BYTES] = {};
  KBDCHARIN(rec, 0, 0);
  EXPECT_EQ(key::CHAR.get(rec), 13) << "the waiting read returned with an Enter";
  EXPECT_EQ(oscom::BREAK.get(), 1);
  EXPECT_EQ(ring(), "");

  // With keys waiting no Enter is added.
  KEYBOARD(key::TYPE, const_cast<char*>("ab"));
  // Called directly, without the dialog.
  BRKKILLEXICUTION();
  EXPECT_EQ(ring(), "ab");
}

TEST_F(Marking, WithEnvir712SetCtrlCOpensNoDialog) {
  envir::NO_INTERRUPT_DIALOG.put(1);
  size_t before = dlg::shown().size();
  win::char_event(3, 0x2E, false);
  pump();
  EXPECT_EQ(dlg::shown().size(), before);
  // Opening the dialog by hand is refused as well, with the answer 1.
  EXPECT_EQ(DODLG("INTERUPT", &INTERUPTQUARNDLG, 0, 0), 1);
  EXPECT_EQ(key::pending(), 0) << "the Ctrl+C is not a key";
}

TEST_F(Marking, TheSwitchButtonsSayWhatTheyWillDoAndSwitchWithTheirMenuChecks) {
  struct Case {
    // The button text names the change a press would make, not the current state: with more set to
    // 1 it reads "Set More Off". Each switch leaves the other value alone, and Continue changes
    // neither.
    int32_t more;
    int16_t typing_off;
    uint16_t press;
    const char* paging_text;
    const char* typing_text;
    int32_t more_after;
    int16_t typing_after;
  } cases[] = {
      {1, 0, host::IDC_PAGING, "Set More Off", "Disable Typing", 0, 0},
      {0, 1, host::IDC_PAGING, "Set More On", "Enable Typing", 1, 1},
      {0, 0, host::IDC_TYPING, "Set More On", "Disable Typing", 0, 1},
      {1, 1, host::IDC_TYPING, "Set More Off", "Enable Typing", 1, 0},
      {1, 1, host::IDC_CONTINUE, "Set More Off", "Enable Typing", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paging_text) + " / " + c.typing_text + " press " + std::to_string(c.press));
    envir::MORE_PAUSE.put(c.more);
    oscom::TYPING_OFF.put(c.typing_off);
    dlg::push_script(click(c.press));
    EXPECT_EQ(DODLG("INTERUPT", &INTERUPTQUARNDLG, 0, 0), c.press);
    const dlg::Shown& s = dlg::shown().back();
    for (const auto& [id, text] : s.texts) {
      if (id == host::IDC_PAGING) {
        EXPECT_EQ(text, c.paging_text);
      }
      if (id == host::IDC_TYPING) {
        EXPECT_EQ(text, c.typing_text);
      }
    }
    EXPECT_EQ(envir::MORE_PAUSE.get(), c.more_after);
    EXPECT_EQ(oscom::TYPING_OFF.get(), c.typing_after);
    if (c.press == host::IDC_PAGING) {
      // Masked, because the menu item also carries the grayed flag it was created with.
      EXPECT_EQ(menu::state(bar, host::CMD_PAGING) & menu::MF_CHECKED, c.more_after ? int(menu::MF_CHECKED) : 0);
    }
    if (c.press == host::IDC_TYPING) {
      EXPECT_EQ(menu::state(bar, host::CMD_TYPING) & menu::MF_CHECKED, c.typing_after ? int(menu::MF_CHECKED) : 0);
    }
  }
}

TEST_F(Marking, NobodyAnsweringTheDialogContinues) {
  oscom::BREAK.put(0);
  // No script was pushed, so the dialog ends by itself as if Continue had been pressed, and the
  // break flag stays 0.
  EXPECT_EQ(DODLG("INTERUPT", &INTERUPTQUARNDLG, 0, 0), host::IDC_CONTINUE);
  EXPECT_FALSE(dlg::shown().back().scripted);
  EXPECT_EQ(oscom::BREAK.get(), 0);
}

TEST_F(Marking, QuitAsksFirstAndClosesTheFrameOnlyOnOk) {
  for (int answer : {ui::IDCANCEL, ui::IDOK}) {
    closes = 0;
    ui::clear_boxes();
    // Answers the confirmation box, which opens while the scripted click on Quit is being handled,
    // so it has to be waiting beforehand.
    ui::push_answer(answer);
    dlg::push_script(click(host::IDC_QUIT));
    DODLG("INTERUPT", &INTERUPTQUARNDLG, 0, 0);
    // Delivers a close request that is still queued before closes is read.
    pump();
    ASSERT_EQ(ui::boxes().size(), 1u);
    EXPECT_EQ(ui::boxes()[0].text, "Do you really want to Quit QUARN?");
    EXPECT_EQ(ui::boxes()[0].caption, "Quit");
    EXPECT_EQ(ui::boxes()[0].style & ui::MB_TYPEMASK, ui::MB_OKCANCEL);
    EXPECT_EQ(closes, answer == ui::IDOK ? 1 : 0);
  }
}

TEST_F(Marking, TheStatisticsShowEveryNonZeroCounterInFull) {
  auto show = [&] {
    ui::clear_boxes();
    dlg::push_script(click(host::IDC_STATISTICS));
    DODLG("INTERUPT", &INTERUPTQUARNDLG, 0, 0);
    EXPECT_EQ(ui::boxes().size(), 1u);
    // EXPECT does not stop the lambda, so an empty list gives a blank box instead of an access
    // past its end.
    return ui::boxes().empty() ? ui::Box{} : ui::boxes()[0];
  };
  // Counters are numbered from 1. All sixteen are cleared, so that values from elsewhere cannot
  // appear in the text.
  for (uint32_t n = 1; n <= 16; ++n) statcm::COUNTERS.at(n).put(0);
  funcm::VERB_16.put(0);
  ui::Box b = show();
  EXPECT_EQ(b.text, "NO NON-ZERO STATS");
  EXPECT_EQ(b.caption, "Quarn Current NON-Zero Statistics");

  // Counter 3 does not count when deciding whether there is anything to show, but it is listed as
  // Stats4 once another counter is non-zero.
  statcm::COUNTERS.at(3).put(5);
  EXPECT_EQ(show().text, "NO NON-ZERO STATS") << "the third counter alone is no statistic";

  statcm::COUNTERS.at(1).put(70000);
  // Counters are shown as unsigned numbers, so -1 appears as 4294967295.
  statcm::COUNTERS.at(6).put(-1);
  // The verb is eight characters padded with blanks and is not trimmed, so the caption has four
  // blanks after TABLE. VERB_16 selects the word, and with 0 the caption says Quarn instead.
  std::memcpy(funcm::verb_word(3).ptr(), "TABLE   ", 8);
  funcm::VERB_16.put(3);
  b = show();
  EXPECT_EQ(b.caption, "TABLE    Current NON-Zero Statistics");
  EXPECT_EQ(b.text, "Records:\t\t70000\nStats4:\t5\nTransactions:\t4294967295\n");

  ui::clear_boxes();
  // Unlike the dialog's box, this one lists all sixteen counters, zeros included. Eight digits are
  // the minimum width, so the ten digits of the sixth counter are not cut.
  SHOWNONZEROSTATS();
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].caption, "TABLE    Current NON-Zero Statistics");
  EXPECT_EQ(ui::boxes()[0].text,
            "RECORDS  = 00070000\nLINES    = 00000000\nSTATS4   = 00000005\nBASEIO   = 00000000\n"
            "READS    = 00000000\nTRANS    = 4294967295\nACCEPTS  = 00000000\nINPUT    = 00000000\n"
            "CHANGED  = 00000000\nDELETED  = 00000000\nNOMATCH  = 00000000\nDUPLS    = 00000000\n"
            "FORMAT   = 00000000\nINVALID  = 00000000\nREJECTS  = 00000000\nSORTIO   = 00000000\n");
}
