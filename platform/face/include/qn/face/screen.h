// Draws a window's surface on a character terminal with ANSI sequences:
// each cell in the nearest of the terminal's 16 colours and its glyph of
// code page 437, and only the cells that changed since the last frame.
// A terminal smaller than the surface shows the part of it that holds
// the cursor: the view moves only as far as the cursor takes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/gdi.h"
#include "qn/face/prompt.h"

namespace qn::face {

// The nearest of the 16 terminal colours (0-7 normal, 8-15 bright, in
// the terminal's order: black, red, green, yellow, blue, magenta, cyan,
// white) to a colour.
int terminal_colour(gdi::colorref c);

// The terminal colour of an attribute's four-bit colour as a PC text
// screen shows it: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8 dark grey, 9 to 15 their bright forms.
int attribute_terminal_colour(int colour);

// How well text in terminal colour `a` reads on terminal colour `b`: the
// ratio of their relative luminances, each lightened by 0.05 so that
// black counts (the lighter over the darker), from 1 (the same) to 21
// (white on black), the colours taken as a PC text screen shows them.
double terminal_contrast(int a, int b);

// The lowest ratio at which a cell's text is drawn as its colours say.
inline constexpr double kReadableContrast = 3.0;

// The terminal colours a cell is drawn in: its own when they contrast by
// kReadableContrast or more, else the nearest pair that does, tried in
// this order: a bright foreground drawn dark, a bright background drawn
// dark, both drawn dark, a dark foreground drawn bright, and at last
// black or white text, whichever reads better.  A foreground that is the
// background's own colour stays hidden.
struct TerminalPair {
  int fg, bg;
};
TerminalPair readable_pair(int fg, int bg);

struct Cursor {
  bool visible = false;
  int row = 0, col = 0;
  bool block = false;
};

class ScreenPainter {
 public:
  // The terminal's size; a change redraws everything.
  void resize(int rows, int cols);
  // Forget what the terminal shows: the next frame draws every cell.
  void invalidate() { valid_ = false; }
  // The colours of the window's character-mode palette in attribute
  // order: a cell drawn in one of them takes the terminal colour its
  // attribute says, whatever the colour itself looks like.  Null: every
  // colour is matched by its looks.
  void set_palette(const gdi::colorref* colours16);
  // A cell's colour on the terminal.
  int colour_of(gdi::colorref c) const;
  // A window's cell as the terminal shows it: its glyph, its colours made
  // readable.
  OverlayCell cell_of(const gdi::Cell& cell) const;
  // The output that brings the terminal from the last frame to this one:
  // the rows x cols cells of the surface from its top left corner, as
  // many as fit from the view's corner on, and the cursor.
  // A box drawn over the surface (its cells in surface positions) takes
  // the cursor: where it puts it, else hidden.
  std::string frame(const gdi::Surface& s, int rows, int cols, const Cursor& cursor,
                    const Overlay* overlay = nullptr);
  // The surface cell shown in the terminal's top left corner.
  int top() const { return top_; }
  int left() const { return left_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The last row of the last frame that holds something other than
  // blanks on black, -1 when none.
  int last_used_row() const { return last_used_; }

 private:
  struct Shown {
    char32_t glyph = U' ';
    int8_t fg = 7, bg = 0;
    bool operator==(const Shown&) const = default;
  };
  int rows_ = 24, cols_ = 80;
  bool valid_ = false;
  std::vector<Shown> shown_;  // rows_ x cols_
  int last_used_ = -1;
  int top_ = 0, left_ = 0;  // the view's corner on the surface
  int shape_sent_ = -1;  // the cursor shape last set on the terminal
  bool have_palette_ = false;
  gdi::colorref palette_[16] = {};
};

}  // namespace qn::face
