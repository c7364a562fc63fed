// The RPAINT field commands driven by keys in the ring: the size dialog,
// the field information panel, deleting a field in both modes, the
// automatic layout, moving a field, and the segment menu under a
// selection.
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "canvas_fixture.h"
#include "field_pick.h"
#include "menu_bar.h"
#include "paint_run.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/oscom.h"
#include "rpaint_canvas.h"
#include "rpaint_fields.h"
#include "view.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

// Character 0 with a scan code in the second place is how an arrow key goes into the ring. A key
// with text has its character first.
constexpr Key kRightArrow{0, 77}, kUpArrow{0, 72};
// Attribute given to the field cells these tests draw. It differs from the 0x07 of ordinary text,
// so a wrongly copied attribute can be told apart.
constexpr uint8_t kMark = 0x70;

// Enter is added at the end, so text("40") answers a whole prompt and text("") is a bare Enter
// that takes the default.
std::vector<Key> text(const std::string& s) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(ch(c));
  keys.push_back(kEnter);
  return keys;
}
// The left side is taken by value so that a chain such as text("40") + text("100") builds one key
// list without changing its operands.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct RpaintFields : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(1);
    headcm::DESIGN_NEW_MASTER.put(0);
    rpaint_start();
    // Selection, placement options, last message and the modified flag are reached through shared
    // accessors and outlive a test. They are reset here because the tests below both set them and
    // check them.
    field_selection() = FieldSelection{};
    placement_options() = PlacementOptions{};
    reset_field_message();
    run().modified = false;
    // The order fixes the field ids used throughout: 1 is LAST_NAME, 2 is EMP_ID and 3 is DEPT.
    masters({{"LAST_NAME", "LN"}, {"EMP_ID", "EID"}, {"DEPT", ""}});
    levcm::SEGMENT_COUNT.put(2);
    segment(1, "EMPINFO", 1, 0, 2);
    segment(2, "DEPTS", 2, 1, 3);
    // DEPT is moved into segment 2, so the layout and panel tests have a field outside the root
    // segment.
    recdes::FIELD_SEGMENT.at(3).put(2);
    canvas_show(0, true);
  }
  void TearDown() override {
    // Cleared here as well as in the tests, so that a test left early cannot pass a raised break
    // on to the next one.
    oscom::BREAK.put(0);
    headcm::DESIGN_MODE.put(0);
    Painted::TearDown();
  }
  static void segment(int s, std::string name, int level, int parent, int type) {
    // The copy below reads exactly 8 bytes, so a shorter name must be filled with blanks first and
    // a longer one is cut.
    name.resize(8, ' ');
    std::memcpy(levcm::segment_name(uint32_t(s)).ptr(), name.data(), 8);
    levcm::LEVEL.at(uint32_t(s)).put(int16_t(level));
    levcm::PARENT.at(uint32_t(s)).put(int16_t(parent));
    levcm::TYPE.at(uint32_t(s)).put(int16_t(type));
  }
  // An RPAINT field of `width` 0xF9 cells on canvas line `line` (0-based)
  // from column `column` (0-based), and its entry.
  static int put_field(int16_t id, int line, int column, int width) {
    for (int k = 0; k < width; ++k) canvas_set_cell(line, column + k, kFieldCell, kMark);
    return field_append(field(id, line + 1, column, width));
  }
  // Field cells become '#' so that the expected rows can be written as plain text.
  static std::string cells(int line) {
    std::string s = line_text(line);
    for (char& c : s)
      if (uint8_t(c) == kFieldCell) c = '#';
    return s;
  }
  // Empties the ring after a run ended by a break, since keys it did not read would otherwise
  // answer the next prompt.
  void flush() {
    uint8_t rec[key::RECORD_BYTES] = {};
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::FLUSH, rec);
  }
};

