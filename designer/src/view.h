// The PAINT view: canvas line i shown on screen row i - top line, canvas
// column c on screen column c; a row holds 78 cells (screen columns
// 1-78).  The rows, the view's redraw and scrolling, cells inserted and
// deleted with the fields behind them, the line operations both key loops
// use, multi-row fields kept in step, the status area with its size dialog
// and the field line.
//
// The visible rows are the authority for what is on screen: an operation
// that reads lines stores them first.
#pragma once
#include <cstdint>

#include "fields.h"

namespace qn::design {

// Status-area sizes 1-4: last screen row, rows shown, field line row, title
// bar row (-1 none) and highest top line.
struct StatusGeometry {
  int last_screen_row, rows_shown, field_line_row, title_row, highest_top;
};
StatusGeometry status_geometry(int size);

// ---- rows and the view --------------------------------------------------------------
// The used length 0-78 of screen row r: its cells from column 1 in the work
// line, trailing blanks in the canvas attribute dropped.
int paint_row_length(int row);
void paint_store_row(int row, int line);
void paint_store_view(bool clear);
void paint_show(int top_line, bool full);
void paint_scroll(int lines);
// Alt-K: the cursor row cleared from the cursor, its fields to the right
// removed.
void paint_clear_to_end();
// 1, or 0 at column 78 (nothing changes).
int paint_insert_cell(bool shift_fields);
void paint_delete_cell(bool shift_fields);

// ---- multi-row fields ----------------------------------------------------------------
void multirow_insert_cell(const FieldEntry& field);
void multirow_delete_cell(const FieldEntry& field);
// The field cells of the rows below a multi-row field's first line.
void multirow_fill_rows(const FieldEntry& field);

// ---- lines -----------------------------------------------------------------------------
// The last line (1 to the line count) that has cells, 0 when none.
int last_used_line();
void lines_insert(int n);
void line_delete();
// Alt-A: the cursor line copied n times with its fields.
void line_copy_dialog();
// Alt-S: box characters turned into "+", "-" and "|"; 1 done, 0 when the
// question was not answered yes.
int plain_line_chars();
// The plain character of a box character 179-218, else the character.
uint8_t plain_box_char(uint8_t c);

// ---- the status area and the field line -------------------------------------------------
void paint_status_area(int size, bool clear);
// Ctrl-T.
void status_size_dialog();
// The field line for the field under the painter cursor: redrawn when the
// field differs from the one shown, cleared when there is none.
void field_line_refresh();

}  // namespace qn::design
