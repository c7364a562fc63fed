// Line drawing on QNSCREEN's cells: the junction table, lines that join
// the lines around them, the styles and the pen, moves refused at fields,
// and the character picker, keys read through IBGETCH.
#include <vector>

#include "area_fixture.h"
#include "qn/blocks/oscom.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

// These are bare scan codes, the form draw_move takes, as opposed to the Key values such as kLeft
// and kDown that the picker tests type.
constexpr int kUp = 72, kLeftScan = 75, kRightScan = 77, kDownScan = 80;

// Stands in for the key loop so that the tests can follow a path of arrow keys. draw_move draws in
// the cell being left and does not move the cursor; arrow() does that afterwards, and only when
// the result is not 0, so a refused move leaves the cursor in place.
struct LineDrawing : AreaPainted {
  // One arrow key of the key loop in draw mode: draw, then move.
  void arrow(int scan) {
    if (draw_move(scan) == 0) return;
    const int r = painter().row, c = painter().column;
    if (scan == kUp) scr_set_cursor(r - 1, c);
    if (scan == kDownScan) scr_set_cursor(r + 1, c);
    if (scan == kLeftScan) scr_set_cursor(r, c - 1);
    if (scan == kRightScan) scr_set_cursor(r, c + 1);
  }
  void arrows(const std::vector<int>& scans) {
    for (int s : scans) arrow(s);
  }
};

