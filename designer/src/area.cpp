// PAINT's area operations and the key-hint line (area.h).
#include "area.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "linedraw.h"
#include "memory.h"
#include "messages.h"
#include "qn/bytes.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

// The first four are single messages given to show_message. kMsgHints is a block of text whose
// numbered lines key_hint_line picks one by one.
constexpr uint16_t kMsgEmpty = 76, kMsgFieldsInTheWay = 77, kMsgSplitField = 78, kMsgNoFit = 82, kMsgHints = 531;
constexpr int kMessageColour = 5;
// Columns count from 1 while the cells of a stored line count from 0, so column c lies at byte 2 *
// (c - 1) of the work line.
constexpr int kFirstColumn = 1, kLastColumn = kPaintRowCells;  // 1, 78
// A paste ends above this line.
constexpr int kPasteLineLimit = 200;
// These are compared with last_scan_code() after read_key_scan() has answered 0. While marking,
// Home, End, PgUp and PgDn move the corner diagonally.
constexpr int kScanUp = 72, kScanLeft = 75, kScanRight = 77, kScanDown = 80, kScanHome = 71, kScanEnd = 79,
              kScanPgUp = 73, kScanPgDn = 81, kScanAltB = 48;
// Laid on with exclusive or, so a second pass brings the attribute back: 0x17 becomes 0x68, then
// 0x17 again. Bit 7 stays as it was.
constexpr uint8_t kHighlight = 0x7F;

// All four edges belong to the area. Lines are canvas lines counted from 0, columns are screen
// columns counted from 1.
struct Rect {
  int top, bottom, left, right;
};

Rect normalised() {
  const AreaState& a = area_state();
  return {std::min(a.anchor_line, a.line), std::max(a.anchor_line, a.line), std::min(a.anchor_column, a.column),
          std::max(a.anchor_column, a.column)};
}

bool inside(const Rect& r, int line, int column) {
  return line >= r.top && line <= r.bottom && column >= r.left && column <= r.right;
}

// The cells the highlight covers: the whole area, or its outline (box).
bool highlighted(const Rect& r, bool outline, int line, int column) {
  if (!inside(r, line, column)) return false;
  return !outline || line == r.top || line == r.bottom || column == r.left || column == r.right;
}

int row_of(int line) { return line - view().top_line + view().first_screen_row; }
bool line_visible(int line) { return line >= view().top_line && row_of(line) <= view().last_screen_row; }

// Flips the highlight of one cell on the screen, not in the store. It keeps no record of what is
// lit, so a caller must flip a cell just once for each change. The painter's position is put back
// because marking takes its cursor from it.
void toggle_cell(int row, int column) {
  Painter& p = painter();
  const int r = p.row, c = p.column;
  p.row = row;
  p.column = column;
  uint8_t cell[2] = {' ', 0};
  scr_read_cell(&cell[0], &cell[1]);
  cell[1] ^= kHighlight;
  scr_put_cells_staying(cell, 1);
  p.row = r;
  p.column = c;
}

// Toggles the visible cells whose highlight differs between two areas.
void rehighlight(const Rect& from, bool from_on, const Rect& to, bool outline) {
  const View& v = view();
  for (int row = v.first_screen_row; row <= v.last_screen_row; ++row) {
    const int line = v.top_line + row - v.first_screen_row;
    // The span takes in both areas, so the rows a shrinking area leaves behind are visited and
    // unlit too.
    const int lo = std::min(from.top, to.top), hi = std::max(from.bottom, to.bottom);
    if (line < lo || line > hi) continue;
    for (int column = kFirstColumn; column <= kLastColumn; ++column) {
      // With from_on false the old area counts as unlit everywhere, which suits rows just
      // repainted from the store.
      const bool was = from_on && highlighted(from, outline, line, column);
      if (was != highlighted(to, outline, line, column)) toggle_cell(row, column);
    }
  }
}

// Call it after the view has scrolled, as the row is worked out from the current top line.
void cursor_to_corner() {
  const AreaState& a = area_state();
  scr_set_cursor(row_of(a.line), a.column);
  field_line_refresh();
}

