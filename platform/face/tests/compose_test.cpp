// The compositor: a frame with its menu bar, its children at their places
// with their scroll bars, and the menu mode's popups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/codepage.h"
#include "qn/face/compose.h"
#include "qn/gdi.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::face;

namespace {

int32_t plain_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  return win::def_window_proc(wnd, message, wparam, lparam);
}

std::vector<std::string> rows_of(const Overlay& o) {
  std::vector<std::string> out;
  for (int r = 0; r < o.rows; ++r) {
    std::string line;
    for (int c = 0; c < o.cols; ++c) line += cp::utf8(o.cells[static_cast<size_t>(r * o.cols + c)].glyph);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
  }
  return out;
}

const OverlayCell& cell(const Overlay& o, int row, int col) { return o.cells[static_cast<size_t>(row * o.cols + col)]; }

void pump() {
  win::Msg m;
  while (win::peek(&m, true)) {
    win::translate_message(m);
    win::dispatch(m);
  }
}

// A frame of 40 by 10 cells with a menu, a child with a vertical bar.
struct Frame {
  win::hwnd frame = 0, child = 0;
  Frame() {
    ui::set_quiet(true);
    win::WndClass c;
    c.name = "compose_test";
    c.proc = &plain_proc;
    win::register_class(c);
    frame = win::create_window("compose_test", "Test", win::WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0, 0);
    int fw = 0, fh = 0;
    win::frame_size(win::style_of(frame), &fw, &fh);
    win::move_window(frame, 0, 0, 40 * 8 + fw, 9 * 16 + fh, true);
    child = win::create_window("compose_test", "", win::WS_CHILD | win::WS_VISIBLE | win::WS_VSCROLL, 16, 32, 80, 64,
                               frame, 0);
    menu::hmenu bar = menu::create();
    menu::hmenu file = menu::create_popup();
    menu::append(file, 10, "&New\tCtrl+N");
    menu::append(file, 11, "&Keep", menu::MF_CHECKED);
    menu::append(file, 0, nullptr, menu::MF_SEPARATOR);
    menu::append(file, 12, "&Print", menu::MF_GRAYED);
    menu::append(bar, file, "&File", menu::MF_POPUP);
    menu::append(bar, menu::create_popup(), "&Edit", menu::MF_POPUP);
    menu::set(frame, bar);
    win::show(frame, win::SW_SHOW);
    win::set_focus(frame);
    win::set_scroll_range(child, win::SB_VERT, 0, 10, false);
    win::set_scroll_pos(child, win::SB_VERT, 10, false);
  }
};

}  // namespace

TEST(Compose, TheMenuBarAndAnOpenPopupStandOverTheFrame) {
  Frame f;
  ScreenPainter painter;
  Overlay screen = compose(f.frame, 10, 40, painter);
  std::vector<std::string> rows = rows_of(screen);
  EXPECT_EQ(rows[0], "File  Edit");
  EXPECT_EQ(cell(screen, 0, 0).fg, 4) << "the title's letter stands out";
  EXPECT_EQ(cell(screen, 0, 1).fg, 0);
  // The child at its place (column 2, row 2 under the bar), its bar in
  // its last column, the thumb at the end of its range.
  EXPECT_EQ(cp::utf8(cell(screen, 3, 11).glyph), "\u2191");
  EXPECT_EQ(cp::utf8(cell(screen, 6, 11).glyph), "\u2193");
  EXPECT_EQ(cp::utf8(cell(screen, 5, 11).glyph), "\u2588");
  // The child's caret is the screen's cursor, a block for a tall caret.
  ASSERT_TRUE(win::create_caret(f.child, 8, 16));
  ASSERT_TRUE(win::set_caret_pos(8, 32));
  ASSERT_TRUE(win::show_caret(f.child));
  screen = compose(f.frame, 10, 40, painter);
  EXPECT_EQ(screen.cursor_row, 3 + 1);
  EXPECT_EQ(screen.cursor_col, 2 + 1);
  EXPECT_TRUE(screen.cursor_block);
  win::destroy_caret();

  win::key_event(win::VK_MENU, 0x38, false, true);
  win::char_event('f', 0x21, false);
  win::key_event(win::VK_MENU, 0x38, false, false);
  pump();
  ASSERT_EQ(menu::tracking().frame, f.frame);
  screen = compose(f.frame, 10, 40, painter);
  rows = rows_of(screen);
  EXPECT_EQ(rows[1].substr(0, 3), "\u250C");
  EXPECT_NE(rows[2].find("New"), std::string::npos);
  EXPECT_EQ(rows[2].rfind("Ctrl+N  \u2502"), rows[2].size() - std::string("Ctrl+N  \u2502").size())
      << "the accelerator to the right\n" << rows[2];
  EXPECT_NE(rows[3].find("\u221A Keep"), std::string::npos) << "checked\n" << rows[3];
  EXPECT_EQ(rows[4].substr(0, 6), "\u251C\u2500") << "a separator as a line";
  EXPECT_EQ(cell(screen, 5, 4).fg, 8) << "greyed is dim";
  EXPECT_EQ(cell(screen, 2, 4).bg, 4) << "the first item is highlighted";
  // Escape at the popup, then at the bar: the menu closes.
  win::press(win::VK_ESCAPE, 0x01, false, 0x1B);
  win::press(win::VK_ESCAPE, 0x01, false, 0x1B);
  pump();
  EXPECT_EQ(menu::tracking().frame, 0);
  EXPECT_EQ(rows_of(compose(f.frame, 10, 40, painter))[1].find("\u250C"), std::string::npos);
}

TEST(Compose, ATinyScreenHoldsEverythingItShows) {
  Frame f;
  ScreenPainter painter;
  win::key_event(win::VK_MENU, 0x38, false, true);
  win::char_event('f', 0x21, false);
  win::key_event(win::VK_MENU, 0x38, false, false);
  pump();
  for (int rows : {1, 3, 6})
    for (int cols : {1, 5, 12}) {
      const Overlay o = compose(f.frame, rows, cols, painter);
      EXPECT_EQ(o.rows, rows);
      EXPECT_EQ(o.cols, cols);
      EXPECT_EQ(o.cells.size(), static_cast<size_t>(rows * cols));
    }
  menu::end_tracking();
}
