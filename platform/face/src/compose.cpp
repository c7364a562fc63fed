// The compositor: a frame, its children, its dialogs and its menus drawn
// into one screen of cells.
#include "qn/face/compose.h"

#include <algorithm>
#include <string>

#include "qn/codepage.h"
#include "qn/dialog.h"
#include "qn/face/dialog_face.h"
#include "qn/gdi.h"
#include "qn/win_order.h"

namespace qn::face {
namespace {

constexpr int kCellWidth = 8, kCellHeight = 16;

// Terminal colours of the menus.
constexpr int8_t kBarFg = 0, kBarBg = 7;          // black on light grey
constexpr int8_t kLetterFg = 4;                   // the letter: blue
constexpr int8_t kLitFg = 15, kLitBg = 4;         // highlighted: white on blue
constexpr int8_t kLitLetterFg = 11;               // its letter: yellow
constexpr int8_t kGreyFg = 8;                     // greyed: dark grey
constexpr int8_t kBarTrackFg = 7, kBarTrackBg = 0;  // a scroll bar's track

void put(Overlay& o, int row, int col, char32_t g, int8_t fg, int8_t bg) {
  if (row < o.top || col < o.left || row >= o.top + o.rows || col >= o.left + o.cols) return;
  o.cells[static_cast<size_t>((row - o.top) * o.cols + (col - o.left))] = OverlayCell{g, fg, bg};
}

// A menu text split: what is shown before the tab (without its "&"), the
// position of its letter there (-1: none) and the accelerator text after
// the tab.
struct Label {
  std::u32string text;
  int letter = -1;
  std::u32string accel;
};

Label label_of(const std::string& raw) {
  Label l;
  size_t tab = raw.find('\t');
  std::string body = raw.substr(0, tab);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '&' && i + 1 < body.size()) {
      if (body[i + 1] != '&' && l.letter < 0) l.letter = static_cast<int>(l.text.size());
      ++i;
    }
    l.text += cp::ansi_to_unicode(static_cast<uint8_t>(body[i]));
  }
  if (tab != std::string::npos)
    for (size_t i = tab + 1; i < raw.size(); ++i) l.accel += cp::ansi_to_unicode(static_cast<uint8_t>(raw[i]));
  return l;
}

std::string item_text(menu::hmenu m, int pos) {
  char buf[256] = {};
  menu::text(m, pos, menu::MF_BYPOSITION, buf, sizeof buf);
  return buf;
}

bool separator(menu::hmenu m, int pos) {
  int st = menu::state(m, pos, menu::MF_BYPOSITION);
  return st >= 0 && (st & menu::MF_SEPARATOR) && !(st & menu::MF_POPUP);
}

bool greyed(menu::hmenu m, int pos) {
  int st = menu::state(m, pos, menu::MF_BYPOSITION);
  return st >= 0 && (st & (menu::MF_GRAYED | menu::MF_DISABLED));
}

bool checked(menu::hmenu m, int pos) {
  int st = menu::state(m, pos, menu::MF_BYPOSITION);
  return st >= 0 && !(st & menu::MF_POPUP) && (st & menu::MF_CHECKED);
}

// Where a popup was drawn: its corner, its width and each item's row.
struct Placed {
  int row = 0, col = 0, width = 0;
  std::vector<int> item_rows;
};

