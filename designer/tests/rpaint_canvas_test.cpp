// The RPAINT side of the canvas: the layout code of the enabled sections
// and the rows each code gives, the cyclic next and previous section that
// skips disabled ones, the view scrolling sideways in steps of 8, rows
// stored from the screen, cells inserted before a field, and the position
// display.
#include "canvas_fixture.h"
#include "qn/blocks/headcm.h"
#include "rpaint_canvas.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

struct RpaintCanvas : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(1);
    painter().right_margin = 79;
    painter().left_margin = 0;
    rpaint_start();
    canvas_status_area(0, true);
  }
  void TearDown() override {
    headcm::DESIGN_MODE.put(0);
    Painted::TearDown();
  }
  static void enable(bool a, bool b, bool c) {
    Section* s = rpaint_sections().sections;
    s[0].flags = a, s[1].flags = b, s[2].flags = c;
  }
};

TEST_F(RpaintCanvas, TheEnabledSectionsChooseTheLayout) {
  struct Case {
    bool flags[3];
    int code;
  } cases[] = {{{1, 1, 1}, 0}, {{0, 0, 0}, 0}, {{1, 1, 0}, 1}, {{1, 0, 1}, 2},
               {{0, 1, 1}, 3}, {{1, 0, 0}, 4}, {{0, 1, 0}, 5}, {{0, 0, 1}, 6}};
  for (const Case& c : cases) EXPECT_EQ(layout_code(c.flags), c.code);
  // Sections 1 and 2 only: the request from row 0 for 6 rows, the body
  // from row 7 for 15; section 0 is left out.
  enable(true, true, true);
  section_toggle(0);
  section_apply_layout();
  const Section* s = rpaint_sections().sections;
  EXPECT_FALSE(section_enabled(0));
  EXPECT_EQ(s[1].first_screen_row, 0);
  EXPECT_EQ(s[1].rows_shown, 6);
  EXPECT_EQ(s[2].first_screen_row, 7);
  EXPECT_EQ(s[2].rows_shown, 15);
  EXPECT_NE(rpaint_sections().current, 0) << "the current section is one that is shown";
  // Each section's title bar lies just below its rows.
  EXPECT_EQ(cell(6, 0).first, 0xDF);
  EXPECT_EQ(cell(22, 0).first, 0xDF);
}

TEST_F(RpaintCanvas, NextAndPreviousSectionGoRoundAndSkipDisabledOnes) {
  enable(true, true, true);
  EXPECT_EQ(section_next(0), 1);
  EXPECT_EQ(section_next(2), 0);
  EXPECT_EQ(section_previous(0), 2);
  enable(true, false, true);
  EXPECT_EQ(section_next(0), 2);
  EXPECT_EQ(section_previous(2), 0);
  enable(false, true, false);
  EXPECT_EQ(section_next(1), 1);
  EXPECT_EQ(section_previous(1), 1);
}

TEST_F(RpaintCanvas, TheViewGoesSidewaysInStepsOfEight) {
  store_text(0, std::string(99, '.') + "X");
  canvas_show(0, true);
  rpaint_cursor_move(101, 101 + 99);
  EXPECT_EQ(view().offset, 24);
  EXPECT_EQ(view().current_column, 100);
  EXPECT_EQ(painter().column, 99 - 24);
  EXPECT_EQ(cell(0, 99 - 24).first, 'X');
  // Right past column 79 of the view steps on by 8 while the canvas is
  // wider; at its width the cursor stays.
  rpaint_cursor_move(101, 101 + 127);
  EXPECT_EQ(view().offset, 48);
  EXPECT_EQ(painter().column, 79);
  EXPECT_EQ(rpaint_cursor_move(0, 1), 129) << "past the width: refused";
  rpaint_cursor_move(101, 101);
  EXPECT_EQ(view().offset, 0);
}

TEST_F(RpaintCanvas, RowsAreStoredFromTheScreenAndCellsGoInBeforeAField) {
  put_text(0, 0, "AB   ");
  canvas_store_view(false);
  EXPECT_EQ(line_text(0), "AB");
  EXPECT_EQ(line_length(1), 0) << "a blank row stores nothing";
  // A field at columns 5-7 (0-based 4): a cell inserted at column 2 moves
  // it right; one inserted on its first cell is refused.
  std::vector<uint8_t> cells;
  for (char c : std::string("AB  ")) cells.push_back(uint8_t(c)), cells.push_back(0x07);
  for (int k = 0; k < 3; ++k) cells.push_back(kFieldCell), cells.push_back(0x07);
  line_store(0, cells.data(), 7);
  ASSERT_GE(field_append(field(-1, 1, 4, 3)), 0);
  canvas_show(0, true);
  rpaint_cursor_move(101, 101 + 1);
  EXPECT_EQ(canvas_insert_cell(true), 1);
  EXPECT_EQ(field_get(0).column, 5);
  EXPECT_EQ(line_text(0).substr(0, 3), "A B");
  rpaint_cursor_move(101, 101 + 5);
  EXPECT_EQ(canvas_insert_cell(true), 0);
  EXPECT_EQ(field_get(0).column, 5);
  canvas_delete_cell(true);
  EXPECT_EQ(field_get(0).column, 4);
}

TEST_F(RpaintCanvas, ThePositionDisplayNamesPageLineAndColumn) {
  section_switch(2, false);
  rpaint_cursor_move(101 + 2, 101 + 9);
  const std::string status = rows()[23];
  EXPECT_EQ(status.substr(0, 8), "Page 01 ") << status;
  EXPECT_NE(status.find("Line  3"), std::string::npos) << status;
  EXPECT_NE(status.find("Column 10"), std::string::npos) << status;
}

}  // namespace
