// Keys and mouse drags in the console window become key records.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "host_loader.h"
#include "qn/console_window.h"
#include "qn/keyboard.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;
using win::VK_CONTROL;
using win::VK_MENU;
using win::VK_SHIFT;

namespace {

using Rec = std::array<uint8_t, 10>;

// Gives a reference to the data inside the loaded QNHOST, so later reads see its current value.
// The cast is unchecked: T must be the type of the exported variable.
template <typename T>
T& var(const char* name) {
  return *static_cast<T*>(mod::sym(mod::load("QNHOST"), name));
}

std::vector<uint16_t> frame_commands;

// System commands are noted and not passed on, so an SC_CLOSE is recorded without closing the
// frame that the rest of the test needs.
int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  if (m == win::WM_SYSCOMMAND) {
    frame_commands.push_back(wp);
    return 0;
  }
  return win::def_window_proc(w, m, wp, lp);
}

// Key events are queued for the focused console window, pump() delivers them, and the window turns
// them into records in the ring, which records() reads back. Nothing reaches the ring before a
// pump.
struct Keys : ::testing::Test {
  test::Host host;
  win::hwnd frame = 0, wnd = 0;

  void SetUp() override {
    win::WndClass c;
    c.name = "keys_frame";
    c.proc = &frame_proc;
    ASSERT_TRUE(win::register_class(c));
    frame = win::create_window("keys_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, 0, 1);
    wnd = CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, frame, 1, 0);
    ASSERT_NE(wnd, 0);
    win::set_focus(wnd);
    // Begins with an empty ring, so that the exact comparisons below see no older keys.
    KEYBOARD(key::FLUSH, nullptr);
  }

  static void pump() {
    win::Msg m;
    while (win::peek(&m, true)) win::dispatch(m);
  }

  // Delivers what is queued and then empties the ring, so each call returns just the keys since
  // the last one.
  static std::vector<Rec> records() {
    pump();
    std::vector<Rec> out;
    Rec r{};
    while (KEYBOARD(key::GET, r.data())) out.push_back(r);
    return out;
  }

  // Presses or releases a key without a character. It is static so that the lambdas without
  // captures in the tests can call it.
  static void hold(uint8_t vk, uint8_t scan, bool down) { win::key_event(vk, scan, false, down); }
};

// Builds the record a real key gives: character, scan code, the status byte 0x40, a zero, then the
// shift state with its low byte first. A shift of 0x0102 would be stored as 02 01.
Rec rec(uint8_t ch, uint8_t scan, uint16_t shift) {
  return Rec{ch, scan, 0x40, 0, static_cast<uint8_t>(shift), static_cast<uint8_t>(shift >> 8), 0, 0, 0, 0};
}

}  // namespace

