// Drawing a surface on a terminal: colours, glyphs, only what changed,
// and terminals of any size.
#include <gtest/gtest.h>

#include <string>

#include "qn/gdi.h"
#include "qn/face/screen.h"

using namespace qn;
using namespace qn::face;

namespace {

gdi::Surface blank(int rows, int cols) {
  gdi::Surface s;
  s.rows = rows;
  s.cols = cols;
  s.cells.assign(static_cast<size_t>(rows * cols), gdi::Cell{' ', gdi::rgb(0xC0, 0xC0, 0xC0), 0});
  return s;
}

void put(gdi::Surface& s, int row, int col, const std::string& text, gdi::colorref fg = gdi::rgb(0xC0, 0xC0, 0xC0),
         gdi::colorref bg = 0) {
  for (size_t i = 0; i < text.size(); ++i)
    s.cells[static_cast<size_t>(row * s.cols + col) + i] = gdi::Cell{static_cast<uint8_t>(text[i]), fg, bg};
}

}  // namespace

TEST(TerminalScreen, TheTextScreenColoursMapToTheTerminalsOwn) {
  const gdi::colorref palette[16] = {
      gdi::rgb(0, 0, 0),       gdi::rgb(0, 0, 0x80),    gdi::rgb(0, 0x80, 0),       gdi::rgb(0, 0x80, 0x80),
      gdi::rgb(0x80, 0, 0),    gdi::rgb(0x80, 0, 0x80), gdi::rgb(0x80, 0x80, 0),    gdi::rgb(0x80, 0x80, 0x80),
      gdi::rgb(0xC0, 0xC0, 0xC0), gdi::rgb(0, 0, 0xFF), gdi::rgb(0, 0xFF, 0),       gdi::rgb(0, 0xFF, 0xFF),
      gdi::rgb(0xFF, 0, 0),    gdi::rgb(0xFF, 0, 0xFF), gdi::rgb(0xFF, 0xFF, 0),    gdi::rgb(0xFF, 0xFF, 0xFF)};
  const int terminal[16] = {0, 4, 2, 6, 1, 5, 3, 8, 7, 12, 10, 14, 9, 13, 11, 15};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(terminal_colour(palette[i]), terminal[i]) << i;
  EXPECT_EQ(terminal_colour(gdi::rgb(0xF0, 0x10, 0x10)), 9) << "the nearest";
}

TEST(TerminalScreen, OnlyChangedCellsAreDrawnAgain) {
  ScreenPainter p;
  p.resize(25, 80);
  gdi::Surface s = blank(25, 80);
  put(s, 1, 0, "Hello", gdi::rgb(0xFF, 0xFF, 0), gdi::rgb(0, 0, 0x80));
  std::string first = p.frame(s, 25, 80, Cursor{});
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "the first frame clears";
  EXPECT_NE(first.find("\x1b[2;1H\x1b[0;93;44mHello"), std::string::npos);
  EXPECT_EQ(p.last_used_row(), 1);

  EXPECT_EQ(p.frame(s, 25, 80, Cursor{}).find("Hello"), std::string::npos);
  put(s, 1, 1, "a");
  put(s, 24, 79, "\xC9");  // a box corner in the last cell
  std::string next = p.frame(s, 25, 80, Cursor{true, 3, 4, false});
  EXPECT_NE(next.find("\x1b[2;2H\x1b[0;37;40ma"), std::string::npos) << next;
  EXPECT_NE(next.find("\x1b[25;80H\xE2\x95\x94"), std::string::npos) << next;
  EXPECT_EQ(next.find("llo"), std::string::npos);
  EXPECT_NE(next.find("\x1b[4;5H\x1b[4 q\x1b[?25h"), std::string::npos) << "the cursor, underline shape";
  EXPECT_EQ(p.last_used_row(), 24);
}

TEST(TerminalScreen, ControlCharactersShowTheirPicturesNeverThemselves) {
  ScreenPainter p;
  p.resize(25, 80);
  gdi::Surface s = blank(25, 80);
  put(s, 0, 0, std::string("\x1b\x07\x0d\x0a\x00", 5));
  std::string out = p.frame(s, 25, 80, Cursor{});
  EXPECT_NE(out.find("\xE2\x86\x90\xE2\x80\xA2\xE2\x99\xAA\xE2\x97\x99 "), std::string::npos);
  for (char c : std::string("\x07\x0d\x0a", 3)) EXPECT_EQ(out.find(c), std::string::npos) << int(c);
}

