// The painter's canvas: the 231 lines of cells a screen is painted on, the
// view onto them, and the operations whose body depends on the painter
// mode (HEADCM word 276: 0 PAINT, otherwise RPAINT).
//
// A line is a block of the memory chain holding its cells (two bytes
// each, character then attribute), or nothing for an empty line; its
// length is the count of cells in use.  A line is stored without trailing
// blank cells.  Two characters are reserved inside the canvas: 0xF9 fills
// the cells of a placed field, 0xFF marks the cells before and after a
// field in the PAINT form.
//
// The canvas, the field tables (fields.h) and the view live for one run;
// canvas_start begins them afresh once the run's memory chain exists.
#pragma once
#include <cstdint>

#include "qn/mem.h"

namespace qn::design {

inline constexpr int kCanvasLines = 231;
inline constexpr int kWorkLineCells = 256;
inline constexpr uint8_t kFieldCell = 0xF9;
inline constexpr uint8_t kMarkerCell = 0xFF;
inline constexpr int kPaintRowCells = 78;
inline constexpr int kPaintLineCount = 230;

// The view onto the canvas; lines and columns of the cursor are 1-based
// canvas coordinates.
struct View {
  int16_t width = 79;
  int16_t first_screen_row = 0, last_screen_row = 19, rows_shown = 20;
  int16_t top_line = 0, end_line = kPaintLineCount, highest_top = 200;
  int16_t current_line = 1, current_column = 1;
  int16_t offset = 0, highest_offset = 0;
  int16_t section0_lines = 66;
  int16_t line_count = kPaintLineCount;
  int16_t status_row = 23;
  // PAINT mode: the status-area size (0 before the first setting), the
  // row of the field line and the field the field line shows (-1: none).
  int16_t status_size = 0;
  int16_t field_line_row = 21;
  int16_t last_shown_field = -1;
  // The PAINT variable form ("&" variables) of the block being painted.
  bool variable_form = false;
};

View& view();

// A fresh canvas, field table and temporary-field table for the run: every
// line empty, no fields, the temporary count 1, the view as PAINT starts
// it.  Takes the two tables from the memory chain.
void canvas_start();

// Line i (0-230): its length in cells and its cells (null when empty).
int line_length(int i);
const uint8_t* line_cells(int i);
bool line_has_cells(int i);
// Makes line i hold the first n cells given (n = 0 empties it); an array
// already long enough is kept.  false for a line outside the canvas.
bool line_store(int i, const uint8_t* cells, int n);
void line_release(int i);
// Moves line `from` (its array and length) to `to`, leaving `from` empty;
// a line already at `to` is released first.
void line_move(int from, int to);
// Cell k (0-based) of line i, or a blank in the canvas attribute beyond
// its length.
void line_cell(int i, int k, uint8_t* character, uint8_t* attribute);

// The 512-byte work line (256 cells) a line is assembled in.
uint8_t* work_line();

// Releases every line, empties the field table, sets the temporary count
// back to 1, moves the cursor home and makes the text colours current.
// With the clipboard flag RPAINT's clipboard is emptied too (PAINT's area
// operations keep their own).
void canvas_clear_all(bool clipboard);

// 1 when one of count cells of stored line `line` (0-based) from canvas
// column `column` (0-based) holds 0xF9 or 0xFF; 0 for an empty line or a
// column beyond its length.
int canvas_has_field_cells(int line, int column, int count);

// ---- the operations of both modes --------------------------------------------------
// Each calls the RPAINT routine when the mode word is set, the PAINT one
// otherwise; a side with no routine does nothing (answering non-zero where
// an answer is expected).  The RPAINT sides come with the RPAINT run.
void mode_show(int top_line, bool full);
void mode_store_view(bool clear);
int mode_insert_cell(bool shift_fields);
int mode_delete_cell(bool shift_fields);
int mode_row_length(int row);
void mode_scroll(int lines, int columns);
void mode_status_area(int size_or_section, bool clear);
bool mode_section_enabled(int section);
// The master field record of a field id: its far pointer.
farptr field_record(int id);

}  // namespace qn::design
