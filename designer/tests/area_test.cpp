// PAINT's area commands on QNSCREEN's cells and the canvas: marking with
// its corner keys and highlight, copy, cut and paste with the fields
// inside the area, the refusals of paste and of a split field, box,
// colour area, the key-hint line, and a break during marking.
#include <cstring>
#include <vector>

#include "area_fixture.h"
#include "qn/blocks/oscom.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

constexpr Key kUpKey{0, 72}, kRightKey{0, 77}, kPgUp{0, 73}, kPgDn{0, 81};

// Adds a standard line with one field, snapshots of stored cells and a ready-made marking to the
// painted fixture. The snapshots are copies, so they can be compared after the canvas has changed.
struct Area : AreaPainted {
  // Canvas line 2: "AB" in 0x1E, a blank, a field of width 5 at screen
  // columns 4-8 (marker, three field cells, marker), then "Z"; the field
  // is master field 1 with a label.
  void field_line() {
    std::vector<uint8_t> cells;
    auto add = [&](uint8_t c, uint8_t a) { cells.push_back(c), cells.push_back(a); };
    add('A', 0x1E), add('B', 0x1E), add(' ', 0x07), add(0xFF, 0x07);
    // The field's cells have an attribute different from their markers, so a comparison of whole
    // lines also catches lost colours.
    for (int k = 0; k < 3; ++k) add(0xF9, 0x70);
    add(0xFF, 0x07), add('Z', 0x07);
    line_store(2, cells.data(), int(cells.size() / 2));
    FieldEntry f = field(1, 3, 4, 5);
    f.label = label_copy("EMP_ID");
    field_append(f);
    // The commands work from the visible rows, so the stored line has to be on the screen before
    // one is run.
    paint_show(0, true);
  }
  static std::vector<uint8_t> cells_of(int line) {
    const uint8_t* c = line_cells(line);
    // A line without cells gives an empty vector instead of a copy from a null pointer.
    return c ? std::vector<uint8_t>(c, c + 2 * line_length(line)) : std::vector<uint8_t>{};
  }
  static std::vector<uint8_t> cells_from(int line, int index, int n) {
    std::vector<uint8_t> all = cells_of(line);
    // A line that is too short gives an empty result, so the comparison fails instead of reading
    // past the end.
    if (int(all.size()) < 2 * (index + n)) return {};
    return std::vector<uint8_t>(all.begin() + 2 * index, all.begin() + 2 * (index + n));
  }
  // Marks the 9 by 2 area from screen row 2, column 1 and ends with key.
  int mark_field_area(Key end) {
    cursor(2, 1);
    // Eight steps right from column 1 reach column 9, the "Z"; one step down adds the second row.
    std::vector<Key> keys(8, kRightKey);
    keys.push_back(kDown);
    keys.push_back(end);
    type(keys);
    return area_mark(kMarkCopy);
  }
};

TEST_F(Area, CopyAndPasteTwiceGiveTwoFieldsWithTheCellsAndAttributes) {
  field_line();
  const std::vector<uint8_t> source = cells_of(2);
  // The keys decide between copy and cut: "+" here, "-" in the cut test, both with the same mark
  // type.
  ASSERT_EQ(mark_field_area(ch('+')), 0);
  EXPECT_EQ(cells_of(2), source) << "a copy leaves the canvas";
  EXPECT_EQ(field_count(), 1);
  EXPECT_EQ(clipboard().width, 9);
  // The second row is empty but still belongs to the clipboard.
  EXPECT_EQ(clipboard().row_count, 2);
  EXPECT_EQ(clipboard().field_count, 1);
  EXPECT_EQ(cell(2, 1).second, 0x1E) << "the highlight is gone";
  for (int row : {10, 14}) {
    cursor(row, 20);
    ASSERT_EQ(area_paste(), 1);
    // Screen column 20 is cell index 19.
    EXPECT_EQ(cells_from(row, 19, 9), source);
  }
  ASSERT_EQ(field_count(), 3);
  const FieldEntry a = field_get(1), b = field_get(2);
  EXPECT_EQ(a.id, 1);
  EXPECT_EQ(a.line, 11);
  EXPECT_EQ(a.column, 23);
  EXPECT_EQ(a.width, 5);
  EXPECT_EQ(b.line, 15);
  EXPECT_EQ(b.column, 23);
  EXPECT_EQ(label_text(a.label), "EMP_ID");
  // If pastes shared one label entry, a change to one field's label could reach the other.
  EXPECT_NE(a.label, b.label) << "each paste has its own entry";
  EXPECT_NE(a.label, field_get(0).label);
  EXPECT_EQ(cell(10, 23).first, 0xFF);
  EXPECT_EQ(cell(10, 20), std::make_pair(uint8_t('A'), uint8_t(0x1E)));
  EXPECT_TRUE(run().modified);
}