TEST(TerminalScreen, ASmallTerminalShowsThePartThatHoldsTheCursor) {
  gdi::Surface s = blank(25, 80);
  // Row r holds the letter A + r, column c of it the digit c % 10 from
  // column 1 on, so a drawn run tells where the view is.
  for (int r = 0; r < 25; ++r) {
    std::string line(1, static_cast<char>('A' + r));
    for (int c = 1; c < 80; ++c) line += static_cast<char>('0' + c % 10);
    put(s, r, 0, line);
  }
  struct Case {
    int rows, cols;      // the terminal
    int crow, ccol;      // the cursor on the surface
    int top, left;       // the view's corner then
  } cases[] = {
      {30, 120, 24, 79, 0, 0},  // all of it fits
      {24, 80, 24, 2, 1, 0},    // the console's last row holds the cursor
      {24, 80, 3, 2, 1, 0},     // inside the view: it stays
      {24, 80, 0, 2, 0, 0},     // back at the top
      {10, 40, 20, 70, 11, 31},
      {10, 40, 15, 50, 11, 31},
      {10, 40, 5, 5, 5, 5},
      {1, 1, 20, 70, 20, 70},
  };
  ScreenPainter p;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " at " + std::to_string(c.crow) + "," +
                 std::to_string(c.ccol));
    p.resize(c.rows, c.cols);
    p.invalidate();  // every cell drawn: the frame tells what the view holds
    std::string out = p.frame(s, 25, 80, Cursor{true, c.crow, c.ccol, false});
    EXPECT_EQ(p.top(), c.top);
    EXPECT_EQ(p.left(), c.left);
    int shown_rows = std::min(c.rows, 25), shown_cols = std::min(c.cols, 80);
    // The cursor stands where its cell is shown.
    EXPECT_NE(out.find("\x1b[" + std::to_string(c.crow - c.top + 1) + ";" + std::to_string(c.ccol - c.left + 1) +
                       "H\x1b[4 q\x1b[?25h"),
              std::string::npos);
    // Nothing is written beyond the terminal's last row.
    EXPECT_EQ(out.find("\x1b[" + std::to_string(shown_rows + 1) + ";1H"), std::string::npos);
    // The view's first row is drawn as far as it fits.
    std::string first_row = std::string(1, static_cast<char>('A' + c.top));
    for (int col = 1; col < 80; ++col) first_row += static_cast<char>('0' + col % 10);
    EXPECT_NE(out.find(first_row.substr(static_cast<size_t>(c.left), static_cast<size_t>(shown_cols))),
              std::string::npos);
  }
}

