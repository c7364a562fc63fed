// The RPAINT side of the canvas (rpaint_canvas.h).
#include "rpaint_canvas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "block.h"
#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/crtstr.h"
#include "rows_rpaint.h"
#include "screen.h"

namespace qn::design {

namespace {

// Shows three sections of one line store through a single View record that is aimed at one section
// at a time. Typed text lives on the screen until canvas_store_view or canvas_store_row copies it
// back, so code that moves the view stores first, then changes the top line or offset, then lets
// canvas_show draw from the store. section_switch saves the view's place in the old section's
// record and loads the new one; section_apply_layout redistributes the screen rows. Cursor moves
// end by refreshing the field line and the position display, both of which depend on the cursor
// and the view being set already.
constexpr uint16_t kLabels = 508, kSections = 954, kKeywords = 534;
constexpr int kShown = kScreenColumns;  // columns of the view
constexpr int kTitleColumn = 63;
constexpr int kWindowColour = 2;

// Rows shown and first screen row by section and layout code.
constexpr int16_t kLayoutRows[kRpaintSections][kLayoutCodes] = {
    {10, 15, 15, -1, 22, -1, -1}, {5, 6, -1, 6, -1, 22, -1}, {5, -1, 6, 15, -1, -1, 22}};
// A -1 in both tables means the section is not shown under that code. One row is left free below
// each section for its title bar: code 3 puts section 1 on rows 0 to 5, its bar on row 6, section
// 2 on rows 7 to 21 and its bar on row 22.
constexpr int16_t kLayoutFirst[kRpaintSections][kLayoutCodes] = {
    {0, 0, 0, -1, 0, -1, -1}, {11, 16, -1, 0, -1, 0, -1}, {17, -1, 16, 7, -1, -1, 0}};

Section& cur() { return rpaint_sections().sections[rpaint_sections().current]; }

// Keeps the foreground half of the attribute and clears the background: 0x1F becomes 0x0F.
uint8_t text_on_black() { return uint8_t(colours().text & 0x0F); }

// The canvas line of a screen row of the view.
int line_of_row(int row) { return view().top_line + row - view().first_screen_row; }

bool row_in_view(int row) { return row >= view().first_screen_row && row <= view().last_screen_row; }

void fill_blanks(uint8_t* cells, int count, uint8_t attribute) {
  for (int k = 0; k < count; ++k) cells[2 * k] = ' ', cells[2 * k + 1] = attribute;
}

// The section's end line: one past its last line.
int end_line_of(int k) {
  const RpaintSections& s = rpaint_sections();
  const Section& sec = s.sections[k];
  if (k == 0) {
    // Section 0 takes its length from the view, where 0 stands for 66 lines; the other sections
    // use their own line_count, so section 1 ends at 150 + 40 = 190.
    const int n = view().section0_lines == 0 ? 66 : view().section0_lines;
    return sec.first_line + n;
  }
  return sec.first_line + sec.line_count;
}

// The view's frame from the current section's record.
void frame_from_section() {
  View& v = view();
  const Section& sec = cur();
  v.first_screen_row = sec.first_screen_row;
  v.rows_shown = sec.rows_shown;
  v.last_screen_row = int16_t(sec.first_screen_row + sec.rows_shown - 1);
}

void lines_follow(int end) {
  View& v = view();
  const Section& sec = cur();
  v.end_line = int16_t(end);
  v.line_count = int16_t(end - sec.first_line);
  // The last top line that still fills the view: 66 lines with 10 rows shown give 56. For a
  // section shorter than its rows the maximum holds it at first_line, so the view cannot start
  // before the section.
  v.highest_top = int16_t(std::max<int>(end - sec.rows_shown, sec.first_line));
}

// Shows one row of the view from the stored line.
void show_row(int row) {
  const View& v = view();
  uint8_t cells[2 * kShown];
  fill_blanks(cells, kShown, colours().canvas);
  const int line = line_of_row(row);
  const int visible = std::clamp(v.width + 1 - v.offset, 0, kShown);
  for (int c = 0; c < visible; ++c) line_cell(line, v.offset + c, &cells[2 * c], &cells[2 * c + 1]);
  // The row is written in full width, blanks included, so nothing of the line shown there before
  // remains.
  cells_write_at(row, 0, cells, kShown);
}

// Looks the message up and frees it again on each call, so the caller owns only the string; a
// message that is not found gives an empty one.
std::string message_line(uint16_t number, int k) {
  const farptr m = find_message(number);
  std::string s = m != 0 ? block_line(m, k) : std::string();
  free_text_block(m);
  return s;
}

}  // namespace

RpaintSections& rpaint_sections() {
  static RpaintSections s;
  return s;
}

int layout_rows_shown(int k, int code) { return kLayoutRows[k][code]; }
int layout_first_row(int k, int code) { return kLayoutFirst[k][code]; }

// Code 0 stands for all three sections and also for none, so hiding the last visible section
// brings all of them back. Codes 1, 2 and 3 leave out section 2, 1 and 0 in that order; 4, 5 and 6
// show section 0, 1 or 2 alone.
int layout_code(const bool f[kRpaintSections]) {
  const int n = int(f[0]) + int(f[1]) + int(f[2]);
  if (n == 0 || n == 3) return 0;
  if (n == 2) return !f[2] ? 1 : !f[1] ? 2 : 3;
  return f[0] ? 4 : f[1] ? 5 : 6;
}

void rpaint_start() {
  RpaintSections& s = rpaint_sections();
  s = RpaintSections{};
  // The sections use separate ranges of the line store, 0 to 65, 150 to 189 and 70 to 135. They
  // must not overlap, or storing one section would overwrite another.
  s.sections[0] = Section{0, 10, 0, 0, 66, 128, 1, 0, 1};
  s.sections[1] = Section{150, 5, 11, 150, 40, 128, 1, 0, 11};
  s.sections[2] = Section{70, 5, 17, 70, 66, 128, 1, 0, 17};
  View& v = view();
  v.line_count = 66;
  v.highest_top = 56;
  v.last_screen_row = 9;
  v.rows_shown = 10;
  v.first_screen_row = 0;
  v.top_line = 0;
  v.end_line = 66;
  v.current_line = 2;
  v.current_column = 1;
  v.section0_lines = 66;
  // A starting value only; canvas_status_area widens the view to kRpaintRowCells and sets the
  // matching highest offset.
  v.width = 79;
  v.offset = 0;
  v.highest_offset = 0;
  v.status_row = 23;
  v.last_shown_field = -1;
  painter().left_margin = 0;
  painter().right_margin = kScreenColumns - 1;
}

// ---- rows and the view ------------------------------------------------------------------

int canvas_row_length(int row) {
  const View& v = view();
  uint8_t* w = work_line();
  const int cells = std::min(v.width + 2, kWorkLineCells);
  // The full line is assembled in the work line: blanks, then the stored cells, then the screen's
  // part over them. That keeps text to the left and right of the visible window, which the screen
  // cannot supply.
  fill_blanks(w, cells, colours().canvas);
  const int line = v.top_line + row;
  const int stored = std::min(line_length(line), kWorkLineCells);
  if (const uint8_t* c = line_cells(line); c != nullptr) std::memcpy(w, c, 2u * size_t(stored));
  const int visible = std::clamp(v.width - v.offset, 0, kShown);
  const int offset = std::clamp<int>(v.offset, 0, kWorkLineCells - visible);
  cells_read_at(v.first_screen_row + row, 0, w + 2 * offset, visible);
  const int visible_end = offset + visible;
  // Stored text beyond the window fixes the length. With offset 16 and 80 columns visible the
  // window ends at 96: a stored length of 100 is returned as it is, while with 90 the blanks are
  // trimmed back from 96.
  if (stored > visible_end) return stored;
  int n = visible_end;
  while (n > 0 && w[2 * (n - 1)] == ' ') --n;
  return n;
}

// The hidden cells come from the line that the view places on this row, not from the argument, so
// the line passed must be the one shown there; otherwise parts of two lines would be mixed.
void canvas_store_row(int row, int line) {
  const int n = canvas_row_length(row - view().first_screen_row);
  line_store(line, work_line(), n);
}

void canvas_store_view(bool clear) {
  const View& v = view();
  // A hidden section has no rows of its own on the screen, and reading its old frame would store
  // another section's cells as its text.
  if (!section_enabled(rpaint_sections().current)) return;
  for (int r = v.first_screen_row; r <= v.last_screen_row; ++r) canvas_store_row(r, line_of_row(r));
  if (clear)
    for (int r = v.first_screen_row; r <= v.last_screen_row; ++r) cells_blank_at(r, 0, kShown, colours().canvas);
}

void canvas_show_line(int line) {
  const View& v = view();
  uint8_t cells[2 * kShown];
  fill_blanks(cells, kShown, colours().canvas);
  const int n = std::clamp(line_length(line) - v.offset, 0, kShown);
  for (int c = 0; c < n; ++c) line_cell(line, v.offset + c, &cells[2 * c], &cells[2 * c + 1]);
  // Only the line's own cells are written, from the cursor onwards; the rest of the row is left as
  // it was.
  scr_put_cells_advancing(cells, n);
}

void canvas_show(int top_line, bool full) {
  View& v = view();
  if (!section_enabled(rpaint_sections().current)) return;
  CursorKept keep;
  // Nothing is stored here: a caller with unsaved typing on the screen must store the view first
  // or lose it. The top line is taken unchecked, so the caller also keeps it inside the section.
  if (full || top_line != v.top_line) {
    // A one-line step scrolls the rectangle; the rows are drawn from the
    // store either way, which gives the same screen.
    v.top_line = int16_t(top_line);
    for (int r = v.first_screen_row; r <= v.last_screen_row; ++r) show_row(r);
  }
}

void canvas_scroll(int lines, int columns) {
  View& v = view();
  const Section& sec = cur();
  if (columns != 0) {
    canvas_store_view(false);
    // The rows have to be stored under the old offset, since canvas_row_length uses it to place
    // the screen cells within the line.
    v.offset = int16_t(std::clamp(v.offset + columns, 0, int(std::max<int16_t>(v.highest_offset, 0))));
    canvas_show(v.top_line, true);
  }
  if (lines > 0 && v.top_line < v.highest_top) {
    const int n = std::min(lines, v.highest_top - v.top_line);
    canvas_store_view(false);
    canvas_show(v.top_line + n, true);
  } else if (lines < 0 && v.top_line > sec.first_line) {
    const int n = std::min(-lines, v.top_line - sec.first_line);
    canvas_store_view(false);
    canvas_show(v.top_line - n, true);
  }
}

void canvas_clear_to_end() {
  CursorKept keep;
  const int column = painter().column;
  cells_blank_at(painter().row, column, kShown - column, colours().canvas);
  fields_cut_right();
  // The remembered index may no longer fit the field list; -1 makes rpaint_field_line look the
  // field up afresh.
  view().last_shown_field = -1;
  rpaint_field_line();
}

int canvas_insert_cell(bool shift_fields) {
  View& v = view();
  const int L = v.current_line, C = v.current_column;
  if (C >= v.width) return 1;
  const int row = painter().row;
  canvas_store_row(row, L - 1);
  const int length = line_length(L - 1);
  // A cursor beyond the end of the text has nothing to push right, which counts as done. A result
  // of 0 is kept for the refusals below, where a field would be pushed off the line or split.
  if (length < C) return 1;
  const uint8_t* c = line_cells(L - 1);
  if (length >= v.width && c[2 * (length - 1)] == kFieldCell) return 0;
  if (c[2 * (C - 1)] == kFieldCell || c[2 * (C - 1)] == kMarkerCell) return 0;
  std::vector<uint8_t> cells(c, c + 2 * length);
  // C is 1-based, so the blank goes in at index C - 1, before the cell under the cursor. On a full
  // line the length limit below then drops the last cell.
  cells.insert(cells.begin() + 2 * (C - 1), {uint8_t(' '), painter().attribute});
  const int n = std::min<int>(length + 1, v.width);
  line_store(L - 1, cells.data(), n);
  show_row(row);
  if (shift_fields) {
    for (int i = 0; i < field_count(); ++i) {
      FieldEntry f = field_get(i);
      // The field's column is 0-based: with the cursor at column 5, a field stored at column 9
      // moves to 10, in step with the cells just shifted.
      if (f.covers(L) && f.column + 1 >= C) {
        ++f.column;
        field_set(i, f);
      }
    }
  }
  v.last_shown_field = -1;
  return 1;
}

void canvas_delete_cell(bool shift_fields) {
  View& v = view();
  const int L = v.current_line, C = v.current_column;
  // At the last column there is nothing to pull in from the right, so the cell is only blanked on
  // the screen and reaches the store with the next store of the row.
  if (C >= v.width) {
    const uint8_t blank[2] = {' ', painter().attribute};
    scr_put_cells_staying(blank, 1);
    return;
  }
  const int row = painter().row;
  canvas_store_row(row, L - 1);
  const int length = line_length(L - 1);
  if (length < C) return;
  const uint8_t* c = line_cells(L - 1);
  std::vector<uint8_t> cells(c, c + 2 * length);
  cells.erase(cells.begin() + 2 * (C - 1), cells.begin() + 2 * C);
  line_store(L - 1, cells.data(), length - 1);
  show_row(row);
  if (shift_fields) {
    for (int i = 0; i < field_count(); ++i) {
      FieldEntry f = field_get(i);
      // The test for a column above 0 keeps a field at the left edge from moving below column 0.
      if (f.covers(L) && f.column + 1 >= C && f.column > 0) {
        --f.column;
        field_set(i, f);
      }
    }
  }
  v.last_shown_field = -1;
}

// Looks at what the last canvas_row_length left in the work line, so it has to follow such a call.
// Just the first screen width is tested, and attributes do not count.
bool canvas_blank_work_line() {
  const uint8_t* w = work_line();
  for (int k = 0; k < kShown; ++k)
    if (w[2 * k] != ' ') return false;
  return true;
}

void canvas_set_size(int width, int lines) {
  View& v = view();
  const Section& sec = cur();
  v.width = int16_t(std::clamp(width, 1, kRpaintRowCells));
  // With a width of 128 and 80 columns shown the view can move right by 48; a line narrower than
  // the screen never scrolls sideways.
  v.highest_offset = int16_t(v.width >= kShown ? v.width - kShown : 0);
  v.section0_lines = int16_t(lines >= 1 && lines <= 66 ? lines : 66);
  v.end_line = int16_t(sec.first_line + lines);
  v.line_count = sec.line_count;
  v.highest_top = int16_t(std::max<int>(v.end_line - sec.rows_shown, sec.first_line));
  v.last_screen_row = int16_t(v.first_screen_row + sec.rows_shown - 1);
  v.top_line = sec.top_line;
}

void canvas_text_colours() { scr_set_attr(colours().text); }

void canvas_status_area(int, bool clear) {
  AttributeKept keep_attribute;
  View& v = view();
  RpaintSections& s = rpaint_sections();
  scr_set_attr(colours().text);
  if (clear)
    for (int r = v.first_screen_row; r <= v.last_screen_row; ++r) cells_blank_at(r, 0, kShown, colours().canvas);
  for (int r = 20; r <= 23; ++r) cells_blank_at(r, 0, kShown, colours().text);
  v.status_row = 23;
  frame_from_section();
  section_titles();
  v.width = kRpaintRowCells;
  v.highest_offset = kRpaintRowCells - kShown;
  const Section& sec = cur();
  // After a size change section 0 uses the view's line count directly; in the other cases
  // end_line_of decides.
  const int end = s.current == 0 && s.size_changed ? sec.first_line + v.section0_lines : end_line_of(s.current);
  lines_follow(end);
  v.top_line = sec.top_line;
  scr_set_cursor(0, 0);
  rpaint_position_display();
  rpaint_field_line();
}

// ---- sections ----------------------------------------------------------------------------

void section_titles() {
  CursorKept keep;
  AttributeKept keep_attribute;
  const RpaintSections& s = rpaint_sections();
  const uint8_t bar = text_on_black();
  for (int k = 0; k < kRpaintSections; ++k) {
    if (!section_enabled(k)) continue;
    const Section& sec = s.sections[k];
    // The bar lies directly below the section's last row: section 0 on rows 0 to 9 has its bar on
    // row 10.
    const int row = sec.first_screen_row + sec.rows_shown;
    if (row < 0 || row >= kScreenRows) continue;
    uint8_t cells[2 * kShown];
    for (int c = 0; c < kShown; ++c) cells[2 * c] = 0xDF, cells[2 * c + 1] = bar;
    const std::string title = message_line(kLabels, 10 + k);
    const std::string framed = k == s.current ? std::string("\x18\x18 ") + title + " \x18\x18" : " < " + title + " > ";
    for (size_t i = 0; i < framed.size() && kTitleColumn + int(i) < kShown; ++i)
      cells[2 * (kTitleColumn + int(i))] = uint8_t(framed[i]);
    cells_write_at(row, 0, cells, kShown);
  }
  // The file name above the status row.
  const uint8_t* t = crtstr::DESIGN_TITLE.ptr();
  // The length is bounded by the field's size, so a name that fills it without a closing zero byte
  // is still read correctly.
  const std::string name(reinterpret_cast<const char*>(t), strnlen(reinterpret_cast<const char*>(t), crtstr::DESIGN_TITLE.len));
  if (!name.empty()) {
    const std::string shown = " " + name + " ";
    // The lowest section's bar shares this row, so the name must be written after the loop. It is
    // centred: a name of 9 characters starts its leading blank at 39 - 4 = 35.
    scr_set_cursor(view().status_row - 1, std::max(0, 39 - int(name.size()) / 2));
    scr_set_attr(bar);
    scr_write_plain(shown.c_str());
  }
}

bool section_enabled(int k) { return k >= 0 && k < kRpaintSections && (rpaint_sections().sections[k].flags & 1) != 0; }

// Tries the other sections in turn and wraps round, so from 2 it tests 0, then 1; if neither is
// shown the result is k itself.
int section_next(int k) {
  for (int i = 1; i < kRpaintSections; ++i)
    if (section_enabled((k + i) % kRpaintSections)) return (k + i) % kRpaintSections;
  return k;
}

int section_previous(int k) {
  // Adding kRpaintSections before subtracting keeps the remainder from going negative: from 0 the
  // first try is (0 + 3 - 1) % 3 = 2.
  for (int i = 1; i < kRpaintSections; ++i)
    if (section_enabled((k + kRpaintSections - i) % kRpaintSections)) return (k + kRpaintSections - i) % kRpaintSections;
  return k;
}

void section_switch(int k, bool store) {
  RpaintSections& s = rpaint_sections();
  View& v = view();
  if (k < 0 || k >= kRpaintSections) return;
  Section& old = cur();
  if (section_enabled(s.current)) {
    old.cursor_row = uint8_t(painter().row);
    old.cursor_column = uint8_t(painter().column);
    // This must happen while the view still describes the old section, because its top line and
    // frame decide which lines the rows are stored to. The new section's rows are not drawn here;
    // the caller follows with canvas_show.
    if (store) canvas_store_view(false);
  }
  old.top_line = v.top_line;
  s.previous = s.current;
  s.current = int16_t(k);
  const Section& sec = cur();
  v.top_line = sec.top_line;
  lines_follow(end_line_of(k));
  if (section_enabled(k)) {
    frame_from_section();
    lines_follow(end_line_of(k));
    scr_set_cursor(sec.cursor_row, sec.cursor_column);
    // Derived from the restored screen cursor, so the view's 1-based line and column agree with
    // where the cursor really stands.
    v.current_line = int16_t(line_of_row(painter().row) + 1);
    v.current_column = int16_t(v.offset + painter().column + 1);
    v.last_shown_field = -1;
    rpaint_field_line();
    rpaint_position_display();
  }
  section_titles();
}

int section_menu() {
  const RpaintSections& s = rpaint_sections();
  const farptr texts = find_message(kSections);
  if (texts == 0) {
    message_missing(kSections);
    return -1;
  }
  std::vector<std::string> lines;
  for (int k = 1; k <= kRpaintSections; ++k) lines.push_back(block_line(texts, k));
  free_text_block(texts);
  const farptr block = text_block_of(lines);
  int width = 0;
  for (const std::string& l : lines) width = std::max(width, int(l.size()));
  // A disabled section is shown greyed: the high bit of its length byte.
  for (int k = 0; k < kRpaintSections; ++k) {
    if (section_enabled(k)) continue;
    uint32_t item = 0;
    std::memcpy(&item, mem::at(mem::add(block, textblock::LINES + 4u * uint32_t(k)), 4), 4);
    // An empty slot in the block's line table is left alone, as there is no length byte to mark.
    if (item != 0) *mem::at(item, 1) |= 0x80;
  }
  const int16_t n = kRpaintSections;
  int16_t result = -1;
  const int answer = pick_list(&result, block + textblock::LINES, &n, 0, s.current, -1, -1, n, width + 3,
                               kWindowColour, kKindChoice, 0);
  free_text_block(block);
  // A result outside the list, such as a cancelled choice, is turned into -1.
  if (answer < 0 || answer >= n) return -1;
  return answer;
}

void section_toggle(int k) {
  RpaintSections& s = rpaint_sections();
  // Only the wanted layout changes here; the flags follow in section_apply_layout. It starts from
  // the real flags each time, so a toggle that was not applied is forgotten.
  for (int i = 0; i < kRpaintSections; ++i) s.layout[i] = section_enabled(i);
  if (k >= 0 && k < kRpaintSections) s.layout[k] = !section_enabled(k);
}

void section_apply_layout() {
  RpaintSections& s = rpaint_sections();
  View& v = view();
  // Has to come first: once the frames change, the rows on the screen no longer match the lines
  // they belong to.
  canvas_store_view(false);
  const int code = layout_code(s.layout);
  for (int k = 0; k < kRpaintSections; ++k) {
    Section& sec = s.sections[k];
    const int rows = kLayoutRows[k][code], first = kLayoutFirst[k][code];
    sec.flags = uint8_t((sec.flags & ~1u) | (rows >= 0 ? 1u : 0u));
    if (rows >= 0) {
      sec.rows_shown = int16_t(rows);
      sec.first_screen_row = int16_t(first);
      sec.cursor_row = uint8_t(first);
      // The top line keeps the section's cursor line inside the view.
      const int end = end_line_of(k);
      // For section 0 with 66 lines and 15 rows a top line of 56 is pulled back to 51, so no rows
      // are shown past the end.
      sec.top_line = int16_t(std::clamp<int>(sec.top_line, sec.first_line, std::max<int>(end - rows, sec.first_line)));
    }
  }
  // The current section must be one that is shown.
  if (!section_enabled(s.current)) s.current = int16_t(section_next(s.current));
  for (int r = 0; r <= 23; ++r) cells_blank_at(r, 0, kShown, colours().canvas);
  // Storing is off because the screen has just been blanked; storing it now would wipe the visible
  // lines.
  section_redraw_all(false);
  canvas_status_area(s.current, false);
  const Section& sec = cur();
  scr_set_cursor(sec.cursor_row, sec.cursor_column);
  v.current_line = int16_t(line_of_row(painter().row) + 1);
  v.current_column = int16_t(v.offset + painter().column + 1);
  rpaint_position_display();
}

void section_redraw_all(bool store) {
  const int keep = rpaint_sections().current;
  for (int k = 0; k < kRpaintSections; ++k) {
    section_switch(k, store);
    canvas_show(view().top_line, true);
  }
  section_switch(keep, store);
  canvas_show(view().top_line, true);
}

void section_append_text(const std::string& text) {
  RpaintSections& s = rpaint_sections();
  const Section& sec = s.sections[kRequestSection];
  // When the section is full, further text is dropped without a message.
  if (s.request_rows >= sec.line_count) return;
  const int line = sec.first_line + s.request_rows;
  const int n = std::min<int>(int(text.size()), kWorkLineCells);
  // At least one cell is allocated, so an empty text still has a buffer to pass on. It is stored
  // with length 0 but still counts as a row, which keeps blank lines of the request in place.
  std::vector<uint8_t> cells(2 * size_t(std::max(n, 1)));
  for (int k = 0; k < n; ++k) cells[2 * k] = uint8_t(text[size_t(k)]), cells[2 * k + 1] = colours().canvas;
  int used = n;
  while (used > 0 && cells[2 * (used - 1)] == ' ') --used;
  line_store(line, cells.data(), used);
  ++s.request_rows;
  if (s.current == kRequestSection) canvas_show(view().top_line, true);
}

// Takes a 0-based row of the request section and returns its characters without attributes; a line
// with no cells gives an empty string.
std::string section_text(int k) {
  const int line = rpaint_sections().sections[kRequestSection].first_line + k;
  std::string text;
  const int n = line_length(line);
  const uint8_t* c = line_cells(line);
  for (int i = 0; i < n && c != nullptr; ++i) text.push_back(char(c[2 * i]));
  return text;
}

void section_write_text() {
  const RpaintSections& s = rpaint_sections();
  for (int k = 0; k < s.request_rows; ++k) write_block_line(section_text(k));
}

void section_write_rows() {
  const Section& sec = rpaint_sections().sections[2];
  // The keyword line separates these rows from the request text, so if it cannot be written no
  // rows follow it.
  if (write_block_line(keyword_509(6)) != 1) return;
  // Blank rows still held from an earlier section would otherwise come out in front of this one.
  begin_rpaint_rows();
  for (int a = sec.first_line; a < sec.first_line + sec.line_count; ++a) emit_row_rpaint(a);
}

// ---- the cursor ------------------------------------------------------------------------

int rpaint_cursor_move(int a, int b) {
  View& v = view();
  const Section& sec = cur();
  const int line_now = v.current_line;
  const int target_line = a >= 100 ? a - 100 : line_now + a;
  // Targets past the end or the width are refused before anything moves, and the nonzero target is
  // returned; 0 means the cursor was moved.
  if (target_line > v.end_line) return target_line;
  const int target_column = b >= 100 ? b - 100 : v.current_column + b;
  if (target_column > v.width) return target_column;
  int row = painter().row, column = painter().column;
  if (a <= 100) {
    const int to = row + a;
    if (a == 0 || row_in_view(to)) {
      row = to;
    } else if (to > v.last_screen_row) {
      // When the target row lies below the view the lines scroll and the cursor's screen row
      // stays, so the cursor moves down on the canvas. The amount is limited to what is left
      // below.
      if (v.top_line < v.highest_top) canvas_scroll(std::min(a, v.highest_top - v.top_line), 0);
    } else if (v.top_line > sec.first_line) {
      canvas_scroll(a, 0);
    }
  } else {
    // Values above 100 name a row of the view, counted from 1: 103 is its third row.
    row = v.first_screen_row + a - 101;
  }
  if (b <= 100) {
    column += b;
    if (column < 0) {
      if (v.offset > 0) {
        canvas_scroll(0, -8);
        // The column is corrected by the amount scrolled, so it names the same canvas place: at
        // offset 8 column -1 becomes offset 0, column 7.
        column += 8;
      } else {
        column = 0;
      }
    } else if (column >= kShown) {
      if (v.offset + column < v.width && v.offset < v.highest_offset) {
        canvas_scroll(0, 8);
        column -= 8;
      } else {
        column = kShown - 1;
      }
    }
  } else {
    // Here b - 101 is a 0-based canvas column, so 150 means column 49. The view then moves in
    // steps of 8 until that column is visible.
    const int c = std::min(b - 101, v.width - 1);
    while (c < v.offset && v.offset > 0) canvas_scroll(0, -8);
    while (c >= v.offset + kShown && v.offset < v.highest_offset) canvas_scroll(0, 8);
    column = std::clamp(c - v.offset, 0, kShown - 1);
  }
  row = std::clamp<int>(row, v.first_screen_row, v.last_screen_row);
  scr_set_cursor(row, column);
  v.current_line = int16_t(line_of_row(row) + 1);
  v.current_column = int16_t(v.offset + column + 1);
  rpaint_field_line();
  scr_set_cursor(row, column);
  rpaint_position_display();
  scr_set_attr(colours().text);
  return 0;
}

void rpaint_field_line() {
  CursorKept keep;
  AttributeKept keep_attribute;
  View& v = view();
  uint8_t ch = 0, at = 0;
  // The cell under the cursor decides whether a search is needed, so the cursor must be in place
  // before the call.
  scr_read_cell(&ch, &at);
  const int row = v.status_row - 1;
  int found = -1;
  if (ch == kFieldCell) {
    for (int i = 0; i < field_count(); ++i) {
      const FieldEntry f = field_get(i);
      // Column 9 with width 3 answers to the 1-based cursor columns 10 to 12.
      if (f.covers(v.current_line) && v.current_column >= f.column + 1 && v.current_column <= f.column + f.width) {
        found = i;
        break;
      }
    }
  }
  if (found < 0) {
    if (v.last_shown_field >= 0) cells_blank_at(row, 40, 40, text_on_black());
    v.last_shown_field = -1;
    return;
  }
  // An unchanged index is not redrawn. Code that alters the field list therefore sets
  // last_shown_field to -1, or the old text could stay.
  if (found == v.last_shown_field) return;
  v.last_shown_field = int16_t(found);
  cells_blank_at(row, 40, 40, text_on_black());
  const FieldEntry f = field_get(found);
  std::string text = message_line(kLabels, 3) + ":<";
  if (f.label != 0) text += ":" + label_text(f.label) + ".";
  // Keyword numbers outside 1 to 11 are shown as no keyword.
  if (f.keyword >= 1 && f.keyword <= 11) text += message_line(kKeywords, f.keyword);
  text += rpaint_field_name(f);
  if (f.number != 0) text += "(" + std::to_string(f.number) + ")";
  if (!(f.flags & kFlagNoClose)) text += ">";
  // The text starts at column 40 and may fill just the 40 cells blanked for it.
  if (text.size() > 40) text.resize(40);
  scr_set_cursor(row, 40);
  scr_set_attr(text_on_black());
  scr_write_plain(text.c_str());
}

void rpaint_position_display() {
  CursorKept keep;
  AttributeKept keep_attribute;
  const View& v = view();
  const Section& sec = cur();
  std::string l[3];
  const farptr labels = find_message(kLabels);
  for (int k = 0; k < 3; ++k) l[k] = labels != 0 ? block_line(labels, 6 + k) : std::string();
  free_text_block(labels);
  const int len1 = int(l[0].size()), len2 = int(l[1].size()), len3 = int(l[2].size());
  // The places follow from the label lengths. Labels of 4, 4 and 3 characters put the block number
  // at 5, the second label at 8, the line at 12, the third label at 16 and the column at 19.
  std::string text(size_t(len1 + len2 + len3 + 13), ' ');
  auto put = [&](int at, const std::string& s) {
    if (at + s.size() > text.size()) text.resize(size_t(at) + s.size(), ' ');
    text.replace(size_t(at), s.size(), s);
  };
  char n[8];
  put(0, l[0]);
  // The index is 0-based and two digits are shown, so index 99 appears as 00.
  std::snprintf(n, sizeof n, "%02d", (blocks().index + 1) % 100);
  put(len1 + 1, n);
  put(len1 + 4, l[1]);
  std::snprintf(n, sizeof n, "%3d", std::clamp(v.current_line - sec.first_line, 0, 999));
  put(len1 + len2 + 4, n);
  put(len1 + len2 + 8, l[2]);
  std::snprintf(n, sizeof n, "%3d", std::clamp<int>(v.current_column, 0, 999));
  // The column right after its own label, whatever the labels' lengths.
  put(len1 + len2 + len3 + 8, n);
  scr_set_cursor(v.status_row, 0);
  scr_set_attr(text_on_black());
  scr_write_plain(text.c_str());
}

}  // namespace qn::design
