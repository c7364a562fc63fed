// The field picker and the placing of a chosen field on the PAINT canvas,
// and the name entry of new fields.
//
// The picker lists the new-field entry (item 0), the temporary fields
// (items -1 .. -n, the newest first) and the master fields of the PAINT
// segments (items 1 .. M).  While an item is current its place is shown at
// the cursor in 0xB0 cells of attribute 0x17.  Enter places the field: the
// entry goes into the field table and its cells (the 0xFF markers and the
// 0xF9 cells, all in the field's colour) onto the canvas, the visible rows
// stored, so that the row emitter finds it.
#pragma once
#include <cstdint>

#include "fields.h"

namespace qn::design {

// The painter's placing options, switched by the menu's internal commands.
struct PlacementOptions {
  bool ask_colour = false;       // option 9: a colour asked for each new field
  bool ask_label = false;        // option 11: kind, label and number asked
  int new_field_kind = 0;        // 0 master, 1 temporary, 2 asked (HEADCM 283 set)
  // The answers kept between calls.
  int last_kind = 0;             // field-kind menu
  int last_label_answer = 0;     // label-question menu
};
PlacementOptions& placement_options();

inline constexpr int kPickOnly = 1;

// The picker: window (unused: the list opens its own window), the screen
// row and column of the placement, the mode word (low half 1: pick only;
// high half: the row of the new-field window).  Pick only: the chosen
// field's id (master > 0, temporary < 0), 0 when left.  Placing: the new
// field's flags | 0x100 (so that a plain field answers non-zero), 0 when
// nothing was placed.
int field_pick(int window, int row, int column, int mode);

// The canvas cells of field entry `index` written in the attribute: the
// leading marker, the 0xF9 cells and, for a single-row field that is not
// display only, the right marker, on every row it covers.  The visible
// rows are stored first and shown again after.
void place_field_cells(int index, uint8_t attribute);
// The attribute of the field's first 0xF9 cell on the canvas (the
// field-mark colour when it has none).
uint8_t field_attribute(int index);
// Cell k (0-based) of canvas line i (0-based) set, the line grown with
// blanks in the canvas attribute where needed.
void canvas_set_cell(int line, int k, uint8_t character, uint8_t attribute);

// Reads a name of up to 12 characters into buffer (13 bytes) at the painter
// cursor; a name in use shows message 86 and is asked again.  With
// allow_empty an empty name is taken.  13 taken, -1 Esc.
int enter_field_name(char* buffer, bool allow_empty);

// 1 when the painter cursor lies in a multi-row field (the view's current
// line and column set from the cursor first).
int cursor_in_multirow_field();

// The painter message last shown by the field commands (0: none since the
// counter was reset), for the callers that report on them.
int last_field_message();
void reset_field_message();
// Shows painter message n and notes it.
void field_message(uint16_t n);

}  // namespace qn::design
