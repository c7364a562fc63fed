// Drawing a surface on a terminal: colours, glyphs, only what changed,
// and terminals of any size.
#include <gtest/gtest.h>

#include <string>

#include "qn/gdi.h"
#include "terminal_screen.h"

using namespace qn;
using namespace qn::wquarn;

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
    int attribute_colour;
    const char* sgr;  // on black
  } cases[] = {{7, "\x1b[0;37;40m"},  {8, "\x1b[0;90;40m"},  {1, "\x1b[0;34;40m"},
               {4, "\x1b[0;31;40m"},  {14, "\x1b[0;93;40m"}, {15, "\x1b[0;97;40m"}};
  for (const Case& c : cases) {
    ScreenPainter p;
    p.resize(25, 80);
    p.set_palette(palette);
    gdi::Surface s = blank(25, 80);
    put(s, 0, 0, "text", palette[c.attribute_colour], palette[0]);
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