TEST_F(RpaintFields, TheSizeDialogTakesLinesUpToTheSectionAndAWidthUpTo128) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int lines, width;
    // Says whether the dialog was accepted, not whether a number differs: two bare Enters keep 66
    // and 79 and still count as a change, while Esc at the width also drops the 30 already given
    // for the lines.
    bool changed;
  } cases[] = {
      {"empty answers keep both sizes", {kEnter, kEnter}, 66, 79, true},
      {"both given", text("40") + text("100"), 40, 100, true},
      {"129 refused, a key, then 128", text("40") + text("129") + std::vector<Key>{ch(' ')} + text("128"), 40, 128, true},
      {"0 lines refused, a key, then 67 refused, then 20", text("0") + std::vector<Key>{ch(' ')} + text("67") +
                                                               std::vector<Key>{ch(' ')} + text("20") + text(""),
       20, 79, true},
      {"Esc at the lines", {kEsc}, 66, 79, false},
      {"Esc at the width", text("30") + std::vector<Key>{kEsc}, 66, 79, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case again from 66 lines and 79 columns; otherwise the sizes accepted by one
    // case would be the defaults of the next.
    rpaint_start();
    canvas_show(0, true);
    run().modified = false;
    auto before = rows();
    type(c.keys);
    size_dialog();
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(view().section0_lines, c.lines);
    EXPECT_EQ(view().width, c.width);
    EXPECT_EQ(run().modified, c.changed);
    EXPECT_EQ(rpaint_sections().size_changed, c.changed);
    auto shown = rows();
    shown.resize(23);
    before.resize(23);
    EXPECT_EQ(shown, before) << "the dialog is down (the status row shows the cursor's new place)";
  }
}