// A line made at least n cells long in the work line, new cells blank in
// the canvas attribute; its length.
int widen_into_work(int line, int n) {
  // The work line is one shared buffer: what is put here must be stored before the next line is
  // widened. A line of 10 cells with n = 15 gets blanks in cells 10 to 14 and answers 15. With n =
  // 0 the line is copied at its own length.
  uint8_t* w = work_line();
  const int len = line_length(line);
  if (len > 0) std::memcpy(w, line_cells(line), size_t(2 * len));
  for (int k = len; k < n; ++k) w[2 * k] = ' ', w[2 * k + 1] = colours().canvas;
  return std::max(len, n);
}

// Stores the work line, trailing blanks in the canvas attribute dropped.
void store_work(int line, int n) {
  // A blank in any other attribute ends the trimming, so coloured blanks at the end of a line
  // survive.
  const uint8_t* w = work_line();
  while (n > 0 && w[2 * (n - 1)] == ' ' && w[2 * (n - 1) + 1] == colours().canvas) --n;
  // A line with nothing left is released instead of being stored with no cells.
  if (n == 0)
    line_release(line);
  else
    line_store(line, w, n);
}

// Repaints the view from the store at the same top line. Highlights and previews exist on the
// screen alone, so this is also how they are taken off.
void redraw() { paint_show(view().top_line, true); }

// Packs an entry into a clipboard record, the reverse of read_entry. The label goes over as a
// pointer, not as text, so the record and the entry name the same block unless copy_label was
// called first.
void write_entry(uint8_t* rec, const FieldEntry& f) {
  fieldrec::ID.set(rec, f.id);
  fieldrec::WIDTH.set(rec, f.width);
  fieldrec::LINE.set(rec, f.line);
  fieldrec::COLUMN.set(rec, f.column);
  fieldrec::FLAGS.set(rec, f.flags);
  fieldrec::LABEL.set(rec, f.label);
  fieldrec::NUMBER.set(rec, f.number);
  fieldrec::ROWS.set(rec, f.rows);
  fieldrec::KEYWORD.set(rec, f.keyword);
}

FieldEntry read_entry(const uint8_t* rec) {
  FieldEntry f;
  f.id = fieldrec::ID.get(rec);
  f.width = fieldrec::WIDTH.get(rec);
  f.line = fieldrec::LINE.get(rec);
  f.column = fieldrec::COLUMN.get(rec);
  f.flags = fieldrec::FLAGS.get(rec);
  f.label = fieldrec::LABEL.get(rec);
  f.number = fieldrec::NUMBER.get(rec);
  f.rows = fieldrec::ROWS.get(rec);
  f.keyword = fieldrec::KEYWORD.get(rec);
  return f;
}

// Gives the receiver a label block of its own, so that releasing one entry's label leaves the
// other's alone. A field without a label keeps 0.
farptr copy_label(farptr label) { return label != 0 ? label_copy(label_text(label)) : 0; }

// The key loop of the box and colour commands; draw previews the area in
// the current colours (and style).  true for Enter, false for Esc.
bool colour_loop(int* style, const auto& draw) {
  // The colours are changed in the shared area state, so they stay changed after Esc as well. A
  // null style turns the + and - keys off.
  AreaState& a = area_state();
  for (;;) {
    const int key = read_key_scan();
    if (key == 13) return true;
    if (key == 27) return false;
    if (key == 0) {
      const int scan = last_scan_code();
      // Adding 15 under the mask is one step back: 0 becomes 15, and 7 becomes 6. Adding 1 takes
      // 15 round to 0.
      if (scan == kScanUp || scan == kScanLeft)
        a.foreground = uint8_t((a.foreground + 1) & 0x0F);
      else if (scan == kScanRight || scan == kScanDown)
        a.foreground = uint8_t((a.foreground + 15) & 0x0F);
      else if (scan == kScanAltB)
        a.background ^= 0x08;
      else
        continue;
    } else if (key == 'B' || key == 'b') {
      // Steps the low three bits and keeps bit 3, which Alt-B alone flips: 7 goes to 0, and 15
      // goes to 8.
      a.background = uint8_t((a.background & 0x08) | ((a.background + 1) & 0x07));
    } else if (style != nullptr && key == '+') {
      *style = *style == kBoxStyleCount - 1 ? 0 : *style + 1;
    } else if (style != nullptr && key == '-') {
      *style = *style == 0 ? kBoxStyleCount - 1 : *style - 1;
    } else {
      // A key that changes nothing skips the redraw below.
      continue;
    }
    scr_set_colours(a.foreground, a.background);
    draw();
  }
}

