// The PAINT view on QNSCREEN's cells: rows stored into the canvas and
// shown from it, scrolling, cells inserted and deleted with the fields
// behind them, line insertion, deletion and copying, plain line
// characters, the status area and its size dialog, the field line.
#include <cstring>

#include "canvas_fixture.h"
#include "entry.h"
#include "qn/blocks/crtstr.h"
#include "view.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

// Starts each test from status size 4: the view is screen rows 0-19, the title bar is on row 20
// and the field line on row 21. The numbers in the tests below rest on that size unless a test
// paints another.
struct PaintView : Painted {
  void SetUp() override {
    Painted::SetUp();
    // The copy brings only the eight letters, so the zeros behind them come from this clearing.
    // Both must come before paint_status_area, which draws the title into its bar.
    std::memset(crtstr::DESIGN_TITLE.ptr(), 0, crtstr::DESIGN_TITLE.len);
    std::memcpy(crtstr::DESIGN_TITLE.ptr(), "FORM.FEX", 8);
    paint_status_area(4, false);
  }
  // Lines 0..n-1 hold "L<i>".
  static void number_lines(int n) {
    for (int i = 0; i < n; ++i) store_text(i, "L" + std::to_string(i));
  }
  // Rows come without trailing blanks, and index 0 is screen column 0. Canvas cells start at
  // column 1, so line "L0" reads " L0" here.
  std::string row_text(int r) { return rows()[size_t(r)]; }
  std::vector<int> ids_and_lines() {
    std::vector<int> out;
    for (int i = 0; i < field_count(); ++i) {
      out.push_back(field_get(i).id);
      out.push_back(field_get(i).line);
    }
    return out;
  }
};