TEST_F(Area, CutTakesTheFieldAndPastingBackRestoresTheLine) {
  field_line();
  const std::vector<uint8_t> source = cells_of(2);
  // Reset here so that the check below proves that the cut itself sets it.
  run().modified = false;
  ASSERT_EQ(mark_field_area(ch('-')), 0);
  EXPECT_EQ(field_count(), 0);
  EXPECT_TRUE(run().modified);
  EXPECT_EQ(line_length(2), 0) << "cut cells are canvas blanks, dropped at the line's end";
  EXPECT_EQ(rows()[2], "");
  cursor(2, 1);
  ASSERT_EQ(area_paste(), 1);
  // The paste restores cells and attributes exactly, although the cut had left the line with no
  // cells at all.
  EXPECT_EQ(cells_of(2), source);
  ASSERT_EQ(field_count(), 1);
  EXPECT_EQ(field_get(0).line, 3);
  EXPECT_EQ(field_get(0).column, 4);
  EXPECT_EQ(label_text(field_get(0).label), "EMP_ID");
  // The command word from the menu bar: Enter copies.
  area_state().command = 3;
  cursor(2, 1);
  std::vector<Key> keys(8, kRightKey);
  keys.push_back(kEnter);
  type(keys);
  EXPECT_EQ(area_mark(kMarkCopy), 0);
  // Marking uses the menu's command word up, so the next marking starts without it.
  EXPECT_EQ(area_state().command, 0);
  // No step down this time, so the area is a single row.
  EXPECT_EQ(clipboard().row_count, 1);
}

