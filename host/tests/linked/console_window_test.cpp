// The console text window: teletype writer, painting, video services,
// cursor, size, title and colours, driven through QNHOST's exports.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/wenvir.h"
#include "qn/console.h"
#include "qn/console_colours.h"
#include "qn/console_vio.h"
#include "qn/console_window.h"
#include "qn/gdi.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// QNHOST's exported data, found by name: a test program that reads the
// variables through its own link would see copies of them.
template <typename T>
T& var(const char* name) {
  // T must match the real width of the exported variable, since the cast takes the caller's word
  // for it. The reference is to QNHOST's own variable, so a write through it changes what the
  // console code works with.
  return *static_cast<T*>(mod::sym(mod::load("QNHOST"), name));
}
// The bare export name becomes the lookup string. The result is a reference, so it can be assigned
// to, and (&HOSTVAR(uint32_t, _FORCOLOR))[14] reaches the fifteenth entry of an exported table
// through its first.
#define HOSTVAR(type, name) var<type>(#name)

int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

// GoogleTest makes a new fixture object for each test, so no window, cell or cursor position is
// meant to carry over. The helpers go straight to the cell buffer and bypass the writer, the
// cursor and the painting.
struct Console : ::testing::Test {
  test::Host host;
  win::hwnd frame = 0;
  win::hwnd wnd = 0;

  void SetUp() override {
    gdi::set_log_limit(256);  // the painting tests read the draw calls
    win::WndClass c;
    c.name = "test_frame";
    c.proc = &frame_proc;
    ASSERT_TRUE(win::register_class(c));
    frame = win::create_window("test_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, 0, 1);
    // Position and size are all 0, which leaves the size to the console window;
    // TheWindowKeepsRoomForExactly80By25Cells checks what it picks. The last argument is 0 here,
    // where the test of the quit message passes 1.
    wnd = CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, frame, 1, 0);
    ASSERT_NE(wnd, 0);
  }

  // A cell is two bytes, character first and attribute second, and rows of 80 cells follow each
  // other without a gap. Row 1, column 5 is cell 85, so its bytes are 170 and 171. The buffer has
  // 26 rows, one more than the screen.
  uint8_t* cells() const { return mem::at(_GETVIOBUFFER(), console::kCells * 2); }
  char ch(int row, int col) const { return static_cast<char>(cells()[2 * (row * 80 + col)]); }
  uint8_t attr(int row, int col) const { return cells()[2 * (row * 80 + col) + 1]; }
  std::string row_text(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(ch(row, c));
    return s;
  }
  // Only the character bytes change. Attributes keep their values and no painting is asked for, so
  // a test that looks at colours or at the surface must bring those about itself.
  void fill_row(int row, char c) {
    for (int col = 0; col < 80; ++col) cells()[2 * (row * 80 + col)] = static_cast<uint8_t>(c);
  }
};

}  // namespace

TEST_F(Console, TheBuffersAreZeroFilledAndTheClassIsRegisteredAtStart) {
  win::WndClass c;
  ASSERT_TRUE(win::class_info("qn_stdio", &c));
  EXPECT_EQ(c.style, 0x4003);
  EXPECT_EQ(c.icon, "STDIO");
  EXPECT_FALSE(c.background);
  EXPECT_NE(HOSTVAR(uint16_t, _HSTDIOINST), 0);
  EXPECT_EQ(HOSTVAR(uint16_t, _HWNDSTDIO), wnd);
  EXPECT_EQ(HOSTVAR(uint16_t, _HWNDSTDIOPARENT), frame);
  // ASSERT stops at the first byte that is not zero; EXPECT could report thousands of them.
  for (int i = 0; i < console::kCells * 2; ++i) ASSERT_EQ(cells()[i], 0) << i;
  EXPECT_EQ(mem::size(fpsel(_GETVIOBUFFER())), console::kBufferBytes);
  EXPECT_EQ(STDIOINIT(0), 0) << "a null instance";
}

