// RPAINT's area operations driven by keys: a cut area takes its whole
// field into the clipboard and two pastes give two fields of their own;
// a paste that does not fit, over fields or from an empty clipboard is
// refused; an area that splits a field is not taken; "-" at box style 0
// goes round to style 5; Esc while marking changes nothing.
#include "canvas_fixture.h"
#include "qn/blocks/headcm.h"
#include "qn/keyboard.h"
#include "rpaint_area.h"
#include "rpaint_canvas.h"
#include "area.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

constexpr Key kRightKey{0, 77}, kDownKey{0, 80};

struct RpaintAreas : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(1);
    painter().right_margin = 79;
    painter().left_margin = 0;
    rpaint_start();
    rpaint_clipboard_forget();
    canvas_status_area(0, true);
    // Line 0: "ab" then a field of 4 cells at columns 2-5, then "z".
    std::vector<uint8_t> cells;
    for (char c : std::string("ab")) cells.push_back(uint8_t(c)), cells.push_back(0x07);
    for (int k = 0; k < 4; ++k) cells.push_back(kFieldCell), cells.push_back(0x07);
    cells.push_back('z'), cells.push_back(0x07);
    line_store(0, cells.data(), 7);
    ASSERT_GE(field_append(field(-1, 1, 2, 4)), 0);
    temp_add("T", 4, 0);
    canvas_show(0, true);
  }
  void TearDown() override {
    rpaint_clipboard_forget();
    headcm::DESIGN_MODE.put(0);
    Painted::TearDown();
  }
  static void at(int line, int column) { rpaint_cursor_move(101 + line, 101 + column); }
  void rights(int n) {
    for (int k = 0; k < n; ++k) type({kRightKey});
  }
};

TEST_F(RpaintAreas, ACutFieldTravelsAndTwoPastesGiveTwoFields) {
  at(0, 1);
  rights(5);  // columns 1-6: the field whole
  type({kEnter});
  EXPECT_EQ(rpaint_area_mark(2, 4), 0);
  EXPECT_EQ(field_count(), 0) << "the cut field left the table";
  EXPECT_EQ(line_text(0), "a");
  EXPECT_TRUE(clipboard().full);
  EXPECT_EQ(clipboard().width, 6);
  at(2, 10);
  EXPECT_EQ(rpaint_area_paste(), 1);
  at(3, 20);
  EXPECT_EQ(rpaint_area_paste(), 1);
  ASSERT_EQ(field_count(), 2);
  const FieldEntry one = field_get(0), two = field_get(1);
  EXPECT_EQ(one.line, 3);
  EXPECT_EQ(one.column, 11);
  EXPECT_EQ(two.line, 4);
  EXPECT_EQ(two.column, 21);
  EXPECT_EQ(line_text(2).substr(10, 6), std::string("b") + std::string(4, char(kFieldCell)) + "z");
  // Independent entries: one moved, the other stays.
  FieldEntry moved = one;
  moved.column = 40;
  field_set(0, moved);
  EXPECT_EQ(field_get(1).column, 21);
}

TEST_F(RpaintAreas, PastesThatCannotGoThereAreRefused) {
  type({kEnter});
  EXPECT_EQ(rpaint_area_paste(), 0) << "an empty clipboard: message 76";
  EXPECT_EQ(key::pending(), 0);
  // A clipboard 10 wide five columns before the width of 128: 82.
  at(4, 0);
  rights(9);
  type({kEnter});
  ASSERT_EQ(rpaint_area_mark(2, 3), 0);
  ASSERT_EQ(clipboard().width, 10);
  at(5, 123);
  type({kEnter});
  EXPECT_EQ(rpaint_area_paste(), 0);
  EXPECT_EQ(key::pending(), 0) << "message 82 was shown";
  EXPECT_EQ(line_length(5), 0);
  // Over the field: 77.
  at(0, 0);
  type({kEnter});
  EXPECT_EQ(rpaint_area_paste(), 0);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(field_count(), 1);
}

TEST_F(RpaintAreas, AnAreaThatSplitsAFieldIsNotTaken) {
  at(0, 0);
  rights(3);  // columns 0-3 take half the field
  type({kEnter, kEnter, kEsc});
  EXPECT_EQ(rpaint_area_mark(2, 4), -1) << "message 78, then marking went on until Esc";
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(field_count(), 1);
  EXPECT_FALSE(clipboard().full);
}

TEST_F(RpaintAreas, EscWhileMarkingChangesNothing) {
  at(0, 0);
  rights(6);
  type({kDownKey, kEsc});
  EXPECT_EQ(rpaint_area_mark(2, 2), -1);
  EXPECT_EQ(line_length(0), 7);
  EXPECT_EQ(field_count(), 1);
  EXPECT_FALSE(clipboard().full);
  EXPECT_EQ(cell(0, 0).second, 0x07) << "no highlight is left";
}

TEST_F(RpaintAreas, MinusAtStyleZeroGoesToStyleFiveAndTheBoxLengthensItsLines) {
  at(2, 3);
  rights(4);
  type({kDownKey, kDownKey, kEnter, ch('-'), kEnter});
  rpaint_area_box();
  EXPECT_EQ(rpaint_area().style, 5);
  EXPECT_EQ(line_length(2), 8);
  EXPECT_EQ(line_cells(2)[2 * 3], 0xB0);
  EXPECT_EQ(line_cells(3)[2 * 7], 0xB0);
  EXPECT_EQ(line_length(3), 8) << "a line shorter than the box reaches its right edge";
  EXPECT_TRUE(run().modified);
}

}  // namespace