// One popup: a box at row, col (moved to stay on the screen) with its
// items, the highlighted one lit.
Placed draw_popup(Overlay& screen, menu::hmenu m, int highlighted, int row, int col) {
  Placed placed;
  const int n = std::max(0, menu::item_count(m));
  std::vector<Label> labels;
  size_t text_width = 0, accel_width = 0;
  for (int i = 0; i < n; ++i) {
    labels.push_back(separator(m, i) ? Label{} : label_of(item_text(m, i)));
    text_width = std::max(text_width, labels.back().text.size());
    accel_width = std::max(accel_width, labels.back().accel.size());
  }
  // │ √ Text   Accel ► │
  const int inner = static_cast<int>(text_width) + 4 + (accel_width ? static_cast<int>(accel_width) + 2 : 0);
  const int width = inner + 2, height = n + 2;
  // Kept on the screen where it can be.
  col = std::clamp(col, 0, std::max(0, screen.cols - width));
  row = std::clamp(row, 0, std::max(0, screen.rows - height));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      char32_t g = U' ';
      const bool top = r == 0, bottom = r == height - 1, left = c == 0, right = c == width - 1;
      if ((top || bottom) && !left && !right) g = U'\u2500';
      if ((left || right) && !top && !bottom) g = U'\u2502';
      if (top && left) g = U'\u250C';
      if (top && right) g = U'\u2510';
      if (bottom && left) g = U'\u2514';
      if (bottom && right) g = U'\u2518';
      put(screen, row + r, col + c, g, kBarFg, kBarBg);
    }
  placed.row = row;
  placed.col = col;
  placed.width = width;
  for (int i = 0; i < n; ++i) {
    const int y = row + 1 + i;
    placed.item_rows.push_back(y);
    if (separator(m, i)) {
      put(screen, y, col, U'\u251C', kBarFg, kBarBg);
      for (int c = 1; c < width - 1; ++c) put(screen, y, col + c, U'\u2500', kBarFg, kBarBg);
      put(screen, y, col + width - 1, U'\u2524', kBarFg, kBarBg);
      continue;
    }
    const bool lit = i == highlighted;
    const bool grey = greyed(m, i);
    const int8_t fg = lit ? kLitFg : grey ? kGreyFg : kBarFg;
    const int8_t bg = lit ? kLitBg : kBarBg;
    for (int c = 1; c < width - 1; ++c) put(screen, y, col + c, U' ', fg, bg);
    if (checked(m, i)) put(screen, y, col + 1, U'\u221A', fg, bg);
    const Label& l = labels[static_cast<size_t>(i)];
    for (size_t k = 0; k < l.text.size(); ++k) {
      const bool letter = static_cast<int>(k) == l.letter && !grey;
      put(screen, y, col + 3 + static_cast<int>(k), l.text[k], letter ? (lit ? kLitLetterFg : kLetterFg) : fg, bg);
    }
    const int accel_at = col + width - 2 - static_cast<int>(l.accel.size()) - 1;
    for (size_t k = 0; k < l.accel.size(); ++k) put(screen, y, accel_at + static_cast<int>(k), l.accel[k], fg, bg);
    int st = menu::state(m, i, menu::MF_BYPOSITION);
    if (st >= 0 && (st & menu::MF_POPUP)) put(screen, y, col + width - 2, U'\u25BA', fg, bg);
  }
  return placed;
}

// A cell of a pixel window's text projection as the terminal shows it.
// The raster's text is drawn in proportional faces, whose characters are
// ANSI; control characters show as blanks.
OverlayCell projected_cell(const gdi::Cell& cell, const ScreenPainter& painter) {
  OverlayCell o = painter.cell_of(cell);
  const char32_t g = cell.ch < 0x20 ? U' ' : cp::ansi_to_unicode(cell.ch);
  o.glyph = g == U'\u00A0' ? U' ' : g;
  return o;
}

