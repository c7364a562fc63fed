// PAINT's automatic field layout over the canvas and the field table: two
// short fields to a row at columns 2 and 41, labels padded to the longest
// met, a new row for another segment, the repeat count numbering the
// rows, and rows stored without trailing blanks.
#include <cstring>

#include "block.h"
#include "block_read.h"
#include "rows_paint.h"
#include "temp_dir.h"
#include "canvas_fixture.h"
#include "layout.h"
#include "paint_run.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "view.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

// The fields are filled in order by the case tables, so {"CODE", "A2", 2} is a field of segment 2
// and {"NOTES", "A40", 1, 2, 5} one of segment 1 with two rows of 5 columns. A row count of 0
// means an ordinary field, whose size comes from its format.
struct Master {
  std::string name, format;
  int segment = 1;
  int rows = 0, width = 0;  // a multi-row field
};

// Each test starts from fresh options, run state and blocks, since these are shared and a setting
// left by one test would change the next layout. Two segments are set up on levels 1 and 2. The
// view is shown before the cursor is set to its first row, which is where the layout begins.
struct AutoLayout : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    reset_blocks();
    layout_options() = LayoutOptions{};
    paint_run() = PaintRun{};
    levcm::SEGMENT_COUNT.put(2);
    for (uint32_t s = 1; s <= 2; ++s) {
      levcm::TYPE.at(s).put(1);
      levcm::LEVEL.at(s).put(int16_t(s));
    }
    // The colour test expects this same 0x70 as the attribute of the field cells.
    colours().field_mark = 0x70;
    paint_show(0, true);
    scr_set_cursor(0, 1);
  }
  // Fills the field table that lay_out reads. Table positions count from 1 while the vector counts
  // from 0, hence k + 1 throughout. Only OWN_FIELDS limits the table: records written by a longer
  // earlier call stay behind it.
  static void fields(const std::vector<Master>& m) {
    recdes::OWN_FIELDS.put(int32_t(m.size()));
    for (size_t k = 0; k < m.size(); ++k) {
      std::string name = m[k].name, format = m[k].format;
      // Table names are exactly 12 bytes and formats 8, so both are padded with blanks or cut
      // before the copy. ABCDEFGHIJKLMN thus reaches the table already as ABCDEFGHIJKL.
      name.resize(12, ' ');
      format.resize(8, ' ');
      std::memcpy(recdes::field_name(uint32_t(k + 1)).ptr(), name.data(), 12);
      std::memcpy(recdes::field_alias(uint32_t(k + 1)).ptr(), "            ", 12);
      std::memcpy(recdes::field_format(uint32_t(k + 1)).ptr(), format.data(), 8);
      recdes::FIELD_SEGMENT.at(uint32_t(k + 1)).put(int16_t(m[k].segment));
      uint8_t* rec = mem::ptr(field_record(int(k + 1)), 72);
      masterfield::KIND.set(rec, m[k].rows > 0 ? masterfield::KIND_MULTIROW : 0);
      masterfield::ROWS.set(rec, uint8_t(m[k].rows));
      // The record holds the width less one, 5 as 4. A width of 0 is kept at 0, since 0 - 1 would
      // wrap to 255 in the byte.
      masterfield::WIDTH_LESS_1.set(rec, uint8_t(m[k].width > 0 ? m[k].width - 1 : 0));
    }
  }
  // Line i's characters, field cells as '#' and markers as '|'.
  static std::string shown(int i) {
    std::string s;
    // Plain char may be signed, so without the cast a cell code above 0x7F would compare as a
    // negative number.
    for (char c : line_text(i)) s.push_back(uint8_t(c) == kFieldCell ? '#' : uint8_t(c) == kMarkerCell ? '|' : c);
    return s;
  }
};