TEST_F(PaintView, StatusAreaSizesFixTheViewAndTheTitleBar) {
  // A title_row of -1 means that the size has no title bar. Each highest_top equals (230 /
  // rows_shown - 1) * rows_shown in whole numbers: for 22 rows 230 / 22 is 10 and 9 * 22 is 198;
  // for 20 rows it is 11 and 10 * 20 is 200.
  struct Case {
    int size, last_row, rows_shown, field_line_row, title_row, highest_top;
  } cases[] = {
      {1, 22, 23, 23, -1, 207},
      {2, 21, 22, 23, 22, 198},
      {3, 20, 21, 22, 21, 189},
      {4, 19, 20, 21, 20, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Every cell gets a letter first, so that a row left alone can be told from one that was
    // cleared.
    for (int r = 0; r < 25; ++r) qrnscr(0x0300, r * 80, 80, 0x0700 | 'x');
    scr_set_cursor(3, 7);
    scr_set_attr(0x1E);
    paint_status_area(c.size, false);
    const qn::design::View& v = view();
    EXPECT_EQ(v.status_size, c.size);
    EXPECT_EQ(v.last_screen_row, c.last_row);
    EXPECT_EQ(v.rows_shown, c.rows_shown);
    EXPECT_EQ(v.field_line_row, c.field_line_row);
    EXPECT_EQ(v.highest_top, c.highest_top);
    EXPECT_EQ(v.line_count, 230);
    const std::vector<std::string> r = rows();
    for (int row = 0; row < 20; ++row) EXPECT_EQ(r[size_t(row)], std::string(80, 'x')) << "row " << row << " stays";
    EXPECT_EQ(r[24], std::string(80, 'x')) << "row 24 stays";
    // Rows 20-23 are cleared whatever the size, even in size 1, where rows 20-22 belong to the
    // view.
    for (int row = 20; row <= 23; ++row) {
      if (row == c.title_row) continue;
      EXPECT_EQ(r[size_t(row)], "") << "row " << row << " cleared";
    }
    if (c.title_row >= 0) {
      // 39 - 8 / 2 = 35 bar cells, a blank, the title, a blank, 78 - 8 - 35.
      for (int col = 0; col < 80; ++col) {
        const auto [glyph, attribute] = cell(c.title_row, col);
        // Bar in columns 0-34, a blank in 35, the title in 36-43, a blank in 44, bar again in
        // 45-79. The blanks are tested before the title, so its index stays within 0-7.
        const uint8_t want = col < 35 ? 223 : col == 35 || col == 44 ? ' ' : col < 44 ? "FORM.FEX"[col - 36] : 223;
        EXPECT_EQ(glyph, want) << col;
        EXPECT_EQ(attribute, 0x07) << col;
      }
    }
    // The cursor and attribute set before the call must come back, although the painting itself
    // uses the screen.
    EXPECT_EQ(painter().row, 3);
    EXPECT_EQ(painter().column, 7);
    EXPECT_EQ(painter().attribute, 0x1E);
  }
}

TEST_F(PaintView, RowsAreStoredWithoutTheirTrailingBlanks) {
  put_text(2, 1, "HELLO   ");
  // The length counts from column 1, so HELLO in columns 1-5 gives 5; the three blanks in the
  // canvas attribute do not count.
  EXPECT_EQ(paint_row_length(2), 5);
  put_text(2, 10, " ", 0x70);
  EXPECT_EQ(paint_row_length(2), 10) << "a blank in another attribute is used";
  paint_store_row(2, 40);
  // The used blank in column 10 makes ten cells, so the plain blanks in columns 6-9 are stored
  // with it.
  EXPECT_EQ(line_length(40), 10);
  EXPECT_EQ(line_text(40), "HELLO     ");
  EXPECT_EQ(paint_row_length(5), 0);
  paint_store_row(5, 40);
  EXPECT_FALSE(line_has_cells(40)) << "an empty row empties its line";

  // The view: every row into the line top line + row; with the flag the
  // rows' columns 1-78 are cleared, columns 0 and 79 stay.
  view().top_line = 10;
  put_text(0, 0, "#first row");
  put_text(19, 1, "last row of the view");
  put_text(19, 79, "|");
  put_text(24, 1, "not in the view");
  scr_set_cursor(4, 4);
  paint_store_view(true);
  EXPECT_EQ(line_text(10), "first row");
  EXPECT_EQ(line_text(29), "last row of the view");
  EXPECT_FALSE(line_has_cells(30));
  EXPECT_EQ(row_text(0), "#");
  EXPECT_EQ(row_text(19), std::string(79, ' ') + "|");
  EXPECT_EQ(row_text(24), " not in the view");
  EXPECT_EQ(painter().row, 4);
  EXPECT_EQ(painter().column, 4);
}

TEST_F(PaintView, TheViewIsRedrawnAndScrolledFromTheCanvas) {
  number_lines(230);
  scr_set_cursor(6, 9);
  paint_show(0, true);
  EXPECT_EQ(row_text(0), " L0");
  EXPECT_EQ(row_text(19), " L19");
  EXPECT_EQ(row_text(20)[0], '\xDF') << "the status area is not the view";
  paint_show(1, false);
  EXPECT_EQ(view().top_line, 1);
  EXPECT_EQ(row_text(0), " L1");
  EXPECT_EQ(row_text(19), " L20");
  paint_show(0, false);
  EXPECT_EQ(row_text(0), " L0");
  EXPECT_EQ(row_text(19), " L19");

  // Scrolling stores the rows that leave: text typed on row 0 is kept.
  put_text(0, 1, "TYPED");
  paint_scroll(5);
  EXPECT_EQ(view().top_line, 5);
  EXPECT_EQ(line_text(0), "TYPED");
  EXPECT_EQ(row_text(0), " L5");
  EXPECT_EQ(row_text(19), " L24");
  put_text(19, 1, "BOTTOM");
  paint_scroll(-3);
  EXPECT_EQ(view().top_line, 2);
  EXPECT_EQ(line_text(24), "BOTTOM");
  EXPECT_EQ(row_text(0), " L2");
  EXPECT_EQ(row_text(19), " L21");
  // Past the highest top line (200) or above line 0 nothing moves.
  paint_scroll(199);
  // 2 + 199 would be 201, one over the highest top line, and 2 - 3 would be -1. Such a move is
  // refused whole, not cut to the bound; 2 + 198 is exactly 200 and goes through.
  EXPECT_EQ(view().top_line, 2);
  paint_scroll(-3);
  EXPECT_EQ(view().top_line, 2);
  paint_scroll(198);
  EXPECT_EQ(view().top_line, 200);
  EXPECT_EQ(row_text(0), " L200");
  EXPECT_EQ(row_text(19), " L219");
  paint_scroll(-200);
  EXPECT_EQ(row_text(0), " TYPED");
  // n = 0 redraws the view.
  put_text(7, 1, "stray");
  // Unlike a real move, this does not store the rows first, so text that is only on the screen is
  // lost to the canvas line.
  paint_scroll(0);
  EXPECT_EQ(row_text(7), " L7");
  EXPECT_EQ(painter().row, 6);
  EXPECT_EQ(painter().column, 9);
}

TEST_F(PaintView, CellsAreInsertedAndDeletedWithTheFieldsBehindThem) {
  put_text(3, 1, "ABCDEFG");
  put_text(3, 78, "Z");
  scr_set_cursor(3, 3);
  // The cell under the cursor is doubled and the rest moves right; the Z in column 78 falls off
  // the end.
  EXPECT_EQ(paint_insert_cell(false), 1);
  EXPECT_EQ(row_text(3), " ABCCDEFG");
  scr_set_cursor(3, 78);
  EXPECT_EQ(paint_insert_cell(false), 0) << "nothing at column 78";
  EXPECT_EQ(row_text(3), " ABCCDEFG");
  put_text(3, 78, "Z");
  scr_set_cursor(3, 3);
  paint_delete_cell(false);
  // The Z moved from column 78 to 77: eight cells and 69 blanks stand before it.
  EXPECT_EQ(row_text(3), " ABCDEFG" + std::string(69, ' ') + "Z");
  EXPECT_EQ(cell(3, 78), std::make_pair(uint8_t(' '), colours().canvas)) << "column 78 becomes a blank";

  // With the flag the fields at or after the cursor on its line move.
  field_append(field(1, 4, 2, 3));
  field_append(field(2, 4, 3, 3));
  field_append(field(3, 4, 10, 3));
  field_append(field(4, 5, 10, 3));
  scr_set_cursor(3, 3);
  paint_insert_cell(true);
  EXPECT_EQ(field_get(0).column, 2);
  EXPECT_EQ(field_get(1).column, 4);
  EXPECT_EQ(field_get(2).column, 11);
  EXPECT_EQ(field_get(3).column, 10) << "another line";
  paint_delete_cell(true);
  EXPECT_EQ(field_get(1).column, 3);
  EXPECT_EQ(field_get(2).column, 10);
}

TEST_F(PaintView, AMultiRowFieldKeepsItsRowsInStep) {
  // Three rows from line 20: the first on the last view row (19), the two
  // others below the view in the canvas.
  store_text(20, "abcdef");
  store_text(21, "uvwxyz");
  put_text(19, 1, "ABCDEF");
  put_text(18, 1, "above");
  field_append(field(7, 20, 3, 4, 3));
  scr_set_cursor(19, 3);
  paint_insert_cell(true);
  EXPECT_EQ(field_get(0).column, 4);
  EXPECT_EQ(row_text(19), " ABCCDEF");
  EXPECT_EQ(line_text(20), "abccdef") << "the cell at the cursor's column doubled";
  EXPECT_EQ(line_text(21), "uvwwxyz");
  EXPECT_EQ(row_text(18), " above");
  paint_delete_cell(true);
  EXPECT_EQ(line_text(20), "abcdef");
  EXPECT_EQ(line_text(21), "uvwxyz");
  EXPECT_EQ(row_text(19), " ABCDEF");

  // The same field seen whole in the view: its further rows change on
  // the screen.
  view().top_line = 10;
  put_text(10, 1, "012345");
  put_text(11, 1, "012345");
  scr_set_cursor(9, 3);
  paint_insert_cell(true);
  EXPECT_EQ(row_text(10), " 0122345");
  EXPECT_EQ(row_text(11), " 0122345");
  EXPECT_EQ(painter().row, 9);

  // Rows below the first of a field read from a block get its cells.
  canvas_clear_all(false);
  store_text(3, "x");
  store_text(4, "0123456789abcdef");
  const FieldEntry f = field(1, 3, 5, 6, 3);
  multirow_fill_rows(f);
  EXPECT_EQ(line_text(3), std::string("x   \xFF\xF9\xF9\xF9\xF9\xF9"));
  // The literal is split because a hex escape would take the following "abcdef" as more digits.
  EXPECT_EQ(line_text(4), std::string("0123\xFF\xF9\xF9\xF9\xF9\xF9" "abcdef"));
  EXPECT_FALSE(line_has_cells(5)) << "three rows: the first and two more";
  EXPECT_EQ(line_cells(3)[2 * 5 + 1], colours().canvas);
}

TEST_F(PaintView, LinesAreInsertedAndDeletedWithTheirFields) {
  number_lines(6);
  field_append(field(1, 3, 2, 3));
  field_append(field(2, 5, 2, 3));
  field_append(field(3, 1, 2, 3));
  paint_show(0, true);
  scr_set_cursor(2, 1);
  lines_insert(2);
  EXPECT_EQ(line_text(2), "");
  EXPECT_EQ(line_text(3), "");
  EXPECT_EQ(line_text(4), "L2");
  EXPECT_EQ(line_text(7), "L5");
  EXPECT_EQ(ids_and_lines(), (std::vector<int>{1, 5, 2, 7, 3, 1}));
  EXPECT_EQ(row_text(4), " L2") << "the view redrawn";
  EXPECT_EQ(row_text(2), "");
  EXPECT_TRUE(run().modified);

  scr_set_cursor(4, 1);
  line_delete();
  EXPECT_EQ(line_text(4), "L3");
  EXPECT_EQ(line_text(6), "L5");
  EXPECT_FALSE(line_has_cells(7));
  EXPECT_EQ(ids_and_lines(), (std::vector<int>{2, 6, 3, 1})) << "the field of the line gone, those below up";
  EXPECT_EQ(row_text(4), " L3");
  EXPECT_EQ(row_text(6), " L5");

  // A line below the view comes up onto its last row.
  store_text(20, "NEXT");
  scr_set_cursor(0, 1);
  line_delete();
  EXPECT_EQ(row_text(19), " NEXT");
}

TEST_F(PaintView, InsertingLinesStopsAtTheLastLine) {
  // Inserting may bring the last used line to 229 at most, one under the 230 lines: from 227 a
  // request for five is cut to 229 - 227 = 2, and from 229 nothing fits.
  struct Case {
    int last_used, n, inserted;
    std::vector<Key> keys;  // the notice's key
  } cases[] = {
      {229, 1, 0, {ch('k')}},   // message 655
      {227, 5, 2, {ch('k')}},   // message 656, cut to 2
      {200, 5, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_used);
    canvas_clear_all(false);
    // last_used_line counts from 1, so the last used line is stored at the index one below it.
    store_text(c.last_used - 1, "LAST");
    store_text(0, "FIRST");
    scr_set_cursor(0, 1);
    type(c.keys);
    lines_insert(c.n);
    // No key left over means that the notice took its key; in the last case none was given and
    // none was needed.
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(last_used_line(), c.last_used + c.inserted);
    EXPECT_EQ(line_text(c.inserted), "FIRST");
  }
}

TEST_F(PaintView, CopyingALineNumbersTheCopiedFieldsByTheStep) {
  // Line 2 (row 1) holds a label and field (3): marker at column 5, four
  // field cells, the closing marker.
  const std::string row = std::string("Name") + "\xFF\xF9\xF9\xF9\xF9\xFF" + "end";
  store_text(1, row);
  FieldEntry f = field(-1, 2, 5, 6, 0, 3);
  f.label = label_copy("NAME");
  temp_add("NAME", 4, 0);
  field_append(f);
  field_append(field(-1, 9, 5, 6, 0, 4));
  paint_show(0, true);
  scr_set_cursor(1, 2);
  // The first number is the count of copies, the second the step between field numbers.
  type({ch('3'), kEnter, ch('5'), kEnter});
  line_copy_dialog();
  EXPECT_EQ(key::pending(), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(line_text(i), row) << i;
  std::vector<int> numbers(20, -1);
  for (int i = 0; i < field_count(); ++i) numbers[size_t(field_get(i).line)] = field_get(i).number;
  EXPECT_EQ(numbers[2], 3);
  EXPECT_EQ(numbers[3], 8);
  EXPECT_EQ(numbers[4], 13);
  EXPECT_EQ(numbers[5], 18) << "the source line, now the lowest of the group";
  EXPECT_EQ(numbers[12], 4) << "a field below moved down with its line";
  EXPECT_EQ(field_count(), 5);
  EXPECT_EQ(label_text(field_get(2).label), "NAME");
  EXPECT_NE(field_get(2).label, f.label) << "each copy has its own label";
  EXPECT_EQ(row_text(3), " " + row);
  EXPECT_EQ(painter().row, 1);
  EXPECT_EQ(painter().column, 2);
}

TEST_F(PaintView, CopyingStopsAtAFullTableAndAtTheLastLine) {
  store_text(1, "\xFF\xF9\xF9\xFF");
  field_append(field(1, 2, 1, 4));
  while (field_count() < kMaxFields - 2) field_append(field(2, 100, 1, 4));
  paint_show(0, true);
  scr_set_cursor(1, 1);
  // No numbered field: only the count is asked; the second copy finds 999
  // entries and message 60 stops the copying.
  type({ch('3'), kEnter, ch('k')});
  line_copy_dialog();
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(field_count(), kMaxFields - 1);
  EXPECT_EQ(line_text(1), "\xFF\xF9\xF9\xFF");
  EXPECT_EQ(line_text(2), "") << "the copy that found the table full is not made";
  EXPECT_EQ(line_text(4), "\xFF\xF9\xF9\xFF") << "the source line moved down by three";

  // With the last used line one below the line count: message 653, nothing.
  canvas_clear_all(false);
  store_text(1, "SOURCE");
  store_text(228, "LAST");
  paint_show(0, true);
  scr_set_cursor(1, 1);
  type({ch('2'), kEnter, ch('k')});
  line_copy_dialog();
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(last_used_line(), 229);
  EXPECT_EQ(line_text(2), "");
  // Esc in the count changes nothing.
  type({ch('2'), kEsc});
  line_copy_dialog();
  EXPECT_EQ(line_text(2), "");
}

TEST_F(PaintView, BoxCharactersBecomePlainOnes) {
  EXPECT_EQ(plain_box_char(218), '+');
  EXPECT_EQ(plain_box_char(186), '|');
  EXPECT_EQ(plain_box_char(179), '|');
  EXPECT_EQ(plain_box_char(205), '-');
  EXPECT_EQ(plain_box_char(196), '-');
  EXPECT_EQ(plain_box_char(197), '+');
  // One code does not show its neighbours, so a shade comes back as it is here; plain_line_chars
  // settles shades by the cells around them.
  EXPECT_EQ(plain_box_char(178), 178);
  EXPECT_EQ(plain_box_char('a'), 'a');

  store_text(0, "\xDA\xC4\xBF  |");
  store_text(1, "\xB3 \xBA x\xB0y");
  store_text(2, "\xC0\xCD\xD9  |");
  store_text(5, "-\xB1- \xDB \xF9\xFF\xFA");
  const uint8_t shade_attribute = 0x4E;
  {
    // The attribute is changed in a copy of the line, which is then stored again. Cells are
    // character and attribute pairs, so 2 * 5 + 1 is the attribute of the shade at index 5.
    std::vector<uint8_t> cells(line_cells(1), line_cells(1) + 2 * line_length(1));
    cells[2 * 5 + 1] = shade_attribute;
    line_store(1, cells.data(), line_length(1));
  }
  paint_show(0, true);
  type({kEsc});
  EXPECT_EQ(plain_line_chars(), 0) << "not answered yes";
  EXPECT_EQ(line_text(0), "\xDA\xC4\xBF  |");
  type({kEnter});
  EXPECT_EQ(plain_line_chars(), 1);
  EXPECT_EQ(line_text(0), "+-+  |");
  EXPECT_EQ(line_text(1), "| | x|y") << "a shade with line characters above and below";
  EXPECT_EQ(line_text(2), "+-+  |");
  EXPECT_EQ(line_text(5), "--- + \xF9\xFF\xFA") << "a shade between two dashes; a block alone; field cells and other codes stay";
  EXPECT_EQ(line_cells(1)[2 * 5 + 1], shade_attribute) << "attributes stay";
  EXPECT_EQ(row_text(0), " +-+  |");
}

TEST_F(PaintView, TheStatusSizeDialogAsksUntilOneToFour) {
  number_lines(40);
  paint_show(5, true);
  scr_set_cursor(7, 12);
  run().modified = false;
  // 7 and 0 are outside 1-4, so the dialog asks again after each; only the 2 ends it.
  type({ch('7'), kEnter, ch('0'), kEnter, ch('2'), kEnter});
  status_size_dialog();
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(view().status_size, 2);
  EXPECT_EQ(view().last_screen_row, 21);
  EXPECT_EQ(view().top_line, 0);
  EXPECT_EQ(painter().row, 0);
  EXPECT_EQ(painter().column, 1);
  EXPECT_EQ(row_text(0), " L0");
  EXPECT_EQ(row_text(21), " L21");
  EXPECT_EQ(cell(22, 0).first, 223) << "the title bar";
  EXPECT_TRUE(run().modified);

  // Esc: nothing changes, not even the modified flag.
  run().modified = false;
  type({ch('3'), kEsc});
  status_size_dialog();
  EXPECT_EQ(view().status_size, 2);
  EXPECT_FALSE(run().modified);
  // The same size again: only the modified flag.
  type({ch('2'), kEnter});
  status_size_dialog();
  EXPECT_EQ(view().status_size, 2);
  EXPECT_TRUE(run().modified);
}

TEST_F(PaintView, TheFieldLineShowsTheFieldUnderTheCursor) {
  masters({{"CITY", ""}});
  temp_add("NOTE", 9, 0);
  FieldEntry city = field(1, 1, 5, 6, 0, 7);
  city.label = label_copy("Town");
  field_append(city);
  FieldEntry note = field(-1, 2, 5, 11);
  // This flag leaves off the closing ">", so the line shows "<NOTE" where the other field ends in
  // ">".
  note.flags = kFlagNoClose;
  field_append(note);
  const int row = view().field_line_row;
  // The first field covers columns 5-10, and column 11, one past its end, still counts as on it.
  // The last case returns to that field so that it is the one remembered for the check after the
  // loop.
  struct Case {
    int row, column;
    std::string text;
  } cases[] = {
      {0, 6, "Field:<:Town.CITY(7)>"},
      {0, 11, "Field:<:Town.CITY(7)>"},
      {1, 5, "Field:<NOTE"},
      {1, 17, ""},
      {0, 6, "Field:<:Town.CITY(7)>"},
  };
  for (const Case& c : cases) {
    scr_set_cursor(c.row, c.column);
    field_line_refresh();
    const std::string r = row_text(row);
    // A row without text at column 40 is shorter than that, and substr would throw past its end.
    EXPECT_EQ(r.size() > 40 ? r.substr(40) : std::string(), c.text) << c.row << "," << c.column;
    EXPECT_EQ(painter().row, c.row);
  }
  // The same field again is not redrawn.
  put_text(row, 40, "scribble");
  scr_set_cursor(0, 7);
  field_line_refresh();
  EXPECT_EQ(row_text(row).substr(40, 8), "scribble");
}

TEST_F(PaintView, ClearingToTheEndTakesTheFieldsThere) {
  put_text(0, 1, "ABC\xFF\xF9\xF9\xFF" "DEF\xFF\xF9\xFF");
  field_append(field(1, 1, 4, 4));
  field_append(field(2, 1, 11, 3));
  field_append(field(3, 2, 11, 3));
  scr_set_cursor(0, 8);
  // Clearing starts at the cursor's column 8: "DEF" and the field in columns 11-13 go, the field
  // in columns 4-7 stays. Field 3 has the same column but lies on the next line.
  paint_clear_to_end();
  EXPECT_EQ(row_text(0), " ABC\xFF\xF9\xF9\xFF");
  EXPECT_EQ(ids_and_lines(), (std::vector<int>{1, 1, 3, 2}));
  EXPECT_EQ(painter().column, 8);
}

}  // namespace