// The box character of the area at (line, column), 0 for none.
uint8_t box_char(const Rect& r, int style, int line, int column) {
  // A style holds the horizontal and the vertical character, then the corners: top left, top
  // right, bottom left, bottom right.
  const uint8_t* s = kBoxStyles[style];
  if (line == r.top || line == r.bottom) {
    // An area of one line counts as a bottom edge and gets the bottom corners. In an area of one
    // column the left corner is met first and wins.
    const bool top = line == r.top && line != r.bottom;
    if (column == r.left) return top ? s[2] : s[4];
    if (column == r.right) return top ? s[3] : s[5];
    return column > r.left && column < r.right ? s[0] : 0;
  }
  return inside(r, line, column) && (column == r.left || column == r.right) ? s[1] : 0;
}

// The cells a box must not overwrite, in the preview as in the store.
bool field_char(uint8_t c) { return c == kFieldCell || c == kMarkerCell; }

// Draws on the screen alone. Another style or colour covers the same cells, so the previous
// preview needs no clearing between calls.
void box_preview(const Rect& r, int style) {
  const int row = painter().row, column = painter().column;
  for (int line = r.top; line <= r.bottom; ++line) {
    if (!line_visible(line)) continue;
    for (int c = r.left; c <= r.right; ++c) {
      const uint8_t b = box_char(r, style, line, c);
      if (b == 0) continue;
      scr_set_cursor(row_of(line), c);
      uint8_t here = ' ';
      // The screen cell is read before it is written, so a field under the frame stays visible.
      scr_read_cell(&here, nullptr);
      if (!field_char(here)) scr_put_cell(b, current_attribute());
    }
  }
  scr_set_cursor(row, column);
}

}  // namespace

// One state shared by marking, box, colour and the hint line. It is handed out by reference, so a
// change is seen at once by the others.
AreaState& area_state() {
  static AreaState a;
  return a;
}

Clipboard& clipboard() {
  static Clipboard c;
  return c;
}

// The background fills the high four bits and the foreground the low four: background 1 with
// foreground 14 gives 0x1E.
uint8_t current_attribute() { return uint8_t((area_state().background << 4) | (area_state().foreground & 0x0F)); }

// ---- the key-hint line ---------------------------------------------------------------

