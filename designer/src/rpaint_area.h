// RPAINT's area operations: a rectangle of the current section marked
// with the cursor keys (the view going sideways in steps of 8 and up and
// down a line at a time), copied or cut into the run's clipboard with the
// fields wholly inside it, pasted at the cursor, or framed with a box in
// one of six styles.  Areas are in canvas coordinates: 0-based lines and
// 0-based columns.  A marked cell shows its attribute exclusive-ored with
// 0x7F on the screen only.
#pragma once
#include <cstdint>

namespace qn::design {

struct RpaintArea {
  int16_t anchor_line = 0, anchor_column = 0, line = 0, column = 0;
  // The box style the last box took (0-5).
  int style = 0;
};
RpaintArea& rpaint_area();

// Marks from the cursor: type 1 an outline (for a box), type 2 the whole
// area (for copy or cut; `command` 2 or 4 cuts, 3 or 5 copies on Enter).
// 13 after Enter in outline marking, 0 after a copy or cut, -1 after Esc.
int rpaint_area_mark(int type, int command);
// 1 when no field lies partly inside the marked area; else message 78.
int rpaint_area_fields_whole();
void rpaint_area_copy(bool cut);
// 1 pasted at the cursor, 0 refused (messages 76, 77, 82).
int rpaint_area_paste();
// The box command: mark, then "+" and "-" choose the style, Enter draws.
void rpaint_area_box();
// The menu's area commands in RPAINT mode: 4 marks and cuts, 3 marks and
// copies, 2 marks and cuts for a move (the paste follows with Ctrl-P at
// the place chosen), 5 pastes at the cursor.  13, or -1 on Esc.
int rpaint_area_command(int command);
// The clipboard emptied, its rows released.
void rpaint_clipboard_clear();
// A run starts: the last run's clipboard forgotten (its chain is gone).
void rpaint_clipboard_forget();

}  // namespace qn::design