// The wrap is delayed: 80 letters leave the cursor at column 80 of the same row, and only the next
// character moves on. So in the first case 'b' lands at row 1, column 0 and the cursor ends at
// column 1. On row 24 the same step scrolls first, which is why 'p', written at column 79, is
// found on row 23 afterwards.
TEST_F(Console, TeletypeRules) {
  struct Case {
    const char* name;
    int row, col;      // cursor before
    std::string text;
    int end_row, end_col;
    // Just the cells that tell a right result from a near miss are listed. For the tab at column 3
    // these are column 2 (untouched), 3 and 7 (the first and last blank) and 8 (untouched again).
    std::vector<std::pair<std::pair<int, int>, char>> cells;  // (row, col) -> character
    int beeps;
  } cases[] = {
      {"81 letters wrap to the next row", 0, 0, std::string(80, 'a') + "b", 1, 1, {{{1, 0}, 'b'}, {{0, 79}, 'a'}}, 0},
      {"a line feed on row 24 scrolls", 24, 5, "\n", 24, 0, {{{23, 0}, 'L'}, {{24, 0}, ' '}, {{0, 0}, '2'}}, 0},
      {"a tab at column 3 writes blanks to column 8", 4, 3, "\t", 4, 8,
       {{{4, 2}, 'z'}, {{4, 3}, ' '}, {{4, 7}, ' '}, {{4, 8}, 'z'}}, 0},
      {"a tab at column 72 writes nothing", 4, 72, "\t", 4, 72, {{{4, 72}, 'z'}}, 0},
      {"backspace stops at column 0", 3, 1, "\b\b\bx", 3, 1, {{{3, 0}, 'x'}}, 0},
      {"carriage return", 3, 40, "\ry", 3, 1, {{{3, 0}, 'y'}}, 0},
      {"vertical tab keeps the column", 3, 40, "\x0Bv", 4, 41, {{{4, 40}, 'v'}}, 0},
      {"form feed acts as a line feed", 3, 40, "\x0C" "f", 4, 1, {{{4, 0}, 'f'}}, 0},
      {"bell beeps and writes nothing", 3, 40, "\a", 3, 40, {{{3, 40}, 'z'}}, 1},
      {"wrapping on row 24 scrolls", 24, 79, "pq", 24, 1, {{{23, 79}, 'p'}, {{24, 0}, 'q'}}, 0},
      {"bytes 0 and 255 are stored as they are", 2, 0, std::string("\0\xFF", 2), 2, 2, {{{2, 0}, '\0'}, {{2, 1}, '\xFF'}}, 0},
  };
  // Each case gets a fresh screen with marked rows: '1' on row 0, '2' on row 1, 'L' on row 24 and
  // 'z' between. After one scroll row 0 reads '2' and row 23 reads 'L', so a missing or doubled
  // scroll shows at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int r = 0; r < 25; ++r) fill_row(r, 'z');
    fill_row(0, '1');
    fill_row(1, '2');
    fill_row(24, 'L');
    SETROWCOL(static_cast<int16_t>(c.row), static_cast<int16_t>(c.col));
    int beeps = ui::beep_count();
    // The length is passed along because one case holds a zero byte, at which a NUL-terminated
    // write would end.
    NWPUTS(c.text.data(), static_cast<int16_t>(c.text.size()));
    // Starting at -1, which is no cursor position, makes it show if GETROWCOL leaves either value
    // unwritten.
    int16_t r = -1, col = -1;
    GETROWCOL(&r, &col);
    EXPECT_EQ(r, c.end_row);
    EXPECT_EQ(col, c.end_col);
    for (const auto& [pos, expect] : c.cells) EXPECT_EQ(ch(pos.first, pos.second), expect) << pos.first << "," << pos.second;
    // The beep count runs on across cases, so only the difference belongs to this one.
    EXPECT_EQ(ui::beep_count() - beeps, c.beeps);
  }
}

TEST_F(Console, AScrollMovesRowsUpAndBlanksTheLastRowInTheCurrentAttribute) {
  fill_row(1, 'b');
  fill_row(24, 'y');
  // The colour is set after the rows are filled and before the scroll, because the blank row takes
  // the attribute in force when the line feed arrives, not that of the row it replaces.
  WINSETCOLOR(0x1E);
  SETROWCOL(24, 0);
  WPUTS("\n");
  EXPECT_EQ(row_text(0), std::string(80, 'b'));
  EXPECT_EQ(row_text(23), std::string(80, 'y'));
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(attr(24, 0), 0x1E);
  EXPECT_EQ(attr(24, 79), 0x1E);
}