void key_hint_line(int type) {
  // The painter's position, attribute and right margin are saved and put back, so the hint can be
  // drawn in the middle of marking.
  const int row = painter().row, column = painter().column;
  const uint8_t attribute = painter().attribute;
  const uint8_t text_attribute = colours().text, key_attribute = uint8_t((colours().text & 0xF0) | 0x0F);
  const farptr m = find_message(kMsgHints);
  // Without the message block the texts are empty, but the key names are still shown.
  auto line = [&](int k) { return m != 0 ? block_line(m, k) : std::string(); };
  std::string cells;
  std::vector<uint8_t> attrs;
  // Text and attributes grow together, one attribute for each byte, so that the drawing loop can
  // use one index for both.
  auto put = [&](const std::string& s, bool key) {
    cells += s;
    attrs.insert(attrs.end(), s.size(), key ? key_attribute : text_attribute);
  };
  const std::string arrows = " \x18 \x19 \x1A \x1B ";
  const bool paint = !rpaint_mode();
  if (type <= kMarkCopy) put(arrows, true), put(line(1) + "    ", false);
  if (type == kHintBox) put("+ - ", true), put(line(2) + " ", false);
  // In rpaint mode the colour keys are left out of the hint.
  if ((type == kHintColour || type == kHintBox || type == kHintColourBoth) && paint) {
    put(type == kHintColourBoth ? arrows : " \x18 \x19 ", true);
    put(line(3) + "  ", false);
    put("B ", true);
    put(line(4) + "  ", false);
    put("Alt-B ", true);
    put(line(5) + " ", false);
  }
  if (type == kHintMove) put(arrows, true), put(line(6) + " ", false);
  if (type == kHintDraw) put(arrows, true), put(line(7) + "    ", false);
  if (type != kHintBox) {
    put(type == kHintDraw ? " Esc/F2" : " Esc", true);
    put(" " + line(8) + "  ", false);
  }
  // In menu mode the hint ends with Enter instead of + and -, in step with area_mark, which
  // ignores those two keys then.
  const int ending = area_state().menu_mode ? kMarkColour : type;
  if (ending == kMarkCopy) {
    put(" + ", true), put(line(10) + "   ", false), put("-", true), put(" " + line(11) + " ", false);
  } else if (ending != kHintDraw) {
    put(" \x11\xC4\xD9 ", true), put(line(9), false);
  }
  // The block can go here because line() has already copied its texts into cells.
  free_text_block(m);
  const int margin = painter().right_margin;
  // The margin is opened to the last screen column so that the whole prompt row can be written.
  painter().right_margin = kScreenColumns - 1;
  scr_set_cursor(kPromptRow, 0);
  scr_repeat_cell(' ', text_attribute, kScreenColumns);
  // A hint longer than the row is cut at the screen's width.
  for (size_t k = 0; k < cells.size() && k < size_t(kScreenColumns); ++k) {
    scr_set_cursor(kPromptRow, int(k));
    scr_put_cell(uint8_t(cells[k]), attrs[k]);
  }
  painter().right_margin = margin;
  scr_set_cursor(row, column);
  scr_set_attr(attribute);
}

void key_hint_clear() {
  const int row = painter().row, column = painter().column;
  const uint8_t attribute = painter().attribute;
  const int margin = painter().right_margin;
  painter().right_margin = kScreenColumns - 1;
  scr_set_cursor(kPromptRow, 0);
  scr_repeat_cell(' ', colours().text, kScreenColumns);
  painter().right_margin = margin;
  scr_set_cursor(row, column);
  scr_set_attr(attribute);
  // The row is left blank unless the caller has set a function to draw its own prompt there.
  if (area_state().prompt_redraw != nullptr) area_state().prompt_redraw();
}

// ---- the field tests --------------------------------------------------------------------

int field_cells_in_range(int line, int column, int count) { return canvas_has_field_cells(line, column - 1, count); }

// Takes a canvas line counted from 0, while entries count lines from 1. A field at column 10 with
// width 5 holds columns 10 to 14 and answers 15. The answer is 0 when no field is there.
int column_after_field(int line, int column) {
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.covers(line + 1) && column >= f.column && column < f.column + f.width) return f.column + f.width;
  }
  return 0;
}

// Answers 1 when no field is cut by the area's edge, otherwise shows the message and answers 0.
// Copy and cut rely on this test having passed, since area_copy looks at a field's first cell
// alone.
int area_fields_whole() {
  const Rect r = normalised();
  for (int line = r.top; line <= r.bottom; ++line) {
    if (!field_cells_in_range(line, r.left, r.right - r.left + 1)) continue;
    for (int i = 0; i < field_count(); ++i) {
      const FieldEntry f = field_get(i);
      const int first = f.column, last = f.column + f.width - 1;
      // For an area of columns 10 to 30, a field at column 25 with width 10 ends at 34: it touches
      // the area, so it goes on to the test below and counts as split.
      if (!f.covers(line + 1) || last < r.left || first > r.right) continue;
      // Split sideways, or a multi-row field that runs out of the area
      // above or below: its rows would travel apart.
      if (first < r.left || last > r.right || f.line < r.top + 1 || f.last_line() > r.bottom + 1) {
        show_message(kMsgSplitField, kMessageColour);
        return 0;
      }
    }
  }
  return 1;
}

// ---- the clipboard -------------------------------------------------------------------------

