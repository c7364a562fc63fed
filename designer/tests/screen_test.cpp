// The designer's screen layer on QNSCREEN's cells: the painter cursor's
// teletype, wrap and scroll rules, clipping at the right margin, the
// monochrome map, rectangle scrolling and text runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame.h"
#include "host_loader.h"
#include "memory.h"
#include "qn/popup.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/virtual_screen.h"
#include "screen.h"

namespace {

using namespace qn;
using namespace qn::design;
using Cell = std::pair<uint8_t, uint8_t>;

struct Layer : ::testing::Test {
  test::Host host;
  mod::hmodule core = 0, screen = 0;
  using QrnscrFn = int16_t(int, ...);
  QrnscrFn* qrnscr = nullptr;

  void SetUp() override {
    static const int16_t started = host.docomminit(1);
    ASSERT_EQ(started, 0);
    core = mod::load("QNCORE");
    screen = mod::load("QNSCREEN");
    ASSERT_NE(screen, 0);
    reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(core, "QNCORE"))(commons());
    qrnscr = reinterpret_cast<QrnscrFn*>(mod::sym(screen, "_QRNSCR"));
    envir::COLOUR_SCREEN_16.put(1);
    painter() = Painter{};
    painter().right_margin = 79;
    // Row r holds the letter 'a' + r in every cell, attribute 0x17.
    for (int r = 0; r < 25; ++r) qrnscr(0x0300, r * 80, 80, 0x1700 | ('a' + r));
  }

  std::vector<std::string> rows() {
    return screen::dump_rows(reinterpret_cast<uint32_t (*)()>(mod::sym(screen, "_SCREEN_BUFFER"))());
  }
  static std::string row_of(char c) { return std::string(80, c); }
  Cell cell(int p) {
    uint8_t out[2] = {};
    qrnscr(0x0500, p, 1, 0, out);
    return {out[0], out[1]};
  }
  std::pair<int, int> cursor() const { return {painter().row, painter().column}; }
};

TEST_F(Layer, TeletypeOutputWrapsAndScrollsByTheFlag) {
  // A printable character at the last cell with scrolling off: the cursor
  // goes to row 24, column 0, and nothing moves.
  scr_set_cursor(24, 79);
  scr_putc('Z');
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
  std::vector<std::string> r = rows();
  EXPECT_EQ(r[0], row_of('a'));
  EXPECT_EQ(r[24], std::string(79, 'y') + "Z");
  EXPECT_EQ(cell(1999), Cell('Z', 0x17)) << "the attribute stays";

  // With scrolling on, the same character scrolls the screen one line.
  scr_set_scrolling(3);  // bit 0 counts
  scr_set_cursor(24, 79);
  scr_putc('Q');
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
  r = rows();
  EXPECT_EQ(r[0], row_of('b'));
  EXPECT_EQ(r[23], std::string(79, 'y') + "Q");
  EXPECT_EQ(r[24], "");

  // LF on the last row scrolls only when scrolling is on; CR goes to column 0.
  scr_set_scrolling(2);
  scr_set_cursor(24, 5);
  scr_putc('\n');
  scr_putc('\r');
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
  EXPECT_EQ(rows()[0], row_of('b'));
  scr_set_cursor(3, 5);
  scr_putc('\n');
  EXPECT_EQ(cursor(), std::make_pair(4, 5));
}

