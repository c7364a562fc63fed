// PAINT's area operations: an area of the canvas marked with the cursor
// keys, then coloured, framed with a box, copied or cut into the
// clipboard, and the clipboard pasted at the cursor, the fields inside the
// area travelling with it; and the key-hint line these commands and line
// drawing show on the prompt row.
//
// Areas are in PAINT coordinates: 0-based canvas lines and screen columns
// 1-78 (screen column c shows cell c - 1 of its line).  A marked cell is
// shown with its attribute exclusive-ored with 0x7F on the screen only.
#pragma once
#include <cstdint>

#include "qn/mem.h"

namespace qn::design {

// The box styles: horizontal, vertical, top-left, top-right, bottom-left,
// bottom-right; style 6 (six blanks) is line drawing's eraser.
inline constexpr uint8_t kBoxStyles[7][6] = {
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9}, {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB}, {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1}, {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
    {' ', ' ', ' ', ' ', ' ', ' '}};
inline constexpr int kBoxStyleCount = 6;

// The prompt row the key-hint line is drawn on.
inline constexpr int kPromptRow = 24;

// Marking types and key-hint line types.
inline constexpr int kMarkColour = 0, kMarkBox = 1, kMarkCopy = 2;
inline constexpr int kHintColour = 3, kHintBox = 4, kHintColourBoth = 5, kHintMove = 6, kHintDraw = 7;

// What the area commands keep for the run.
struct AreaState {
  // The marked area: anchor and moving corner.
  int16_t anchor_line = 0, anchor_column = 1, line = 0, column = 1;
  // Set by the menu bar before marking: 2 or 4 cut, 3 or 5 copy, 0 none.
  int16_t command = 0;
  // The menu bar is active: '+' and '-' do not copy and cut while marking,
  // and the key-hint line ends as for type 0.
  bool menu_mode = false;
  // The current colours, nibbles 0-15.
  uint8_t foreground = 7, background = 0;
  // Redraws the menu prompt after the key-hint line is cleared (set by the
  // key loop; nothing when unset).
  void (*prompt_redraw)() = nullptr;
};
AreaState& area_state();

// The attribute of the current colours.
uint8_t current_attribute();

// The clipboard: one for the run.
struct Clipboard {
  bool full = false;
  int16_t width = 0;
  // The area it was taken from: first line (1-based), left column (1-78).
  int16_t source_line = 0, source_left = 0;
  // Far pointers to the rows, ended by -1/-1; 0 before the first copy.
  farptr rows = 0;
  int16_t row_count = 0;
  // The copied field entries (15 bytes each, as the field table's).
  farptr fields = 0;
  int16_t field_count = 0;
};
Clipboard& clipboard();

// Marks an area from the cursor: 13 after Enter (types 0 and 1), 0 after a
// copy or cut, -1 after Esc.
int area_mark(int type);
// Copies the marked area into the clipboard; with cut the cells become
// blanks in the current attribute and the fields leave the table.
void area_copy(bool cut);
inline void area_cut() { area_copy(true); }
inline void area_copy_only() { area_copy(false); }
// 1 pasted at the cursor, 0 refused (messages 76, 77, 82).
int area_paste();
void area_box();
// 1 when the area was coloured, 0 when left.
int area_colour();
// 1 when no field lies partly inside the marked area; else message 78
// and 0.
int area_fields_whole();
// 1 when one of count stored cells of line `line` (0-based) from the
// 1-based column holds 0xF9 or 0xFF.
int field_cells_in_range(int line, int column, int count);
// The column just after the field covering (line 0-based, screen column),
// 0 when no field covers it.
int column_after_field(int line, int column);

void key_hint_line(int type);
void key_hint_clear();

void clipboard_free_rows();
void clipboard_free_fields();
// Forgets the clipboard without releasing (the run's chain is gone).
void clipboard_reset();
// A run starts: no clipboard (its blocks went with the last run's chain),
// the current colours white on black, no command word, draw mode off in
// style 0 with the pen down.  The key loops call it before their first
// key.
void area_run_start();

}  // namespace qn::design