// Rows are held to 0..24 but columns to 0..80, not 79, since column 80 is the state of a full row
// whose wrap is still pending. So (-1, 81) becomes (0, 80), and (24, 80) stays as it is.
TEST_F(Console, SetRowColClamps) {
  struct Case {
    int row, col, want_row, want_col;
  } cases[] = {{30, -5, 24, 0}, {-1, 81, 0, 80}, {10, 40, 10, 40}, {24, 80, 24, 80}};
  for (const Case& c : cases) {
    SETROWCOL(static_cast<int16_t>(c.row), static_cast<int16_t>(c.col));
    EXPECT_EQ(HOSTVAR(int16_t, _STDIOCURROW), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(HOSTVAR(int16_t, _STDIOCURCOL), c.want_col) << c.row << "," << c.col;
  }
}

// Two different ends apply. The repeat writes and VIOWRTCHARSTRATT stop at cell 2000, the end of
// the 25 visible rows: 100 cells from 1950 leave 50. VIOWRTCELLSTR goes on to the end of the 26th
// row, cell 2080, so from 2075 it writes 5. A start at 2000 writes nothing with VIOWRTNCELL.
TEST_F(Console, WritesThatRunPastTheScreenEndWriteOnlyWhatFits) {
  struct Case {
    const char* name;
    int start, count, written;
  } cases[] = {
      {"VIOWRTNCELL", 1950, 100, 50}, {"VIOWRTNCHAR", 1990, 30, 10}, {"VIOWRTNATTR", 1999, 5, 1},
      {"VIOWRTCHARSTRATT", 1995, 10, 5}, {"VIOWRTCELLSTR", 2075, 10, 5}, {"VIOWRTNCELL", 2000, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroing both bytes of each cell lets the loop below count what the call touched, since the
    // bytes written are never 0.
    std::memset(cells(), 0, console::kCells * 2);
    // The services take a row and a column, so the cell number is split: 1950 gives row 24, column
    // 30.
    uint16_t row = static_cast<uint16_t>(c.start / 80), col = static_cast<uint16_t>(c.start % 80);
    uint8_t cell[2] = {'#', 0x4F};
    std::vector<uint8_t> many(2 * c.count);
    std::string text(c.count, '#');
    for (int i = 0; i < c.count; ++i) many[2 * i] = '#', many[2 * i + 1] = 0x4F;
    std::string name = c.name;
    if (name == "VIOWRTNCELL") VIOWRTNCELL(cell, c.count, row, col, 0);
    if (name == "VIOWRTNCHAR") VIOWRTNCHAR(cell, c.count, row, col, 0);
    if (name == "VIOWRTNATTR") VIOWRTNATTR(cell + 1, c.count, row, col, 0);
    if (name == "VIOWRTCHARSTRATT") VIOWRTCHARSTRATT(text.data(), c.count, row, col, cell + 1, 0);
    // This service counts bytes, not cells, hence twice the count.
    if (name == "VIOWRTCELLSTR") VIOWRTCELLSTR(many.data(), static_cast<uint16_t>(2 * c.count), row, col, 0);
    int touched = 0;
    // Either byte counts as a touch, because VIOWRTNCHAR changes the character alone and
    // VIOWRTNATTR the attribute alone.
    for (int i = 0; i < console::kCells; ++i) touched += cells()[2 * i] != 0 || cells()[2 * i + 1] != 0;
    EXPECT_EQ(touched, c.written);
    if (c.written > 0) {
      // The right number of cells could still lie in the wrong place, so the last cell expected to
      // be written is looked at as well.
      EXPECT_NE(cells()[2 * (c.start + c.written - 1)] | cells()[2 * (c.start + c.written - 1) + 1], 0);
    }
  }
  // The arguments are a count and a starting cell, and the result is what still fits before cell
  // 2000. A start beyond that, such as 2010, gives 0 and not a negative count.
  EXPECT_EQ(VALIDATE_SCR_PARM(100, 1950), 50);
  EXPECT_EQ(VALIDATE_SCR_PARM(10, 2010), 0);
}

TEST_F(Console, ReadingCellsCutsAtTheBufferEnd) {
  cells()[2 * 2079] = 'E';
  uint8_t buf[40] = {};
  uint16_t len = 40;
  // Row 25, column 75 is cell 2075, so 5 cells remain up to 2080. The length goes in as 40 bytes
  // and comes back as 10; byte 8 of the result is the character of the last cell, 2079.
  EXPECT_EQ(VIOREADCELLSTR(buf, &len, 25, 75, 0), 0);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(buf[8], 'E');
}

TEST_F(Console, ScrollServicesMoveTheRectangleAndFillTheFreedLines) {
  // Row r is filled with the letter 'A' + r, so any cell tells which row it came from.
  for (int r = 0; r < 26; ++r) fill_row(r, static_cast<char>('A' + r));
  uint8_t fill[2] = {'.', 0x07};
  // The order is top, left, bottom, right, then the number of lines. Rows 2 to 5 hold C, D, E, F;
  // one line up leaves D, E, F and a filled row, in columns 10 to 12 only.
  VIOSCROLLUP(2, 10, 5, 12, 1, fill, 0);
  EXPECT_EQ(ch(2, 10), 'D');
  EXPECT_EQ(ch(4, 12), 'F');
  EXPECT_EQ(ch(5, 11), '.');
  EXPECT_EQ(ch(2, 9), 'C') << "outside the rectangle";
  // Bottom 30 becomes 25 and right 100 becomes 79. Two lines down put the old row 0 on row 2 and
  // the old row 23, 'X', on row 25.
  VIOSCROLLDN(0, 0, 30, 100, 2, fill, 0);  // rows and columns cut to the buffer
  EXPECT_EQ(ch(0, 0), '.');
  EXPECT_EQ(ch(1, 79), '.');
  EXPECT_EQ(ch(2, 0), 'A');
  EXPECT_EQ(ch(25, 0), 'X');
  // A line count larger than the rectangle is high empties it entirely.
  VIOSCROLLUP(0, 0, 24, 79, 0xFFFF, fill, 0);
  EXPECT_EQ(row_text(24), std::string(80, '.'));
  EXPECT_EQ(ch(25, 0), 'X') << "the 26th row stays";
}

TEST_F(Console, PaintingDrawsRunsOfOneAttributeAndCharactersZeroAnd255AsBlanks) {
  // The window is shown before anything is written, so that the text written below reaches its
  // drawing surface.
  win::show(wnd, win::SW_SHOW);
  WINSETCOLOR(0x07);
  SETROWCOL(3, 0);
  WPUTS("ab");
  WINSETCOLOR(0x1E);
  // Clearing the log forgets the earlier draw calls but not what is on the surface, so the log
  // holds only the next write while surface_row still shows the "ab" before it.
  gdi::clear_log(wnd);
  // The literal is split so that 'd' is not read as another hex digit of \xFF.
  NWPUTS(std::string("c\0\xFF" "d", 4).data(), 4);
  const gdi::Surface* s = gdi::surface(wnd);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->log.size(), 1u) << "one run, one text-out";
  EXPECT_EQ(s->log[0].text, "c  d");
  // The low four bits of the attribute pick the text colour and the high ones the background: 0x1E
  // gives entries 14 and 1 of _FORCOLOR.
  EXPECT_EQ(s->log[0].fg, (&HOSTVAR(uint32_t, _FORCOLOR))[14]);
  EXPECT_EQ(s->log[0].bg, (&HOSTVAR(uint32_t, _FORCOLOR))[1]);
  EXPECT_EQ(gdi::surface_row(wnd, 3).substr(0, 6), "abc  d");
  EXPECT_EQ(s->at(3, 0).fg, (&HOSTVAR(uint32_t, _FORCOLOR))[7]);
  EXPECT_EQ(s->cell_width, HOSTVAR(int16_t, _NSTDIOCHARWIDTH));
  EXPECT_EQ(s->cols, 80);
  EXPECT_GE(s->rows, 25);

  // The same two characters go over themselves in the same attribute. Painting compares cells with
  // what was last drawn, so an equal write must draw nothing.
  gdi::clear_log(wnd);
  WINSETCOLOR(0x07);
  SETROWCOL(3, 0);
  WPUTS("ab");
  EXPECT_TRUE(gdi::surface(wnd)->log.empty()) << "nothing changed, nothing painted";
}

TEST_F(Console, PaintModes) {
  gdi::clear_log(wnd);
  // The cells are poked directly, so the window does not know of them until a paint mode tells it
  // where to look.
  cells()[2 * 85] = 'k';
  cells()[2 * 86] = 'm';
  // Mode 3 paints a given run of cells: offset 85 and count 2 mean row 1, columns 5 and 6. Offset
  // and count must be set before the message is sent, and the mode falls back to 0 once it is
  // done.
  HOSTVAR(int16_t, _IPAINTBYCOMPARE) = 3;
  HOSTVAR(int16_t, _IPAINTBUFFEROFFSET) = 85;
  HOSTVAR(int16_t, _IPAINTCHARCOUNT) = 2;
  win::send(wnd, console::kPaintMessage, 0, 0);
  EXPECT_EQ(HOSTVAR(int16_t, _IPAINTBYCOMPARE), 0);
  EXPECT_EQ(gdi::surface_row(wnd, 1).substr(5, 2), "km");

  SETROWCOL(4, 80);  // the cursor cell of a pending wrap is the row's last
  cells()[2 * (4 * 80 + 79)] = 'q';
  // Mode 2 paints the cell at the cursor. Column 80 is no cell of its own, so column 79 is
  // painted; unlike mode 3, this mode stays set.
  HOSTVAR(int16_t, _IPAINTBYCOMPARE) = 2;
  _STDIOPAINTNOW(wnd);
  EXPECT_EQ(gdi::surface_row(wnd, 4)[79], 'q');
  EXPECT_EQ(HOSTVAR(int16_t, _IPAINTBYCOMPARE), 2) << "mode 2 stays";

  int beeps = ui::beep_count();
  // A mode the painter does not know, here 7, is answered with one beep.
  HOSTVAR(int16_t, _IPAINTBYCOMPARE) = 7;
  _STDIOPAINTNOW(wnd);
  EXPECT_EQ(ui::beep_count(), beeps + 1);

  uint8_t* cell = cells() + 2 * 170;
  cell[0] = 'V';
  // Offset and length are in bytes here: 340 is cell 170, which is row 2, column 10, and 2 bytes
  // are that one cell.
  VIOSHOWBUF(340, 2, 0);
  EXPECT_EQ(gdi::surface_row(wnd, 2)[10], 'V');
}

TEST_F(Console, WindowPaintRedrawsTheInvalidCellsFromTheBuffer) {
  win::show(frame, win::SW_SHOW);
  win::show(wnd, win::SW_SHOW);
  cells()[2 * (7 * 80 + 3)] = 'P';
  // The rectangle is one pixel in size and lies inside the cell at row 7, column 3. Even so the
  // whole cell must be redrawn, and no other.
  win::Rect r{3 * HOSTVAR(int16_t, _NSTDIOCHARWIDTH) + 1, 7 * HOSTVAR(int16_t, _NSTDIOCHARHEIGHT) + 1, 3 * HOSTVAR(int16_t, _NSTDIOCHARWIDTH) + 2, 7 * HOSTVAR(int16_t, _NSTDIOCHARHEIGHT) + 2};
  // Frame and console are both validated first; otherwise paint messages left over from showing
  // them could come before the one wanted.
  win::validate(frame);
  win::validate(wnd);
  win::invalidate(wnd, &r);
  win::Msg m;
  ASSERT_TRUE(win::peek(&m, true));
  EXPECT_EQ(m.message, win::WM_PAINT);
  EXPECT_EQ(m.wnd, wnd);
  gdi::clear_log(wnd);
  win::dispatch(m);
  EXPECT_FALSE(win::peek(&m, false)) << "painted and validated";
  ASSERT_EQ(gdi::surface(wnd)->log.size(), 1u);
  EXPECT_EQ(gdi::surface(wnd)->log[0].text, "P");
}

TEST_F(Console, TheCaretFollowsTheCursorWhileTheWindowHasTheKeyboard) {
  win::set_focus(wnd);
  EXPECT_EQ(HOSTVAR(int16_t, _BSTDIOHASFOCUS), 1);
  win::Caret c = win::caret();
  EXPECT_EQ(c.owner, wnd);
  EXPECT_EQ(c.width, HOSTVAR(int16_t, _NSTDIOCHARWIDTH));
  EXPECT_EQ(c.height, 1);
  SETROWCOL(2, 5);
  WPUTS("xyz");
  c = win::caret();
  EXPECT_TRUE(c.visible());
  // Three letters from column 5 put the cursor at column 8. The caret stands at the lower edge of
  // its row, so for row 2 its y is three character heights.
  EXPECT_EQ(c.x, 8 * HOSTVAR(int16_t, _NSTDIOCHARWIDTH));
  EXPECT_EQ(c.y, 3 * HOSTVAR(int16_t, _NSTDIOCHARHEIGHT));

  // Each pair is a cursor type and the caret height it gives. Type 0 hides the caret, 1 and 3 give
  // one pixel, and 2 and the unusual 9 both give three.
  struct Shape {
    int16_t type, height;
  } shapes[] = {{0, 0}, {1, 1}, {3, 1}, {2, 3}, {9, 3}};
  for (const Shape& s : shapes) {
    _SETCURSHAPE(s.type);
    EXPECT_EQ(HOSTVAR(int16_t, _CURSTATE), s.height) << s.type;
    c = win::caret();
    if (s.height == 0) {
      EXPECT_FALSE(c.visible()) << s.type;
    } else {
      EXPECT_TRUE(c.visible()) << s.type;
      EXPECT_EQ(c.height, s.height) << s.type;
    }
    uint8_t info[8];
    VIOGETCURTYPE(info, 0);
    // The height is read back through the video service too, so _CURSTATE and what VIOGETCURTYPE
    // reports cannot drift apart.
    EXPECT_EQ(console::cursorinfo::ATTRIBUTE.get(info), s.height);
  }

  win::set_focus(0);
  EXPECT_EQ(HOSTVAR(int16_t, _BSTDIOHASFOCUS), 0);
  EXPECT_EQ(win::caret().owner, 0);
}

TEST_F(Console, TheWindowKeepsRoomForExactly80By25Cells) {
  int want_w = 80 * HOSTVAR(int16_t, _NSTDIOCHARWIDTH), want_h = 25 * HOSTVAR(int16_t, _NSTDIOCHARHEIGHT);
  EXPECT_EQ(win::client_rect(wnd).width(), want_w);
  EXPECT_EQ(win::client_rect(wnd).height(), want_h + 2) << "created without a height";
  // A size of 100 by 100 is asked for and refused: the client area comes back as exactly 80 by 25
  // cells. The 2 extra pixels appear only in the window as first created.
  win::set_window_pos(wnd, 0, 0, 0, 100, 100, win::SWP_NOMOVE);
  EXPECT_EQ(win::client_rect(wnd).width(), want_w);
  EXPECT_EQ(win::client_rect(wnd).height(), want_h);
  win::show(wnd, win::SW_SHOWMAXIMIZED);
  EXPECT_EQ(win::client_rect(wnd).width(), want_w);
  EXPECT_EQ(win::client_rect(wnd).height(), want_h);

  // Points become pixels at 96 to the inch with integer division: 20 * 96 / 72 is 26, so the
  // client area must grow to 25 * 26 = 650 pixels high.
  _RESETFONTSIZE(20, wnd);
  EXPECT_EQ(HOSTVAR(int16_t, _NSTDIOCHARHEIGHT), 20 * 96 / 72);
  EXPECT_EQ(win::client_rect(wnd).height(), 25 * HOSTVAR(int16_t, _NSTDIOCHARHEIGHT));
}

TEST_F(Console, FontDescription) {
  uint8_t lf[gdi::logfont::BYTES];
  _INILOGFONT(lf);
  EXPECT_STREQ(reinterpret_cast<const char*>(lf + gdi::logfont::FACE_NAME), "Swiss Monospaced");
  // A negative height in a LOGFONT asks for the height of the characters rather than of the cell.
  // Here 13 * 96 / 72 gives 17, so -17 is stored; size 10 further down is not raised and gives
  // -13.
  EXPECT_EQ(gdi::logfont::HEIGHT.get(lf), -(13 * 96 / 72)) << "size 12 of this face is drawn as 13";
  EXPECT_EQ(gdi::logfont::PITCH_AND_FAMILY.get(lf), gdi::FIXED_PITCH);
  _RESETFONTSIZE(10, 0);
  _INILOGFONT(lf);
  EXPECT_EQ(gdi::logfont::HEIGHT.get(lf), -(10 * 96 / 72));
}

TEST_F(Console, VideoRecords) {
  uint8_t mode[12] = {}, config[10] = {};
  VIOGETMODE(mode, 0);
  EXPECT_EQ(console::modeinfo::TYPE.get(mode), 1);
  EXPECT_EQ(console::modeinfo::COLOUR.get(mode), 0);
  EXPECT_EQ(console::modeinfo::COLUMNS.get(mode), 80);
  EXPECT_EQ(console::modeinfo::ROWS.get(mode), 25);
  EXPECT_EQ(console::modeinfo::RESOLUTION_1.get(mode), 480);
  EXPECT_EQ(console::modeinfo::RESOLUTION_2.get(mode), 640);
  VIOGETCONFIG(config, 0);
  // The record is little-endian words: 10, 2, 1, 2000 and 0, with 2000 stored as 0xD0, 0x07.
  const uint8_t want[10] = {10, 0, 2, 0, 1, 0, 0xD0, 0x07, 0, 0};
  EXPECT_EQ(std::memcmp(config, want, 10), 0);
  uint32_t buf = 0;
  uint16_t len = 0;
  EXPECT_EQ(VIOGETBUF(&buf, &len, 0), 0);
  EXPECT_EQ(buf, _GETVIOBUFFER());
  // 26 rows of 80 cells of 2 bytes make 4160, so the row below the screen is counted in.
  EXPECT_EQ(len, 4160);
  VIOSETCURPOS(30, 3, 0);
  uint16_t row = 0, col = 0;
  VIOGETCURPOS(&row, &col, 0);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(col, 3);
}

TEST(ConsoleWithoutWindow, VioGetBufReportsTheMissingBuffer) {
  test::Host host;
  // Being static, the string can be used in a lambda without captures.
  static std::string seen;
  console::set_writer([](const char* t, size_t n) { seen.append(t, n); });
  uint32_t buf = 0;
  uint16_t len = 0;
  // With no window there is no buffer, so the call returns an error number and also writes a
  // message, which the writer set above collects.
  EXPECT_EQ(VIOGETBUF(&buf, &len, 0), 436);
  EXPECT_EQ(seen, "\nVioGetBuf failed\n");
  EXPECT_EQ(WPUTS(nullptr), 0);
}

TEST(ConsoleWithoutWindow, DestroyingTheWindowPostsQuitWhenAsked) {
  test::Host host;
  win::hwnd w = CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, 0, 1, 1);
  ASSERT_NE(w, 0);
  win::destroy(w);
  // Both the window handle and the buffer must be gone after the destroy, so that later calls see
  // that there is no console.
  EXPECT_EQ(HOSTVAR(uint16_t, _HWNDSTDIO), 0);
  EXPECT_EQ(_GETVIOBUFFER(), 0u);
  win::Msg m;
  ASSERT_TRUE(win::peek(&m, true));
  EXPECT_EQ(m.message, win::WM_QUIT);
}

