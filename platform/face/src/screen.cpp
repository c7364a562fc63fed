// Terminal output of a window surface.
#include "qn/face/screen.h"

#include <algorithm>
#include <cmath>

#include "qn/codepage.h"

namespace qn::face {
namespace {

// The terminal colours as a PC text screen shows them.
constexpr gdi::colorref kTerminal[16] = {
    gdi::rgb(0x00, 0x00, 0x00), gdi::rgb(0x80, 0x00, 0x00), gdi::rgb(0x00, 0x80, 0x00), gdi::rgb(0x80, 0x80, 0x00),
    gdi::rgb(0x00, 0x00, 0x80), gdi::rgb(0x80, 0x00, 0x80), gdi::rgb(0x00, 0x80, 0x80), gdi::rgb(0xC0, 0xC0, 0xC0),
    gdi::rgb(0x80, 0x80, 0x80), gdi::rgb(0xFF, 0x00, 0x00), gdi::rgb(0x00, 0xFF, 0x00), gdi::rgb(0xFF, 0xFF, 0x00),
    gdi::rgb(0x00, 0x00, 0xFF), gdi::rgb(0xFF, 0x00, 0xFF), gdi::rgb(0x00, 0xFF, 0xFF), gdi::rgb(0xFF, 0xFF, 0xFF),
};

// Colours 0 to 7 use the codes 30 to 37 and 40 to 47, and 8 to 15 the bright ranges from 90 and
// 100, so sgr(12, 1) gives "0;94;41". The leading 0 drops earlier attributes, so the result does
// not depend on what was sent before.
std::string sgr(int fg, int bg) {
  std::string s = "\x1b[0;";
  s += std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8);
  s += ';';
  s += std::to_string(bg < 8 ? 40 + bg : 100 + bg - 8);
  s += 'm';
  return s;
}

// Rows and columns count from 0 here and from 1 in the terminal.
std::string move(int row, int col) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"; }

// The first of `shown` places out of `size` from `first` on, moved as
// little as it takes to hold `at` (when at >= 0).
int follow(int first, int shown, int size, int at) {
  // With 10 places shown from 0 on, `at` = 12 moves the first one to 3, which makes 12 the last
  // place shown. A negative `at` leaves only the clamp below, which yields 0 when everything fits.
  if (at >= 0 && shown > 0) {
    if (at < first) first = at;
    if (at >= first + shown) first = at - shown + 1;
  }
  return std::clamp(first, 0, std::max(0, size - shown));
}

}  // namespace