void clipboard_free_rows() {
  // The table holds one pointer for each copied row and ends at the first 0xFFFFFFFF. The rows go
  // before the table, as their pointers are read from it.
  Clipboard& c = clipboard();
  if (c.rows != 0) {
    uint8_t* t = mem::at(c.rows, uint32_t(4 * (kCanvasLines + 1)));
    for (int k = 0; k <= kCanvasLines; ++k) {
      const farptr p = ld<uint32_t>(t, uint32_t(4 * k));
      if (p == 0xFFFFFFFFu) break;
      release(p);
    }
    release(c.rows);
  }
  c.rows = 0;
  c.row_count = 0;
  c.full = false;
}

// The records own their label copies, so the labels are released before the block that names them.
// The count must still be the one the block was allocated with.
void clipboard_free_fields() {
  Clipboard& c = clipboard();
  if (c.fields != 0) {
    const uint8_t* t = mem::at(c.fields, uint32_t(c.field_count) * fieldrec::BYTES);
    for (int k = 0; k < c.field_count; ++k) release(read_entry(t + k * fieldrec::BYTES).label);
    release(c.fields);
  }
  c.fields = 0;
  c.field_count = 0;
}

void clipboard_reset() { clipboard() = Clipboard{}; }

void area_run_start() {
  // The prompt function belongs to the caller, so it is carried over the reset of the area state.
  const auto redraw_prompt = area_state().prompt_redraw;
  clipboard_reset();
  area_state() = AreaState{};
  area_state().prompt_redraw = redraw_prompt;
  draw_state() = DrawState{};
  run().line_drawing = false;
}

void area_copy(bool cut) {
  Clipboard& c = clipboard();
  const Rect r = normalised();
  // The former contents are released before the new pointers overwrite theirs.
  if (c.full) {
    clipboard_free_rows();
    clipboard_free_fields();
  }
  const int width = r.right - r.left + 1;
  c.width = int16_t(width);
  c.full = true;
  // Kept counting from 1, like the lines of the field entries, so that area_paste can compare them
  // directly.
  c.source_line = int16_t(r.top + 1);
  c.source_left = int16_t(r.left);
  const uint32_t table_bytes = uint32_t(4 * (kCanvasLines + 1));
  c.rows = allocate(table_bytes);
  // Filling with 0xFF makes every unused slot an end mark. The one slot beyond kCanvasLines keeps
  // a mark even when the area is the whole canvas.
  std::memset(mem::at(c.rows, table_bytes), 0xFF, table_bytes);
  const int from = r.left - 1;
  // The cut leaves blanks in the painter's current attribute. cut_path sets that to the canvas
  // attribute first, so store_work can drop them at the end of a line.
  const uint8_t blank_attribute = painter().attribute;
  int k = 0;
  for (int line = r.top; line <= r.bottom; ++line, ++k) {
    const farptr row = allocate(uint32_t(2 * width));
    uint8_t* cells = mem::at(row, uint32_t(2 * width));
    // The row starts out blank, so a canvas line that ends short of the area's right edge still
    // gives a full row.
    cells_blank(cells, colours().canvas, width);
    const int len = line_length(line);
    if (len > from) {
      // With the area starting at cell 7, ten wide, on a line of 12 cells, 5 cells are copied and
      // the other 5 stay blank.
      const int n = std::min(width, len - from);
      std::memcpy(cells, line_cells(line) + 2 * from, size_t(2 * n));
      if (cut) {
        const int total = widen_into_work(line, 0);
        cells_blank(work_line() + 2 * from, blank_attribute, n);
        store_work(line, total);
      }
    }
    st<uint32_t>(mem::at(c.rows, table_bytes), uint32_t(4 * k), row);
  }
  c.row_count = int16_t(k);
  // The fields inside the area, in table order.
  std::vector<FieldEntry> taken;
  // The index moves on only when the entry stays: after an erase the next entry is looked for at
  // the same index.
  for (int i = 0; i < field_count();) {
    const FieldEntry f = field_get(i);
    if (f.line >= r.top + 1 && f.line <= r.bottom + 1 && f.column >= r.left && f.column <= r.right) {
      FieldEntry copy = f;
      // The label is copied before the entry can be erased, so the clipboard does not depend on
      // the field table's copy.
      copy.label = copy_label(f.label);
      taken.push_back(copy);
      if (cut) {
        field_erase(i);
        continue;
      }
    }
    ++i;
  }
  c.field_count = int16_t(taken.size());
  // With no field taken, c.fields stays 0, and area_paste tests for that.
  if (!taken.empty()) {
    const uint32_t bytes = uint32_t(taken.size()) * fieldrec::BYTES;
    c.fields = allocate(bytes);
    uint8_t* t = mem::at(c.fields, bytes);
    for (size_t j = 0; j < taken.size(); ++j) write_entry(t + j * fieldrec::BYTES, taken[j]);
  }
  redraw();
  if (cut) run().modified = true;
}

