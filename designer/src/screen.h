// The screen designer's screen layer: the painter cursor with its current
// attribute, cell and text output in the manner of a teletype, rectangle
// scrolling, the painter colour set and numbered windows.  Every other part
// of the designer draws through these operations; only this layer calls
// QNSCREEN's _QRNSCR (qn/screen_module.h gives its functions) and the
// engine's pop-up package.
//
// The screen is 80 columns by 25 rows; a position is row x 80 + column.  A
// cell is two bytes, character then attribute, and runs of cells are
// arrays of such pairs.  Buffers are native pointers to the caller's
// bytes.  The layer reports nothing: output past an edge wraps, scrolls
// or is clipped, and an empty text or a count of 0 writes nothing.
#pragma once
#include <cstdint>

#include "qn/mem.h"

namespace qn::design {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
// The cells a run may hold: one screen row.
inline constexpr int kRunCells = kScreenColumns;

// The painter cursor, one for the run.
struct Painter {
  int row = 0, column = 0;
  uint8_t attribute = 0x07;
  int last_row = kScreenRows - 1, last_column = kScreenColumns - 1;
  // Whether scr_putc and window output scroll past the bottom edge.
  bool scrolling = false;
  // The value last passed to the display switch.
  int display_switch = 1;
  // The last column scr_put_cells and scr_put_chars may write (78 for
  // PAINT and MASMEN, 79 for RPAINT) and the matching left margin.
  int right_margin = kScreenColumns - 1;
  int left_margin = 0;
  // The read buffer: one run of cells.
  uint8_t read_buffer[2 * kRunCells] = {};
};

Painter& painter();

// The painter colour set, built by scr_load_colours.
struct PainterColours {
  uint8_t text = 0x07;  // the current attribute after scr_load_colours
  uint8_t highlight_foreground = 0, highlight_background = 0;
  uint8_t canvas = 0x07;
  uint8_t field_mark = 0x07;
  uint8_t background = 0x07;
  uint8_t fill = ' ';  // the background fill character
};

PainterColours& colours();

// ---- the screen ----------------------------------------------------------------
void scr_init();
void scr_paint_background();
void scr_load_colours();
void scr_colour_to_attr(int first, int second, int third, uint8_t* foreground, uint8_t* background);
void scr_display_switch(int value);
void scr_set_cursor(int row, int column);
void scr_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attribute);
void scr_scroll_down(int lines, int top, int left, int bottom, int right, uint8_t attribute);
void scr_read_char(uint8_t* character, uint8_t* attribute);
void scr_read_cell(uint8_t* character, uint8_t* attribute);
// count characters (one byte each) or cells from the cursor.
void scr_read_chars(uint8_t* buffer, int count);
void scr_read_cells(uint8_t* buffer, int count);
// count cells at the cursor, clipped at the right margin, each attribute
// through scr_mono_attr; the cursor moves past the run when advance is
// set.
void scr_put_cells(const uint8_t* cells, int count, bool advance);
inline void scr_put_cells_advancing(const uint8_t* cells, int count) { scr_put_cells(cells, count, true); }
inline void scr_put_cells_staying(const uint8_t* cells, int count) { scr_put_cells(cells, count, false); }
// Characters only, the attributes on the screen kept; the cursor moves.
void scr_put_chars(const uint8_t* characters, int count);
void scr_repeat_char(uint8_t character, int count);
void scr_repeat_cell(uint8_t character, uint8_t attribute, int count);
inline void scr_put_cell(uint8_t character, uint8_t attribute) { scr_repeat_cell(character, attribute, 1); }
void scr_putc(uint8_t character);
void scr_set_scrolling(int flag);
void scr_set_colours(int foreground, int background);
void scr_set_attr(uint8_t attribute);
uint8_t scr_mono_attr(uint8_t attribute);
// limit -1: the whole text up to its NUL; otherwise at most limit
// characters and none from the first blank on.
void scr_write_text(const char* text, bool with_attribute, int limit);
inline void scr_write_plain(const char* text) { scr_write_text(text, false, -1); }
inline void scr_write_attr(const char* text) { scr_write_text(text, true, -1); }
inline void scr_write_word(const char* text, int limit) { scr_write_text(text, false, limit); }
void scr_put_number(int32_t number);
void scr_write_padded(int row, int column, const char* text, int width);

// The painter cursor, or attribute, kept across an operation and put back.
struct CursorKept {
  int row = painter().row, column = painter().column;
  ~CursorKept() { scr_set_cursor(row, column); }
};
struct AttributeKept {
  uint8_t attribute = painter().attribute;
  ~AttributeKept() { scr_set_attr(attribute); }
};
// Cells read, written or blanked at a place of the screen, the painter's
// cursor left where it was.
void cells_read_at(int row, int column, uint8_t* cells, int count);
void cells_write_at(int row, int column, const uint8_t* cells, int count);
void cells_blank_at(int row, int column, int count, uint8_t attribute);

// ---- runs of cells in memory -----------------------------------------------------
void cells_blank(uint8_t* cells, uint8_t attribute, int count);
inline void cells_blank_line(uint8_t* cells) { cells_blank(cells, painter().attribute, kScreenColumns); }
inline void cells_blank_line(uint8_t* cells, uint8_t attribute) { cells_blank(cells, attribute, kScreenColumns); }
void cells_fill(uint8_t* cells, uint8_t character, uint8_t attribute, int count);

// ---- windows ------------------------------------------------------------------------
// Window n is window slot n of the run frame with its pop-up record.  The
// window operations take the record's top and left as TDISP left them.
// Opens a window (top or left -1: centred) in the lowest free slot, the
// painter cursor saved in it, and shows it; the title, when not 0, is the
// far pointer of a length-prefixed text.  Answers the window number, -1
// when all slots are taken.
int win_open(int top, int left, int height, int width, int colour_type, int16_t kind, farptr title = 0);
// Takes the window down, the screen under it restored, and gives the
// cursor and attribute saved in its slot back; a slot not in use is left
// alone.
void win_close(int n);
void win_colours(uint8_t* record, int colour_type);
void win_goto(int n, int row, int column);
void win_putc(int n, uint8_t character);
void win_putc(int n, uint8_t character, uint8_t attribute);
void win_repeat_char(int n, uint8_t character, int count);
void win_repeat_cell(int n, uint8_t character, uint8_t attribute, int count);
void win_write_text(int n, const char* text, bool with_attribute, int limit);
inline void win_write_plain(int n, const char* text) { win_write_text(n, text, false, -1); }
inline void win_write_attr(int n, const char* text) { win_write_text(n, text, true, -1); }
// With attribute, then CR LF; the _mono form takes the attribute exactly
// on a display without colour.
void win_write_line(int n, const char* text);
void win_write_line_mono(int n, const char* text);
// A choice window: shown with its text lines (titles) and choices
// (items), both lists of far pointers to length-prefixed texts, the choice
// loop run and the window taken down.  The choice taken (from 0), -1 for
// Esc, -2 when no slot is free.
int win_choose(int height, int width, int colour_type, int16_t kind, int16_t text_count, farptr texts,
               int16_t choice_count, farptr choices);
void win_clear(int n);
void win_scroll(int n, int lines);
void win_put_number(int n, int32_t number);
int win_width(int n);

// The run buffer scr_write_text gathers a line in: the CRTSTR block from
// byte 810 to its end.
inline constexpr uint32_t kRunBufferOffset = 810;
inline constexpr uint32_t kRunBufferBytes = 1796;

}  // namespace qn::design
