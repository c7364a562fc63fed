// The RPAINT side of the canvas: the three sections of a report screen on
// one canvas (0 heading rows, 1 the request text, 2 body rows), the view
// onto the current section, storing and showing rows, scrolling sideways
// in steps of 8, cells inserted and deleted with the fields behind them,
// the section titles, switching and laying out sections, and the cursor
// move with the field line and the position display.
//
// Screen row r of a section's view shows canvas line top line + (r - its
// first screen row); screen column c shows canvas column offset + c
// (0-based).  The view's current line is the 1-based canvas line of the
// cursor, its current column the 1-based canvas column.
#pragma once
#include <cstdint>
#include <string>

namespace qn::design {

inline constexpr int kRpaintRowCells = 128;
inline constexpr int kRpaintSections = 3;
inline constexpr int kLayoutCodes = 7;
inline constexpr int kRequestSection = 1;

struct Section {
  int16_t top_line = 0, rows_shown = 0, first_screen_row = 0, first_line = 0, line_count = 0, width = 128;
  uint8_t flags = 1;  // bit 0: enabled
  uint8_t cursor_column = 0, cursor_row = 0;
};

// The RPAINT workspace of a run.
struct RpaintSections {
  Section sections[kRpaintSections];
  int16_t current = 0, previous = 0;
  // The layout flags the layout code is chosen by.
  bool layout[kRpaintSections] = {true, true, true};
  // Request rows appended to section 1 (the lines from its first line).
  int request_rows = 0;
  // Section 0's line count came from the size dialog (or the block).
  bool size_changed = false;
  // Section 0's blank rows are written at once (the writer clears it
  // before section 2's rows).
  bool section0_fixed = false;
  // The five limits of the request builder.
  int16_t limits[5] = {150, 150, 150, 150, 150};
};

RpaintSections& rpaint_sections();

// The sections and the view as an RPAINT run starts them.
void rpaint_start();

// Rows shown and first screen row of section k under layout code c; -1
// where the code leaves the section out.
int layout_rows_shown(int k, int code);
int layout_first_row(int k, int code);
// The layout code of three layout flags.
int layout_code(const bool flags[kRpaintSections]);

// ---- rows and the view ------------------------------------------------------------------
int canvas_row_length(int row);
void canvas_store_row(int row, int line);
void canvas_store_view(bool clear);
void canvas_show_line(int line);
void canvas_show(int top_line, bool full);
void canvas_scroll(int lines, int columns);
void canvas_clear_to_end();
// 1 done (or nothing to do), 0 refused (nothing changed).
int canvas_insert_cell(bool shift_fields);
void canvas_delete_cell(bool shift_fields);
bool canvas_blank_work_line();
void canvas_set_size(int width, int lines);
void canvas_text_colours();
void canvas_status_area(int section, bool clear);

// ---- sections ----------------------------------------------------------------------------
void section_titles();
bool section_enabled(int k);
int section_next(int k);
int section_previous(int k);
void section_switch(int k, bool store);
// The section pick list (greyed: disabled); the section chosen, -1 Esc.
int section_menu();
void section_toggle(int k);
void section_apply_layout();
void section_redraw_all(bool store);
// Appends a request row to section 1 (cells in the canvas attribute).
void section_append_text(const std::string& text);
// The request rows of section 1 as texts, in order.
std::string section_text(int k);
// Writes each request row, then line 6 of message 509 and the rows of
// section 2.
void section_write_text();
void section_write_rows();

// ---- the cursor --------------------------------------------------------------------------
// Each part relative (<= 100) or absolute (> 100: row first screen row +
// a - 101, canvas column b - 101); the refused target when it lies
// outside the canvas, else 0.
int rpaint_cursor_move(int row_part, int column_part);
void rpaint_position_display();
void rpaint_field_line();

}  // namespace qn::design
