/*
 * Carries out the one-key changes to the current PAINT field and moves that field with the arrow
 * keys. Both start from view().last_shown_field and do nothing when it names no entry. A change
 * that touches cells first stores the screen rows into the canvas, then alters the field table and
 * the canvas, and paints the view again from the canvas. Afterwards refresh() drops the remembered
 * index and has the field line shown anew. While a field is moving, its cells exist only in a
 * local copy, so each way out has to put them back.
 */
#include "field_move.h"

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "canvas.h"
#include "colours.h"
#include "entry.h"
#include "field_pick.h"
#include "fields.h"
#include "frame.h"
#include "messages.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kMsgOverField = 55, kMsgNotVisible = 79, kMsgNumberPrompt = 85, kMsgFieldLine = 508;
constexpr uint16_t kMsgNoInput = 650, kMsgNoClose = 651, kMsgNoRoomAfter = 652;
constexpr int kWindowColour = 2;
// 1026 is 1024 + 2, that is kRefuseTab and kAcceptDigits; set_number() adds kAllowEmpty so that
// the number can be left blank.
constexpr int kNumberMask = 1026;
constexpr int kScanAltB = 48, kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77;
constexpr uint8_t kKeepFlags = kFlagNoClose | kFlagOwnColour;

int current() {
  const int index = view().last_shown_field;
  return index >= 0 && index < field_count() ? index : -1;
}

void refresh() {
  view().last_shown_field = -1;
  field_line_refresh();
}

// The canvas cell right after the field holds neither a field cell nor
// text, and lies inside the stored row.
bool free_after(const FieldEntry& f) {
  // Columns count from 1 and canvas cells from 0: a field at column 10 of width 5 fills cells 9 to
  // 13, so k is 14.
  const int k = f.column - 1 + f.width;
  if (k >= kPaintRowCells) return false;
  uint8_t c = ' ', a = 0;
  line_cell(f.line - 1, k, &c, &a);
  return c == ' ';
}

// A display-only field given a right marker: one cell wider.
void widen(int index, FieldEntry f, uint8_t flags) {
  // The colour is read before anything changes, and field_set() must precede place_field_cells(),
  // which takes the width and the marker rule from the stored entry.
  const uint8_t attribute = field_attribute(index);
  f.flags = flags;
  f.width = uint16_t(f.width + 1);
  field_set(index, f);
  place_field_cells(index, attribute);
}

// The field's cells on the screen at (row, column): its markers and
// field cells in the attribute.
void draw_at(const FieldEntry& f, int row, int column, uint8_t attribute) {
  // The same marker rule stands in place_field_cells(); if the two differed, the moving picture
  // would not match the field as placed.
  const bool right_marker = f.rows == 0 && (f.flags & kFlagDisplayOnly) == 0;
  std::vector<uint8_t> cells(size_t(2 * f.width));
  for (int k = 0; k < f.width; ++k) {
    cells[size_t(2 * k)] = (k == 0 || (right_marker && k == f.width - 1)) ? kMarkerCell : kFieldCell;
    cells[size_t(2 * k + 1)] = attribute;
  }
  for (int r = 0; r < std::max<int>(f.rows, 1); ++r) cells_write_at(row + r, column, cells.data(), f.width);
}

// Asks up to three digits in a window of its own. Esc leaves the field alone, and an empty entry
// gives number 0. In variable form nothing is asked.
void set_number(int index) {
  if (view().variable_form) return;
  const farptr text = find_message(kMsgNumberPrompt);
  const int window = win_open(10, 24, 3, 28, kWindowColour, 6);
  if (window < 0) {
    free_text_block(text);
    return;
  }
  win_goto(window, 0, 0);
  win_write_plain(window, (block_line(text, 1) + " ").c_str());
  free_text_block(text);
  char digits[4] = {};
  const int answer = text_entry(digits, 3, 0, kNumberMask | kAllowEmpty);
  win_close(window);
  if (answer != kEntryAccepted) return;
  FieldEntry f = field_get(index);
  const uint16_t number = uint16_t(digits[0] == 0 ? 0 : std::atoi(digits));
  if (number != f.number) {
    f.number = number;
    field_set(index, f);
  }
  run().modified = true;
  refresh();
}

}  // namespace