TEST_F(Layer, RepeatedRunsPastTheLastRowScrollFirst) {
  struct Case {
    const char* name;
    int row, column, count;
    bool cells;
    std::pair<int, int> end;
    int first_row_after;  // letter of row 0 afterwards
  } cases[] = {
      {"within the row", 3, 10, 5, true, {3, 15}, 'a'},
      {"to the row's end", 3, 75, 5, true, {3, 80}, 'a'},
      {"over three rows", 3, 70, 100, true, {5, 10}, 'a'},
      {"100 cells from row 24", 24, 0, 100, true, {24, 20}, 'b'},
      {"100 characters from row 24", 24, 0, 100, false, {24, 20}, 'b'},
      {"count 0", 5, 5, 0, true, {5, 5}, 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    scr_set_cursor(c.row, c.column);
    if (c.cells)
      scr_repeat_cell('#', 0x4E, c.count);
    else
      scr_repeat_char('#', c.count);
    EXPECT_EQ(cursor(), c.end);
    std::vector<std::string> r = rows();
    EXPECT_EQ(r[0][0], c.first_row_after);
    // The run lies linearly from the (possibly lowered) start.
    const int lowered = c.first_row_after - 'a';
    const int from = (c.row - lowered) * 80 + c.column;
    int hashes = 0;
    for (int p = 0; p < 2000; ++p) {
      const Cell got = cell(p);
      const bool in_run = p >= from && p < from + c.count;
      EXPECT_EQ(got.first == '#', in_run) << p;
      if (in_run) {
        ++hashes;
        // Characters keep the attributes under them: those of the rows
        // there were, or of the blank row a scroll brought in.
        const int under = lowered > 0 && p >= 1920 ? 0x07 : 0x17;
        EXPECT_EQ(got.second, c.cells ? 0x4E : under) << p;
      }
    }
    EXPECT_EQ(hashes, c.count);
  }
}

TEST_F(Layer, CellsAndCharactersAreClippedAtTheRightMargin) {
  painter().right_margin = 78;
  uint8_t cells[20];
  for (int i = 0; i < 10; ++i) {
    cells[2 * i] = static_cast<uint8_t>('0' + i);
    cells[2 * i + 1] = 0x5F;
  }
  scr_set_cursor(2, 75);
  scr_put_cells(cells, 10, true);
  EXPECT_EQ(rows()[2], std::string(75, 'c') + "0123c");
  EXPECT_EQ(cursor(), std::make_pair(2, 79));
  EXPECT_EQ(cell(2 * 80 + 75), Cell('0', 0x5F));
  scr_set_cursor(3, 10);
  scr_put_cells(cells, 3, false);
  EXPECT_EQ(cursor(), std::make_pair(3, 10)) << "the staying form";
  scr_put_cells(nullptr, 3, true);
  scr_set_cursor(4, 77);
  scr_put_chars(reinterpret_cast<const uint8_t*>("XYZW"), 4);
  EXPECT_EQ(rows()[4], std::string(77, 'e') + "XYe");
  EXPECT_EQ(cell(4 * 80 + 77), Cell('X', 0x17)) << "characters keep the screen's attributes";
  EXPECT_EQ(cursor(), std::make_pair(4, 79));
  scr_put_chars(reinterpret_cast<const uint8_t*>("Q"), 1);
  EXPECT_EQ(rows()[4], std::string(77, 'e') + "XYe") << "past the margin nothing is written";
}

TEST_F(Layer, TheMonochromeMap) {
  struct {
    uint8_t in, colour, mono;
  } cases[] = {{0x1E, 0x1E, 0x0E}, {0x70, 0x70, 0x70}, {0x10, 0x10, 0x70}, {0x07, 0x07, 0x07},
               {0x00, 0x00, 0x70}, {0x8F, 0x8F, 0x0F}, {0x90, 0x90, 0xF0}, {0x4A, 0x4A, 0x0A}};
  for (const auto& c : cases) {
    envir::COLOUR_SCREEN_16.put(1);
    EXPECT_EQ(scr_mono_attr(c.in), c.colour) << int(c.in);
    envir::COLOUR_SCREEN_16.put(0);
    EXPECT_EQ(scr_mono_attr(c.in), c.mono) << int(c.in);
  }
  // Output goes through it, and the caller's cells stay as they were.
  uint8_t cells[2] = {'M', 0x1E};
  scr_set_cursor(0, 0);
  scr_put_cells(cells, 1, true);
  EXPECT_EQ(cell(0), Cell('M', 0x0E));
  EXPECT_EQ(cells[1], 0x1E);
  scr_repeat_cell('N', 0x10, 1);
  EXPECT_EQ(cell(1), Cell('N', 0x70));
  scr_set_colours(14, 1);
  EXPECT_EQ(painter().attribute, 0x0E);
}

TEST_F(Layer, RectanglesScrollUpAndDown) {
  struct Case {
    const char* name;
    bool up;
    int lines;
    std::vector<std::string> want;  // rows 2-7, columns 10-14 afterwards
  } cases[] = {
      {"up 2", true, 2, {"ccccc", "fffff", "ggggg", "     ", "     ", "hhhhh"}},
      {"down 1", false, 1, {"ccccc", "     ", "ddddd", "eeeee", "fffff", "hhhhh"}},
      {"up 0 blanks all", true, 0, {"ccccc", "     ", "     ", "     ", "     ", "hhhhh"}},
      {"up more than the rows", true, 9, {"ccccc", "     ", "     ", "     ", "     ", "hhhhh"}},
      {"down more than the rows", false, 9, {"ccccc", "     ", "     ", "     ", "     ", "hhhhh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    scr_set_cursor(20, 33);
    if (c.up)
      scr_scroll_up(c.lines, 3, 10, 6, 14, 0x61);
    else
      scr_scroll_down(c.lines, 3, 10, 6, 14, 0x61);
    std::vector<std::string> r = rows();
    std::vector<std::string> got;
    for (int row = 2; row <= 7; ++row) got.push_back(r[row].substr(10, 5));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(r[4].substr(0, 10), "eeeeeeeeee") << "left of the rectangle";
    EXPECT_EQ(r[4].substr(15), std::string(65, 'e')) << "right of it";
    EXPECT_EQ(cursor(), std::make_pair(20, 33)) << "the cursor comes back";
  }
  EXPECT_EQ(cell(4 * 80 + 12), Cell(' ', 0x61));
}

TEST_F(Layer, TextRunsEndAtLineEndsLimitsAndBlanks) {
  scr_set_cursor(3, 5);
  scr_write_text("AB\nCD", false, -1);
  std::vector<std::string> r = rows();
  EXPECT_EQ(r[3], "ddddd" + std::string("AB") + std::string(73, 'd'));
  EXPECT_EQ(r[4], "CD" + std::string(78, 'e'));
  EXPECT_EQ(cursor(), std::make_pair(4, 2));
  // A blank-padded word with a limit: the letters before the first blank.
  scr_set_cursor(6, 0);
  scr_write_text("ABC     D", false, 8);
  EXPECT_EQ(rows()[6], "ABC" + std::string(77, 'g'));
  EXPECT_EQ(cursor(), std::make_pair(6, 3));
  scr_set_cursor(7, 0);
  scr_write_text("ABCDEFGHIJ", false, 4);
  EXPECT_EQ(rows()[7], "ABCD" + std::string(76, 'h'));
  // With the attribute flag each character takes the current attribute.
  scr_set_attr(0x2B);
  scr_set_cursor(8, 0);
  scr_write_text("XY", true, -1);
  EXPECT_EQ(cell(8 * 80), Cell('X', 0x2B));
  EXPECT_EQ(cell(8 * 80 + 2), Cell('i', 0x17));
  // Plain text keeps the screen's attributes.
  scr_set_cursor(9, 0);
  scr_write_plain("P");
  EXPECT_EQ(cell(9 * 80), Cell('P', 0x17));
  // A line longer than the run buffer is written as far as the margin.
  std::string long_line(3000, 'L');
  scr_set_cursor(10, 0);
  scr_write_text(long_line.c_str(), true, -1);
  EXPECT_EQ(rows()[10], std::string(80, 'L'));
  EXPECT_EQ(rows()[11], row_of('l'));
  scr_set_cursor(12, 0);
  scr_put_number(-407);
  scr_write_padded(13, 2, "ABCDEFG", 4);
  scr_write_padded(14, 0, "AB", 5);
  r = rows();
  EXPECT_EQ(r[12].substr(0, 5), "-407m");
  EXPECT_EQ(r[13].substr(0, 7), "nnABCDn");
  EXPECT_EQ(r[14].substr(0, 6), "AB   o");
}

TEST_F(Layer, ColoursReadAndCellBuffers) {
  scr_set_cursor(7, 7);
  scr_init();
  for (const std::string& row : rows()) EXPECT_EQ(row, "");
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  penvir::PAINT_TEXT_COLOUR_1.put(15);     // bright white
  penvir::PAINT_TEXT_COLOUR_2.put(5);      // on blue
  // The highlight triple is (204, 202, 8): the first its background.
  penvir::PAINT_HIGHLIGHT_COLOUR_2.put(8);  // white background
  penvir::PAINT_HIGHLIGHT_COLOUR_1.put(1);  // black foreground
  penvir::PAINT_BACKGROUND_FILL.put(0xB0);
  scr_load_colours();
  EXPECT_EQ(colours().text, 0x1F);
  EXPECT_EQ(painter().attribute, 0x1F) << "the text attribute becomes current";
  EXPECT_EQ(colours().highlight_background, 0x7);
  EXPECT_EQ(colours().highlight_foreground, 0x0);
  EXPECT_EQ(colours().fill, 0xB0);
  scr_set_cursor(0, 0);
  scr_paint_background();
  std::vector<std::string> r = rows();
  for (int row = 0; row < 24; ++row) EXPECT_EQ(r[row], std::string(80, '\xB0')) << row;
  EXPECT_EQ(r[24], "") << "row 24 stays as scr_init left it";
  // Reading back under the cursor: characters one byte each.
  qrnscr(0x0200, 5 * 80 + 3, 3, 0x2C, "RST");
  scr_set_cursor(5, 3);
  uint8_t ch = 0, attr = 0, chars[4] = {0, 0, 0, 0xEE}, cells[6] = {};
  scr_read_cell(&ch, &attr);
  EXPECT_EQ(ch, 'R');
  EXPECT_EQ(attr, 0x2C);
  scr_read_chars(chars, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chars), 4), "RST\xEE");
  scr_read_cells(cells, 3);
  EXPECT_EQ(cells[4], 'T');
  EXPECT_EQ(cells[5], 0x2C);
  uint8_t line[2 * 80 + 2];
  line[160] = 0xEE;
  cells_fill(line, '*', 0x31, 80);
  EXPECT_EQ(line[158], '*');
  EXPECT_EQ(line[159], 0x31);
  EXPECT_EQ(line[160], 0xEE);
  cells_blank(line, 0x42, 2);
  EXPECT_EQ(line[2], ' ');
  EXPECT_EQ(line[3], 0x42);
  EXPECT_EQ(line[4], '*');
}

// ---- windows ------------------------------------------------------------------------

struct Windows : Layer {
  void SetUp() override {
    Layer::SetUp();
    run() = RunState{};
    allocate(10);
  }
  void TearDown() override { release_chain(); }
  uint8_t* record(int n) { return mem::at(window_record(n), 60); }
};

TEST_F(Windows, AWindowShowsOverTheScreenAndGivesItBack) {
  const std::vector<std::string> before = rows();
  scr_set_attr(0x1F);
  scr_set_cursor(7, 9);
  const int n = win_open(5, 10, 6, 20, 1, 0);
  ASSERT_EQ(n, 0);
  const uint8_t* rec = record(n);
  EXPECT_EQ(popup::TOP.get(rec), 5);
  EXPECT_EQ(popup::HEIGHT.get(rec), 6);
  EXPECT_NE(popup::SAVE_BUFFER.get(rec), 0u) << "kind bit 0 clear: a save buffer";
  EXPECT_EQ(popup::TITLE_COUNT.get(rec), 0);
  EXPECT_EQ(popup::ITEM_COUNT.get(rec), 0);
  EXPECT_EQ(popup::ITEMS.get(rec), 0u);
  std::vector<std::string> r = rows();
  EXPECT_NE(r[5].substr(10, 20), before[5].substr(10, 20)) << "the frame is drawn";
  EXPECT_EQ(r[4], before[4]);

  // Teletype output inside the interior (rows 6-9, columns 11-28).
  win_goto(n, 0, 0);
  EXPECT_EQ(cursor(), std::make_pair(6, 11));
  for (char ch : std::string("AB\r\nCD")) win_putc(n, static_cast<uint8_t>(ch), 0x4E);
  r = rows();
  EXPECT_EQ(r[6].substr(11, 2), "AB");
  EXPECT_EQ(r[7].substr(11, 2), "CD");
  EXPECT_EQ(cell(6 * 80 + 11), Cell('A', 0x4E));
  // Past the last interior column the next row's first; past the last row
  // the interior scrolls when scrolling is on.
  win_goto(n, 3, 17);
  EXPECT_EQ(cursor(), std::make_pair(9, 28));
  scr_set_scrolling(1);
  win_putc(n, 'X');
  win_putc(n, 'Y');
  r = rows();
  EXPECT_EQ(r[8].substr(28, 1), "X") << "scrolled up one";
  EXPECT_EQ(r[9].substr(11, 1), "Y");
  EXPECT_EQ(r[6].substr(11, 2), "CD");
  EXPECT_EQ(r[6].substr(0, 10), before[6].substr(0, 10)) << "outside the window nothing moves";
  EXPECT_EQ(cursor(), std::make_pair(9, 12));
  EXPECT_EQ(win_width(n), 20);

  // A second window takes the next slot; closing goes in reverse order.
  const int m = win_open(2, 2, 3, 8, 3, 1);
  ASSERT_EQ(m, 1);
  EXPECT_EQ(popup::SAVE_BUFFER.get(record(m)), 0u) << "kind bit 0: none";
  win_close(m);
  win_close(n);
  r = rows();
  for (int row = 5; row < 25; ++row) EXPECT_EQ(r[row], before[row]) << "restored from the save buffer: " << row;
  EXPECT_NE(r[2].substr(2, 8), before[2].substr(2, 8)) << "without a save buffer the caller redraws";
  EXPECT_EQ(cursor(), std::make_pair(7, 9)) << "the cursor saved in the slot";
  EXPECT_EQ(painter().attribute, 0x1F);
  EXPECT_FALSE(run().slots[n].in_use);
  // A slot not in use is left alone.
  scr_set_cursor(1, 1);
  win_close(n);
  win_close(24);
  win_close(-1);
  win_close(25);
  EXPECT_EQ(rows(), r);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(Windows, TitledAndCentredWindowsAndTheirClearedArea) {
  const farptr title = allocate(8);
  std::memcpy(mem::at(title, 8), "\x05HELLO", 6);
  const int n = win_open(-1, -1, 9, 30, 2, 0, title);
  ASSERT_GE(n, 0);
  const uint8_t* rec = record(n);
  const int top = popup::TOP.get(rec), left = popup::LEFT.get(rec);
  EXPECT_EQ(top, (25 - 9) / 2) << "TDISP centred it and left the place in the record";
  EXPECT_GE(left, 20);
  EXPECT_EQ(popup::TITLE_COUNT.get(rec), 1);
  bool shown = false;
  for (const std::string& row : rows()) shown = shown || row.find("HELLO") != std::string::npos;
  EXPECT_TRUE(shown) << "the title is drawn";
  // Rows start below the title and its separator.
  win_goto(n, 0, 0);
  EXPECT_EQ(cursor(), std::make_pair(top + 3, left + 1));
  win_write_text(n, "ONE\nTWO", false, -1);
  std::vector<std::string> r = rows();
  EXPECT_EQ(r[top + 3].substr(left + 1, 3), "ONE");
  EXPECT_EQ(r[top + 4].substr(left + 1, 3), "TWO");
  // win_clear blanks the area below the title in the current attribute.
  scr_set_attr(0x35);
  win_clear(n);
  r = rows();
  EXPECT_EQ(r[top + 3].substr(left + 1, 28), std::string(28, ' '));
  EXPECT_EQ(cell((top + 3) * 80 + left + 1), Cell(' ', 0x35));
  win_goto(n, 1, 2);
  win_put_number(n, 42);
  EXPECT_EQ(rows()[top + 4].substr(left + 3, 2), "42");
  win_close(n);
  for (const std::string& row : rows()) EXPECT_EQ(row.find("HELLO"), std::string::npos);
}

}  // namespace
