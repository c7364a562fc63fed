// The compositor: a frame with its menu bar, its children at their places
// with their scroll bars, and the menu mode's popups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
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

namespace {

// Windows drawn in pixels: each paints its fill, then its text in Arial
// at its place, and may close itself while it paints.
struct Pixels {
  gdi::colorref fill = gdi::rgb(255, 255, 255);
  std::string text;
  int text_x = 0, text_y = 0;
  bool red_bar = false;          // a red rectangle over its second row
  bool close_while_drawn = false;
};
std::map<win::hwnd, Pixels> pixels;

gdi::hfont arial16() {
  uint8_t lf[gdi::logfont::BYTES] = {};
  gdi::logfont::HEIGHT.set(lf, int16_t(-16));
  std::strncpy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME), "Arial", gdi::logfont::FACE_SIZE - 1);
  return gdi::create_font(lf);
}

int32_t pixel_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message != win::WM_PAINT || !pixels.count(wnd)) return win::def_window_proc(wnd, message, wparam, lparam);
  const Pixels p = pixels[wnd];
  gdi::PaintInfo ps;
  gdi::hdc dc = gdi::begin_paint(wnd, &ps);
  gdi::fill_rect(dc, win::client_rect(wnd), p.fill);
  if (p.red_bar) {
    const gdi::hbrush red = gdi::create_solid_brush(gdi::rgb(255, 0, 0));
    gdi::select_object(dc, gdi::stock_object(gdi::NULL_PEN));
    const gdi::hgdiobj old = gdi::select_object(dc, red);
    gdi::rectangle(dc, 0, 16, 64, 32);
    gdi::select_object(dc, old);
    gdi::delete_object(red);
  }
  const gdi::hfont font = arial16();
  gdi::select_font(dc, font);
  gdi::set_text_color(dc, gdi::rgb(0, 0, 0x80));
  gdi::set_bk_color(dc, gdi::rgb(255, 255, 0));
  gdi::set_bk_mode(dc, gdi::OPAQUE);
  gdi::text_out(dc, p.text_x, p.text_y, p.text.c_str(), static_cast<int>(p.text.size()));
  if (p.close_while_drawn) win::destroy(wnd);
  gdi::end_paint(wnd, ps);
  return 0;
}

win::hwnd pixel_window(win::hwnd parent, int x, int y, int cx, int cy, const Pixels& p) {
  win::WndClass c;
  c.name = "compose_pixels";
  c.proc = &pixel_proc;
  win::register_class(c);
  win::hwnd w = win::create_window("compose_pixels", "", win::WS_CHILD | win::WS_VISIBLE, x, y, cx, cy, parent, 0);
  pixels[w] = p;
  win::invalidate(w);
  return w;
}

// The text of a screen row from a column on, as many cells as asked.
std::string text_at(const Overlay& o, int row, int col, int n) {
  std::string s;
  for (int c = col; c < col + n && c < o.cols; ++c) s += cp::utf8(cell(o, row, c).glyph);
  return s;
}

}  // namespace

TEST(Compose, APixelWindowShowsItsTextProjectionAtItsPlaceAndIsRedrawnWhenInvalidated) {
  Frame f;
  ScreenPainter painter;
  // 16 by 2 cells' worth of pixels at column 15 of the client area's
  // row 1, which is screen row 2 under the menu bar.
  Pixels p;
  p.text = "Total 12.50";
  p.red_bar = true;
  const win::hwnd w = pixel_window(f.frame, 120, 16, 128, 32, p);
  pump();
  ASSERT_TRUE(gdi::has_raster(w));
  Overlay screen = compose(f.frame, 10, 40, painter);
  EXPECT_EQ(text_at(screen, 2, 15, 11), "Total 12.50") << rows_of(screen)[2];
  EXPECT_EQ(text_at(screen, 2, 14, 1), " ") << "nothing left of its place";
  // Its colours: dark blue on yellow behind the text; the cells without
  // a glyph take the colour of the pixels at their middle.
  EXPECT_EQ(cell(screen, 2, 15).fg, 4);
  EXPECT_EQ(cell(screen, 2, 15).bg, 11);
  EXPECT_EQ(cell(screen, 3, 15).bg, 9) << "the red rectangle";
  EXPECT_EQ(cell(screen, 3, 22).bg, 9);
  EXPECT_EQ(cell(screen, 3, 23).bg, 15) << "white beside it";
  EXPECT_EQ(cell(screen, 3, 30).bg, 15);
  EXPECT_NE(cell(screen, 3, 31).bg, 15) << "the window ends at column 30";

  // Invalidated, it paints again and the screen shows what it painted,
  // its characters read as the ANSI text they were drawn as.
  pixels[w].text = "Total \xA3" "99.00";
  win::invalidate(w);
  pump();
  screen = compose(f.frame, 10, 40, painter);
  EXPECT_EQ(text_at(screen, 2, 15, 12), "Total \u00A399.00") << rows_of(screen)[2];
  // Moved, it stands at its new place.
  win::move_window(w, 8, 96, 128, 32, true);
  pump();
  screen = compose(f.frame, 10, 40, painter);
  EXPECT_EQ(text_at(screen, 7, 1, 12), "Total \u00A399.00") << rows_of(screen)[7];
  EXPECT_EQ(text_at(screen, 2, 15, 5), "     ");
  pixels.erase(w);
}