// The cells of a window's client area drawn at their place, clipped to
// the area given (screen cells), then its children over it.  A window
// with a raster (drawn in pixels) shows its text projection, one cell per
// 8 by 16 pixels; the others their cells.
void draw_window(Overlay& screen, win::hwnd frame, int top_rows, win::hwnd wnd, const win::Rect& clip,
                 const ScreenPainter& painter) {
  if (!win::is_visible(wnd)) return;
  int row = 0, col = 0;
  cell_of_point(frame, top_rows, wnd, 0, 0, &row, &col);
  const win::Rect client = win::client_rect(wnd);
  const int rows = (client.height() + kCellHeight - 1) / kCellHeight;
  const int cols = (client.width() + kCellWidth - 1) / kCellWidth;
  win::Rect area{std::max(clip.left, col), std::max(clip.top, row), std::min(clip.right, col + cols),
                 std::min(clip.bottom, row + rows)};
  if (area.empty()) return;
  if (gdi::has_raster(wnd)) {
    // Only whole cells of the raster are projected; a part cell at the
    // right or bottom edge leaves what lies under it.
    const gdi::Projection p = gdi::projection(wnd);
    for (int r = area.top; r < std::min(area.bottom, row + p.rows); ++r)
      for (int c = area.left; c < std::min(area.right, col + p.cols); ++c) {
        const OverlayCell cell = projected_cell(p.at(r - row, c - col), painter);
        put(screen, r, c, cell.glyph, cell.fg, cell.bg);
      }
  } else if (const gdi::Surface* s = gdi::surface(wnd)) {
    for (int r = area.top; r < area.bottom; ++r)
      for (int c = area.left; c < area.right; ++c) {
        const int sr = r - row, sc = c - col;
        if (sr < 0 || sc < 0 || sr >= s->rows || sc >= s->cols) continue;
        const OverlayCell cell = painter.cell_of(s->at(sr, sc));
        put(screen, r, c, cell.glyph, cell.fg, cell.bg);
      }
  }
  for (win::hwnd child : win::children(wnd))
    if (win::class_of(child) != "#32770") draw_window(screen, frame, top_rows, child, area, painter);
  // The window's own scroll bars in its last column and row.
  const uint32_t style = win::style_of(wnd);
  const bool vbar = (style & win::WS_VSCROLL) && win::scroll_bar_shown(wnd, win::SB_VERT) && rows >= 2;
  const bool hbar = (style & win::WS_HSCROLL) && win::scroll_bar_shown(wnd, win::SB_HORZ) && cols >= 2;
  auto thumb_at = [&](int bar, int length) {
    int lo = 0, hi = 0;
    win::scroll_range(wnd, bar, &lo, &hi);
    const int pos = win::scroll_pos(wnd, bar);
    if (hi <= lo || length <= 0) return 0;
    return std::clamp((pos - lo) * (length - 1) / (hi - lo), 0, length - 1);
  };
  auto clipped_put = [&](int r, int c, char32_t g, int8_t fg, int8_t bg) {
    if (r >= area.top && r < area.bottom && c >= area.left && c < area.right) put(screen, r, c, g, fg, bg);
  };
  if (vbar) {
    const int x = col + cols - 1, length = rows - 2 - (hbar ? 1 : 0);
    clipped_put(row, x, U'\u2191', kBarFg, kBarBg);
    for (int k = 0; k < length; ++k) clipped_put(row + 1 + k, x, U'\u2591', kBarTrackFg, kBarTrackBg);
    if (length > 0) clipped_put(row + 1 + thumb_at(win::SB_VERT, length), x, U'\u2588', kBarTrackFg, kBarTrackBg);
    clipped_put(row + 1 + std::max(0, length), x, U'\u2193', kBarFg, kBarBg);
  }
  if (hbar) {
    const int y = row + rows - 1, length = cols - 2 - (vbar ? 1 : 0);
    clipped_put(y, col, U'\u2190', kBarFg, kBarBg);
    for (int k = 0; k < length; ++k) clipped_put(y, col + 1 + k, U'\u2591', kBarTrackFg, kBarTrackBg);
    if (length > 0) clipped_put(y, col + 1 + thumb_at(win::SB_HORZ, length), U'\u2588', kBarTrackFg, kBarTrackBg);
    clipped_put(y, col + 1 + std::max(0, length), U'\u2192', kBarFg, kBarBg);
  }
}

}  // namespace

win::hwnd top_of(win::hwnd wnd) {
  win::hwnd top = 0;
  for (win::hwnd h = wnd; h != 0 && win::is_window(h); h = win::parent(h)) top = h;
  return top;
}

win::hwnd dialog_of(win::hwnd wnd) {
  for (win::hwnd h = wnd; h != 0 && win::is_window(h); h = win::parent(h))
    if (win::class_of(h) == "#32770") return h;
  return 0;
}

void blit(Overlay& dst, const Overlay& src) {
  for (int r = 0; r < src.rows; ++r)
    for (int c = 0; c < src.cols; ++c) {
      const OverlayCell& cell = src.cells[static_cast<size_t>(r * src.cols + c)];
      put(dst, src.top + r, src.left + c, cell.glyph, cell.fg, cell.bg);
    }
  if (src.cursor_row >= 0) {
    dst.cursor_row = src.cursor_row;
    dst.cursor_col = src.cursor_col;
    dst.cursor_block = src.cursor_block;
  }
}

int menu_rows(win::hwnd frame) {
  const menu::hmenu m = menu::of(frame);
  return m != 0 && menu::item_count(m) > 0 ? 1 : 0;
}

void cell_of_point(win::hwnd frame, int top_rows, win::hwnd wnd, int x, int y, int* row, int* col) {
  int fx = 0, fy = 0;
  win::client_to_screen(frame, &fx, &fy);
  win::client_to_screen(wnd, &x, &y);
  // Rounded down, so that a window standing partly left of or above the
  // frame keeps its cells in line with the frame's.
  auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  *row = top_rows + floor_div(y - fy, kCellHeight);
  *col = floor_div(x - fx, kCellWidth);
}