// Each case is set up from an empty canvas, and the whole canvas is compared afterwards, so even a
// partly done paste would show.
TEST_F(Area, PasteRefusalsShowTheirMessageAndChangeNothing) {
  const struct {
    const char* name;
    int width;  // 0: empty clipboard
    int top, row, column;
    bool fields_in_the_way;
    const char* message;
  } cases[] = {
      {"empty", 0, 0, 5, 10, false, "The clipboard is empty."},
      {"column 70, 10 wide", 10, 0, 5, 70, false, "The block does not fit at the cursor."},
      {"past line 199", 3, 190, 9, 10, false, "The block does not fit at the cursor."},
      {"over a field", 3, 0, 5, 10, true, "Fields are in the way of the paste."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_clear_all(true);
    clipboard_reset();
    paint_show(0, true);
    if (c.width > 0) {
      store_text(0, std::string(size_t(c.width), 'x'));
      paint_show(0, true);
      cursor(0, 1);
      std::vector<Key> keys(size_t(c.width - 1), kRightKey);
      keys.push_back(kDown);
      keys.push_back(ch('+'));
      type(keys);
      ASSERT_EQ(area_mark(kMarkCopy), 0);
    }
    // Indexes 11-13 are columns 12-14. The paste at column 10 covers 10-12 on rows 5 and 6, so it
    // meets the first marker with the last cell of its second row. No field entry exists; the
    // cells alone are enough for the refusal.
    if (c.fields_in_the_way) store_text(6, std::string(11, ' ') + "\xFF\xF9\xFF");
    paint_show(c.top, true);
    std::vector<std::vector<uint8_t>> before;
    for (int i = 0; i < kCanvasLines; ++i) before.push_back(cells_of(i));
    cursor(c.row, c.column);
    // Starts at -1 so that the 0 expected below must come from the paste.
    int result = -1;
    EXPECT_TRUE(shows_while(c.message, [&] { result = area_paste(); }));
    EXPECT_EQ(result, 0);
    for (int i = 0; i < kCanvasLines; ++i) EXPECT_EQ(cells_of(i), before[size_t(i)]) << "line " << i;
    EXPECT_EQ(field_count(), 0);
  }
  // One column further left the 10-wide clipboard fits.
  canvas_clear_all(true);
  clipboard_reset();
  store_text(0, std::string(10, 'x'));
  paint_show(0, true);
  cursor(0, 1);
  std::vector<Key> keys(9, kRightKey);
  keys.push_back(ch('+'));
  type(keys);
  ASSERT_EQ(area_mark(kMarkCopy), 0);
  // Columns 69-78 are just enough for ten cells, whereas a start at 70 would need column 79.
  cursor(5, 69);
  EXPECT_EQ(area_paste(), 1);
  EXPECT_EQ(line_text(5), std::string(68, ' ') + std::string(10, 'x'));
}

// The refusal is no end of the command: the first Esc answers the message and the second leaves
// the marking, which gives -1.
TEST_F(Area, AnAreaThatSplitsAFieldIsRefusedAndMarkingGoesOn) {
  field_line();
  const std::vector<uint8_t> source = cells_of(2);
  cursor(2, 1);
  // Columns 1-5 hold half the field.
  type({kRightKey, kRightKey, kRightKey, kRightKey, ch('+')});
  int result = 1;
  EXPECT_TRUE(shows_while("A field cannot be marked in part.", [&] { result = area_mark(kMarkCopy); }, {kEsc, kEsc}));
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(clipboard().full);
  EXPECT_EQ(cells_of(2), source);
  EXPECT_EQ(field_count(), 1);
  // The original attribute is back, so the highlight was removed on leaving.
  EXPECT_EQ(cell(2, 1).second, 0x1E);
  // A multi-row field cut at its second row: refused as well.
  FieldEntry tall = field(2, 6, 10, 4, 3);
  field_append(tall);
  store_text(5, std::string(9, ' ') + "\xFF\xF9\xF9\xFF");
  store_text(6, std::string(10, ' ') + "\xF9\xF9");
  paint_show(0, true);
  cursor(5, 9);
  type({kRightKey, kRightKey, kRightKey, kRightKey, kDown, ch('-')});
  EXPECT_TRUE(shows_while("A field cannot be marked in part.", [&] { result = area_mark(kMarkCopy); }, {kEsc, kEsc}));
  // The cut was refused as a whole: the table still holds both fields.
  EXPECT_EQ(field_count(), 2);
}

// End, Home, PgUp and PgDn move the free corner diagonally, one line and one column at a time; the
// arrows move it in one direction.
TEST_F(Area, CornerKeysMoveTheCornerAndTheHighlightFollows) {
  const struct {
    Key key;
    int line, column;
  } cases[] = {{kEnd, 6, 9}, {kHome, 4, 9}, {kPgUp, 4, 11}, {kPgDn, 6, 11}, {kUpKey, 4, 10}, {kLeft, 5, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line * 100 + c.column);
    cursor(5, 10);
    type({c.key, kEnter});
    // Enter ends a box marking with its own key code, 13, instead of the 0 that a finished copy
    // gives.
    EXPECT_EQ(area_mark(kMarkBox), 13);
    EXPECT_EQ(area_state().line, c.line);
    EXPECT_EQ(area_state().column, c.column);
    EXPECT_EQ(painter().row, c.line);
    EXPECT_EQ(painter().column, c.column);
    // The highlight is still on the screen after Enter, so a redraw from the canvas clears it for
    // the next case.
    paint_show(0, true);
  }
  cursor(5, 1);
  type({kLeft, kEnter});
  EXPECT_EQ(area_mark(kMarkBox), 13);
  EXPECT_EQ(area_state().column, 1) << "column 1 is the left edge";
  EXPECT_EQ(area_state().line, 5);
  paint_show(0, true);
  // The whole area is highlighted on the screen only, and Esc takes it off.
  cursor(5, 10);
  type({kRightKey, kDown, kEnter});
  ASSERT_EQ(area_mark(kMarkColour), 13);
  for (int r = 4; r <= 7; ++r)
    for (int col = 9; col <= 12; ++col) {
      // Starting at row 5, column 10, one step right and one down give a 2 by 2 area; the loop
      // also checks a frame of one cell around it.
      const bool in = r >= 5 && r <= 6 && col >= 10 && col <= 11;
      EXPECT_EQ(cell(r, col).second, in ? 0x78 : 0x07) << r << "," << col;
    }
  // The highlight must not be stored as painting, so the line still has no cells.
  EXPECT_EQ(line_length(5), 0);
  type({kEsc});
  paint_show(0, true);
  cursor(5, 10);
  EXPECT_EQ(area_mark(kMarkCopy), -1);
  EXPECT_EQ(cell(5, 10).second, 0x07);
}

TEST_F(Area, BoxIsStoredInItsStyleAndColoursAroundFieldCells) {
  // Index 8 is column 9, the box's right edge. The marker therefore lies in the path of the frame
  // and has to survive it.
  store_text(4, std::string(8, ' ') + "\xFF");
  paint_show(0, true);
  cursor(3, 5);
  // Four steps right and two down from row 3, column 5 give columns 5-9 on rows 3-5.
  type({kRightKey, kRightKey, kRightKey, kRightKey, kDown, kDown, kEnter});
  // Foreground up to 8, background 1, the double style.
  type({kUpKey, ch('b'), ch('+'), kEnter});
  area_box();
  const struct {
    int line;
    std::string text;
  } want[] = {{3, "    \xC9\xCD\xCD\xCD\xBB"}, {4, "    \xBA   \xFF"}, {5, "    \xC8\xCD\xCD\xCD\xBC"}};
  for (const auto& w : want) {
    EXPECT_EQ(line_text(w.line), w.text) << w.line;
    // Index 4 is the left edge at column 5; 0x18 is background 1 with foreground 8.
    EXPECT_EQ(line_cells(w.line)[2 * 4 + 1], 0x18);
  }
  EXPECT_EQ(line_cells(4)[2 * 8 + 1], 0x07) << "the marker cell keeps its attribute";
  EXPECT_EQ(cell(3, 5).first, 0xC9);
  EXPECT_EQ(painter().row, 3);
  EXPECT_EQ(painter().column, 5);
  EXPECT_TRUE(run().modified);
  // Esc in the style loop leaves the canvas as it was.
  cursor(10, 5);
  // The style is changed before Esc, so this also shows that a previewed box is taken off again.
  type({kRightKey, kDown, kEnter, ch('+'), kEsc});
  area_box();
  EXPECT_EQ(line_length(10), 0);
  EXPECT_EQ(rows()[10], "");
}

TEST_F(Area, ColourAreaColoursEveryCellButFieldCells) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "c" and
  // "d" are hex digits.
  store_text(1, "ab\xF9" "cd");
  paint_show(0, true);
  cursor(1, 1);
  // Six steps right reach column 7, two past the end of the five-cell text.
  type({kRightKey, kRightKey, kRightKey, kRightKey, kRightKey, kRightKey, kEnter, ch('B'), kEnter});
  EXPECT_EQ(area_colour(), 1);
  // The two blanks beyond the text now have a colour other than the canvas attribute, so they
  // count as cells and the line grows from 5 to 7.
  ASSERT_EQ(line_length(1), 7);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(line_cells(1)[2 * k + 1], k == 2 ? 0x07 : 0x17) << k;
  EXPECT_EQ(cell(1, 7).second, 0x17);
  // Esc: nothing changes.
  const std::vector<uint8_t> before = cells_of(1);
  cursor(1, 1);
  type({kRightKey, kEnter, kUpKey, kEsc});
  EXPECT_EQ(area_colour(), 0);
  EXPECT_EQ(cells_of(1), before);
  EXPECT_EQ(cell(1, 1).second, 0x17);
}