TEST(TerminalScreen, NoTerminalCellsDrawNothing) {
  ScreenPainter p;
  p.resize(0, 0);
  gdi::Surface s = blank(25, 80);
  put(s, 0, 0, "Hello");
  std::string out = p.frame(s, 25, 80, Cursor{true, 20, 70, true});
  EXPECT_EQ(out.find("Hello"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);
}

TEST(TerminalScreen, TheConsolesCharacterModeColoursAreDrawnAsTheirAttributesSay) {
  // The console's character-mode palette in attribute order: its dark
  // grey stands at 7 and its light grey at 8.
  const gdi::colorref palette[16] = {
      gdi::rgb(0, 0, 0),       gdi::rgb(0, 0, 0x80),    gdi::rgb(0, 0x80, 0),       gdi::rgb(0, 0x80, 0x80),
      gdi::rgb(0x80, 0, 0),    gdi::rgb(0x80, 0, 0x80), gdi::rgb(0x80, 0x80, 0),    gdi::rgb(0x80, 0x80, 0x80),
      gdi::rgb(0xC0, 0xC0, 0xC0), gdi::rgb(0, 0, 0xFF), gdi::rgb(0, 0xFF, 0),       gdi::rgb(0, 0xFF, 0xFF),
      gdi::rgb(0xFF, 0, 0),    gdi::rgb(0xFF, 0, 0xFF), gdi::rgb(0xFF, 0xFF, 0),    gdi::rgb(0xFF, 0xFF, 0xFF)};
  struct Case {
    int attribute_colour, attribute_background;
    const char* sgr;
  } cases[] = {{7, 0, "\x1b[0;37;40m"},  {8, 0, "\x1b[0;90;40m"},  {1, 7, "\x1b[0;34;47m"},
               {4, 7, "\x1b[0;31;47m"},  {14, 0, "\x1b[0;93;40m"}, {15, 0, "\x1b[0;97;40m"}};
  for (const Case& c : cases) {
    ScreenPainter p;
    p.resize(25, 80);
    p.set_palette(palette);
    gdi::Surface s = blank(25, 80);
    put(s, 0, 0, "text", palette[c.attribute_colour], palette[c.attribute_background]);
    std::string out = p.frame(s, 25, 80, Cursor{});
    EXPECT_NE(out.find(std::string(c.sgr) + "text"), std::string::npos) << c.attribute_colour;
  }
  // A colour outside the palette is matched by its looks.
  ScreenPainter p;
  p.resize(25, 80);
  p.set_palette(palette);
  gdi::Surface s = blank(25, 80);
  put(s, 0, 0, "near", gdi::rgb(0xF0, 0x10, 0x10), 0);
  EXPECT_NE(p.frame(s, 25, 80, Cursor{}).find("\x1b[0;91;40mnear"), std::string::npos);
}

TEST(TerminalScreen, ABoxOverTheSurfaceIsDrawnAndTheSurfaceComesBackWhenItGoes) {
  ScreenPainter p;
  p.resize(25, 80);
  gdi::Surface s = blank(25, 80);
  put(s, 12, 0, std::string(80, 'u'));
  p.frame(s, 25, 80, Cursor{});
  Overlay o;
  o.top = 12;
  o.left = 10;
  o.rows = 1;
  o.cols = 3;
  o.cells.assign(3, OverlayCell{U'B', 0, 7});
  std::string with = p.frame(s, 25, 80, Cursor{true, 12, 40, false}, &o);
  EXPECT_NE(with.find("\x1b[13;11H\x1b[0;30;47mBBB"), std::string::npos) << with;
  EXPECT_EQ(with.find("\x1b[?25h"), std::string::npos) << "the box hides the console's cursor";
  std::string without = p.frame(s, 25, 80, Cursor{});
  EXPECT_NE(without.find("\x1b[13;11H\x1b[0;37;40muuu"), std::string::npos) << without;
}

// The contrast rule: a cell's text is drawn as its colours say when the
// two terminal colours' luminance ratio is 3 or more, else in the nearest
// pair that reaches it; its own colour on itself stays hidden.
TEST(TerminalScreen, EveryColourPairIsDrawnReadable) {
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 16; ++bg) {
      const TerminalPair t = readable_pair(fg, bg);
      if (fg == bg) {
        EXPECT_EQ(t.fg, t.bg) << fg << " on " << bg;
        continue;
      }
      EXPECT_GE(terminal_contrast(t.fg, t.bg), 3.0) << fg << " on " << bg;
      if (terminal_contrast(fg, bg) >= 3.0) {
        EXPECT_TRUE(t.fg == fg && t.bg == bg) << fg << " on " << bg;
      }
    }
  // White on black is the most, a colour on itself the least.
  EXPECT_NEAR(terminal_contrast(15, 0), 21.0, 0.01);
  EXPECT_NEAR(terminal_contrast(5, 5), 1.0, 0.001);
  struct Case {
    int fg, bg, want_fg, want_bg;
  } cases[] = {
      {10, 15, 2, 15},  // bright green on white: green on white
      {10, 14, 2, 14},  // bright green on bright cyan: green on bright cyan
      {15, 5, 15, 5},   // white on magenta reads as it is
      {7, 5, 7, 5},     // light grey on magenta too
      {4, 0, 15, 0},    // blue on black: white on black
      {1, 0, 9, 0},     // red on black: bright red on black
  };
  for (const Case& c : cases) {
    const TerminalPair t = readable_pair(c.fg, c.bg);
    EXPECT_EQ(t.fg, c.want_fg) << c.fg << " on " << c.bg;
    EXPECT_EQ(t.bg, c.want_bg) << c.fg << " on " << c.bg;
  }
  // The painter draws a cell by the rule: bright green on white in the
  // console's palette comes out green on white.
  const gdi::colorref palette[16] = {
      gdi::rgb(0, 0, 0),       gdi::rgb(0, 0, 0x80),    gdi::rgb(0, 0x80, 0),       gdi::rgb(0, 0x80, 0x80),
      gdi::rgb(0x80, 0, 0),    gdi::rgb(0x80, 0, 0x80), gdi::rgb(0x80, 0x80, 0),    gdi::rgb(0x80, 0x80, 0x80),
      gdi::rgb(0xC0, 0xC0, 0xC0), gdi::rgb(0, 0, 0xFF), gdi::rgb(0, 0xFF, 0),       gdi::rgb(0, 0xFF, 0xFF),
      gdi::rgb(0xFF, 0, 0),    gdi::rgb(0xFF, 0, 0xFF), gdi::rgb(0xFF, 0xFF, 0),    gdi::rgb(0xFF, 0xFF, 0xFF)};
  ScreenPainter p;
  p.resize(25, 80);
  p.set_palette(palette);
  gdi::Surface s = blank(25, 80);
  put(s, 0, 0, "KEYS:", palette[10], palette[15]);
  EXPECT_NE(p.frame(s, 25, 80, Cursor{}).find("\x1b[0;32;107mKEYS:"), std::string::npos);
}