int terminal_colour(gdi::colorref c) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = long(gdi::red(c)) - gdi::red(kTerminal[i]);
    long dg = long(gdi::green(c)) - gdi::green(kTerminal[i]);
    long db = long(gdi::blue(c)) - gdi::blue(kTerminal[i]);
    long d = dr * dr + dg * dg + db * db;
    // The squared RGB distance decides, and a tie keeps the lower index. The negative start value
    // lets the first colour in.
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// The contrast ratio of the WCAG: relative luminance from linearised channels, the lighter over
// the darker, so the order of the arguments does not matter. It runs from 1 for equal colours to
// 21 for black and white.
double terminal_contrast(int a, int b) {
  auto luminance = [](int i) {
    auto linear = [](int v) {
      const double c = v / 255.0;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const gdi::colorref c = kTerminal[i & 0x0F];
    return 0.2126 * linear(gdi::red(c)) + 0.7152 * linear(gdi::green(c)) + 0.0722 * linear(gdi::blue(c));
  };
  const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

TerminalPair readable_pair(int fg, int bg) {
  fg &= 0x0F;
  bg &= 0x0F;
  // A pair of equal colours is passed on as it is, not made readable.
  if (fg == bg || terminal_contrast(fg, bg) >= kReadableContrast) return {fg, bg};
  const int dark_fg = fg >= 8 ? fg - 8 : fg, dark_bg = bg >= 8 ? bg - 8 : bg;
  // Ordered by preference: darker text, darker ground, both, then brighter text. For 11 on 15 that
  // is 3 on 15, 11 on 7, 3 on 7 and again 11 on 15, which fails as before and leads to the
  // fallback of black or white text on the unchanged ground.
  const TerminalPair tries[] = {{dark_fg, bg}, {fg, dark_bg}, {dark_fg, dark_bg}, {fg < 8 ? fg + 8 : fg, bg}};
  for (const TerminalPair& t : tries)
    if (t.fg != t.bg && terminal_contrast(t.fg, t.bg) >= kReadableContrast) return t;
  return {terminal_contrast(0, bg) >= terminal_contrast(15, bg) ? 0 : 15, bg};
}

int attribute_terminal_colour(int colour) {
  // A PC attribute has blue in bit 0 and red in bit 2, the terminal the reverse. The table swaps
  // the two and keeps green and the bright bit: 3 becomes 6, 12 becomes 9.
  static constexpr int kByAttribute[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  return kByAttribute[colour & 0x0F];
}

void ScreenPainter::set_palette(const gdi::colorref* colours16) {
  bool have = colours16 != nullptr;
  bool same = have == have_palette_ && (!have || std::equal(colours16, colours16 + 16, palette_));
  // An equal palette must not reset valid_, or each such call would cost a full repaint.
  if (same) return;
  have_palette_ = have;
  if (have) std::copy(colours16, colours16 + 16, palette_);
  valid_ = false;
}

int ScreenPainter::colour_of(gdi::colorref c) const {
  // An exact palette match wins over the nearest colour, and among duplicate entries the lowest
  // index counts.
  if (have_palette_)
    for (int i = 0; i < 16; ++i)
      if (palette_[i] == c) return attribute_terminal_colour(i);
  return terminal_colour(c);
}

OverlayCell ScreenPainter::cell_of(const gdi::Cell& cell) const {
  OverlayCell o;
  o.glyph = cp::oem_glyph(cell.ch);
  if (o.glyph == U'\u00A0') o.glyph = U' ';
  const TerminalPair pair = readable_pair(colour_of(cell.fg), colour_of(cell.bg));
  o.fg = static_cast<int8_t>(pair.fg);
  o.bg = static_cast<int8_t>(pair.bg);
  return o;
}

void ScreenPainter::resize(int rows, int cols) {
  rows = std::max(0, rows);
  cols = std::max(0, cols);
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  valid_ = false;
}

// Returns only the output that turns what the terminal shows, as remembered in shown_, into the
// new picture. The caller has to send every result, in order, or shown_ no longer matches the
// terminal.
std::string ScreenPainter::frame(const gdi::Surface& s, int rows, int cols, const Cursor& shown_cursor,
                                 const Overlay* overlay) {
  std::string out;
  Cursor cursor = shown_cursor;
  if (overlay) {
    cursor.visible = overlay->cursor_row >= 0;
    cursor.row = overlay->cursor_row;
    cursor.col = overlay->cursor_col;
    cursor.block = overlay->cursor_block;
  }
  size_t cells = static_cast<size_t>(rows_) * static_cast<size_t>(cols_);
  // The clear and the forgotten cursor shape start over from an unknown terminal state.
  if (!valid_ || shown_.size() != cells) {
    shown_.assign(cells, Shown{});
    out += "\x1b[0m\x1b[2J";
    shape_sent_ = -1;
  }
  // Taken before valid_ is set: in a full frame even cells equal to a default Shown are written.
  bool full = !valid_;
  valid_ = true;
  out += "\x1b[?25l";
  rows = std::min(rows, s.rows);
  cols = std::min(cols, s.cols);
  // The view scrolls just enough to hold a visible cursor; a hidden one leaves it in place.
  top_ = follow(top_, rows_, rows, cursor.visible ? cursor.row : -1);
  left_ = follow(left_, cols_, cols, cursor.visible ? cursor.col : -1);
  int draw_rows = std::max(0, std::min(rows_, rows - top_));
  int draw_cols = std::max(0, std::min(cols_, cols - left_));
  int at_row = -1, at_col = -1;  // where the terminal's cursor is after our output
  int pen_fg = -1, pen_bg = -1;
  last_used_ = -1;
  for (int r = 0; r < draw_rows; ++r) {
    for (int c = 0; c < draw_cols; ++c) {
      const gdi::Cell& cell = s.at(top_ + r, left_ + c);
      Shown want;
      // Overlay cells are looked up by surface position, so they scroll with the view. Where there
      // is none, the surface shows through.
      if (const OverlayCell* o = overlay ? overlay->at(top_ + r, left_ + c) : nullptr) {
        want.glyph = o->glyph;
        want.fg = o->fg;
        want.bg = o->bg;
      } else {
        want.glyph = cp::oem_glyph(cell.ch);
        if (want.glyph == U'\u00A0') want.glyph = U' ';
        // The cell's colours, made readable where the pair is not.
        const TerminalPair pair = readable_pair(colour_of(cell.fg), colour_of(cell.bg));
        want.fg = static_cast<int8_t>(pair.fg);
        want.bg = static_cast<int8_t>(pair.bg);
      }
      // Stands before the skip below so that unchanged cells count too. The row is relative to the
      // view, and -1 means all blank on black.
      if (!(want.glyph == U' ' && want.bg == 0)) last_used_ = r;
      Shown& have = shown_[static_cast<size_t>(r * cols_ + c)];
      if (!full && have == want) continue;
      // Neighbouring changed cells need no move, since each glyph is taken to advance the cursor
      // by one column.
      if (at_row != r || at_col != c) out += move(r, c);
      if (want.fg != pen_fg || want.bg != pen_bg) {
        out += sgr(want.fg, want.bg);
        pen_fg = want.fg;
        pen_bg = want.bg;
      }
      out += cp::utf8(want.glyph);
      have = want;
      at_row = r;
      at_col = c + 1;
    }
  }
  if (pen_fg >= 0) out += "\x1b[0m";
  int cursor_row = cursor.row - top_, cursor_col = cursor.col - left_;
  // A cursor outside the drawn part stays hidden, as the frame began by hiding it.
  if (cursor.visible && cursor_row >= 0 && cursor_row < draw_rows && cursor_col >= 0 && cursor_col < draw_cols) {
    out += move(cursor_row, cursor_col);
    // 2 is the steady block and 4 the steady underline; the shape is sent only when it changes.
    int shape = cursor.block ? 2 : 4;
    if (shape != shape_sent_) out += shape == 2 ? "\x1b[2 q" : "\x1b[4 q";
    shape_sent_ = shape;
    out += "\x1b[?25h";
  }
  return out;
}

}  // namespace qn::face