TEST_F(Area, ABreakDuringMarkingEndsTheRunWithTheCanvasAsItWas) {
  field_line();
  const std::vector<uint8_t> source = cells_of(2);
  cursor(2, 1);
  type({ch('x')});
  // The break flag is shared state; it is put back to 0 after the throw so that later tests do not
  // end at once.
  oscom::BREAK.put(1);
  EXPECT_THROW(area_mark(kMarkCopy), EndRun);
  oscom::BREAK.put(0);
  EXPECT_EQ(cells_of(2), source);
  // The exception leaves the marking midway, and the highlight must still be undone on that way
  // out.
  EXPECT_EQ(cell(2, 1).second, 0x1E) << "no highlight left";
  EXPECT_FALSE(clipboard().full);
}

TEST_F(Area, KeyHintLineNamesTheKeysOfEachCommand) {
  const struct {
    int type;
    bool menu;
    std::string text;
  } cases[] = {
      {kMarkCopy, false, " \x18 \x19 \x1A \x1B Mark the area     Esc Leave   + Copy   - Cut"},
      {kMarkCopy, true, " \x18 \x19 \x1A \x1B Mark the area     Esc Leave   \x11\xC4\xD9 Done"},
      {kHintBox, false, "+ - Style  \x18 \x19 Colour  B Background  Alt-B Bright  \x11\xC4\xD9 Done"},
      {kHintDraw, false, " \x18 \x19 \x1A \x1B Draw     Esc/F2 Leave"},
  };
  for (const auto& c : cases) {
    // From the menu, copy or cut has already been chosen, so the line offers Enter as Done in
    // place of the two keys.
    area_state().menu_mode = c.menu;
    cursor(7, 7);
    key_hint_line(c.type);
    EXPECT_EQ(rows()[24], c.text);
    EXPECT_EQ(cell(24, 1).second, 0x0F) << "keys in foreground 15";
    // Writing the hint on row 24 must leave the painter cursor where it was.
    EXPECT_EQ(painter().row, 7);
  }
  EXPECT_EQ(cell(24, 9).second, 0x07) << "texts in the prompt attribute";
  int redraws = 0;
  // The hook is a lambda without captures, so it reaches the count through a static pointer.
  static int* counter = &redraws;
  area_state().prompt_redraw = [] { ++*counter; };
  key_hint_clear();
  EXPECT_EQ(rows()[24], "");
  EXPECT_EQ(redraws, 1);
}