TEST_F(Console, TheTitleShowsTheDirectoryAndShortensItWhenNarrow) {
  const std::string base = qn::test::temp_dir_for_run("qn-title-", "/tmp");
  std::string deep = base + "/lastpart";
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  // The current directory belongs to the whole process. It is saved here and put back before the
  // temporary directories are removed.
  char keep[4096];
  ASSERT_NE(getcwd(keep, sizeof keep), nullptr);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  std::strcpy(reinterpret_cast<char*>(mem::at(GETVERSIONSTRING(), 256)), "QUARN");
  EXPECT_EQ(GETVERSIONSTRINGSIZE(), 256);

  // Titles are compared in lower case, so the test does not depend on the case in which the
  // directory is shown.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  REFRESHTITLEBAR();
  std::string wide = lower(win::text_of(frame));
  // A search that may match only at position 0 is a test of how the title begins.
  EXPECT_EQ(wide.rfind("quarn  [", 0), 0u) << wide;
  EXPECT_NE(wide.find("\\lastpart]"), std::string::npos) << wide;
  EXPECT_EQ(wide.find('/'), std::string::npos) << wide;

  int char_w = 8;  // the caption font's width
  // The room given is 28 characters beyond the minimum width. The shortened title has 25, so it
  // fits, while the full path has to give up its middle.
  win::move_window(frame, 0, 0, win::system_metrics(win::SM_CXMIN) + char_w * 28, 400, false);
  REFRESHTITLEBAR();
  EXPECT_EQ(lower(win::text_of(frame)), "quarn  [c:{...}\\lastpart]");
  // With room for only 10 characters even the shortened path is dropped, and the version string
  // stands alone.
  win::move_window(frame, 0, 0, win::system_metrics(win::SM_CXMIN) + char_w * 10, 400, false);
  REFRESHTITLEBAR();
  EXPECT_EQ(win::text_of(frame), "QUARN");
  ASSERT_EQ(chdir(keep), 0);
  rmdir(deep.c_str());
  rmdir(base.c_str());
}