TEST_F(RpaintFields, ASizeThatWouldCutTheCanvasChangesNothing) {
  store_text(0, std::string(90, 'x'));
  store_text(50, "LINE 51");
  struct Case {
    const char* what;
    std::vector<Key> keys;
  } cases[] = {
      {"a row longer than the new width", text("66") + text("80")},
      {"a line beyond the new line count", text("40") + text("100")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type(c.keys);
    size_dialog();
    EXPECT_EQ(view().section0_lines, 66);
    EXPECT_EQ(view().width, 79);
    EXPECT_FALSE(run().modified);
  }
  // Both fit: taken.
  type(text("51") + text("90"));
  // These are the smallest sizes that hold both stored lines, which shows that the limits
  // themselves are accepted.
  size_dialog();
  EXPECT_EQ(view().section0_lines, 51);
  EXPECT_EQ(view().width, 90);
}

TEST_F(RpaintFields, TheFieldInformationPanelShowsTheFieldAndItsSegments) {
  // The panel stays up until a key: a break at that key leaves it on the
  // screen to be read.
  auto panel = [&](auto show) {
    type({ch(' ')});
    oscom::BREAK.put(1);
    // The exception leaves the panel drawn, so rows() must be read before anything repaints the
    // screen. The break is lowered and the ring emptied first, so the next call starts with
    // neither.
    EXPECT_THROW(show(), EndRun);
    oscom::BREAK.put(0);
    flush();
    return rows();
  };
  // Gives DEPT a format unlike the A10 of LAST_NAME, so the panel is seen to read the format of
  // the field asked for.
  std::memcpy(recdes::field_format(3).ptr(), "A20     ", 8);
  // The panel's row: texts at their columns in 46 blanks.
  auto row = [](std::vector<std::pair<int, std::string>> texts) {
    // The 48 columns of the window less its two borders leave 46, hence the comparisons from
    // column 21, one right of the left border at 20.
    std::string r(46, ' ');
    for (auto& [column, t] : texts) r.replace(size_t(column), t.size(), t);
    return r;
  };
  const auto at_9 = panel([] { field_info(3); });
  // A window of 48 columns at row 9, column 20: its rows 10-13 inside.
  EXPECT_EQ(at_9[10].substr(21, 46), row({{0, "Field:"}, {13, "DEPT"}, {38, "A20"}}));
  EXPECT_EQ(at_9[11].substr(21, 46), row({{0, "Alias:"}}));
  EXPECT_EQ(at_9[12].substr(21, 46), row({{0, "Segment:"}, {16, "DEPTS"}, {38, "U"}}));
  EXPECT_EQ(at_9[13].substr(21, 46), row({{0, "Parent:"}, {16, "EMPINFO"}, {38, "S"}}));
  // The second argument sets the window's row. This window also stands further right, so its texts
  // are read from column 31 on rows 4-7.
  const auto at_3 = panel([] { field_info(1, 3); });
  EXPECT_EQ(at_3[4].substr(31, 46), row({{0, "Field:"}, {13, "LAST_NAME"}, {38, "A10"}}));
  EXPECT_EQ(at_3[5].substr(31, 46), row({{0, "Alias:"}, {13, "LN"}}));
  EXPECT_EQ(at_3[6].substr(31, 46), row({{0, "Segment:"}, {16, "EMPINFO"}, {38, "S"}}));
  EXPECT_EQ(at_3[7].substr(31, 46), row({{0, "Parent:"}})) << "a root segment has no parent";
}

TEST_F(RpaintFields, DeletingAFieldBlanksItsCellsAndRenumbersTheTemporaryFields) {
  // A negative id is the number of a temporary field: -1 is ONE, -2 is TWO and -3 is THREE.
  // Deleting TWO moves THREE down to number 2, so the entry holding -3 must become -2 or it would
  // name a field that no longer exists.
  temp_add("ONE", 3, 0);
  temp_add("TWO", 3, 0);
  temp_add("THREE", 5, 0);
  put_field(-1, 1, 2, 3);
  put_field(-2, 2, 10, 3);
  put_field(-3, 3, 4, 5);
  store_text(5, "TEXT");
  canvas_show(0, true);
  // Column 11 is the middle of the field at columns 10-12, so any cell of a field selects it, not
  // just its first.
  scr_set_cursor(2, 11);
  field_delete();
  EXPECT_EQ(field_count(), 2);
  EXPECT_EQ(temp_next(), 3);
  EXPECT_EQ(temp_name(2), "THREE");
  EXPECT_EQ(field_get(1).id, -2) << "the field of THREE follows its renumbering";
  // The cells turn into blanks and the line keeps its 13 columns; nothing to the right would be
  // pulled left.
  EXPECT_EQ(cells(2), std::string(13, ' '));
  EXPECT_EQ(cells(1), "  ###");
  EXPECT_EQ(line_text(5), "TEXT");
  EXPECT_TRUE(run().modified);
  // Off a field nothing happens.
  scr_set_cursor(5, 1);
  field_delete();
  EXPECT_EQ(field_count(), 2);
  // A temporary field still used by another entry stays.
  put_field(-1, 6, 20, 3);
  canvas_show(0, true);
  scr_set_cursor(6, 21);
  field_delete();
  EXPECT_EQ(temp_next(), 3);
  EXPECT_EQ(temp_name(1), "ONE");
}

TEST_F(RpaintFields, PaintsF5DeletesTheFieldUnderTheCursor) {
  // The fixture has started RPAINT, so the mode, margins and view are all replaced here to make
  // the same field_delete work on a PAINT canvas.
  headcm::DESIGN_MODE.put(0);
  painter().right_margin = 78;
  painter().left_margin = 1;
  view() = View{};
  masters({{"NAME", ""}});
  // A PAINT field: its markers and cells from 1-based column 5.
  const int index = field_append(field(1, 2, 5, 6));
  place_field_cells(index, kMark);
  store_text(0, "HEAD");
  paint_show(0, true);
  scr_set_cursor(1, 7);
  field_delete();
  EXPECT_EQ(field_count(), 0);
  EXPECT_EQ(line_text(1).find('\xF9'), std::string::npos);
  EXPECT_EQ(line_text(1).find('\xFF'), std::string::npos);
  EXPECT_EQ(line_text(0), "HEAD");
}

TEST_F(RpaintFields, TheAutomaticLayoutPutsShortFieldsTwoToARow) {
  // LAST_NAME and EMP_ID of segment 1 share a row, labels at columns 0
  // and 40; DEPT of segment 2 starts a row of its own.
  scr_set_cursor(2, 0);
  auto_layout(0);
  ASSERT_EQ(field_count(), 3);
  const std::string label1 = "LAST_NAME :", label2 = "EMP_ID    :";
  // The names are padded alike, so each label takes 11 cells. LAST_NAME's field fills columns
  // 11-20, 19 blanks follow up to column 40, and EMP_ID's field starts at 40 + 11 = 51.
  EXPECT_EQ(cells(2), label1 + std::string(10, '#') + std::string(40 - 21, ' ') + label2 + std::string(10, '#'));
  EXPECT_EQ(cells(3), "DEPT      :" + std::string(10, '#'));
  EXPECT_EQ(field_get(0).line, 3);
  EXPECT_EQ(field_get(0).column, 11);
  EXPECT_EQ(field_get(1).column, 51);
  EXPECT_EQ(field_get(2).line, 4);
  EXPECT_TRUE(run().modified);
}

TEST_F(RpaintFields, TheLayoutOfOneSegmentMovesTheFieldsBelowDown) {
  const int below = put_field(-1, 5, 3, 4);
  temp_add("T", 4, 0);
  store_text(4, "ROW FIVE");
  canvas_show(0, true);
  scr_set_cursor(4, 0);
  auto_layout(2);
  ASSERT_EQ(field_count(), 2);
  EXPECT_EQ(cells(4), "DEPT     :" + std::string(10, '#'));
  EXPECT_EQ(line_text(5), "ROW FIVE");
  EXPECT_EQ(field_get(below).line, 7) << "the field below moved down with its line";
  EXPECT_EQ(cells(6), "   ####");
}

TEST_F(RpaintFields, AFieldTooWideBesideItsLabelStartsTheNextLine) {
  std::memcpy(recdes::field_format(1).ptr(), "A90     ", 8);
  // Leaves LAST_NAME as the only field, so that no second one shares the layout.
  recdes::OWN_FIELDS.put(1);
  scr_set_cursor(0, 0);
  // The 90 cells need more than the default width of 79. Label and field together take 11 + 90 =
  // 101, which is under 128, yet the field still goes to column 0 of the next line.
  view().width = 128;
  auto_layout(1);
  ASSERT_EQ(field_count(), 1);
  EXPECT_EQ(cells(0), "LAST_NAME :");
  EXPECT_EQ(cells(1), std::string(90, '#'));
  EXPECT_EQ(field_get(0).line, 2);
  EXPECT_EQ(field_get(0).column, 0);
}

TEST_F(RpaintFields, MovingAFieldChangesOnlyItsRow) {
  const int f = put_field(1, 2, 10, 4);
  put_field(2, 2, 20, 4);
  store_text(3, "BELOW");
  canvas_show(0, true);
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int line, column;
    std::string row2, row1;
  } cases[] = {
      {"two right and Enter", {kRightArrow, kRightArrow, kEnter}, 3, 12, "            ####    ####", ""},
      {"onto the other field: message 55, then Esc",
       std::vector<Key>(9, kRightArrow) + std::vector<Key>{kEnter, ch(' '), kEsc}, 3, 12,
       "            ####    ####", ""},
      {"up a line and Enter", {kUpArrow, kEnter}, 2, 12, "                    ####", "            ####"},
  };
  // The cases build on each other: the first moves the field from column 10 to 12, and the others
  // start from there. Nine steps right reach column 21, where cells 21-24 meet the other field at
  // 20-23. The refusal waits for a key, and Esc then puts the field back at 12.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FieldEntry e = field_get(f);
    scr_set_cursor(e.line - 1, e.column);
    type(c.keys);
    field_move();
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(field_get(f).line, c.line);
    EXPECT_EQ(field_get(f).column, c.column);
    EXPECT_EQ(cells(2), c.row2);
    EXPECT_EQ(cells(1), c.row1);
    EXPECT_EQ(line_text(3), "BELOW");
  }
}