TEST_F(Area, FieldColumnsAndCellsAreFoundByLineAndColumn) {
  field_line();
  // Any column inside the field, first or last marker included, answers with the column after it,
  // 4 + 5 = 9; 0 means no field there.
  EXPECT_EQ(column_after_field(2, 4), 9);
  EXPECT_EQ(column_after_field(2, 8), 9);
  EXPECT_EQ(column_after_field(2, 3), 0);
  EXPECT_EQ(column_after_field(3, 5), 0);
  EXPECT_EQ(field_cells_in_range(2, 1, 3), 0);
  // The last argument is a number of cells: three from column 1 stop before the field, while four
  // take in its first marker at column 4.
  EXPECT_EQ(field_cells_in_range(2, 1, 4), 1);
  EXPECT_EQ(field_cells_in_range(2, 9, 5), 0);
}

TEST_F(Area, ANewRunStartsWithAnEmptyClipboard) {
  store_text(0, "abc");
  paint_show(0, true);
  cursor(0, 1);
  type({kRightKey, ch('+')});
  ASSERT_EQ(area_mark(kMarkCopy), 0);
  ASSERT_TRUE(clipboard().full);
  // A value other than the start value, so that the check below shows the reset.
  draw_state().style = 3;
  // The run's chain goes, and a new one begins.
  release_chain();
  // The order follows a program start: memory, then messages, then the canvas, and the area state
  // last.
  allocate(10);
  ASSERT_TRUE(load_message_file());
  canvas_start();
  area_run_start();
  EXPECT_FALSE(clipboard().full);
  EXPECT_EQ(draw_state().style, 0);
  cursor(3, 1);
  int result = -1;
  // The flag alone would not prove much; the paste must also treat the clipboard as empty and
  // leave the canvas line without cells.
  EXPECT_TRUE(shows_while("The clipboard is empty.", [&] { result = area_paste(); }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(line_length(3), 0);
}

}  // namespace