int area_paste() {
  Clipboard& c = clipboard();
  // The tests and the writing below work on the stored lines, so the view is stored first.
  paint_store_view(false);
  if (!c.full || c.rows == 0) {
    show_message(kMsgEmpty, kMessageColour);
    return 0;
  }
  const View& v = view();
  const int cursor_line = v.top_line + painter().row - v.first_screen_row;
  const int cursor_column = painter().column;
  // Every test comes before the first change, so a refused paste leaves the canvas as it was.
  for (int k = 0; k < c.row_count; ++k) {
    const int line = cursor_line + k;
    if (line < kCanvasLines && field_cells_in_range(line, cursor_column, c.width)) {
      show_message(kMsgFieldsInTheWay, kMessageColour);
      return 0;
    }
  }
  if (cursor_column + c.width - 1 > kLastColumn || cursor_line + c.row_count - 1 >= kPasteLineLimit) {
    show_message(kMsgNoFit, kMessageColour);
    return 0;
  }
  run().modified = true;
  const uint32_t table_bytes = uint32_t(4 * (kCanvasLines + 1));
  const int at = cursor_column - 1;
  for (int k = 0; k < c.row_count; ++k) {
    const farptr row = ld<uint32_t>(mem::at(c.rows, table_bytes), uint32_t(4 * k));
    const uint8_t* cells = mem::at(row, uint32_t(2 * c.width));
    const int line = cursor_line + k;
    // The line is made long enough for the pasted cells first. Blanks from the clipboard overwrite
    // what was there, like other cells.
    const int total = widen_into_work(line, at + c.width);
    std::memcpy(work_line() + 2 * at, cells, size_t(2 * c.width));
    store_work(line, total);
    // Each run of field cells brings its copied entry.
    for (int i = 0; i < c.width; ++i) {
      // Acts on the first field cell of a run alone, so one field is not appended once for each of
      // its cells.
      if (cells[2 * i] != kFieldCell || (i > 0 && cells[2 * (i - 1)] == kFieldCell)) continue;
      // An entry's column is one before its first field cell. With source_left 10 and a run
      // starting at i = 3, the entry sought has column 12; pasted at column 30 it gets 32.
      const int source_column = c.source_left + i - 1;
      const uint8_t* t = c.fields != 0 ? mem::at(c.fields, uint32_t(c.field_count) * fieldrec::BYTES) : nullptr;
      for (int j = 0; j < c.field_count; ++j) {
        FieldEntry f = read_entry(t + j * fieldrec::BYTES);
        // The lower rows of a multi-row field match no entry, since its entry names the first row,
        // so the field is appended once.
        if (f.line != c.source_line + k || f.column != source_column) continue;
        f.line = uint8_t(line + 1);
        f.column = uint8_t(cursor_column + i - 1);
        // A fresh label for each paste leaves the clipboard's own in place, and the same contents
        // can be pasted again.
        f.label = copy_label(f.label);
        // When the entry is not taken, nothing else holds the new label, so it is released here.
        if (field_append(f) < 0) release(f.label);
        break;
      }
    }
  }
  redraw();
  return 1;
}

// ---- marking ----------------------------------------------------------------------------------