bool field_takes_input(int index) {
  const FieldEntry f = field_get(index);
  return f.id <= 0 || field_is_plain_segment(f.id) == 1;
}

int field_letter_command(int character, int scan_code) {
  int key = character;
  if (key == 0 && scan_code == kScanAltB) key = 'F';
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  if (std::string("+-BFACDINST").find(char(key)) == std::string::npos || key == 0) return 0;
  const int index = current();
  if (index < 0) return 0;
  CursorKept keep;
  FieldEntry f = field_get(index);
  const bool input = field_takes_input(index);
  const bool display_only = (f.flags & kFlagDisplayOnly) != 0;
  switch (key) {
    case '+':
    case '-':
    case 'B':
    case 'F':
      field_colour_change(key);
      run().modified = true;
      return 1;
    case 'A':
      // The exclusive or makes A a switch: one press sets the flag, the next clears it.
      f.flags ^= kFlagOwnColour;
      field_set(index, f);
      run().modified = true;
      colours_reapply();
      refresh();
      return 1;
    case 'C':
      if (!input) {
        field_message(kMsgNoClose);
        return 1;
      }
      if ((f.flags & kFlagNoClose) == 0) {
        f.flags |= kFlagNoClose;
        field_set(index, f);
      }
      run().modified = true;
      refresh();
      return 1;
    case 'D': {
      if (display_only) return 1;
      // The canvas must take the rows shown before it is edited, because paint_show() below paints
      // the screen from it.
      paint_store_view(false);
      const uint8_t attribute = field_attribute(index);
      // Display-only fields have already returned, so the row count alone decides here.
      const bool right_marker = f.rows == 0;
      f.flags = uint8_t((f.flags & kKeepFlags) | kFlagDisplayOnly);
      if (right_marker) {
        // Blanked while f.width still counts the marker: at column 10 and width 7 it is cell 15,
        // and the width then drops to 6.
        canvas_set_cell(f.line - 1, f.column - 1 + f.width - 1, ' ', colours().canvas);
        f.width = uint16_t(f.width - 1);
      }
      field_set(index, f);
      place_field_cells(index, attribute);
      paint_show(view().top_line, true);
      run().modified = true;
      refresh();
      return 1;
    }
    case 'I':
    case 'T': {
      if (!input) {
        field_message(kMsgNoInput);
        return 1;
      }
      const bool turnaround = (f.flags & kFlagTurnaround) != 0;
      if (key == 'I' && !turnaround && !display_only) return 1;
      if (key == 'T' && turnaround) return 1;
      paint_store_view(false);
      // Leaving display-only, a single-row field needs one more cell for its right marker; a
      // multi-row field has none and keeps its width. The store above comes first because
      // free_after() reads the canvas.
      if (display_only && f.rows == 0 && !free_after(f)) {
        field_message(kMsgNoRoomAfter);
        return 1;
      }
      uint8_t flags = uint8_t(f.flags & kKeepFlags);
      if (key == 'T') flags |= kFlagTurnaround;
      if (display_only && f.rows == 0) {
        widen(index, f, flags);
      } else {
        f.flags = flags;
        field_set(index, f);
      }
      paint_show(view().top_line, true);
      run().modified = true;
      refresh();
      return 1;
    }
    case 'N':
      // When the field takes no input or the flag is already clear, N changes nothing but still
      // counts as handled.
      if (input && (f.flags & kFlagNoClose) != 0) {
        f.flags &= uint8_t(~kFlagNoClose);
        field_set(index, f);
        run().modified = true;
        refresh();
      }
      return 1;
    case 'S': set_number(index); return 1;
    default: return 0;
  }
}