void draw_menus(Overlay& screen, win::hwnd frame, const menu::Tracking& tracking) {
  const menu::hmenu bar = menu::of(frame);
  if (bar == 0 || menu::item_count(bar) <= 0) return;
  const bool tracked = tracking.frame == frame && !tracking.menus.empty() && tracking.menus.front() == bar;
  for (int c = 0; c < screen.cols; ++c) put(screen, 0, c, U' ', kBarFg, kBarBg);
  std::vector<int> title_cols;
  int at = 0;
  const int n = menu::item_count(bar);
  for (int i = 0; i < n; ++i) {
    const Label l = label_of(item_text(bar, i));
    title_cols.push_back(at);
    const bool lit = tracked && tracking.highlighted.front() == i;
    const bool grey = greyed(bar, i);
    const int8_t fg = lit ? kLitFg : grey ? kGreyFg : kBarFg, bg = lit ? kLitBg : kBarBg;
    for (size_t k = 0; k < l.text.size(); ++k) {
      const bool letter = static_cast<int>(k) == l.letter && !grey;
      put(screen, 0, at + static_cast<int>(k), l.text[k], letter ? (lit ? kLitLetterFg : kLetterFg) : fg, bg);
    }
    at += static_cast<int>(l.text.size()) + 2;
  }
  if (!tracked) return;
  // Each open popup: the first under its title, the next beside the item
  // that opened it.
  int row = 1, col = title_cols[static_cast<size_t>(std::clamp(tracking.highlighted.front(), 0, n - 1))];
  for (size_t d = 1; d < tracking.menus.size() && d < tracking.highlighted.size(); ++d) {
    const Placed p = draw_popup(screen, tracking.menus[d], tracking.highlighted[d], row, col);
    const int lit = tracking.highlighted[d];
    row = lit >= 0 && lit < static_cast<int>(p.item_rows.size()) ? p.item_rows[static_cast<size_t>(lit)] - 1 : p.row;
    col = p.col + p.width - 1;
  }
}

namespace {

void gather_dialogs(win::hwnd wnd, win::hwnd modal, std::vector<win::hwnd>* out) {
  for (win::hwnd child : win::children(wnd)) {
    if (win::class_of(child) == "#32770") {
      if (child != modal) out->push_back(child);
    } else {
      gather_dialogs(child, modal, out);
    }
  }
}

}  // namespace

// The dialogs of the frame or of any window in it (a find dialog owned
// by a pane or a view inside the frame).
std::vector<win::hwnd> modeless_dialogs(win::hwnd frame) {
  std::vector<win::hwnd> out;
  gather_dialogs(frame, dlg::current(), &out);
  return out;
}

Overlay compose(win::hwnd frame, int rows, int cols, const ScreenPainter& painter) {
  Overlay screen;
  screen.rows = std::max(0, rows);
  screen.cols = std::max(0, cols);
  screen.cells.assign(static_cast<size_t>(screen.rows * screen.cols), OverlayCell{U' ', 7, 0});
  if (!win::is_window(frame)) return screen;
  const int top_rows = menu_rows(frame);
  draw_window(screen, frame, top_rows, frame, win::Rect{0, top_rows, screen.cols, screen.rows}, painter);
  const win::Caret caret = win::caret();
  const win::hwnd focus_dialog = dialog_of(win::focus());
  if (caret.visible() && top_of(caret.owner) == frame && dialog_of(caret.owner) == 0 &&
      win::is_visible(caret.owner)) {
    int r = 0, c = 0;
    // The caret sits on the bottom edge of its cell.
    cell_of_point(frame, top_rows, caret.owner, caret.x, std::max(0, caret.y - 1), &r, &c);
    if (r >= top_rows && r < screen.rows && c >= 0 && c < screen.cols) {
      screen.cursor_row = r;
      screen.cursor_col = c;
      screen.cursor_block = caret.height > 1;
    }
  }
  for (win::hwnd d : modeless_dialogs(frame)) {
    const dlg::View view = dlg::view_of(d);
    Overlay o = DialogFace::placed(view) ? DialogFace(view).render(screen.rows, screen.cols)
                                         : TerminalPrompt::for_dialog(view, true).render(screen.rows, screen.cols);
    if (d != focus_dialog) o.cursor_row = o.cursor_col = -1;
    blit(screen, o);
  }
  draw_menus(screen, frame, menu::tracking());
  return screen;
}

}  // namespace qn::face
