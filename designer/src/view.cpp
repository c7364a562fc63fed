// The PAINT view, its rows and cells, the line operations, multi-row
// fields, the status area and the field line (view.h).
#include "view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "messages.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/recdes.h"
#include "screen.h"

namespace qn::design {

namespace {

// Moves cells between the screen rows being painted and the stored canvas lines, and keeps the
// field table in step when cells or lines shift. Edits live on the screen first, so a row has to
// be stored through the shared work line before it scrolls away or is redrawn from the canvas. The
// view record holds the top line, the geometry and the cursor's canvas position, which is
// recomputed from the painter cursor before field work. The status area size sets how many rows
// the view has and which top lines it can scroll to.
constexpr int kFirstColumn = 1;
constexpr int kLastColumn = kPaintRowCells;  // 78
constexpr int kShownCells = 79;
constexpr uint8_t kTitleBarChar = 223;

constexpr uint16_t kMsgFieldLine = 508, kMsgCopyRows = 520, kMsgStatusSize = 529, kMsgKeywords = 534;
constexpr uint16_t kMsgTableFull = 60, kMsgPlainChars = 74;
constexpr uint16_t kMsgCopyNoRoomOne = 653, kMsgCopyNoRoom = 654, kMsgInsertNoRoomOne = 655, kMsgInsertNoRoom = 656;
constexpr int kNoticeColour = 5;
constexpr int kWindowColour = 2;

void clear_view_rows(int first, int last, uint8_t attribute) {
  // A scroll count of 0 serves as a clear of the whole window, not as a scroll by nothing.
  scr_scroll_up(0, first, kFirstColumn, last, kLastColumn, attribute);
}

// Canvas line `line` on screen row `row` from column 1, at most 79 cells;
// with `fill` the rest of the 79 columns becomes blanks in the canvas
// attribute.
void show_line(int row, int line, bool fill) {
  // One cell more than a row stores can be drawn, so column 79 is painted but is not read back by
  // paint_row_length.
  const int n = std::min(line_length(line), kShownCells);
  cells_write_at(row, kFirstColumn, line_cells(line), n);
  if (fill) cells_blank_at(row, kFirstColumn + n, kShownCells - n, colours().canvas);
}

// The cursor's canvas line and column from the painter cursor.
void sync_current() {
  View& v = view();
  v.current_line = int16_t(v.top_line + painter().row - v.first_screen_row + 1);
  v.current_column = int16_t(painter().column);
}

// Takes a 0-based canvas index, not the 1-based line of a field entry; -1 means the line is
// outside the view and has to be edited in the canvas.
int view_row_of_line(int line_index) {
  const View& v = view();
  const int row = line_index - v.top_line + v.first_screen_row;
  return row >= v.first_screen_row && row <= v.last_screen_row ? row : -1;
}

uint16_t block_width_of(farptr block) { return textblock::WIDTH.get(mem::at(block, textblock::LINES)); }

// Accepts the plain "+", "-" and "|" next to the box and shading characters, so that a neighbour
// that plain_line_chars has already converted still counts as part of a line.
bool is_line_char(uint8_t c) { return c == '+' || c == '-' || c == '|' || (c >= 176 && c <= 219); }

// A number typed into the window's row: the entry's answer and the value;
// false on Esc.
bool ask_number(int window, int row, const std::string& prompt, int digits, int mask, int* value) {
  // Room for seven digits and the terminator; the callers ask for at most three.
  char text[8] = {};
  win_goto(window, row, 0);
  win_write_attr(window, (prompt + " ").c_str());
  const int answer = text_entry(text, digits, 0, mask);
  // On Esc the value stays as the caller set it, so the dialogs can start from 0.
  if (answer != kEntryAccepted) return false;
  *value = std::atoi(text);
  return true;
}

}  // namespace

StatusGeometry status_geometry(int size) {
  const int a = std::clamp(size, 1, 4);
  const int rows = 24 - a;
  return {23 - a, rows, a == 1 ? 23 : 25 - a, a == 1 ? -1 : 24 - a, rows * (kPaintLineCount / rows - 1)};
}

// ---- rows and the view --------------------------------------------------------------

int paint_row_length(int row) {
  // The result is twofold: the length is returned and the cells stay in the shared work line,
  // where paint_store_row picks them up. Any other use of the work line in between destroys them.
  uint8_t* work = work_line();
  cells_blank(work, colours().canvas, kWorkLineCells);
  cells_read_at(row, kFirstColumn, work, kPaintRowCells);
  // A blank is dropped only when its attribute is the canvas attribute too. A trailing blank in
  // another colour is visible painting and stays part of the line.
  int n = kPaintRowCells;
  while (n > 0 && work[2 * (n - 1)] == ' ' && work[2 * (n - 1) + 1] == colours().canvas) --n;
  return n;
}

void paint_store_row(int row, int line) {
  // This call must come first, since it fills the work line that the store below reads.
  const int n = paint_row_length(row);
  line_store(line, work_line(), n);
}

// Writes each view row to its canvas line, then blanks the rows if asked. Clearing touches the
// screen alone, so the stored lines keep their cells.
void paint_store_view(bool clear) {
  const View& v = view();
  for (int i = 0; i <= v.last_screen_row; ++i) paint_store_row(i, v.top_line + i);
  if (clear) clear_view_rows(0, v.last_screen_row, colours().canvas);
}

// The full form redraws each row from the canvas. The other form scrolls by a single row whatever
// the distance, so it expects a top line one above or below the current one. Neither stores
// anything: edits on the rows that are overwritten or pushed out must have been stored before.
void paint_show(int top_line, bool full) {
  CursorKept keep;
  View& v = view();
  if (full) {
    v.top_line = int16_t(top_line);
    for (int i = 0; i < v.rows_shown; ++i) show_line(i, top_line + i, true);
    return;
  }
  if (top_line == v.top_line) return;
  if (top_line > v.top_line) {
    // The scroll leaves the exposed row blank in the canvas attribute, which is why the line is
    // then shown without fill.
    scr_scroll_up(1, 0, kFirstColumn, v.last_screen_row, kLastColumn, colours().canvas);
    show_line(v.last_screen_row, top_line + v.last_screen_row, false);
  } else {
    scr_scroll_down(1, 0, kFirstColumn, v.last_screen_row, kLastColumn, colours().canvas);
    show_line(0, top_line, false);
  }
  v.top_line = int16_t(top_line);
}

void paint_scroll(int n) {
  CursorKept keep;
  View& v = view();
  if (n == 0) {
    // A redraw: every row from its line, the empty ones blank, so that no
    // old cell is stored back as text later.
    for (int i = 0; i < v.rows_shown; ++i) show_line(i, v.top_line + i, true);
    return;
  }
  if (n > 0 && v.top_line + n <= v.highest_top) {
    for (int i = 0; i < n && i <= v.last_screen_row; ++i) paint_store_row(i, v.top_line + i);
    scr_scroll_up(n, 0, kFirstColumn, v.last_screen_row, kLastColumn, colours().canvas);
    v.top_line = int16_t(v.top_line + n);
    for (int i = 0; i < n && i <= v.last_screen_row; ++i) {
      const int line = v.top_line + v.last_screen_row - i;
      if (line_has_cells(line)) show_line(v.last_screen_row - i, line, false);
    }
  } else if (n < 0 && v.top_line + n >= 0) {
    const int m = -n;
    // The mirror case: the bottom rows leave the view, so they are stored from the last row
    // upwards. The bound on k keeps a step larger than the view within its rows.
    for (int k = 0; k < m && k <= v.last_screen_row; ++k)
      paint_store_row(v.last_screen_row - k, v.top_line + v.last_screen_row - k);
    scr_scroll_down(m, 0, kFirstColumn, v.last_screen_row, kLastColumn, colours().canvas);
    v.top_line = int16_t(v.top_line + n);
    for (int i = 0; i < m && i <= v.last_screen_row; ++i)
      if (line_has_cells(v.top_line + i)) show_line(i, v.top_line + i, false);
  }
}

void paint_clear_to_end() {
  Painter& p = painter();
  // The blanks take the painter's attribute, not the canvas one. If the two differ, they count as
  // painted cells and lengthen the stored row.
  cells_blank_at(p.row, p.column, kLastColumn - p.column + 1, p.attribute);
  sync_current();
  fields_cut_right();
  run().modified = true;
  // field_line_refresh compares table indexes only. After a change to the table the same index may
  // stand for another field, so the remembered index is dropped to have a field found there drawn
  // anew.
  view().last_shown_field = -1;
  field_line_refresh();
}

int paint_insert_cell(bool shift_fields) {
  const int c = painter().column;
  if (c >= kLastColumn) return 0;
  uint8_t cells[2 * kScreenColumns];
  // The cells from the cursor to column 77 are copied one column to the right, and the cell at 78
  // drops out. At column 76, cells 76 and 77 land on 77 and 78. The cursor cell itself is not
  // blanked, so it stands there twice until something is typed over it.
  cells_read_at(painter().row, c, cells, kLastColumn - c);
  cells_write_at(painter().row, c + 1, cells, kLastColumn - c);
  run().modified = true;
  // Rows changed on behalf of a multi-row field pass false here; moving fields again for them
  // would shift the entries more than once.
  if (!shift_fields) return 1;
  sync_current();
  const View& v = view();
  for (int i = 0; i < field_count(); ++i) {
    FieldEntry f = field_get(i);
    // A field that starts left of the cursor keeps its column even when the cursor is inside it;
    // those starting at the cursor or beyond move.
    if (!f.covers(v.current_line) || f.column < v.current_column) continue;
    // The column is a byte, so it stops at 255 instead of wrapping to 0.
    f.column = uint8_t(std::min(f.column + 1, 255));
    field_set(i, f);
    if (f.rows > 0) multirow_insert_cell(f);
  }
  return 1;
}

void paint_delete_cell(bool shift_fields) {
  const int c = painter().column;
  // At column 78 there is nothing to pull in, so zero cells are copied and the last column is just
  // blanked.
  if (c <= kLastColumn) {
    uint8_t cells[2 * kScreenColumns];
    cells_read_at(painter().row, c + 1, cells, kLastColumn - c);
    cells_write_at(painter().row, c, cells, kLastColumn - c);
    cells_blank_at(painter().row, kLastColumn, 1, colours().canvas);
  }
  run().modified = true;
  if (!shift_fields) return;
  sync_current();
  const View& v = view();
  for (int i = 0; i < field_count(); ++i) {
    FieldEntry f = field_get(i);
    if (!f.covers(v.current_line) || f.column < v.current_column) continue;
    // Columns start at 1, which is the lowest value an entry can be moved to.
    f.column = uint8_t(std::max(f.column - 1, 1));
    field_set(i, f);
    if (f.rows > 0) multirow_delete_cell(f);
  }
}

// ---- multi-row fields ----------------------------------------------------------------

namespace {

// The further rows of a multi-row field get the cursor column's cell
// doubled (insert) or removed: on screen for a row in the view, in the
// stored line for the others.
void multirow_cell(const FieldEntry& field, bool insert) {
  // The cell edited is the cursor's column, taken from the view record, so sync_current must have
  // run before. The field passed in supplies only the range of lines.
  const View& v = view();
  const int k = v.current_column - 1;
  for (int l = field.line; l < field.line + field.rows; ++l) {
    // The caller has already changed the cursor's own row.
    if (l == v.current_line) continue;
    const int index = l - 1;
    const int row = view_row_of_line(index);
    if (row >= 0) {
      // The painter row is moved for the duration of the edit while its column stays, so the same
      // column is changed in each row; the cursor is put back at the end of the pass.
      CursorKept keep;
      painter().row = row;
      if (insert)
        mode_insert_cell(false);
      else if (rpaint_mode())
        mode_delete_cell(false);
      else
        paint_delete_cell(false);
      continue;
    }
    const int n = line_length(index);
    // A cell past the line's used length has nothing behind it to shift.
    if (k < 0 || k >= n) continue;
    uint8_t* work = work_line();
    std::memcpy(work, line_cells(index), 2u * size_t(n));
    if (insert) {
      // A line that already fills the work line is left as it is, since one more cell would
      // overrun the buffer.
      if (n >= kWorkLineCells) continue;
      // Source and target overlap, hence memmove. With k = 1, "ABCD" becomes "ABBCD" here and
      // "ACD" in the delete branch.
      std::memmove(work + 2 * (k + 1), work + 2 * k, 2u * size_t(n - k));
      line_store(index, work, n + 1);
    } else {
      std::memmove(work + 2 * k, work + 2 * (k + 1), 2u * size_t(n - k - 1));
      line_store(index, work, n - 1);
    }
  }
}

}  // namespace

void multirow_insert_cell(const FieldEntry& field) { multirow_cell(field, true); }
void multirow_delete_cell(const FieldEntry& field) { multirow_cell(field, false); }

// Starts at the second row, as the first is left to the caller. With column 10 and width 4, index
// 9 gets the marker and 10-12 get field cells. Cells outside that span keep their content, and a
// shorter line is lengthened to the field's end.
void multirow_fill_rows(const FieldEntry& field) {
  if (field.rows < 2 || field.column < 1 || field.width < 1) return;
  const int first = field.column - 1;
  const int end = std::min(first + int(field.width), kWorkLineCells);
  for (int r = 1; r < field.rows; ++r) {
    const int index = field.line - 1 + r;
    if (index >= kCanvasLines) break;
    const int n = line_length(index);
    uint8_t* work = work_line();
    // Blanking the whole work line first turns a gap between a short line's end and the field into
    // canvas blanks rather than leftovers of earlier work.
    cells_blank(work, colours().canvas, kWorkLineCells);
    if (n > 0) std::memcpy(work, line_cells(index), 2u * size_t(std::min(n, kWorkLineCells)));
    for (int k = first; k < end; ++k) {
      work[2 * k] = k == first ? kMarkerCell : kFieldCell;
      work[2 * k + 1] = colours().canvas;
    }
    line_store(index, work, std::max(n, end));
  }
}

// ---- lines -----------------------------------------------------------------------------

int last_used_line() {
  // Counts in 1-based lines, so the answer doubles as the number of lines in use from the top.
  for (int l = std::min<int>(view().line_count, kCanvasLines); l >= 1; --l)
    if (line_has_cells(l - 1)) return l;
  return 0;
}

// Opens n empty lines at the cursor line, which itself moves down. The view must have been stored
// beforehand, because the final redraw takes its rows from the canvas.
void lines_insert(int n) {
  View& v = view();
  sync_current();
  const int b = last_used_line();
  // At least one line stays free at the end. With 200 lines, 190 of them used, a request for 12
  // shows the message and is cut to 9; the insert then goes on with that.
  if (n + b >= v.line_count) {
    show_message(v.line_count - b == 1 ? kMsgInsertNoRoomOne : kMsgInsertNoRoom, kNoticeColour);
    n = v.line_count - b - 1;
  }
  if (n <= 0) return;
  const int cursor = v.current_line - 1;
  // The last n lines are released first as they are about to receive others. The moves then run
  // from the bottom up, so no line is moved onto one that still waits for its own move.
  for (int i = v.line_count - n; i < v.line_count; ++i) line_release(i);
  for (int i = v.line_count - 1 - n; i >= cursor; --i) line_move(i, i + n);
  fields_rows_inserted(n);
  run().modified = true;
  v.last_shown_field = -1;
  mode_show(v.top_line, true);
  field_line_refresh();
}

void line_delete() {
  View& v = view();
  sync_current();
  // The fields are adjusted while the cursor line still stands for the deleted line.
  fields_row_deleted();
  const int row = painter().row;
  // The rows below the cursor move up on the screen itself, so their unsaved edits survive without
  // a store. Just the row entering at the bottom has to come from the canvas.
  scr_scroll_up(1, row, kFirstColumn, v.last_screen_row, kLastColumn, colours().canvas);
  const int cursor = v.current_line - 1;
  line_release(cursor);
  // Runs downwards, the opposite of the insert: each line moves into the place emptied before it.
  for (int i = cursor + 1; i < v.line_count; ++i) line_move(i, i - 1);
  line_release(v.line_count - 1);
  const int bottom = v.top_line + v.last_screen_row;
  if (line_has_cells(bottom)) {
    CursorKept keep;
    show_line(v.last_screen_row, bottom, false);
  }
  run().modified = true;
  v.last_shown_field = -1;
  field_line_refresh();
}

// Asks for the number of copies and, where numbered fields are on the row, for a number step. Then
// it opens the lines and fills them from the source. Esc at either question ends the command
// before any line has moved.
void line_copy_dialog() {
  const farptr text = find_message(kMsgCopyRows);
  if (text == 0) {
    message_missing(kMsgCopyRows);
    return;
  }
  View& v = view();
  // The source is read from the canvas later, so what is on the screen must be stored now, before
  // the window covers it.
  mode_store_view(false);
  sync_current();
  CursorKept keep;
  const int i = v.current_line - 1;
  const int w = mode_row_length(painter().row);
  const int b = last_used_line();
  // The window starts below a cursor in rows 0-11 and above one from row 12 on, so the line being
  // copied stays in sight.
  const int top = painter().row < 12 ? 13 : 8;
  const int window = win_open(top, 15, 3, block_width_of(text) + 6, kWindowColour, 2);
  int n = 0;
  if (!ask_number(window, 0, block_line(text, 1), 3, kAcceptDigits, &n)) {
    win_close(window);
    free_text_block(text);
    return;
  }
  // The same limit as in lines_insert. That function trims its own copy of n, so trimming here
  // first keeps the number of lines opened equal to the number filled below.
  if (b + n >= v.line_count) {
    show_message(v.line_count - b == 1 ? kMsgCopyNoRoomOne : kMsgCopyNoRoom, kNoticeColour);
    n = v.line_count - b - 1;
  }
  if (n <= 0) {
    win_close(window);
    free_text_block(text);
    return;
  }
  int k = 0;
  // When this question is not asked, k stays 0 and the copies carry the source's field numbers
  // unchanged.
  if (!rpaint_mode() && !v.variable_form && row_has_numbered_field(keep.row)) {
    win_clear(window);
    if (!ask_number(window, 0, block_line(text, 2), 2, kAcceptDigits, &k)) {
      win_close(window);
      free_text_block(text);
      return;
    }
  }
  win_close(window);
  free_text_block(text);
  // The questions may have moved the cursor, and lines_insert takes its place from the painter
  // cursor.
  scr_set_cursor(keep.row, keep.column);
  lines_insert(n);
  // The new lines open above the source: with i = 4 and n = 3, the copies go to indexes 4-6 and
  // the source is now at 7.
  const int source = i + n;
  // Taken before anything is appended, so that the loops over the table do not run into the
  // copies' own entries.
  const int sources = field_count();
  int on_source = 0;
  for (int e = 0; e < sources; ++e) on_source += field_get(e).line == source + 1 ? 1 : 0;
  for (int j = 0; j < n; ++j) {
    // A copy is made whole or not at all: its cells never stand without
    // their field entries.  The table stops at 999 entries.
    if (on_source > 0 && field_count() + on_source > kMaxFields - 1) {
      show_message(kMsgTableFull, kNoticeColour);
      break;
    }
    line_store(i + j, line_cells(source), std::min(w, line_length(source)));
    for (int e = 0; e < sources; ++e) {
      const FieldEntry f = field_get(e);
      if (f.line != source + 1) continue;
      FieldEntry copy = f;
      // Each copy gets a label entry of its own, so two fields do not share one.
      copy.label = f.label != 0 ? label_copy(label_text(f.label)) : 0;
      copy.line = uint8_t(i + j + 1);
      // The topmost copy keeps the source's number: number 5 with step 2 gives 5, 7 and 9 on three
      // copies. An unnumbered field stays unnumbered.
      copy.number = f.number != 0 ? uint16_t(f.number + k * j) : 0;
      field_append(copy);
    }
  }
  if (k != 0) {
    // The source fields take the number after the last copy's; after a
    // stop for a full table, after the last copy made.
    for (int e = 0; e < sources; ++e) {
      FieldEntry f = field_get(e);
      if (f.line != source + 1 || f.number == 0) continue;
      f.number = uint16_t(f.number + k * n);
      field_set(e, f);
    }
  }
  run().modified = true;
  mode_show(v.top_line, true);
  v.last_shown_field = -1;
  field_line_refresh();
}

uint8_t plain_box_char(uint8_t c) {
  // The solid block 219 and the shadings 176-178 pass through unchanged; plain_line_chars chooses
  // for them by their neighbours.
  if (c < 179 || c > 218) return c;
  if (c == 179 || c == 186) return '|';
  if (c == 196 || c == 205) return '-';
  return '+';
}

int plain_line_chars() {
  if (ask_question(kMsgPlainChars, 5) != 1) return 0;
  mode_store_view(false);
  View& v = view();
  const int last = std::min<int>(v.line_count, kCanvasLines - 1);
  // Answers false outside the canvas or past a line's end, so the tests above and below need no
  // checks of their own.
  auto line_char_at = [](int line, int k) {
    if (line < 0 || line >= kCanvasLines || k < 0 || k >= line_length(line)) return false;
    return is_line_char(line_cells(line)[2 * k]);
  };
  for (int l = 0; l <= last; ++l) {
    const int n = line_length(l);
    if (n == 0) continue;
    uint8_t* work = work_line();
    std::memcpy(work, line_cells(l), 2u * size_t(n));
    bool changed = false;
    for (int k = 0; k < n; ++k) {
      const uint8_t c = work[2 * k];
      // Field and marker cells lie above 127 as well; converting them would destroy the fields.
      if (c < 128 || c == kFieldCell || c == kMarkerCell) continue;
      uint8_t plain = c;
      if (c >= 179 && c <= 218) {
        plain = plain_box_char(c);
      } else if ((c >= 176 && c <= 178) || c == 219) {
        // A shading or block cell has no direction of its own. With line characters only to its
        // left or right it becomes "-", only above or below "|"; with both kinds or none it
        // becomes "+".
        const bool vertical = line_char_at(l - 1, k) || line_char_at(l + 1, k);
        // Reads the stored line rather than the work copy, so the left neighbour is still seen as
        // it was before conversion.
        const bool horizontal = (k > 0 && is_line_char(line_cells(l)[2 * (k - 1)])) || (k + 1 < n && is_line_char(line_cells(l)[2 * (k + 1)]));
        plain = vertical && !horizontal ? '|' : horizontal && !vertical ? '-' : '+';
      }
      if (plain != c) {
        work[2 * k] = plain;
        changed = true;
      }
    }
    if (changed) line_store(l, work, n);
  }
  run().modified = true;
  mode_show(v.top_line, true);
  field_line_refresh();
  return 1;
}

// ---- the status area and the field line -------------------------------------------------

void paint_status_area(int size, bool clear) {
  CursorKept keep;
  AttributeKept keep_attribute;
  View& v = view();
  const uint8_t current = painter().attribute;
  if (clear) scr_scroll_up(0, 0, 0, kScreenRows - 2, kScreenColumns - 1, current);
  // Rows 20-23 are cleared for any size, since size 4 reaches up to row 20. With a smaller size
  // some of these belong to the view, so a repaint has to follow.
  scr_scroll_up(0, 20, 0, 23, kScreenColumns - 1, current);
  const int a = std::clamp(size, 1, 4);
  const StatusGeometry g = status_geometry(a);
  v.status_size = int16_t(a);
  v.last_screen_row = int16_t(g.last_screen_row);
  v.rows_shown = int16_t(g.rows_shown);
  v.field_line_row = int16_t(g.field_line_row);
  v.highest_top = int16_t(g.highest_top);
  v.line_count = kPaintLineCount;
  v.first_screen_row = 0;
  if (g.title_row >= 0) {
    const uint8_t* t = crtstr::DESIGN_TITLE.ptr();
    const int len = int(strnlen(reinterpret_cast<const char*>(t), crtstr::DESIGN_TITLE.len));
    // Bar, blank, title, blank and bar add up to 80 cells: a title of 10 gets 34 bar cells on each
    // side.
    const int f = 39 - len / 2;
    const uint8_t bar = uint8_t(colours().text & 0x0F);
    uint8_t cells[2 * kScreenColumns];
    int n = 0;
    auto put = [&](uint8_t c) {
      if (n < kScreenColumns) {
        cells[2 * n] = c;
        cells[2 * n + 1] = bar;
        ++n;
      }
    };
    for (int k = 0; k < f; ++k) put(kTitleBarChar);
    put(' ');
    for (int k = 0; k < len; ++k) put(t[k]);
    put(' ');
    for (int k = 0; k < 78 - len - f; ++k) put(kTitleBarChar);
    Painter& p = painter();
    const int margin = p.right_margin;
    // The title bar runs beyond the view's last column, so the margin is widened for this one
    // write and then restored.
    p.right_margin = kScreenColumns - 1;
    cells_write_at(g.title_row, 0, cells, n);
    p.right_margin = margin;
    scr_scroll_up(0, g.field_line_row, 0, kScreenRows - 2, kScreenColumns - 1, current);
  }
}

void status_size_dialog() {
  const farptr text = find_message(kMsgStatusSize);
  if (text == 0) {
    message_missing(kMsgStatusSize);
    return;
  }
  View& v = view();
  int size = 0;
  {
    CursorKept keep;
    AttributeKept keep_attribute;
    const int window = win_open(-1, -1, 6, block_width_of(text) + 6, kWindowColour, 6);
    win_goto(window, 0, 0);
    win_write_attr(window, (block_line(text, 1) + " " + std::to_string(v.status_size)).c_str());
    win_goto(window, 1, 0);
    win_write_attr(window, (block_line(text, 2) + " " + std::to_string(v.status_size == 0 ? 1 : v.status_size)).c_str());
    bool answered = false;
    // A number outside 1-4 brings the question back; Esc leaves with size still 0, which means no
    // change.
    while (!answered) {
      int value = 0;
      if (!ask_number(window, 3, block_line(text, 3), 1, kAcceptDigits | kRefuseTab, &value)) break;
      if (value >= 1 && value <= 4) {
        size = value;
        answered = true;
      }
    }
    win_close(window);
  }
  free_text_block(text);
  if (size == 0) return;
  if (size != v.status_size) {
    // The rows must be stored under the old geometry; paint_status_area replaces the row count and
    // clears rows that may still hold text.
    paint_store_view(false);
    paint_status_area(size, false);
    scr_set_cursor(0, 1);
    v.top_line = 0;
    v.current_column = 1;
    paint_show(0, true);
    v.last_shown_field = -1;
    field_line_refresh();
  }
  run().modified = true;
}

void field_line_refresh() {
  CursorKept keep;
  AttributeKept keep_attribute;
  View& v = view();
  sync_current();
  const int index = field_at_cursor();
  const uint8_t attribute = uint8_t(colours().text & 0x0F);
  const int row = v.field_line_row;
  // An index at or past the field count is field_at_cursor's answer for no field.
  if (index >= field_count()) {
    if (v.last_shown_field != -1) cells_blank_at(row, 40, 40, attribute);
    v.last_shown_field = -1;
    return;
  }
  if (index == v.last_shown_field) return;
  v.last_shown_field = int16_t(index);
  const FieldEntry f = field_get(index);
  std::string line;
  const farptr m508 = find_message(kMsgFieldLine);
  line += block_line(m508, 3);
  free_text_block(m508);
  line += ":<";
  if (f.label != 0) line += ":" + label_text(f.label) + ".";
  if (f.keyword != 0) {
    const farptr m534 = find_message(kMsgKeywords);
    line += block_line(m534, f.keyword + 1);
    free_text_block(m534);
  }
  // Negative ids name temporary fields and positive ones count master fields from 1. An id of 0 or
  // beyond the master count adds no name.
  if (f.id < 0) {
    line += temp_name(-f.id);
  } else if (f.id > 0 && f.id <= master_field_count()) {
    const uint8_t* name = recdes::field_name(uint32_t(f.id)).ptr();
    // Master names are padded with blanks to a fixed length, so the padding is taken off before
    // the number or the closing bracket follows.
    int n = kNameChars;
    while (n > 0 && name[n - 1] == ' ') --n;
    line.append(reinterpret_cast<const char*>(name), size_t(n));
  }
  if (f.number != 0) line += "(" + std::to_string(f.number) + ")";
  if ((f.flags & kFlagNoClose) == 0) line += ">";
  cells_blank_at(row, 40, 40, attribute);
  uint8_t cells[2 * kScreenColumns];
  // The field line owns 40 columns from column 40; longer text is cut there.
  const int n = std::min<int>(int(line.size()), 40);
  for (int k = 0; k < n; ++k) {
    cells[2 * k] = uint8_t(line[size_t(k)]);
    cells[2 * k + 1] = attribute;
  }
  Painter& p = painter();
  const int margin = p.right_margin;
  p.right_margin = kScreenColumns - 1;
  cells_write_at(row, 40, cells, n);
  p.right_margin = margin;
}

}  // namespace qn::design