int area_mark(int type) {
  // Answers 0 when a copy or cut was done, 13 when Enter ended a box or colour area, and -1 for
  // Esc. After 13 the highlight is still on the screen and the caller must redraw.
  AreaState& a = area_state();
  View& v = view();
  const bool outline = type == kMarkBox;
  paint_store_view(false);
  a.anchor_line = a.line = int16_t(v.top_line + painter().row - v.first_screen_row);
  a.anchor_column = a.column = int16_t(std::clamp(painter().column, kFirstColumn, kLastColumn));
  // The first cell is lit by hand, because rehighlight draws only the difference between two
  // areas.
  toggle_cell(painter().row, a.column);
  key_hint_line(type);
  auto finish_command = [&] {
    // A pending command is used up here and the hint line left as it is; otherwise the hint is
    // cleared.
    if (a.command != 0)
      a.command = 0;
    else
      key_hint_clear();
  };
  // Answers false when the type is not copy or a field would be split. Marking then goes on with
  // the same area.
  auto copy_path = [&]() -> bool {
    if (type != kMarkCopy || !area_fields_whole()) return false;
    area_copy_only();
    finish_command();
    return true;
  };
  auto cut_path = [&]() -> bool {
    if (type != kMarkCopy || !area_fields_whole()) return false;
    const uint8_t attribute = painter().attribute;
    // With the canvas attribute set, the cut cells become plain canvas blanks. The former
    // attribute is put back afterwards.
    scr_set_attr(colours().canvas);
    area_cut();
    scr_set_attr(attribute);
    finish_command();
    run().modified = true;
    return true;
  };
  try {
    for (;;) {
      const int key = read_key_scan();
      // Taken before the corner moves, so that the old and the new area can be compared below.
      const Rect before = normalised();
      int dc = 0, dl = 0;
      if (key == 0) {
        const int scan = last_scan_code();
        if (scan == kScanLeft || scan == kScanHome || scan == kScanEnd) {
          // At the edge column the diagonal keys do nothing at all: the line does not move either.
          if (a.column == kFirstColumn) continue;
          dc = -1;
          dl = scan == kScanHome ? -1 : scan == kScanEnd ? 1 : 0;
        } else if (scan == kScanRight || scan == kScanPgUp || scan == kScanPgDn) {
          if (a.column == kLastColumn) continue;
          dc = 1;
          dl = scan == kScanPgUp ? -1 : scan == kScanPgDn ? 1 : 0;
        } else if (scan == kScanUp) {
          dl = -1;
        } else if (scan == kScanDown) {
          dl = 1;
        } else {
          continue;
        }
      } else if (key == 13) {
        // Commands 2 and 4 make Enter cut, 3 and 5 make it copy. Without a command, Enter does
        // nothing while marking for a copy.
        if (a.command == 2 || a.command == 4) {
          if (cut_path()) return 0;
        } else if (a.command == 3 || a.command == 5) {
          if (copy_path()) return 0;
        } else if (type == kMarkBox) {
          key_hint_clear();
          return 13;
        } else if (type == kMarkColour) {
          key_hint_line(kHintColour);
          return 13;
        }
        continue;
      } else if (key == '+' && !a.menu_mode) {
        if (copy_path()) return 0;
        continue;
      } else if (key == '-' && !a.menu_mode) {
        if (cut_path()) return 0;
        continue;
      } else if (key == 27) {
        redraw();
        key_hint_clear();
        return -1;
      } else {
        continue;
      }
      a.column = int16_t(a.column + dc);
      // At the first or last line a diagonal key still moves the column. The column needs no limit
      // here, as the edge tests above have already turned the key away.
      if (dl < 0 && a.line > 0) a.line = int16_t(a.line - 1);
      if (dl > 0 && a.line < v.line_count - 1) a.line = int16_t(a.line + 1);
      if (a.line < v.top_line || row_of(a.line) > v.last_screen_row) {
        // The view follows the corner one line; the rows come back from
        // the store and the highlight is laid on again.
        paint_store_view(false);
        // The corner moves one line for a key, so scrolling one line is enough to bring it back
        // into view.
        paint_show(a.line < v.top_line ? a.line : v.top_line + 1, true);
        // The repainted rows carry no highlight, so the whole new area is lit instead of just the
        // difference.
        rehighlight(before, false, normalised(), outline);
      } else {
        rehighlight(before, true, normalised(), outline);
      }
      cursor_to_corner();
    }
  } catch (...) {
    // A break ends the run: the highlight is taken off the screen first.
    redraw();
    throw;
  }
}