// A mask has two bits for each arm, single then double: left 0x01 and 0x02, right 0x04 and 0x08,
// up 0x10 and 0x20, down 0x40 and 0x80. So 0x11 is single left and up, the corner 0xD9, and 0xA5 a
// double vertical crossed by a single horizontal, 0xD7. The result 1 means no such character, as
// for 0x09, whose left arm is single and right arm double, or 0x03, with both weights on one arm.
TEST_F(LineDrawing, JunctionTableGivesTheBoxCharacterOfEachSetOfArms) {
  const struct {
    int mask, want;
  } cases[] = {
      {0x01, 0xC4}, {0x04, 0xC4}, {0x05, 0xC4}, {0x02, 0xCD}, {0x08, 0xCD}, {0x0A, 0xCD}, {0x10, 0xB3},
      {0x40, 0xB3}, {0x50, 0xB3}, {0x20, 0xBA}, {0x80, 0xBA}, {0xA0, 0xBA}, {0x11, 0xD9}, {0x12, 0xBE},
      {0x21, 0xBD}, {0x55, 0xC5}, {0x88, 0xC9}, {0xAA, 0xCE}, {0x44, 0xDA}, {0xA5, 0xD7}, {0x5A, 0xD8},
      {0x00, 1},    {0x03, 1},    {0x09, 1},    {0x90, 1},    {0x30, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(junction_char(c.mask), c.want) << std::hex << c.mask;
}

TEST_F(LineDrawing, RightThenDownDrawsARunAndTheCornerOnceTheNextMoveDrawsIt) {
  cursor(5, 10);
  // The cell at column 12 gets its shape only when the first Down leaves it: an arm to the left
  // and one down make 0xBF. The cursor ends on row 7, which is not drawn yet.
  arrows({kRightScan, kRightScan, kDownScan, kDownScan});
  EXPECT_EQ(cell(5, 10).first, 0xC4);
  EXPECT_EQ(cell(5, 11).first, 0xC4);
  EXPECT_EQ(cell(5, 12).first, 0xBF);
  EXPECT_EQ(cell(6, 12).first, 0xB3);
  EXPECT_EQ(painter().row, 7);
  EXPECT_EQ(painter().column, 12);
  // Double lines: left then up gives the double corner.
  draw_state().style = 1;
  cursor(12, 30);
  arrows({kLeftScan, kLeftScan, kUp, kUp});
  EXPECT_EQ(cell(12, 30).first, 0xCD);
  EXPECT_EQ(cell(12, 28).first, 0xC8);
  EXPECT_EQ(cell(11, 28).first, 0xBA);
}

TEST_F(LineDrawing, ALineAcrossAnotherWritesTheCrossingOfBothWeights) {
  const struct {
    int style;
    uint8_t vertical, crossing;
  } cases[] = {{0, 0xBA, 0xD7}, {1, 0xB3, 0xD8}, {0, 0xB3, 0xC5}, {1, 0xBA, 0xCE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    // The vertical is written again for each case, since the case before left its crossing on row
    // 5.
    for (int r = 3; r <= 7; ++r) put_text(r, 20, std::string(1, char(c.vertical)));
    draw_state().style = int8_t(c.style);
    cursor(5, 18);
    // Three moves are needed from column 18: the third leaves column 20 and so draws the crossing
    // there.
    arrows({kRightScan, kRightScan, kRightScan});
    EXPECT_EQ(cell(5, 20).first, c.crossing);
    EXPECT_EQ(cell(4, 20).first, c.vertical);
    EXPECT_EQ(cell(6, 20).first, c.vertical);
  }
  // A line that meets one of the other weight end to end keeps its own.
  const struct {
    int style;
    std::string left;
    uint8_t drawn;
  } meets[] = {{0, "\xCD", 0xC4}, {1, "\xC4", 0xCD}, {0, "\xC9", 0xC4}};
  // The neighbour's right arm has the other weight, so joining it would need a mask such as 0x09,
  // for which the table has no character. The new line is then drawn as if the neighbour were not
  // there.
  for (const auto& m : meets) {
    SCOPED_TRACE(m.style);
    put_text(9, 9, m.left);
    draw_state().style = int8_t(m.style);
    cursor(9, 10);
    // A mask without a character would wait for this key.
    type({ch('k'), ch('m')});
    arrow(kRightScan);
    EXPECT_EQ(cell(9, 10).first, m.drawn);
    EXPECT_EQ(rows()[0], "") << "no mask without a character";
    const int next = read_key_scan();
    EXPECT_EQ(next, 'k');
    // The second key is read only if the first was still waiting. Had the drawing taken 'k', the
    // read above would already have returned 'm' and another would find nothing typed.
    if (next == 'k') read_key_scan();
  }
}

// The styles form a ring of seven, 0 to 6: one step back from 0 gives 6, and three steps on from
// there pass 0 and 1 to reach 2. Block styles write one fixed character and have no junction mask.
TEST_F(LineDrawing, StylesStepBothWaysAndBlockStylesDrawTheirCharacter) {
  draw_style('-');
  EXPECT_EQ(draw_state().style, 6);
  EXPECT_EQ(draw_state().character, ' ');
  put_text(2, 5, "xyz");
  cursor(2, 5);
  arrows({kRightScan, kRightScan});
  EXPECT_EQ(screen_text(2, 5, 3), "  z") << "style 6 erases as it moves";
  draw_style('+');
  draw_style('+');
  draw_style('+');
  EXPECT_EQ(draw_state().style, 2);
  cursor(3, 5);
  arrows({kRightScan, kDownScan});
  EXPECT_EQ(cell(3, 5).first, 0xDB);
  EXPECT_EQ(cell(3, 6).first, 0xDB);
  EXPECT_EQ(draw_mask(0), kNoMask);
}

TEST_F(LineDrawing, WithThePenUpMovingChangesNothing) {
  put_text(4, 10, "abc");
  draw_pen_up();
  cursor(4, 10);
  // draw_move still allows the move with the pen up, so arrow() advances the cursor while the text
  // stays.
  arrows({kRightScan, kRightScan, kDownScan});
  EXPECT_EQ(screen_text(4, 10, 3), "abc");
  EXPECT_EQ(painter().row, 5);
  EXPECT_EQ(painter().column, 12);
  draw_pen_down();
  EXPECT_FALSE(draw_state().pen_up);
}

TEST_F(LineDrawing, AMoveOntoAFieldCellIsRefusedWithItsMessage) {
  put_text(5, 12, "\xFF\xF9\xF9\xFF");
  cursor(5, 11);
  // Starting at -1 shows that the 0 checked below really came from draw_move.
  int moved = -1;
  EXPECT_TRUE(shows_while("does not cross a field", [&] { moved = draw_move(kRightScan); }));
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(cell(5, 11).first, ' ') << "nothing drawn";
  EXPECT_EQ(painter().column, 11);
  // At the left margin the cursor just stays.
  cursor(5, 1);
  EXPECT_EQ(draw_move(kLeftScan), 0);
}

TEST_F(LineDrawing, DrawModeShowsItsWordAndStyleAndIsRefusedOnAField) {
  cursor(3, 3);
  ASSERT_TRUE(draw_toggle());
  EXPECT_TRUE(draw_mode());
  EXPECT_EQ(screen_text(23, 37, 4), "LINE");
  EXPECT_EQ(cell(23, 42).first, 0xC4);
  // The key help is shown on this row only while draw mode is on; leaving the mode blanks it
  // again.
  EXPECT_NE(rows()[24].find("Esc/F2"), std::string::npos) << rows()[24];
  insert_indicator(true);
  EXPECT_EQ(screen_text(23, 30, 6), "      ") << "no insert text in draw mode";
  ASSERT_TRUE(draw_toggle());
  EXPECT_FALSE(draw_mode());
  EXPECT_EQ(rows()[24], "");
  insert_indicator(true);
  EXPECT_EQ(screen_text(23, 30, 6), "INSERT");
  // A field cell under the cursor makes the toggle fail, and the mode must then stay off.
  put_text(3, 3, "\xF9");
  EXPECT_FALSE(draw_toggle());
  EXPECT_FALSE(draw_mode());
}

// The expected codes fit a ring of 45, from 176 to 220, in rows of three: Left and Right step by
// 1, Up and Down by 3. Up from 176 gives 176 - 3 + 45 = 218, and Down from 220 gives 220 + 3 - 45
// = 178. Each call starts at 176 again, whatever was chosen before.
TEST_F(LineDrawing, PickerKeysChooseTheCharacterLeftAtTheCursor) {
  const struct {
    std::vector<Key> keys;
    uint8_t want;
  } cases[] = {
      {{kLeft, kEnter}, 220},
      {{kEnter}, 176},
      {{{0, 72}, kEnter}, 218},
      {{{0, 72}, kDown, {0, 77}, kEnter}, 177},  // Up to 218, Down to 176, Right
      {{kDown, kEnter}, 179},
      {{kEnd, {0, 77}, kEnter}, 176},
      {{kEnd, kDown, kEnter}, 178},
      {{kEnd, kHome, {0, 75}, {0, 75}, kEnter}, 219},
  };
  for (const auto& c : cases) {
    put_text(10, 50, "Q", 0x1E);
    cursor(10, 50);
    type(c.keys);
    char_picker();
    EXPECT_EQ(cell(10, 50).first, c.want);
    EXPECT_EQ(cell(10, 50).second, 0x1E) << "in the cell's attribute";
    EXPECT_EQ(painter().row, 10);
    EXPECT_EQ(painter().column, 50);
  }
  EXPECT_EQ(rows()[5], "") << "the window is gone";
}

TEST_F(LineDrawing, PickerEscOrABreakKeepsTheCell) {
  put_text(10, 50, "Q", 0x1E);
  cursor(10, 50);
  EXPECT_TRUE(shows_while("176 - \xB0", [] { char_picker(); }));
  EXPECT_EQ(cell(10, 50), std::make_pair(uint8_t('Q'), uint8_t(0x1E)));
  cursor(10, 10);
  put_text(10, 10, "R", 0x1E);
  // Left has already moved the choice to 220, so this shows that Esc drops a choice that was
  // changed.
  type({kLeft, kEsc});
  char_picker();
  EXPECT_EQ(cell(10, 10), std::make_pair(uint8_t('R'), uint8_t(0x1E)));
  // A break during the key read ends the run with the cell as it was.
  oscom::BREAK.put(1);
  type({ch('x')});
  EXPECT_THROW(char_picker(), EndRun);
  // The flag is cleared at once, since a later key read would otherwise end the run too.
  oscom::BREAK.put(0);
  EXPECT_EQ(cell(10, 10), std::make_pair(uint8_t('R'), uint8_t(0x1E)));
  // The window must be taken down even when the picker is left by the exception.
  EXPECT_EQ(rows()[5], "");
}

TEST_F(LineDrawing, F1OnAFieldShowsThePaintFieldKeys) {
  EXPECT_TRUE(shows_while("F6 moves it, Alt-I sets its attributes", [] { help_field_keys(); }));
}

}  // namespace