TEST_F(Keys, KeysBecomeRecordsWithTheBiosScanCodes) {
  // The cases run in this order on one window and share its key state, so a case has to release
  // what it holds. The arguments of win::press are the virtual key, the scan code, the extended
  // flag and the character.
  struct Case {
    const char* name;
    std::function<void()> keys;
    std::vector<Rec> want;
  } cases[] = {
      {"typed ab",
       [] {
         win::press('A', 0x1E, false, 'a');
         win::press('B', 0x30, false, 'b');
       },
       {rec('a', 0x1E, 0), rec('b', 0x30, 0)}},
      {"Alt+Q",
       [] {
         hold(VK_MENU, 0x38, true);
         win::press('Q', 0x10, false, 'q');
         hold(VK_MENU, 0x38, false);
       },
       {rec('q', 0x10, key::ALT)}},
      {"Ctrl+Home",
       [] {
         hold(VK_CONTROL, 0x1D, true);
         // Ctrl changes the scan code as well as the shift bits: Home goes in as 0x47 and comes
         // out as 0x77.
         win::press(win::VK_HOME, 0x47, true, 0);
         hold(VK_CONTROL, 0x1D, false);
       },
       {rec(0, 0x77, key::CTRL)}},
      {"Ctrl+F1",
       [] {
         hold(VK_CONTROL, 0x1D, true);
         // F1 goes in as 0x3B and comes out as 0x5E with Ctrl, and as 0x68 with Alt in the next
         // case.
         win::press(win::VK_F1, 0x3B, false, 0);
         hold(VK_CONTROL, 0x1D, false);
       },
       {rec(0, 0x5E, key::CTRL)}},
      {"Alt+F1",
       [] {
         hold(VK_MENU, 0x38, true);
         win::press(win::VK_F1, 0x3B, false, 0);
         hold(VK_MENU, 0x38, false);
       },
       {rec(0, 0x68, key::ALT)}},
      {"Ctrl+A gives the control character", [] {
         hold(VK_CONTROL, 0x1D, true);
         win::press('A', 0x1E, false, 1);
         hold(VK_CONTROL, 0x1D, false);
       },
       {rec(1, 0x1E, key::CTRL)}},
      {"the keypad's Enter", [] { win::press(win::VK_RETURN, 0x1C, true, 13); }, {rec(13, 0xE0, 0)}},
      {"Enter", [] { win::press(win::VK_RETURN, 0x1C, false, 13); }, {rec(13, 0x1C, 0)}},
      {"Up, Page Down and F12",
       [] {
         // These keys keep their scan codes although the first two are extended; with Enter the
         // extended flag turns 0x1C into 0xE0.
         win::press(win::VK_UP, 0x48, true, 0);
         win::press(win::VK_NEXT, 0x51, true, 0);
         win::press(0x7B, 0x58, false, 0);
       },
       {rec(0, 0x48, 0), rec(0, 0x51, 0), rec(0, 0x58, 0)}},
      {"left and right Shift",
       [] {
         // Both Shift keys have the same virtual key, and the scan code tells them apart: 0x2A is
         // left and 0x36 right.
         hold(VK_SHIFT, 0x2A, true);
         win::press('A', 0x1E, false, 'A');
         hold(VK_SHIFT, 0x2A, false);
         hold(VK_SHIFT, 0x36, true);
         win::press('B', 0x30, false, 'B');
         hold(VK_SHIFT, 0x36, false);
         win::press('C', 0x2E, false, 'c');
       },
       {rec('A', 0x1E, key::LEFT_SHIFT), rec('B', 0x30, key::RIGHT_SHIFT), rec('c', 0x2E, 0)}},
      {"an ANSI character becomes OEM", [] { win::char_event(0xE9, 0, false); }, {rec(0x82, 0, 0)}},
      {"Insert toggles the insert state",
       [] {
         // The state changes before the record is made, so the first press already carries
         // INSERT_ON. The second press restores it for the cases that follow.
         win::press(win::VK_INSERT, 0x52, true, 0);
         win::press(win::VK_INSERT, 0x52, true, 0);
       },
       {rec(0, 0x52, key::INSERT_ON), rec(0, 0x52, 0)}},
      {"the lock keys toggle",
       [] {
         // The lock keys make no records of their own and show in the shift state of the next key.
         // Num Lock and Scroll Lock stay on after this case, which matters to any case added below
         // it that expects records.
         win::press(win::VK_CAPITAL, 0x3A, false, 0);
         win::press(win::VK_NUMLOCK, 0x45, false, 0);
         win::press('Z', 0x2C, false, 'Z');
         win::press(win::VK_CAPITAL, 0x3A, false, 0);
         win::press(win::VK_SCROLL, 0x46, false, 0);
         win::press('Y', 0x15, false, 'y');
       },
       {rec('Z', 0x2C, key::CAPS_LOCK | key::NUM_LOCK), rec('y', 0x15, key::NUM_LOCK | key::SCROLL_LOCK)}},
      {"Alt+Tab and Alt+F4 are the system's",
       [] {
         hold(VK_MENU, 0x38, true);
         win::press(win::VK_TAB, 0x0F, false, '\t');
         // Of the two combinations only this one reaches the frame as a system command, the single
         // SC_CLOSE checked after the loop.
         win::press(win::VK_F4, 0x3E, false, 0);
         hold(VK_MENU, 0x38, false);
       },
       {}},
      {"Shift, Ctrl and Alt alone make no record",
       [] {
         win::press(VK_SHIFT, 0x2A, false, 0);
         win::press(VK_CONTROL, 0x1D, false, 0);
         win::press(VK_MENU, 0x38, false, 0);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.keys();
    std::vector<Rec> got = records();
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(frame_commands, std::vector<uint16_t>{win::SC_CLOSE}) << "Alt+F4 asks the frame to close";
}

TEST_F(Keys, InsertSetsTheExportedInsertFlag) {
  int16_t& insflag = var<int16_t>("INSFLAG");
  EXPECT_EQ(insflag, 0);
  win::press(win::VK_INSERT, 0x52, true, 0);
  // Called to deliver the key; the flag does not change until the window has handled it.
  records();
  EXPECT_EQ(insflag, 1);
  win::press(win::VK_INSERT, 0x52, true, 0);
  records();
  EXPECT_EQ(insflag, 0);
}

TEST_F(Keys, CtrlCStoresNothingAndOpensTheInterruptDialog) {
  // Static, so that the lambda without captures can count in it.
  static int opened = 0;
  host::set_interrupt_dialog([] { ++opened; });
  int before = host::interrupt_requests();
  hold(VK_CONTROL, 0x1D, true);
  win::press('C', 0x2E, false, 3);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(host::interrupt_requests(), before + 1);
  // The Ctrl bit is cleared although the key is still held.
  win::press('D', 0x20, false, 4);
  // The record of Ctrl+D has the character 4 but a shift state of 0.
  EXPECT_EQ(records(), std::vector<Rec>{rec(4, 0x20, 0)});
  hold(VK_CONTROL, 0x1D, false);
}

TEST_F(Keys, AKeyWhileTheRingIsFullIsDroppedWithABeep) {
  for (int i = 0; i < 255; ++i) win::press('X', 0x2D, false, 'x');
  // The 255 keys have to be in the ring before the beeps are counted.
  pump();
  int beeps = ui::beep_count();
  win::press('Y', 0x15, false, 'y');
  pump();
  EXPECT_EQ(ui::beep_count(), beeps + 1);
  std::vector<Rec> got = records();
  ASSERT_EQ(got.size(), 255u);
  // The ring keeps its old keys and drops the new one, so the last record is still an x.
  EXPECT_EQ(got.back()[0], 'x');
}

TEST_F(Keys, LosingTheKeyboardClearsCtrlAndAlt) {
  hold(VK_CONTROL, 0x1D, true);
  hold(VK_MENU, 0x38, true);
  pump();
  // The window does not see Ctrl and Alt released in this test, so it has to forget them when it
  // loses the focus.
  win::set_focus(0);
  win::set_focus(wnd);
  win::char_event('k', 0x25, false);
  std::vector<Rec> got = records();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(key::SHIFT.get(got[0].data()), 0);
}

TEST_F(Keys, ADragWithTheLeftButtonBecomesArrowKeys) {
  int cw = var<int16_t>("_NSTDIOCHARWIDTH"), ch = var<int16_t>("_NSTDIOCHARHEIGHT");
  // One pixel inside the cell, so that dividing by the cell size gives the intended row and
  // column.
  auto at = [&](uint16_t msg, uint16_t flags, int row, int col) { win::mouse_event(wnd, msg, flags, col * cw + 1, row * ch + 1); };
  // Keys made by the mouse have neither the 0x40 status nor a shift state.
  auto plain = [](uint8_t c, uint8_t scan) { return Rec{c, scan, 0, 0, 0, 0, 0, 0, 0, 0}; };
  at(win::WM_MOUSEMOVE, 0, 9, 9);  // no button: nothing
  at(win::WM_LBUTTONDOWN, win::MK_LBUTTON, 5, 5);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(win::capture(), wnd);
  // Each position is compared with the one before it, starting from the press at 5,5. A move gives
  // one key however far it goes: three columns to the right make a single right arrow. From 2,8 to
  // 4,7 is two rows down and one column left, so down wins.
  struct Step {
    int row, col;
    std::vector<Rec> want;
  } steps[] = {
      {5, 8, {plain(0, 0x4D)}},  // right
      {2, 8, {plain(0, 0x48)}},  // up
      {2, 8, {}},                // no change
      {4, 7, {plain(0, 0x50)}},  // mostly down
      {3, 5, {plain(0, 0x4B)}},  // as far left as up: left
  };
  for (const Step& s : steps) {
    at(win::WM_MOUSEMOVE, win::MK_LBUTTON, s.row, s.col);
    EXPECT_EQ(records(), s.want) << s.row << "," << s.col;
  }
  at(win::WM_LBUTTONUP, 0, 3, 5);
  EXPECT_TRUE(records().empty());
  // The release gives the mouse back, and the move after it has no drag to belong to.
  EXPECT_EQ(win::capture(), 0);
  at(win::WM_MOUSEMOVE, 0, 9, 9);
  EXPECT_TRUE(records().empty()) << "a move without the button";
  at(win::WM_RBUTTONDOWN, win::MK_RBUTTON, 1, 1);
  EXPECT_EQ(records(), std::vector<Rec>{plain(13, 0)}) << "the right button is Enter";
}

TEST_F(Keys, AltF4IsTheDesignersKeyWhileItRuns) {
  // The list is shared by the tests of this program, so entries of earlier ones are removed first.
  frame_commands.clear();
  {
    // The mode lasts as long as this object, so the closing brace of the block ends it.
    key::DesignerKeyboard designer;
    hold(VK_MENU, 0x38, true);
    win::press(win::VK_F4, 0x3E, false, 0);
    hold(VK_MENU, 0x38, false);
    // F4 comes three keys after F1, whose code with Alt is 0x68, and 0x6B is 107.
    EXPECT_EQ(records(), std::vector<Rec>{rec(0, 0x6B, key::ALT)}) << "0, then 107";
    EXPECT_TRUE(frame_commands.empty()) << "the frame stays";
  }
  hold(VK_MENU, 0x38, true);
  win::press(win::VK_F4, 0x3E, false, 0);
  hold(VK_MENU, 0x38, false);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(frame_commands, std::vector<uint16_t>{win::SC_CLOSE}) << "once the routine is back, Alt+F4 closes";
}