TEST(Compose, APixelWindowIsClippedToItsParentAndTheScreenAndAClosedOneIsSkipped) {
  Frame f;
  ScreenPainter painter;
  const Overlay before = compose(f.frame, 10, 40, painter);
  // Inside the child (screen rows 3 to 6, columns 2 to 11, its scroll
  // bar in column 11), a green window far larger than the screen whose
  // corner lies up and left of the child's: the cell of its pixel
  // (16, 16) is the child's first.
  Pixels big;
  big.fill = gdi::rgb(0, 128, 0);
  big.text = "Clipped";
  big.text_x = 24;
  big.text_y = 16;
  const win::hwnd inner = pixel_window(f.child, -16, -16, 4000, 2000, big);
  // Straight on the frame, one that reaches past the screen's right and
  // bottom edges with a text cut by the right one.
  Pixels edge;
  edge.text = "Edge of the screen";
  const win::hwnd outer = pixel_window(f.frame, 34 * 8, 8 * 16, 4000, 2000, edge);
  // One that closes itself while it is drawn.
  Pixels closing;
  closing.text = "Closed";
  closing.close_while_drawn = true;
  const win::hwnd closed = pixel_window(f.frame, 0, 0, 128, 16, closing);
  pump();
  EXPECT_FALSE(win::is_window(closed));

  for (const auto& [rows, cols] : {std::pair{10, 40}, std::pair{3, 5}, std::pair{12, 60}}) {
    const Overlay o = compose(f.frame, rows, cols, painter);
    ASSERT_EQ(o.cells.size(), static_cast<size_t>(rows * cols));
  }
  const Overlay screen = compose(f.frame, 10, 40, painter);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 40; ++c) {
      const bool in_child = r >= 3 && r <= 6 && c >= 2 && c <= 10;
      const bool in_edge = r >= 9 && c >= 34;
      if (in_child) {
        EXPECT_EQ(cell(screen, r, c).bg, r == 3 && c >= 3 && c <= 9 ? 11 : 2) << r << "," << c;
      } else if (!in_edge) {
        EXPECT_EQ(cell(screen, r, c).glyph, cell(before, r, c).glyph) << r << "," << c << "\n" << rows_of(screen)[r];
        EXPECT_EQ(cell(screen, r, c).bg, cell(before, r, c).bg) << r << "," << c;
      }
    }
  EXPECT_EQ(text_at(screen, 3, 3, 7), "Clipped") << rows_of(screen)[3];
  EXPECT_EQ(cp::utf8(cell(screen, 3, 11).glyph), "\u2191") << "the child's scroll bar over its pixel child";
  EXPECT_EQ(text_at(screen, 9, 34, 6), "Edge o") << rows_of(screen)[9];
  EXPECT_EQ(rows_of(screen)[1].find("Closed"), std::string::npos) << rows_of(screen)[1];
  // A false window projects nothing.
  EXPECT_EQ(gdi::projection(closed).cols, 0);
  pixels.erase(inner);
  pixels.erase(outer);
  pixels.erase(closed);
}