// ---- box and colour ----------------------------------------------------------------------------

void area_box() {
  const int row = painter().row, column = painter().column;
  const uint8_t attribute = painter().attribute;
  // Used on every way out: it takes off the highlight or preview and puts the cursor back where
  // the command began.
  auto back = [&] {
    redraw();
    scr_set_cursor(row, column);
    field_line_refresh();
  };
  if (area_mark(kMarkBox) < 0) {
    back();
    return;
  }
  const Rect r = normalised();
  int style = 0;
  key_hint_line(kHintBox);
  // Takes off the marking highlight, so that the preview is drawn over the cells as stored.
  redraw();
  scr_set_colours(area_state().foreground, area_state().background);
  box_preview(r, style);
  const bool enter = colour_loop(&style, [&] { box_preview(r, style); });
  key_hint_clear();
  if (enter) {
    scr_set_colours(area_state().foreground, area_state().background);
    for (int line = r.top; line <= r.bottom; ++line) {
      // Short lines are widened to the right edge so that the frame has cells to go into. Widened
      // blanks left unused at the end are dropped again by store_work.
      const int total = widen_into_work(line, r.right);
      uint8_t* w = work_line();
      for (int c = r.left; c <= r.right; ++c) {
        const uint8_t b = box_char(r, style, line, c);
        // Inner cells and field cells keep both their character and their attribute.
        if (b == 0 || field_char(w[2 * (c - 1)])) continue;
        w[2 * (c - 1)] = b;
        w[2 * (c - 1) + 1] = current_attribute();
      }
      store_work(line, total);
    }
    run().modified = true;
  }
  scr_set_attr(attribute);
  back();
}

int area_colour() {
  const int row = painter().row, column = painter().column;
  const uint8_t attribute = painter().attribute;
  // On Esc area_mark has already redrawn the view and cleared the hint, so nothing is left to
  // undo.
  if (area_mark(kMarkColour) < 0) return 0;
  AreaState& a = area_state();
  const Rect r = normalised();
  redraw();
  // The choice starts from the canvas colours: 0x1F gives foreground 15 and background 1.
  a.foreground = uint8_t(colours().canvas & 0x0F);
  a.background = uint8_t(colours().canvas >> 4);
  auto preview = [&] {
    const int pr = painter().row, pc = painter().column;
    for (int line = r.top; line <= r.bottom; ++line) {
      if (!line_visible(line)) continue;
      for (int c = r.left; c <= r.right; ++c) {
        scr_set_cursor(row_of(line), c);
        uint8_t cell[2] = {' ', 0};
        scr_read_cell(&cell[0], &cell[1]);
        // Field cells keep their attribute, here as in the store below. Marker cells are coloured,
        // although a box leaves them alone.
        if (cell[0] == kFieldCell) continue;
        cell[1] = current_attribute();
        scr_put_cells_staying(cell, 1);
      }
    }
    scr_set_cursor(pr, pc);
  };
  preview();
  // Without a style, + and - are ignored, and the colour keys alone redraw the preview.
  const bool enter = colour_loop(nullptr, preview);
  key_hint_clear();
  if (enter) {
    // The preview is on the screen only: the store is as it was.
    redraw();
    scr_set_colours(a.foreground, a.background);
    for (int line = r.top; line <= r.bottom; ++line) {
      // Widening lets the colour reach the right edge even where the line's text ends sooner.
      const int total = widen_into_work(line, r.right);
      uint8_t* w = work_line();
      for (int c = r.left; c <= r.right; ++c)
        if (w[2 * (c - 1)] != kFieldCell) w[2 * (c - 1) + 1] = current_attribute();
      // Coloured blanks are kept: only trailing canvas blanks go.
      store_work(line, total);
    }
    run().modified = true;
  }
  // After Esc this takes the preview off; after Enter it shows the stored colours.
  redraw();
  scr_set_attr(attribute);
  scr_set_cursor(row, column);
  field_line_refresh();
  return enter ? 1 : 0;
}

}  // namespace qn::design