TEST_F(Console, PalettesAndColourSets) {
  ASSERT_EQ(host.docomminit(1), 0);
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[0], 0x000000u);
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[7], 0x808080u);
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[8], 0xC0C0C0u);
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[12], 0x0000FFu) << "red as 0x00BBGGRR";
  // _FORCOLOR holds a second set of colours from entry 25 on, which is why its indexes are written
  // as 25 plus the colour.
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[25 + 7], 0x000000u) << "black after dark grey";
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[25 + 15], 0xC0C0C0u);

  wenvir::WINDOWS_COLOURS.put(1);
  INITWINDOWSCOLORS();
  EXPECT_EQ(HOSTVAR(int16_t, _COLORSELECT), 1);
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[25 + 0], win::sys_color(win::COLOR_APPWORKSPACE));
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[25 + 4], win::sys_color(win::COLOR_WINDOWTEXT));
  EXPECT_EQ((&HOSTVAR(uint32_t, _FORCOLOR))[25 + 5], win::sys_color(win::COLOR_HIGHLIGHT));
  // _COLORSELECT tells which set is in use. SETPENVIRTODOSTABLE switches to 0 for a time, and
  // RESETDOSCOLORTABLE goes back to the 1 that was in use before.
  SETPENVIRTODOSTABLE();
  EXPECT_EQ(HOSTVAR(int16_t, _COLORSELECT), 0);
  RESETDOSCOLORTABLE();
  EXPECT_EQ(HOSTVAR(int16_t, _COLORSELECT), 1);
  SETCOLORTODOSTABLE();
  EXPECT_EQ(HOSTVAR(int16_t, _COLORSELECT), 0);
  SETCOLORTOWINDOWSTABLE();
  EXPECT_EQ(HOSTVAR(int16_t, _COLORSELECT), 1);
  wenvir::WINDOWS_COLOURS.put(0);
  INITWINDOWSCOLORS();
  EXPECT_EQ(HOSTVAR(int16_t, _COLORSELECT), 0);

  // These values differ from the ones the Windows set brings, so the checks can tell what
  // _INITCOLORTABLE took from the blocks and what it filled in itself. Set 0 takes the 9 as it
  // stands; set 1 has 1 in that place but keeps the 6.
  penvir::SCHEME_COLOURS.at(1).put(9);
  penvir::DISPLAY_COLOURS[9].put(6);
  envir::BACKGROUND_COLOUR_32.put(5);
  envir::FOREGROUND_COLOUR_32.put(11);
  ASSERT_EQ(_INITCOLORTABLE(), 1);
  uint8_t* text_set = console::colour_set(0);
  uint8_t* win_set = console::colour_set(1);
  EXPECT_EQ(ld<int16_t>(text_set), 9);
  EXPECT_EQ(ld<int16_t>(win_set), 1);
  EXPECT_EQ(ld<int16_t>(win_set + console::colourset::penvir_word(1)), 2);
  EXPECT_EQ(ld<int16_t>(win_set + console::colourset::display_word(2)), 5) << "PENVIR 198";
  EXPECT_EQ(ld<int16_t>(win_set + console::colourset::display_word(9)), 6) << "PENVIR 224 is kept";
  EXPECT_EQ(console::colourset::BACKGROUND.get(win_set), 1);
  EXPECT_EQ(console::colourset::FOREGROUND.get(win_set), 2);

  // Applying a set copies its record back into the blocks, over whatever stands there.
  _SETCOLORTABLE(win_set);
  EXPECT_EQ(penvir::SCHEME_COLOURS.at(1).get(), 1);
  EXPECT_EQ(penvir::DISPLAY_COLOURS[2].get(), 5);
  EXPECT_EQ(envir::BACKGROUND_COLOUR_32.get(), 1);
  // The value is spoiled first, so that finding 1 again proves that a null argument applied the
  // last set once more.
  penvir::SCHEME_COLOURS.at(1).put(0);
  _SETCOLORTABLE(nullptr);
  EXPECT_EQ(penvir::SCHEME_COLOURS.at(1).get(), 1) << "the last set again";
  _SETCOLORTABLE(text_set);
  EXPECT_EQ(envir::FOREGROUND_COLOUR_32.get(), 11);
}

