// The console window's keys and mouse: key messages become key records
// of the keyboard ring with the scan codes of a PC keyboard BIOS, and a
// drag with the left button becomes arrow keys.
#include <cstdlib>

#include "console_internal.h"
#include "qn/codepage.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/win.h"

namespace qn::host {
namespace {
InterruptDialog interrupt_dialog = nullptr;
int interrupts = 0;
}  // namespace

void set_interrupt_dialog(InterruptDialog open) { interrupt_dialog = open; }

void open_interrupt_dialog() {
  ++interrupts;
  if (interrupt_dialog) interrupt_dialog();
}

int interrupt_requests() { return interrupts; }

void break_key() {
  mod::hmodule core = mod::handle("QNCORE");
  if (core == 0) return;  // no engine to interrupt
  if (auto* pending = static_cast<uint8_t*>(mod::sym(core, "BREAK_HIT"))) *pending = 1;
  using BreakFn = void(uint16_t, uint16_t);
  constexpr uint16_t kBreakSignal = 4;
  if (auto* quarnbreak = reinterpret_cast<BreakFn*>(mod::sym(core, "QUARNBREAK"))) quarnbreak(0, kBreakSignal);
}

}  // namespace qn::host

namespace qn::console::detail {
namespace {

// The scan byte the PC keyboard BIOS reports for each scan code 0 to 88:
// plain, with Shift, with Ctrl, with Alt.  A key without a code of its
// own in a column keeps its scan code there.
constexpr uint8_t kBios[89][4] = {
    {0x00, 0x00, 0x00, 0x00},  // 00
    {0x01, 0x01, 0x01, 0x01},  // 01 Esc
    {0x02, 0x02, 0x02, 0x78},  // 02 1
    {0x03, 0x03, 0x03, 0x79},  // 03 2
    {0x04, 0x04, 0x04, 0x7A},  // 04 3
    {0x05, 0x05, 0x05, 0x7B},  // 05 4
    {0x06, 0x06, 0x06, 0x7C},  // 06 5
    {0x07, 0x07, 0x07, 0x7D},  // 07 6
    {0x08, 0x08, 0x08, 0x7E},  // 08 7
    {0x09, 0x09, 0x09, 0x7F},  // 09 8
    {0x0A, 0x0A, 0x0A, 0x80},  // 0A 9
    {0x0B, 0x0B, 0x0B, 0x81},  // 0B 0
    {0x0C, 0x0C, 0x0C, 0x82},  // 0C -
    {0x0D, 0x0D, 0x0D, 0x83},  // 0D =
    {0x0E, 0x0E, 0x0E, 0x0E},  // 0E Backspace
    {0x0F, 0x0F, 0x94, 0xA5},  // 0F Tab
    {0x10, 0x10, 0x10, 0x10},  // 10 Q
    {0x11, 0x11, 0x11, 0x11},  // 11 W
    {0x12, 0x12, 0x12, 0x12},  // 12 E
    {0x13, 0x13, 0x13, 0x13},  // 13 R
    {0x14, 0x14, 0x14, 0x14},  // 14 T
    {0x15, 0x15, 0x15, 0x15},  // 15 Y
    {0x16, 0x16, 0x16, 0x16},  // 16 U
    {0x17, 0x17, 0x17, 0x17},  // 17 I
    {0x18, 0x18, 0x18, 0x18},  // 18 O
    {0x19, 0x19, 0x19, 0x19},  // 19 P
    {0x1A, 0x1A, 0x1A, 0x1A},  // 1A [
    {0x1B, 0x1B, 0x1B, 0x1B},  // 1B ]
    {0x1C, 0x1C, 0x1C, 0x1C},  // 1C Enter
    {0x1D, 0x1D, 0x1D, 0x1D},  // 1D Ctrl
    {0x1E, 0x1E, 0x1E, 0x1E},  // 1E A
    {0x1F, 0x1F, 0x1F, 0x1F},  // 1F S
    {0x20, 0x20, 0x20, 0x20},  // 20 D
    {0x21, 0x21, 0x21, 0x21},  // 21 F
    {0x22, 0x22, 0x22, 0x22},  // 22 G
    {0x23, 0x23, 0x23, 0x23},  // 23 H
    {0x24, 0x24, 0x24, 0x24},  // 24 J
    {0x25, 0x25, 0x25, 0x25},  // 25 K
    {0x26, 0x26, 0x26, 0x26},  // 26 L
    {0x27, 0x27, 0x27, 0x27},  // 27 ;
    {0x28, 0x28, 0x28, 0x28},  // 28 '
    {0x29, 0x29, 0x29, 0x29},  // 29 `
    {0x2A, 0x2A, 0x2A, 0x2A},  // 2A left Shift
    {0x2B, 0x2B, 0x2B, 0x2B},  // 2B backslash
    {0x2C, 0x2C, 0x2C, 0x2C},  // 2C Z
    {0x2D, 0x2D, 0x2D, 0x2D},  // 2D X
    {0x2E, 0x2E, 0x2E, 0x2E},  // 2E C
    {0x2F, 0x2F, 0x2F, 0x2F},  // 2F V
    {0x30, 0x30, 0x30, 0x30},  // 30 B
    {0x31, 0x31, 0x31, 0x31},  // 31 N
    {0x32, 0x32, 0x32, 0x32},  // 32 M
    {0x33, 0x33, 0x33, 0x33},  // 33 ,
    {0x34, 0x34, 0x34, 0x34},  // 34 .
    {0x35, 0x35, 0x35, 0x35},  // 35 /
    {0x36, 0x36, 0x36, 0x36},  // 36 right Shift
    {0x37, 0x37, 0x96, 0x37},  // 37 keypad *
    {0x38, 0x38, 0x38, 0x38},  // 38 Alt
    {0x39, 0x39, 0x39, 0x39},  // 39 Space
    {0x3A, 0x3A, 0x3A, 0x3A},  // 3A Caps Lock
    {0x3B, 0x54, 0x5E, 0x68},  // 3B F1
    {0x3C, 0x55, 0x5F, 0x69},  // 3C F2
    {0x3D, 0x56, 0x60, 0x6A},  // 3D F3
    {0x3E, 0x57, 0x61, 0x6B},  // 3E F4
    {0x3F, 0x58, 0x62, 0x6C},  // 3F F5
    {0x40, 0x59, 0x63, 0x6D},  // 40 F6
    {0x41, 0x5A, 0x64, 0x6E},  // 41 F7
    {0x42, 0x5B, 0x65, 0x6F},  // 42 F8
    {0x43, 0x5C, 0x66, 0x70},  // 43 F9
    {0x44, 0x5D, 0x67, 0x71},  // 44 F10
    {0x45, 0x45, 0x45, 0x45},  // 45 Num Lock
    {0x46, 0x46, 0x46, 0x46},  // 46 Scroll Lock
    {0x47, 0x47, 0x77, 0x97},  // 47 Home
    {0x48, 0x48, 0x8D, 0x98},  // 48 Up
    {0x49, 0x49, 0x84, 0x99},  // 49 Page Up
    {0x4A, 0x4A, 0x8E, 0x4A},  // 4A keypad -
    {0x4B, 0x4B, 0x73, 0x9B},  // 4B Left
    {0x4C, 0x4C, 0x8F, 0x4C},  // 4C keypad 5
    {0x4D, 0x4D, 0x74, 0x9D},  // 4D Right
    {0x4E, 0x4E, 0x90, 0x4E},  // 4E keypad +
    {0x4F, 0x4F, 0x75, 0x9F},  // 4F End
    {0x50, 0x50, 0x91, 0xA0},  // 50 Down
    {0x51, 0x51, 0x76, 0xA1},  // 51 Page Down
    {0x52, 0x52, 0x92, 0xA2},  // 52 Insert
    {0x53, 0x53, 0x93, 0xA3},  // 53 Delete
    {0x54, 0x54, 0x54, 0x54},  // 54 SysRq
    {0x55, 0x55, 0x55, 0x55},  // 55
    {0x56, 0x56, 0x56, 0x56},  // 56 second backslash key
    {0x57, 0x87, 0x89, 0x8B},  // 57 F11
    {0x58, 0x88, 0x8A, 0x8C},  // 58 F12
};
enum Column { PLAIN, SHIFTED, CTRL, ALT };

constexpr uint8_t kLeftShiftScan = 0x2A;
constexpr uint8_t kEnterScan = 0x1C;
constexpr uint8_t kKeypadEnterScan = 0xE0;

uint16_t shift = 0;   // shift state of the console's keys
int drag_row = 0, drag_col = 0;  // where the last mouse event was

bool extended_key(uint16_t vk) {
  switch (vk) {
    case win::VK_PRIOR:
    case win::VK_NEXT:
    case win::VK_END:
    case win::VK_HOME:
    case win::VK_LEFT:
    case win::VK_UP:
    case win::VK_RIGHT:
    case win::VK_DOWN:
    case win::VK_DELETE:
    case win::VK_INSERT: return true;
    default: return vk >= win::VK_F1 && vk <= win::VK_F16;
  }
}

void put_record(uint8_t ch, uint8_t scan, bool extended) {
  if (scan == kEnterScan && extended)
    scan = kKeypadEnterScan;
  else if ((shift & key::CTRL) && scan < 89)
    scan = kBios[scan][CTRL];
  else if ((shift & key::ALT) && scan < 89)
    scan = kBios[scan][ALT];
  uint8_t rec[key::RECORD_BYTES] = {};
  key::CHAR.set(rec, ch);
  key::SCAN.set(rec, scan);
  key::STATUS.set(rec, key::HAS_KEY);
  key::SHIFT.set(rec, shift);
  key::TIME.set(rec, 0);
  KEYBOARD(key::PUT, rec);
}

void put_plain(uint8_t ch, uint8_t scan) {
  uint8_t rec[key::RECORD_BYTES] = {};
  key::CHAR.set(rec, ch);
  key::SCAN.set(rec, scan);
  KEYBOARD(key::PUT, rec);
}

void key_down(uint16_t vk, uint32_t lparam) {
  uint8_t scan = win::lparam_scan(lparam);
  switch (vk) {
    case win::VK_SHIFT: shift |= scan == kLeftShiftScan ? key::LEFT_SHIFT : key::RIGHT_SHIFT; break;
    case win::VK_CONTROL: shift |= key::CTRL; break;
    case win::VK_MENU: shift |= key::ALT; break;
    case win::VK_CAPITAL: shift ^= key::CAPS_LOCK; break;
    case win::VK_SCROLL: shift ^= key::SCROLL_LOCK; break;
    case win::VK_NUMLOCK: shift ^= key::NUM_LOCK; break;
    case win::VK_INSERT:
      shift ^= key::INSERT_ON;
      INSFLAG = (shift & key::INSERT_ON) ? 1 : 0;
      break;
    default: break;
  }
}

void key_up(uint16_t vk, uint32_t lparam) {
  uint8_t scan = win::lparam_scan(lparam);
  switch (vk) {
    case win::VK_SHIFT: shift &= ~(scan == kLeftShiftScan ? key::LEFT_SHIFT : key::RIGHT_SHIFT); break;
    case win::VK_CONTROL: shift &= ~key::CTRL; break;
    case win::VK_MENU: shift &= ~key::ALT; break;
    default: break;
  }
}

}  // namespace

void clear_ctrl_alt() { shift &= ~(key::CTRL | key::ALT); }

void read_initial_keys() {
  shift = 0;
  if (win::key_state(win::VK_INSERT) & 1) shift |= key::INSERT_ON;
  if (win::key_state(win::VK_SHIFT) & 0x8000) shift |= key::LEFT_SHIFT;
  if (win::key_state(win::VK_NUMLOCK) & 1) shift |= key::NUM_LOCK;
  if (win::key_state(win::VK_SCROLL) & 1) shift |= key::SCROLL_LOCK;
  INSFLAG = (shift & key::INSERT_ON) ? 1 : 0;
}

int32_t key_message(uint16_t wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  bool alt = (shift & key::ALT) != 0;
  switch (message) {
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
      drain_mouse();
      key_down(wparam, lparam);
      // Alt+Tab and Alt+F4 belong to the system (switching, closing),
      // except that the screen designer takes Alt+F4 as a key of its own
      // while one of its routines runs.
      if (alt && (wparam == win::VK_TAB || (wparam == win::VK_F4 && !key::designer_holds_keyboard())))
        return win::def_window_proc(wnd, message, wparam, lparam);
      if (wparam == win::VK_CANCEL) {  // Ctrl+Break: the engine's break, no key record
        host::break_key();
        return 0;
      }
      if (extended_key(wparam)) put_record(0, win::lparam_scan(lparam), win::lparam_extended(lparam));
      return 0;
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP: key_up(wparam, lparam); return 0;
    case win::WM_CHAR:
    case win::WM_SYSCHAR: {
      uint8_t ch = static_cast<uint8_t>(wparam);
      if (alt && ch == '\t') return 0;
      if (ch == 3) {
        shift &= ~key::CTRL;
        host::open_interrupt_dialog();
        return 0;
      }
      if (ch > 0x7F) ch = cp::ansi_to_oem(ch);
      put_record(ch, win::lparam_scan(lparam), win::lparam_extended(lparam));
      return 0;
    }
    default: return 0;
  }
}

int32_t mouse_message(uint16_t, uint16_t message, uint16_t wparam, uint32_t lparam) {
  MQMOUSEEVENTHANDLER(message, wparam, lparam);
  drain_mouse();
  return 0;
}

void drain_mouse() {
  uint8_t ev[10];
  uint16_t no_wait = 1;
  while (MOUREADEVENTQUE(ev, &no_wait, 0) == 0) {
    uint16_t mask = key::EVENT_MASK.get(ev);
    int row = key::EVENT_ROW.get(ev), col = key::EVENT_COLUMN.get(ev);
    if (mask == 3) {
      int dr = row - drag_row, dc = col - drag_col;
      if (dr != 0 || dc != 0) {
        if (std::abs(dc) >= std::abs(dr))
          put_plain(0, dc > 0 ? 0x4D : 0x4B);
        else
          put_plain(0, dr < 0 ? 0x48 : 0x50);
      }
    } else if (mask == 0x40) {
      put_plain(13, 0);
    }
    drag_row = row;
    drag_col = col;
  }
}

}  // namespace qn::console::detail
