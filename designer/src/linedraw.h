// Line drawing in the painter's key loops: the arrow keys draw single or
// double box lines that join the lines around them, or trails of block
// characters, with the pen up or down; the insert-mode indicator on the
// status row; the graphic character picker (picker.cpp) and the answer to
// F1 on a field cell.
//
// Drawing writes to the screen only; the key loops store the rows into
// the canvas afterwards.
#pragma once
#include <cstdint>

namespace qn::design {

struct DrawState {
  // 0 single line, 1 double line, 2-5 block characters, 6 blank.
  int8_t style = 0;
  // The style's first character, written by styles 2-6.
  uint8_t character = 0xC4;
  bool pen_up = false;
};
DrawState& draw_state();
// Draw mode is RunState::line_drawing (frame.h).
bool draw_mode();

// Junction-mask bits: the arms the cell at the cursor gets.
inline constexpr int kArmLeftSingle = 0x01, kArmLeftDouble = 0x02, kArmRightSingle = 0x04,
                     kArmRightDouble = 0x08, kArmUpSingle = 0x10, kArmUpDouble = 0x20,
                     kArmDownSingle = 0x40, kArmDownDouble = 0x80;
// draw_mask's answer for the styles without arms.
inline constexpr int kNoMask = 0x1000;

// The box character of a junction mask, 1 when the set of arms has none.
uint8_t junction_char(int mask);

// F2 and Esc: switches draw mode; false (nothing changes) on a field cell.
bool draw_toggle();
// '+' or '-'.
void draw_style(int key);
// The scan code of an arrow key: 1 when the cursor may move on, 0 when it
// must stay; any other code draws at the cursor and answers 1.
int draw_move(int scan);
void draw_here(int mask);
int draw_mask(int own);
void draw_pen_down();
void draw_pen_up();
void insert_indicator(bool on);
// The picker of characters 176-220; the choice is left at the cursor.
void char_picker();
// F1 on a field cell.
void help_field_keys();

}  // namespace qn::design