void paint_field_move() {
  const int index = current();
  if (index < 0) return;
  CursorKept keep;
  AttributeKept keep_attribute;
  View& v = view();
  const int status = v.status_row;
  uint8_t saved_status[2 * kScreenColumns];
  cells_read_at(status, 0, saved_status, kScreenColumns);
  // Puts the status row back on each return below, including the early one for a field out of
  // view.
  struct RestoreStatus {
    int row;
    uint8_t* cells;
    ~RestoreStatus() { cells_write_at(row, 0, cells, kScreenColumns); }
  } restore_status{status, saved_status};
  const farptr text = find_message(kMsgFieldLine);
  scr_set_cursor(status, 30);
  scr_set_attr(uint8_t((colours().highlight_background << 4) | (colours().highlight_foreground & 0x0F)));
  scr_write_plain(block_line(text, 4).c_str());
  free_text_block(text);

  const FieldEntry old = field_get(index);
  const int rows = std::max<int>(old.rows, 1);
  const auto row_of = [&](int line) { return line - 1 - v.top_line + v.first_screen_row; };
  // The whole field must be in view, since the key loop never scrolls.
  if (old.line - 1 < v.top_line || old.line - 1 + rows > v.top_line + v.rows_shown) {
    field_message(kMsgNotVisible);
    return;
  }
  paint_store_view(false);
  const uint8_t attribute = field_attribute(index);
  // The field's cells leave the canvas while it moves and come back at the
  // place taken, or at the old place when the move is left.
  std::vector<std::vector<uint8_t>> cells(static_cast<size_t>(rows));
  // Blanking the old place also lets the field move to a spot that overlaps it: the test at Enter
  // then finds none of its own cells there.
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < old.width; ++k) {
      uint8_t c = ' ', a = 0;
      line_cell(old.line - 1 + r, old.column - 1 + k, &c, &a);
      cells[size_t(r)].push_back(c);
      cells[size_t(r)].push_back(a);
      canvas_set_cell(old.line - 1 + r, old.column - 1 + k, ' ', colours().canvas);
    }
  }
  const auto put_back = [&](int line, int column) {
    for (int r = 0; r < rows; ++r)
      for (int k = 0; k < old.width; ++k)
        canvas_set_cell(line - 1 + r, column - 1 + k, cells[size_t(r)][size_t(2 * k)],
                        cells[size_t(r)][size_t(2 * k + 1)]);
  };
  struct Guard {
    bool armed = true;
    std::function<void()> undo;
    ~Guard() {
      if (armed) undo();
    }
  };
  // Undoes the lifting if the scope is left while armed. Enter and Esc disarm it and put the cells
  // back themselves, because paint_show() needs them in the canvas before the function ends.
  Guard guard{true, [&] { put_back(old.line, old.column); }};

  int line = old.line, column = old.column;
  for (;;) {
    // The canvas lacks the field here, so this wipes the picture of the previous step; draw_at()
    // then draws the field on the screen only.
    paint_show(v.top_line, true);
    draw_at(old, row_of(line), column, attribute);
    scr_set_cursor(row_of(line), column);
    const int key = read_key_scan();
    const int scan = last_scan_code();
    if (key == 27) break;
    if (key == 13) {
      bool taken = false;
      for (int r = 0; r < rows; ++r)
        if (canvas_has_field_cells(line - 1 + r, column - 1, old.width)) taken = true;
      if (taken) {
        field_message(kMsgOverField);
        continue;
      }
      guard.armed = false;
      put_back(line, column);
      FieldEntry f = old;
      f.line = uint8_t(line);
      f.column = uint8_t(column);
      field_set(index, f);
      paint_show(v.top_line, true);
      run().modified = true;
      // The kept cursor is given the new place, so that it follows the field.
      keep.row = row_of(line);
      keep.column = column;
      refresh();
      return;
    }
    if (key != 0) continue;
    if (scan == kScanUp && line > 1 && line - 1 > v.top_line) --line;
    else if (scan == kScanDown && line - 1 + rows < v.line_count && line + rows <= v.top_line + v.rows_shown) ++line;
    else if (scan == kScanLeft && column >= 2) --column;
    else if (scan == kScanRight && column + old.width <= kPaintRowCells) ++column;
  }
  guard.armed = false;
  put_back(old.line, old.column);
  paint_show(v.top_line, true);
  refresh();
}

}  // namespace qn::design