// Line mode (no terminal): the text written is held and put into the
// cells only when they are read, and then only what can still show.  The
// cells, the cursor and the bells come out as the teletype writer leaves
// them when it takes the same text at once.
TEST(LineModeConsole, HeldTextLeavesTheCellsAsTheTeletypeWriterDoes) {
  test::Host host;
  // Line mode is switched on before the console window exists, so all that is written to the
  // window is subject to holding.
  console::start_line_mode();
  ASSERT_TRUE(console::line_mode());
  win::WndClass c;
  c.name = "test_frame";
  c.proc = &frame_proc;
  ASSERT_TRUE(win::register_class(c));
  const win::hwnd frame = win::create_window("test_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, 0, 1);
  ASSERT_NE(CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, frame, 1, 0), 0);

  // Lines of every length up to two and a half rows, with tabs,
  // backspaces, carriage returns, vertical tabs and bells among them.
  auto text_of = [](int lines, int longest = 200) {
    std::string t;
    for (int i = 0; i < lines; ++i) {
      std::string l = "line " + std::to_string(i) + std::string(static_cast<size_t>(i * 7 % longest), 'a' + i % 26);
      if (i % 5 == 0) l += "\tT";
      if (i % 7 == 0) l += "\b\bB";
      if (i % 11 == 0) l += "\rR";
      if (i % 13 == 0) l += "\x0B" "V";
      if (i % 17 == 0) l += "\a";
      t += l + (i % 19 == 0 ? "\x0C" : "\n\r");
    }
    return t;
  };
  struct Shown {
    std::vector<uint8_t> cells;
    int16_t row = -1, col = -1;
    int beeps = 0;
  };
  // Both start from the same screen, full of what the text must scroll off.
  auto fill_screen = [] {
    const uint8_t old[2] = {'z', 0x1E};
    // The count covers all 26 rows, but the service stops at cell 2000, so the row below the
    // screen is not refilled between the two runs.
    VIOWRTNCELL(old, console::kCells, 0, 0, 0);
    SETROWCOL(0, 0);
  };
  auto shown = [](int beeps_before) {
    Shown s;
    // Fetching the buffer is the read that brings held text into the cells, so it has to come
    // before the cursor and the beeps are looked at.
    const uint8_t* p = mem::at(_GETVIOBUFFER(), console::kCells * 2);
    s.cells.assign(p, p + console::kCells * 2);
    GETROWCOL(&s.row, &s.col);
    s.beeps = ui::beep_count() - beeps_before;
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    // 0 stands for one line at a time and npos for the whole text in one write. With 3 and 70 the
    // writes are 3, 70, 3, 70 bytes and so on.
    size_t piece;  // written this many bytes at a time
    size_t other = 0;  // and, when not 0, every other write this many
  } cases[] = {
      {"less than a screen", text_of(12), 40},
      // Held from the top of a full screen: what it scrolls off and what
      // it leaves.
      {"under two screens of short lines", text_of(40, 60), 0},
      {"over two screens of short lines", text_of(60, 60), 0},
      {"many screens, a line at a time", text_of(3000), 0},
      {"many screens of lines that do not wrap", text_of(6000, 60), 0},
      {"many screens in one write larger than what is held", text_of(2000), std::string::npos},
      // A key's echo goes into the cells at once when nothing is held.
      {"a few bytes and a line's worth in turn", text_of(3000), 3, 70},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The teletype writer at once: the video service's write.
    fill_screen();
    int beeps = ui::beep_count();
    // The service takes its length as 16 bits, so long texts go in slices of 30000. It also wants
    // a starting position, which is read anew for each slice to go on where the last one ended.
    for (size_t at = 0; at < k.text.size(); at += 30000) {
      uint16_t row = 0, col = 0;
      VIOGETCURPOS(&row, &col, 0);
      const std::string part = k.text.substr(at, 30000);
      VIOWRTCHARSTR(part.data(), static_cast<uint16_t>(part.size()), row, col, 0);
    }
    const Shown at_once = shown(beeps);
    // Line mode's writes, held; standard output goes nowhere meanwhile.
    fill_screen();
    beeps = ui::beep_count();
    // Whatever the test program has buffered so far must be flushed before descriptor 1 is turned
    // to /dev/null, or it would be lost there. The second flush, before dup2 restores it, keeps
    // the console's text from reaching the real output.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    dup2(null, 1);
    size_t at = 0;
    for (int w = 0; at < k.text.size(); ++w) {
      size_t n = k.other != 0 && w % 2 ? k.other : k.piece;
      // Once no line feed is left, find gives npos and npos + 1 wraps to 0, so n becomes a huge
      // number. The min on the next line cuts it to the bytes that remain.
      if (n == 0) n = k.text.find('\n', at) + 1 - at;  // a line and its line feed
      n = std::min(n, k.text.size() - at);
      console::write(k.text.data() + at, n);
      at += n;
    }
    const Shown held = shown(beeps);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    EXPECT_EQ(held.row, at_once.row);
    EXPECT_EQ(held.col, at_once.col);
    EXPECT_EQ(held.beeps, at_once.beeps);
    EXPECT_GT(held.beeps, 0);
    for (int i = 0; i < console::kCells; ++i) {
      ASSERT_EQ(held.cells[2 * i], at_once.cells[2 * i]) << "row " << i / 80 << " column " << i % 80;
      ASSERT_EQ(held.cells[2 * i + 1], at_once.cells[2 * i + 1]) << "row " << i / 80 << " column " << i % 80;
    }
  }
}
