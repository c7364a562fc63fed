// The canvas line store, the work line, the view and the operations of
// both painter modes (canvas.h).
#include "canvas.h"

#include <algorithm>
#include <cstring>

#include "fields.h"
#include "frame.h"
#include "memory.h"
#include "qn/blocks/recdes.h"
#include "rpaint_area.h"
#include "rpaint_canvas.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

// A line's block and length go together: pointer 0 pairs with length 0. The length counts the
// cells in use, so after a shorter line is stored the block may be larger than the length shows.
struct LineStore {
  farptr cells[kCanvasLines] = {};
  uint16_t length[kCanvasLines] = {};
  uint8_t work[2 * kWorkLineCells] = {};
};

LineStore& store() {
  static LineStore s;
  return s;
}

bool valid_line(int i) { return i >= 0 && i < kCanvasLines; }

}  // namespace

View& view() {
  static View v;
  return v;
}

// The old pointers are overwritten, not released; canvas_clear_all is the routine that gives the
// blocks back during a run.
void canvas_start() {
  store() = LineStore{};
  view() = View{};
  field_tables_start();
}

int line_length(int i) { return valid_line(i) ? store().length[i] : 0; }

const uint8_t* line_cells(int i) {
  if (!valid_line(i) || store().cells[i] == 0 || store().length[i] == 0) return nullptr;
  return mem::at(store().cells[i], 2u * store().length[i]);
}

bool line_has_cells(int i) { return line_length(i) > 0; }

void line_release(int i) {
  if (!valid_line(i)) return;
  LineStore& s = store();
  release(s.cells[i]);
  s.cells[i] = 0;
  s.length[i] = 0;
}

// n is first held to 0-256. Only the length in use decides whether the block is kept: a line of 40
// cells cut to 10 and then given 30 gets a new block.
bool line_store(int i, const uint8_t* cells, int n) {
  if (!valid_line(i)) return false;
  LineStore& s = store();
  n = std::clamp(n, 0, kWorkLineCells);
  if (n == 0 || cells == nullptr) {
    line_release(i);
    return true;
  }
  if (s.cells[i] == 0 || s.length[i] < n) {
    release(s.cells[i]);
    // With pointer and length zeroed, the line counts as empty while allocate runs and never
    // points to the released block.
    s.cells[i] = 0;
    s.length[i] = 0;
    s.cells[i] = allocate(2u * uint32_t(n));
  }
  s.length[i] = uint16_t(n);
  std::memmove(mem::at(s.cells[i], 2u * uint32_t(n)), cells, 2u * size_t(n));
  return true;
}

// The block changes owner without its cells being copied. Moving a line onto itself must stop
// first, since releasing the target would destroy the line being moved.
void line_move(int from, int to) {
  if (!valid_line(from) || !valid_line(to) || from == to) return;
  LineStore& s = store();
  line_release(to);
  s.cells[to] = s.cells[from];
  s.length[to] = s.length[from];
  s.cells[from] = 0;
  s.length[from] = 0;
}

// Cell 3 is bytes 6 and 7 of the line. Either result pointer may be null when the caller wants
// only the other half.
void line_cell(int i, int k, uint8_t* character, uint8_t* attribute) {
  uint8_t ch = ' ', at = colours().canvas;
  if (const uint8_t* c = line_cells(i); c != nullptr && k >= 0 && k < line_length(i)) {
    ch = c[2 * k];
    at = c[2 * k + 1];
  }
  if (character) *character = ch;
  if (attribute) *attribute = at;
}

uint8_t* work_line() { return store().work; }

// Home is the first line of the present view, as top_line is left alone: with top_line 40 the
// current line becomes 41.
void canvas_clear_all(bool clipboard) {
  for (int i = 0; i < kCanvasLines; ++i) line_release(i);
  if (clipboard && rpaint_mode()) rpaint_clipboard_clear();
  field_tables_clear();
  rpaint_sections().request_rows = 0;
  View& v = view();
  scr_set_cursor(v.first_screen_row, rpaint_mode() ? 0 : 1);
  v.current_line = int16_t(v.top_line + 1);
  v.current_column = 1;
  v.last_shown_field = -1;
  scr_set_attr(colours().text);
}

int canvas_has_field_cells(int line, int column, int count) {
  const uint8_t* c = line_cells(line);
  if (c == nullptr || column < 0 || column >= line_length(line)) return 0;
  // The range is cut at the line's end: column 5, count 3 on a line of 7 cells tests cells 5 and
  // 6. A negative count tests none.
  const int end = std::min(line_length(line), column + std::max(count, 0));
  for (int k = column; k < end; ++k)
    if (c[2 * k] == kFieldCell || c[2 * k] == kMarkerCell) return 1;
  return 0;
}

// ---- both modes -----------------------------------------------------------------------

void mode_show(int top_line, bool full) {
  if (rpaint_mode()) canvas_show(top_line, full);
  else paint_show(top_line, full);
}

void mode_store_view(bool clear) {
  if (rpaint_mode()) canvas_store_view(clear);
  else paint_store_view(clear);
}

int mode_insert_cell(bool shift_fields) {
  return rpaint_mode() ? canvas_insert_cell(shift_fields) : paint_insert_cell(shift_fields);
}

int mode_delete_cell(bool shift_fields) {
  if (rpaint_mode()) canvas_delete_cell(shift_fields);
  else paint_delete_cell(shift_fields);
  return 1;
}

int mode_row_length(int row) { return rpaint_mode() ? canvas_row_length(row) : paint_row_length(row); }

// PAINT scrolls by lines only; the column count is dropped there.
void mode_scroll(int lines, int columns) {
  if (rpaint_mode()) canvas_scroll(lines, columns);
  else paint_scroll(lines);
}

void mode_status_area(int size_or_section, bool clear) {
  if (rpaint_mode()) canvas_status_area(size_or_section, clear);
  else paint_status_area(size_or_section, clear);
}

bool mode_section_enabled(int section) { return !rpaint_mode() || section_enabled(section); }

// Ids start at 1, so 0 or an id above the descriptor limit gives a zero pointer, which callers
// must test.
farptr field_record(int id) {
  if (id < 1 || id > int(recdes::MAX_DESCRIPTORS)) return 0;
  return recdes::descriptor(uint32_t(id)).far();
}

}  // namespace qn::design