TEST_F(RpaintFields, AFieldNotWhollyInTheViewIsNotMovedAndABreakLeavesItInPlace) {
  // Three rows from line 8: the last one below the 10 rows of the view.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) canvas_set_cell(8 + r, 10 + k, kFieldCell, kMark);
  const int f = field_append(field(1, 9, 10, 4, 3));
  canvas_show(0, true);
  scr_set_cursor(8, 10);
  type({ch(' ')});
  field_move();
  EXPECT_EQ(last_field_message(), 79);
  EXPECT_EQ(field_get(f).line, 9);
  EXPECT_EQ(cells(10), "          ####");

  const int g = put_field(2, 4, 30, 3);
  canvas_show(0, true);
  scr_set_cursor(4, 30);
  // No Enter follows the arrows, so the move is still unconfirmed when the break ends it; both the
  // entry and the cells must be back at column 30.
  type({kRightArrow, kRightArrow});
  oscom::BREAK.put(1);
  EXPECT_THROW(field_move(), EndRun);
  oscom::BREAK.put(0);
  flush();
  EXPECT_EQ(field_get(g).column, 30);
  EXPECT_EQ(cells(4), std::string(30, ' ') + "###");
}

TEST_F(RpaintFields, TheLabelPromptOffersTheNameRightAlignedInTheRoomLeftOfTheField) {
  // This field covers columns 25-28 and the next starts at 40, which leaves columns 29-39 between
  // them: 11 cells, exactly "LAST_NAME :". The room left of this one is columns 0-24, so the 8
  // characters of "EMP_ID :" start at column 17. Typed text starts at the left end of the room
  // instead.
  put_field(2, 3, 25, 4);
  put_field(1, 3, 40, 6);
  canvas_show(0, true);
  struct Case {
    const char* what;
    int id;
    bool no_default;
    std::vector<Key> keys;
    int answer;
    std::string row;
  } cases[] = {
      {"the default taken", 1, false, {kEnter}, 13, std::string(25, ' ') + "####LAST_NAME :######"},
      {"no default: typed", 1, true, text("ID"), 13, std::string(25, ' ') + "####ID" + std::string(9, ' ') + "######"},
      {"Esc keeps the row", 1, false, {kEsc}, -1, std::string(25, ' ') + "####" + std::string(11, ' ') + "######"},
      {"the first field's room reaches the line start", 2, false, {kEnter}, 13,
       std::string(17, ' ') + "EMP_ID :####" + std::string(11, ' ') + "######"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wipes the label of the previous case on both sides of the field at columns 25-28, whose own
    // cells must stay.
    for (int k = 0; k < 40; ++k)
      if (k < 25 || k >= 29) canvas_set_cell(3, k, ' ', colours().canvas);
    canvas_show(0, true);
    type(c.keys);
    EXPECT_EQ(field_label_prompt(c.id, c.no_default), c.answer);
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(cells(3), c.row);
  }
}

TEST_F(RpaintFields, APlacementNextToAFieldIsRefusedWithTheMessageForTheCellFound) {
  put_field(1, 2, 10, 4);
  canvas_show(0, true);
  struct Case {
    // The field covers columns 10-13, and the width reaches back from the cursor: from 16 three
    // cells back is 13, a field cell, so it is refused, while from 15 one cell back is 14, which
    // is free. Width 0 at column 8 passes.
    int column, width, answer, message;
  } cases[] = {{20, 3, 1, 0}, {15, 1, 1, 0}, {14, 1, 0, 70}, {16, 3, 0, 70}, {10, 1, 0, 70}, {8, 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    reset_field_message();
    scr_set_cursor(2, c.column);
    // Only a refusal shows a message that waits for a key. A key typed for an accepted place would
    // stay in the ring and fail the check on pending keys.
    if (c.answer == 0) type({ch(' ')});
    EXPECT_EQ(field_place_check(c.width), c.answer);
    EXPECT_EQ(last_field_message(), c.message);
    EXPECT_EQ(key::pending(), 0);
  }
}

TEST_F(RpaintFields, ThePagingMenuGreysWhatTheFileCannotReach) {
  // Down from item 0 passes the greyed items.
  struct Case {
    const char* what;
    bool new_file;
    int index, count;
    std::vector<Key> keys;
    // The answer is the item's index, with -1 for Esc. On the first screen one Down goes from 0 to
    // 3 over greyed items 1 and 2; on the last screen Enter alone gives 1, so the menu does not
    // open on item 0 there.
    int answer;
  } cases[] = {
      {"a middle screen: every item", false, 1, 3, {kDown, kEnter}, 1},
      {"the first screen: previous and first greyed", false, 0, 3, {kDown, kEnter}, 3},
      {"the last screen: previous", false, 2, 3, {kEnter}, 1},
      {"Esc", false, 1, 3, {kEsc}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blocks().new_file = c.new_file;
    blocks().index = c.index;
    blocks().count = uint16_t(c.count);
    blocks().append = false;
    type(c.keys);
    EXPECT_EQ(paging_menu(0), c.answer);
    EXPECT_EQ(key::pending(), 0);
  }
}

TEST_F(RpaintFields, TheFieldListPutsTheFieldChosenDownAtTheCursor) {
  // Set to a known attribute so that the cell read back below shows the placed field was drawn in
  // the field colour.
  colours().field_mark = kMark;
  scr_set_cursor(2, 5);
  // Down goes from LAST_NAME to EMP_ID, hence id 2.
  type({kDown, kEnter});
  field_list_window(5);
  ASSERT_EQ(field_count(), 1);
  EXPECT_EQ(field_get(0).id, 2);
  EXPECT_EQ(field_get(0).line, 3);
  EXPECT_EQ(field_get(0).column, 5);
  EXPECT_EQ(field_get(0).width, 10);
  EXPECT_EQ(cells(2), "     " + std::string(10, '#'));
  uint8_t c = 0, a = 0;
  line_cell(2, 5, &c, &a);
  EXPECT_EQ(a, kMark);
  EXPECT_TRUE(run().modified);
  struct Case {
    const char* what;
    int row, column;
    std::vector<Key> keys;
    // The field placed covers columns 5-14. Ten cells from column 0 reach column 9 and overlap it,
    // giving 55. Column 9 is already on it, so 70 comes before a list opens and one key is enough.
    // Ten cells from column 75 would end past the width of 79, giving 52.
    int message;
  } cases[] = {
      {"onto the field placed: 55, the list again, Esc", 2, 0, {kEnter, ch(' '), kEsc}, 55},
      {"on the field placed: 70 before the list", 2, 9, {ch(' ')}, 70},
      {"past the width: 52", 4, 75, {kEnter, ch(' '), kEsc}, 52},
      {"Esc in the list", 5, 0, {kEsc}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reset_field_message();
    scr_set_cursor(k.row, k.column);
    type(k.keys);
    field_list_window(5);
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(last_field_message(), k.message);
    EXPECT_EQ(field_count(), 1);
  }
  EXPECT_EQ(cells(2), "     " + std::string(10, '#'));
}

TEST_F(RpaintFields, TheSegmentMenuOffersOnlyTheSelectedSegmentsWhileASelectionRuns) {
  levcm::SEGMENT_COUNT.put(3);
  segment(3, "PAY", 2, 1, 2);
  struct Case {
    const char* what;
    bool selecting;
    std::vector<Key> keys;
    // The segment's own number, not its place in the menu: with segment 2 left out, the second
    // line offered answers 3.
    int answer;
  } cases[] = {
      {"no selection: the second segment", false, {kDown, kEnter}, 2},
      {"no selection: Esc", false, {kEsc}, -1},
      {"selection of 1 and 3: the second offered is 3", true, {kDown, kEnter}, 3},
  };
  std::memset(crtstr::DESIGN_SEGMENT_SELECTION.ptr(), 0, crtstr::DESIGN_SEGMENT_SELECTION.len);
  // The highest bit stands for segment 1, so 0xA0, binary 10100000, sets the first and third.
  crtstr::DESIGN_SEGMENT_SELECTION.ptr()[0] = 0xA0;  // segments 1 and 3
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    field_selection().active = c.selecting;
    type(c.keys);
    EXPECT_EQ(segment_menu(false, 0), c.answer);
    EXPECT_EQ(key::pending(), 0);
  }
}

}  // namespace

namespace {

// PAINT's menu bar reaches the drawing menu through its command 12 (menu
// 1, item 5): the item chosen there, after the place is confirmed, is the
// key the loop gets, Ctrl-B for a box or F2 for line drawing.
struct PaintDrawMenu : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_NEW_MASTER.put(0);
    paint_run() = PaintRun{};
    // Makes the run look as if it came from the menu bar, the route by which the drawing menu is
    // reached here.
    paint_run().menu_mode = true;
    placement_options() = PlacementOptions{};
    menu_run_start();
  }
};

TEST_F(PaintDrawMenu, CommandTwelveLeavesTheBoxOrTheLineDrawingKey) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    // The key left for the loop: character 2 with scan 0 is Ctrl-B, and character 0 with scan 60
    // is F2. Both zero means no key.
    uint8_t character, scan;
  } cases[] = {
      {"the box, the place taken with Enter", {kEnter, kEnter}, 2, 0},
      {"line drawing", {kDown, kEnter, kEnter}, 0, 60},
      {"Esc at the place asks the drawing menu again", {kEnter, kEsc, kDown, kEnter, kEnter}, 0, 60},
      {"Esc in the drawing menu leaves no key", {kEsc}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Started afresh for each case, because the last one expects no key and would otherwise see
    // the F2 left by the case before it.
    menu_run_start();
    type(c.keys);
    menu_item_run(1, 5);
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(menu_state().pending_character, c.character);
    EXPECT_EQ(menu_state().pending_scan, c.scan);
  }
}

}  // namespace