TEST_F(AutoLayout, FieldsAreLaidOutTwoToARowWithTheirLabels) {
  struct Case {
    const char* what;
    std::vector<Master> masters;
    std::vector<std::string> lines;
    // Each entry: line, column, width, number.
    std::vector<std::array<int, 4>> entries;
  } cases[] = {
      {"two short fields share a row at columns 2 and 41",
       {{"EMP_ID", "A6"}, {"LAST_NAME", "A12"}},
       {"EMP_ID   :|######|" + std::string(21, ' ') + "LAST_NAME :|############|"},
       {{1, 11, 8, 0}, {1, 51, 14, 0}}},
      {"a 5-character label after a 10-character one is padded to 10",
       {{"TEN_CHARSX", "A4"}, {"SHORT", "A4"}},
       {"TEN_CHARSX :|####|" + std::string(21, ' ') + "SHORT      :|####|"},
       {{1, 13, 6, 0}, {1, 52, 6, 0}}},
      {"a field of another segment starts a new row",
       {{"EMP_ID", "A6"}, {"CODE", "A2", 2}},
       {"EMP_ID   :|######|", "CODE     :|##|"},
       {{1, 11, 8, 0}, {2, 11, 4, 0}}},
      {"a field needing 39 columns or more takes a row of its own",
       {{"WIDE", "A30"}, {"NEXT", "A2"}},
       {"WIDE     :|" + std::string(30, '#') + "|", "NEXT     :|##|"},
       {{1, 11, 32, 0}, {2, 11, 4, 0}}},
      {"a multi-row field takes rows of its own, its later rows under its first",
       {{"EMP_ID", "A6"}, {"NOTES", "A40", 1, 2, 5}, {"CODE", "A2"}},
       {"EMP_ID   :|######|", "NOTES    :|#####", "          |#####", "CODE     :|##|"},
       {{1, 11, 8, 0}, {2, 11, 6, 0}, {4, 11, 4, 0}}},
      {"a field too wide for a row is left out",
       {{"HUGE", "A70"}, {"CODE", "A2"}},
       {"CODE     :|##|"},
       {{1, 11, 4, 0}}},
      {"a name longer than 12 characters is cut",
       {{"ABCDEFGHIJKLMN", "A2"}},
       {"ABCDEFGHIJKL :|##|"},
       {{1, 15, 4, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The canvas is started anew for each case, and the view and cursor are set again before the
    // layout, so that every case counts its lines and entries from nothing.
    canvas_start();
    paint_show(0, true);
    scr_set_cursor(0, 1);
    fields(c.masters);
    lay_out(0);
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(shown(int(i)), c.lines[i]) << "line " << i;
    EXPECT_FALSE(line_has_cells(int(c.lines.size()))) << "no further line";
    // This must stop the test on a mismatch, because the loop below reads one entry for each
    // expected one.
    ASSERT_EQ(field_count(), int(c.entries.size()));
    for (size_t k = 0; k < c.entries.size(); ++k) {
      const FieldEntry f = field_get(int(k));
      EXPECT_EQ((std::array<int, 4>{f.line, f.column, f.width, f.number}), c.entries[k]) << "entry " << k;
    }
    // The cells carry the field-mark colour.
    uint8_t ch = 0, at = 0;
    // The entry's column counts from 1 and names the left marker, while line_cell counts from 0.
    // Passing 11 unchanged therefore reads the cell after the marker at index 10, the first field
    // cell.
    line_cell(0, c.entries[0][1], &ch, &at);
    EXPECT_EQ(ch, kFieldCell);
    EXPECT_EQ(at, 0x70);
  }
}

TEST_F(AutoLayout, TheLayoutEndsWithTheCanvasAndKeepsTheRowsWritten) {
  fields({{"EMP_ID", "A6"}});
  View& v = view();
  paint_show(v.highest_top, true);
  scr_set_cursor(v.last_screen_row, 1);
  // The range is worked out after the view has been scrolled, because it depends on the top line
  // then in force. Both ends are canvas lines counted from 0.
  const int from = v.top_line + v.last_screen_row, last = v.line_count - 1;
  // With room for twenty rows the layout would never meet the end of the canvas, and the test
  // would show nothing.
  ASSERT_LT(last - from + 1, 20);
  // Twenty passes, one row each, from the view's last row: the canvas
  // holds the rows up to its last line.
  layout_options().repeat = true;
  // The repeat count is typed ahead, since lay_out itself reads it from the keyboard.
  type_text("20");
  type({kEnter});
  lay_out(0);
  ASSERT_EQ(field_count(), last - from + 1);
  // The entry's line counts from 1, so the last canvas line appears as last + 1 here and as last
  // in shown().
  EXPECT_EQ(field_get(field_count() - 1).line, last + 1);
  EXPECT_EQ(shown(last), "EMP_ID   :|######|");
}

// In a browse form a field of another segment of the same path already
// placed makes the layout ask once: skip or place.
TEST_F(AutoLayout, ABrowseFormAsksBeforeMixingSegmentsOfOnePath) {
  // The counts include the entry appended before the layout. Placing adds EMP_ID and LAST_NAME to
  // it, 1 + 2 = 3, while skipping leaves the 1 because the one answer covers both fields.
  struct Case {
    const char* what;
    std::vector<Key> answer;
    int fields;  // entries after the layout
  } cases[] = {
      {"skip the field", {kEnter}, 1},
      {"place it: the answer stands for the segment's other field", {kDown, kEnter}, 3},
      {"Esc skips", {kEsc}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_start();
    fields({{"EMP_ID", "A6"}, {"LAST_NAME", "A12"}, {"CODE", "A2", 2}});
    levcm::LEVEL.at(2).put(1);  // both segments on one path
    paint_run().browse_form = true;
    // This entry stands for the third master field, CODE of segment 2, and is the one that the
    // fields of segment 1 would be mixed with.
    field_append(field(3, 5, 2, 4));
    paint_show(0, true);
    scr_set_cursor(0, 1);
    type(c.answer);
    lay_out(1);
    EXPECT_EQ(key::pending(), 0) << "asked once";
    EXPECT_EQ(field_count(), c.fields);
  }
}

// The title option labels a field with its title where it has one; the
// no-label option of the repeat mode writes the fields alone.
TEST_F(AutoLayout, TitlesAndNoLabelsChangeTheLabels) {
  fields({{"EMP_ID", "A6"}, {"LAST_NAME", "A12"}});
  const farptr chain = allocate(64);
  uint8_t* b = mem::at(chain, 64);
  // One block holds the whole chain: a NEXT of 0 ends it, and its single entry gives field 1 a
  // title. LAST_NAME has no entry and so keeps its name as label.
  titlechain::NEXT.set(b, 0);
  const std::string title = "Employee number";
  titlechain::NUMBER.set(b + titlechain::ENTRIES, 1);
  titlechain::LENGTH.set(b + titlechain::ENTRIES, uint16_t(title.size()));
  std::memcpy(b + titlechain::ENTRIES + titlechain::TEXT, title.data(), title.size());
  set_title_chain(chain);
  layout_options().titles = true;
  lay_out(0);
  // The title has 15 characters, so LAST_NAME is padded to 15 as well. The first field ends after
  // 15 + 2 + 8 = 25 characters, and 14 blanks lead to index 39.
  EXPECT_EQ(shown(0), "Employee number :|######|" + std::string(14, ' ') + "LAST_NAME       :|############|");
  // A title of 20 characters pads the next label to 20: a field that
  // then does not fit in the right half takes the next row.
  canvas_start();
  paint_show(0, true);
  scr_set_cursor(0, 1);
  fields({{"EMP_ID", "A6"}, {"NEXT", "A2"}, {"WIDE_NAME", "A20"}});
  const std::string twenty = "A title of twenty ch";
  titlechain::LENGTH.set(b + titlechain::ENTRIES, uint16_t(twenty.size()));
  std::memcpy(b + titlechain::ENTRIES + titlechain::TEXT, twenty.data(), twenty.size());
  set_title_chain(chain);
  lay_out(0);
  // Here the first field ends after 20 + 2 + 8 = 30 characters, leaving 9 blanks before index 39.
  EXPECT_EQ(shown(0), twenty + " :|######|" + std::string(9, ' ') + "NEXT                 :|##|");
  EXPECT_EQ(shown(1), "WIDE_NAME            :|" + std::string(20, '#') + "|");
  // The chain is taken off and the options are reset below, so the no-label part runs without
  // titles.
  set_title_chain(0);

  canvas_start();
  paint_show(0, true);
  scr_set_cursor(0, 1);
  fields({{"EMP_ID", "A6"}, {"LAST_NAME", "A12"}});
  layout_options() = LayoutOptions{};
  layout_options().repeat = layout_options().no_labels = true;
  type_text("2");
  type({kEnter});
  lay_out(0);
  // Without labels the first field takes 8 characters from index 0, and 31 blanks keep the second
  // at index 39.
  EXPECT_EQ(shown(0), "|######|" + std::string(31, ' ') + "|############|");
  EXPECT_EQ(shown(1), shown(0));
  ASSERT_EQ(field_count(), 4);
  // Two passes over two fields give four entries, and the last belongs to the second pass.
  EXPECT_EQ(field_get(3).number, 2);
}

TEST_F(AutoLayout, TheRepeatCountNumbersTheRowsAndEscChangesNothing) {
  fields({{"EMP_ID", "A6"}});
  layout_options().repeat = true;
  type_text("3");
  type({kEnter});
  lay_out(0);
  ASSERT_EQ(field_count(), 3);
  for (int k = 0; k < 3; ++k) {
    const FieldEntry f = field_get(k);
    EXPECT_EQ(f.number, k + 1);
    EXPECT_EQ(f.line, k + 1);
    EXPECT_EQ(shown(k), "EMP_ID   :|######|");
  }
  // A zero is asked again; Esc then leaves everything as it was.
  type_text("0");
  type({kEnter, kEsc});
  lay_out(0);
  EXPECT_EQ(field_count(), 3);
  // Index 3 is the line just after the three rows laid out before.
  EXPECT_FALSE(line_has_cells(3));
}

TEST_F(AutoLayout, RowsGoInAtTheCursorAndTheFieldsBelowMoveDown) {
  fields({{"EMP_ID", "A6"}});
  store_text(0, "TOP");
  store_text(1, "BELOW");
  FieldEntry below = field(-1, 2, 10, 4);
  field_append(below);
  paint_show(0, true);
  scr_set_cursor(1, 1);
  lay_out(0);
  EXPECT_EQ(shown(0), "TOP");
  EXPECT_EQ(shown(1), "EMP_ID   :|######|");
  EXPECT_EQ(shown(2), "BELOW");
  ASSERT_EQ(field_count(), 2);
  // The older entry keeps its place in the entry list and only its line changes; the new field is
  // added after it.
  EXPECT_EQ(field_get(0).line, 3) << "the field that was there moved down with its line";
  EXPECT_EQ(field_get(1).line, 2);
  // The length is the label's 8 + 2 characters and the field's 8 cells with markers.
  EXPECT_EQ(line_length(1), 18) << "no trailing blanks stored";
}

}  // namespace

namespace {

struct AutoLayoutSaved : AutoLayout {
  test::TempDir dir{"designer-layout-", "/tmp"};
  void TearDown() override {
    // The block files are closed while the directory still exists: dir is a member and is
    // destroyed only after TearDown.
    close_block_files();
    AutoLayout::TearDown();
  }
  // Gives a native path its DOS form, for example /tmp/x/EMPF.BRC as C:\tmp\x\EMPF.BRC.
  std::string dos(const std::string& name) {
    std::string d = "C:" + dir.path() + "/" + name;
    for (char& c : d)
      if (c == '/') c = '\\';
    return d;
  }
};

// EMP laid out and saved reads back with the same field entries, cells and
// colours.
TEST_F(AutoLayoutSaved, ALayoutSavedReadsBackWithItsFieldsCellsAndColours) {
  fields({{"EMP_ID", "A6"}, {"LAST_NAME", "A12"}, {"SALARY", "D10.2"}});
  lay_out(0);
  ASSERT_EQ(field_count(), 3);
  std::vector<FieldEntry> entries;
  for (int k = 0; k < 3; ++k) entries.push_back(field_get(k));
  // Two lines are enough, because three fields laid two to a row fill one row and start a second.
  std::vector<std::vector<std::pair<uint8_t, uint8_t>>> cells(2);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 78; ++k) {
      uint8_t c = 0, a = 0;
      line_cell(i, k, &c, &a);
      cells[size_t(i)].push_back({c, a});
    }
  ASSERT_TRUE(set_target_path(dos("EMPF.BRC"), "002"));
  blocks().new_file = true;
  blocks().current = 0;
  ASSERT_EQ(save_block_paint(), 1);

  // The canvas is emptied and the blocks are reset before reading, so that a match can only come
  // from the saved file and not from what was still in memory.
  canvas_clear_all(false);
  ASSERT_TRUE(set_target_path(dos("EMPF.BRC"), "001"));
  reset_blocks();
  ASSERT_EQ(read_block_paint(true, 0, 0), 1);
  ASSERT_EQ(field_count(), 3);
  for (int k = 0; k < 3; ++k) {
    const FieldEntry f = field_get(k);
    SCOPED_TRACE(k);
    EXPECT_EQ(f.id, entries[size_t(k)].id);
    EXPECT_EQ(f.line, entries[size_t(k)].line);
    EXPECT_EQ(f.column, entries[size_t(k)].column);
    EXPECT_EQ(f.width, entries[size_t(k)].width);
    EXPECT_EQ(f.flags, entries[size_t(k)].flags);
    EXPECT_EQ(f.number, entries[size_t(k)].number);
  }
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 78; ++k) {
      uint8_t c = 0, a = 0;
      line_cell(i, k, &c, &a);
      const auto want = cells[size_t(i)][size_t(k)];
      EXPECT_EQ(c, want.first) << "line " << i << " cell " << k;
      EXPECT_EQ(a, want.second) << "line " << i << " cell " << k;
    }
}

}  // namespace
