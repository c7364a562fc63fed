// ZRAHOST's cells as a window of the platform: while a terminal window is
// open (_CREATEVSIWINDOW), a top-level frame with the title given and a
// child that paints the 80 by 25 cells (8 by 16 pixels each, runs of one
// attribute in the PC text colours) and takes the keyboard.  Its key
// messages become ZRAHOST key records (scan code, character, shift state
// as the messages bring it), so a terminal face that shows the frame
// types into the session.  A timer of the window repaints what changed
// and moves the caret to the cursor.
#include "window.h"

#include <string>

#include "qn/gdi.h"
#include "qn/win.h"
#include "qn/zrahost.h"

namespace qn::zra {
namespace {

struct Shown {
  win::hwnd frame = 0, cells = 0;
  win::hwnd previous_focus = 0, previous_active = 0;
  uint16_t shift = 0;
  int caret_row = -1, caret_column = -1;
  bool caret_shown = false;
};

Shown& shown() {
  static Shown s;
  return s;
}

const gdi::colorref* text_palette() {
  using gdi::rgb;
  static const gdi::colorref colours[16] = {
      rgb(0, 0, 0),     rgb(0, 0, 170),    rgb(0, 170, 0),    rgb(0, 170, 170), rgb(170, 0, 0),  rgb(170, 0, 170),
      rgb(170, 85, 0),  rgb(170, 170, 170), rgb(85, 85, 85),  rgb(85, 85, 255), rgb(85, 255, 85), rgb(85, 255, 255),
      rgb(255, 85, 85), rgb(255, 85, 255), rgb(255, 255, 85), rgb(255, 255, 255)};
  return colours;
}

uint16_t modifier_bit(uint8_t vk) {
  return vk == win::VK_SHIFT ? 0x0002 : vk == win::VK_CONTROL ? 0x0004 : vk == win::VK_MENU ? 0x0008 : 0;
}

// Keys that give no character: the function and cursor keys.
bool without_character(uint8_t vk) {
  return (vk >= win::VK_PRIOR && vk <= win::VK_DOWN) || vk == win::VK_INSERT || vk == win::VK_DELETE ||
         (vk >= win::VK_F1 && vk <= win::VK_F1 + 11);
}

void paint(win::hwnd wnd) {
  gdi::PaintInfo ps;
  gdi::hdc dc = gdi::begin_paint(wnd, &ps);
  const gdi::colorref* colours = text_palette();
  for (int row = 0; row < kRows; ++row) {
    int col = 0;
    while (col < kColumns) {
      const uint8_t attribute = static_cast<uint8_t>(cell(row, col) >> 8);
      std::string run;
      const int from = col;
      while (col < kColumns && static_cast<uint8_t>(cell(row, col) >> 8) == attribute) {
        const char c = static_cast<char>(cell(row, col) & 0xFF);
        run += c == 0 ? ' ' : c;
        ++col;
      }
      gdi::set_text_color(dc, colours[attribute & 0x0F]);
      gdi::set_bk_color(dc, colours[(attribute >> 4) & 0x0F]);
      gdi::text_out(dc, from * 8, row * 16, run.data(), static_cast<int>(run.size()));
    }
  }
  gdi::end_paint(wnd, ps);
}

void refresh() {
  Shown& s = shown();
  if (!s.cells) return;
  // The caret follows the cursor; only a change is passed on, so an idle
  // session does not make the face draw again.
  int row = 0, column = 0;
  cursor(&row, &column);
  const bool visible = cursor_visible();
  if (win::caret().owner == s.cells && (row != s.caret_row || column != s.caret_column || visible != s.caret_shown)) {
    win::set_caret_pos(column * 8, row * 16);
    if (visible && !s.caret_shown) win::show_caret(s.cells);
    if (!visible && s.caret_shown) win::hide_caret(s.cells);
    s.caret_row = row;
    s.caret_column = column;
    s.caret_shown = visible;
  }
  if (take_changes() == 0) return;
  win::invalidate(s.cells);
  win::update_window(s.cells);
}

int32_t cells_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  Shown& s = shown();
  const uint8_t scan = static_cast<uint8_t>(lparam >> 16);
  switch (message) {
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP:
      s.shift = static_cast<uint16_t>(s.shift & ~modifier_bit(static_cast<uint8_t>(wparam)));
      return 0;
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN: {
      const uint8_t vk = static_cast<uint8_t>(wparam);
      if (const uint16_t bit = modifier_bit(vk)) {
        s.shift |= bit;
        return 0;
      }
      if (without_character(vk) || (s.shift & 0x0008)) type_key(scan, 0, s.shift);
      return 0;
    }
    case win::WM_CHAR:
      type_key(scan, static_cast<uint8_t>(wparam), s.shift);
      return 0;
    case win::WM_SYSCHAR:
      return 0;
    case win::WM_TIMER:
      refresh();
      return 0;
    case win::WM_PAINT:
      paint(wnd);
      return 0;
    default:
      return win::def_window_proc(wnd, message, wparam, lparam);
  }
}

}  // namespace

void show_window(const char* title) {
  Shown& s = shown();
  if (s.frame) return;
  static bool registered = false;
  if (!registered) {
    win::WndClass c;
    c.name = "zrahost_cells";
    c.proc = &cells_proc;
    c.background = true;
    win::register_class(c);
    win::WndClass f;
    f.name = "zrahost_frame";
    f.proc = &win::def_window_proc;
    win::register_class(f);
    registered = true;
  }
  s.previous_focus = win::focus();
  s.previous_active = win::active_window();
  s.frame = win::create_window("zrahost_frame", title ? title : "", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0,
                               kColumns * 8 + 16, kRows * 16 + 40, 0, 0);
  s.cells = win::create_window("zrahost_cells", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, kColumns * 8, kRows * 16,
                               s.frame, 0);
  s.shift = 0;
  s.caret_row = s.caret_column = -1;
  s.caret_shown = false;
  win::set_active_window(s.frame);
  win::set_focus(s.cells);
  win::create_caret(s.cells, 8, 16);
  win::set_timer(s.cells, 1, 15);
  take_changes();
  win::invalidate(s.cells);
}

void close_window() {
  Shown& s = shown();
  if (!s.frame) return;
  win::kill_timer(s.cells, 1);
  if (win::caret().owner == s.cells) win::destroy_caret();
  win::destroy(s.frame);
  s.frame = s.cells = 0;
  if (s.previous_active && win::is_window(s.previous_active)) win::set_active_window(s.previous_active);
  if (s.previous_focus && win::is_window(s.previous_focus)) win::set_focus(s.previous_focus);
}

win::hwnd shown_frame() { return shown().frame; }

}  // namespace qn::zra
