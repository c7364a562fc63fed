// RPAINT's area operations (rpaint_area.h).
#include "rpaint_area.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "area.h"
#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "rpaint_canvas.h"
#include "screen.h"

namespace qn::design {

namespace {

// Marks a rectangle on the canvas from the keyboard, then copies, cuts, pastes or frames it.
// Marking keeps a fixed and a moving corner in the record behind rpaint_area(); the copy, the
// field check and the box read the rectangle back from there, so a mark has to come first. Copied
// cells and field records wait in board() until a paste. Fresh edits may exist only on the screen
// when a command starts, so the view is stored first; changes then go into the line store and
// canvas_show draws them from there.
constexpr uint16_t kSplitsField = 78, kEmptyClipboard = 76, kFieldsInTheWay = 77, kNoRoom = 82;
constexpr int kNoticeColour = 2;
constexpr int kShown = kScreenColumns;
constexpr uint8_t kHighlight = 0x7F;

enum Scan : uint8_t { Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81 };

// The clipboard's rows and fields (the run's chain holds them); the
// shared Clipboard record says for the menu bar whether it holds rows.
struct Rows {
  // One memory block per row, two bytes a cell, character then attribute; rpaint_clipboard_clear
  // releases them.
  std::vector<farptr> rows;
  // Copies that keep the lines and columns of their source and have labels of their own; a paste
  // shifts them to the cursor.
  std::vector<FieldEntry> fields;
  int width = 0;
  int source_line = 0, source_left = 0;  // 0-based
};

Rows& board() {
  static Rows r;
  return r;
}

struct Rect {
  int top, bottom, left, right;
};
Rect normalised() {
  const RpaintArea& a = rpaint_area();
  return {std::min(a.anchor_line, a.line), std::max(a.anchor_line, a.line), std::min(a.anchor_column, a.column),
          std::max(a.anchor_column, a.column)};
}

int row_of(int line) { return line - view().top_line + view().first_screen_row; }
bool line_shown(int line) { return row_of(line) >= view().first_screen_row && row_of(line) <= view().last_screen_row; }
int screen_column(int column) { return column - view().offset; }

// The exclusive-or undoes itself, so a cell may be toggled only once per redraw: 0x1F becomes
// 0x60, and a second toggle would bring 0x1F back. Cells outside the view are skipped.
void toggle_cell(int line, int column) {
  const int row = row_of(line), c = screen_column(column);
  if (!line_shown(line) || c < 0 || c >= kShown) return;
  uint8_t cell[2];
  cells_read_at(row, c, cell, 1);
  cell[1] ^= kHighlight;
  cells_write_at(row, c, cell, 1);
}

// The view from the store with the marked area highlighted: whole for
// type 2, its outline for type 1.
void show_marked(int type) {
  // The fresh drawing takes off the previous highlight; without it, cells lying in both the old
  // and the new area would switch back to normal.
  canvas_show(view().top_line, true);
  const Rect r = normalised();
  for (int line = r.top; line <= r.bottom; ++line)
    for (int column = r.left; column <= r.right; ++column)
      if (type == 2 || line == r.top || line == r.bottom || column == r.left || column == r.right)
        toggle_cell(line, column);
  const RpaintArea& a = rpaint_area();
  scr_set_cursor(row_of(a.line), std::clamp(screen_column(a.column), 0, kShown - 1));
  view().current_line = int16_t(a.line + 1);
  view().current_column = int16_t(a.column + 1);
}

// The moving corner one step; the view follows it.
void step(int dl, int dc) {
  RpaintArea& a = rpaint_area();
  View& v = view();
  const Section& sec = rpaint_sections().sections[rpaint_sections().current];
  if (dc < 0 && a.column > 0) --a.column;
  if (dc > 0 && a.column < v.width - 1) ++a.column;
  // The corner stays inside the current section; end_line is one past the last line, hence the
  // limit of end_line - 1 below.
  if (dl < 0 && a.line > sec.first_line) --a.line;
  if (dl > 0 && a.line < v.end_line - 1) ++a.line;
  while (screen_column(a.column) < 0 && v.offset > 0) canvas_scroll(0, -8);
  while (screen_column(a.column) >= kShown && v.offset < v.highest_offset) canvas_scroll(0, 8);
  if (a.line < v.top_line) canvas_show(a.line, false);
  if (a.line > v.top_line + v.rows_shown - 1) canvas_show(a.line - v.rows_shown + 1, false);
}

// Trailing blanks are cut whatever their attribute, so an all-blank line is stored with length 0.
void store_line_cells(int line, const std::vector<uint8_t>& cells) {
  int n = int(cells.size() / 2);
  while (n > 0 && cells[2 * (n - 1)] == ' ') --n;
  line_store(line, cells.data(), n);
}

std::vector<uint8_t> line_copy(int line, int at_least) {
  const int n = std::max(line_length(line), at_least);
  std::vector<uint8_t> cells(2 * size_t(n));
  for (int k = 0; k < n; ++k) line_cell(line, k, &cells[2 * k], &cells[2 * k + 1]);
  return cells;
}

// The preview changes only characters on the screen, while the final pass puts characters and the
// painter's attribute into the store. Both pass over field cells, so a frame never breaks a field.
void box_characters(const Rect& r, int style, bool on_screen) {
  const uint8_t* b = kBoxStyles[std::clamp(style, 0, kBoxStyleCount - 1)];
  const uint8_t attribute = painter().attribute;
  auto put = [&](int line, int column, uint8_t ch) {
    if (on_screen) {
      const int row = row_of(line), c = screen_column(column);
      if (!line_shown(line) || c < 0 || c >= kShown) return;
      uint8_t cell[2];
      cells_read_at(row, c, cell, 1);
      if (cell[0] == kFieldCell || cell[0] == kMarkerCell) return;
      cell[0] = ch;
      cells_write_at(row, c, cell, 1);
      return;
    }
    // The copy has at least r.right + 1 cells, so the column can be indexed even where the stored
    // line is shorter.
    std::vector<uint8_t> cells = line_copy(line, r.right + 1);
    if (cells[2 * column] == kFieldCell) return;
    cells[2 * column] = ch;
    cells[2 * column + 1] = attribute;
    store_line_cells(line, cells);
  };
  for (int line = r.top; line <= r.bottom; ++line) {
    const bool first = line == r.top, last = line == r.bottom;
    if (first || last) {
      // The style bytes are horizontal, vertical, top left, top right, bottom left, bottom right.
      // In a box one row high the row is first and last at once and takes the top corners.
      put(line, r.left, first ? b[2] : b[4]);
      for (int c = r.left + 1; c < r.right; ++c) put(line, c, b[0]);
      if (r.right > r.left) put(line, r.right, first ? b[3] : b[5]);
    } else {
      put(line, r.left, b[1]);
      if (r.right > r.left) put(line, r.right, b[1]);
    }
  }
}

}  // namespace

RpaintArea& rpaint_area() {
  static RpaintArea a;
  return a;
}

void rpaint_clipboard_clear() {
  Rows& b = board();
  for (farptr p : b.rows) release(p);
  for (const FieldEntry& f : b.fields) release(f.label);
  b = Rows{};
  Clipboard& c = clipboard();
  c.full = false;
  c.width = 0;
  c.row_count = 0;
}

// Unlike rpaint_clipboard_clear this releases nothing, because the addresses held here no longer
// belong to the current run.
void rpaint_clipboard_forget() {
  board() = Rows{};
  clipboard().full = false;
}

int rpaint_area_mark(int type, int command) {
  RpaintArea& a = rpaint_area();
  const View& v = view();
  a.anchor_line = a.line = int16_t(v.current_line - 1);
  a.anchor_column = a.column = int16_t(v.current_column - 1);
  // Text typed since the last store is only on the screen, and show_marked draws from the store,
  // so it would be lost without this.
  canvas_store_view(false);
  show_marked(type);
  for (;;) {
    const int key = read_key_scan();
    if (key == 27) {
      canvas_show(view().top_line, true);
      return -1;
    }
    if (key == 13) {
      if (type == 1) {
        canvas_show(view().top_line, true);
        return 13;
      }
      if (command == 0) continue;
      // A refusal stays in the marking loop, so the area can be adjusted and Enter pressed again.
      if (rpaint_area_fields_whole() == 0) {
        show_marked(type);
        continue;
      }
      const bool cut = command == 2 || command == 4;
      if (cut) {
        AttributeKept keep;
        // rpaint_area_copy blanks the cut cells with the painter's attribute, so the canvas colour
        // has to be set before the call.
        scr_set_attr(colours().canvas);
        rpaint_area_copy(true);
        run().modified = true;
      } else {
        rpaint_area_copy(false);
      }
      return 0;
    }
    // Key 0 announces a key known only by its scan code. Home, End, PgUp and PgDn move the corner
    // diagonally.
    if (key != 0) continue;
    switch (last_scan_code()) {
      case Left: step(0, -1); break;
      case Home: step(-1, -1); break;
      case End: step(1, -1); break;
      case Right: step(0, 1); break;
      case PgUp: step(-1, 1); break;
      case PgDn: step(1, 1); break;
      case Up: step(-1, 0); break;
      case Down: step(1, 0); break;
      default: continue;
    }
    show_marked(type);
  }
}

int rpaint_area_fields_whole() {
  const Rect r = normalised();
  for (int line = r.top; line <= r.bottom; ++line) {
    if (canvas_has_field_cells(line, r.left, r.right - r.left + 1) == 0) continue;
    for (int i = 0; i < field_count(); ++i) {
      const FieldEntry f = field_get(i);
      if (!f.covers(line + 1)) continue;
      // Field columns are 0-based and a width of 0 counts as 1. A field at column 10 with width 5
      // covers 10 to 14, so an area starting at column 12 is refused.
      const int first = f.column, last = f.column + std::max<int>(f.width, 1) - 1;
      if (last < r.left || first > r.right) continue;
      if (first < r.left || last > r.right || f.last_line() - 1 > r.bottom || f.line - 1 < r.top) {
        show_message(kSplitsField, kNoticeColour);
        return 0;
      }
    }
  }
  return 1;
}

void rpaint_area_copy(bool cut) {
  const Rect r = normalised();
  rpaint_clipboard_clear();
  Rows& b = board();
  b.width = r.right - r.left + 1;
  b.source_line = r.top;
  b.source_left = r.left;
  const uint8_t blank_attribute = painter().attribute;
  for (int line = r.top; line <= r.bottom; ++line) {
    const farptr row = allocate(2u * uint32_t(b.width));
    uint8_t* cells = mem::at(row, 2u * uint32_t(b.width));
    for (int k = 0; k < b.width; ++k) line_cell(line, r.left + k, &cells[2 * k], &cells[2 * k + 1]);
    b.rows.push_back(row);
    if (cut && line_length(line) > r.left) {
      std::vector<uint8_t> now = line_copy(line, 0);
      for (int k = r.left; k <= r.right && k < int(now.size() / 2); ++k) now[2 * k] = ' ', now[2 * k + 1] = blank_attribute;
      store_line_cells(line, now);
    }
  }
  // The index advances only when nothing was erased, since after field_erase the following field
  // sits at the same index.
  for (int i = 0; i < field_count();) {
    FieldEntry f = field_get(i);
    // Only the field's first cell is tested. That is enough because rpaint_area_mark has already
    // refused areas that split a field; another caller must run rpaint_area_fields_whole first.
    if (f.line - 1 >= r.top && f.line - 1 <= r.bottom && f.column >= r.left && f.column <= r.right) {
      FieldEntry copy = f;
      copy.label = f.label != 0 ? label_copy(label_text(f.label)) : 0;
      b.fields.push_back(copy);
      if (cut) {
        field_erase(i);
        continue;
      }
    }
    ++i;
  }
  Clipboard& c = clipboard();
  c.full = true;
  c.width = int16_t(b.width);
  c.row_count = int16_t(b.rows.size());
  view().last_shown_field = -1;
  canvas_show(view().top_line, true);
}

int rpaint_area_paste() {
  Rows& b = board();
  View& v = view();
  if (b.rows.empty()) {
    show_message(kEmptyClipboard, kNoticeColour);
    return 0;
  }
  canvas_store_view(false);
  const int line0 = v.current_line - 1, column0 = v.current_column - 1;
  const int rows = int(b.rows.size());
  for (int k = 0; k < rows; ++k)
    if (canvas_has_field_cells(line0 + k, column0, b.width) != 0) {
      show_message(kFieldsInTheWay, kNoticeColour);
      return 0;
    }
  // The checks all come before the first write, so a refusal leaves no half-pasted area. For
  // example, 20 cells at column 110 need 130 and do not fit a width of 128.
  if (column0 + b.width > v.width || line0 + rows - 1 >= v.end_line) {
    show_message(kNoRoom, kNoticeColour);
    return 0;
  }
  run().modified = true;
  for (int k = 0; k < rows; ++k) {
    std::vector<uint8_t> cells = line_copy(line0 + k, column0 + b.width);
    std::memcpy(cells.data() + 2 * column0, mem::at(b.rows[size_t(k)], 2u * uint32_t(b.width)), 2u * size_t(b.width));
    store_line_cells(line0 + k, cells);
  }
  for (const FieldEntry& f : b.fields) {
    FieldEntry e = f;
    e.line = uint8_t(line0 + (f.line - 1 - b.source_line) + 1);
    e.column = uint8_t(column0 + (f.column - b.source_left));
    // Each pasted field gets a new label, so the clipboard keeps its own and can be pasted again.
    // If the field cannot be added, nobody else holds the new label and it is released here.
    e.label = f.label != 0 ? label_copy(label_text(f.label)) : 0;
    if (field_append(e) < 0) release(e.label);
  }
  v.last_shown_field = -1;
  canvas_show(v.top_line, true);
  return 1;
}

int rpaint_area_command(int command) {
  if (command == 5) return rpaint_area_paste() == 1 ? 13 : -1;
  return rpaint_area_mark(2, command) < 0 ? -1 : 13;
}

void rpaint_area_box() {
  RpaintArea& a = rpaint_area();
  CursorKept keep;
  if (rpaint_area_mark(1, 0) != 13) {
    canvas_show(view().top_line, true);
    return;
  }
  const Rect r = normalised();
  a.style = 0;
  canvas_show(view().top_line, true);
  box_characters(r, a.style, true);
  for (;;) {
    const int key = read_key_scan();
    if (key == '+' || key == '-') {
      // The choice wraps at both ends: with six styles, "-" at style 0 gives (0 + 5) % 6 = 5.
      a.style = key == '+' ? (a.style + 1) % kBoxStyleCount : (a.style + kBoxStyleCount - 1) % kBoxStyleCount;
      canvas_show(view().top_line, true);
      box_characters(r, a.style, true);
    } else if (key == 13) {
      AttributeKept keep_attribute;
      // The stored box takes its attribute from the painter, so the text colour must be set before
      // box_characters runs.
      scr_set_attr(colours().text);
      box_characters(r, a.style, false);
      run().modified = true;
      canvas_show(view().top_line, true);
      return;
    } else if (key == 27) {
      canvas_show(view().top_line, true);
      return;
    }
  }
}

}  // namespace qn::design
