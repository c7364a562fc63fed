// The RPAINT field commands (rpaint_fields.h).
#include "rpaint_fields.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "canvas.h"
#include "entry.h"
#include "field_pick.h"
#include "fields.h"
#include "frame.h"
#include "layout.h"
#include "memory.h"
#include "menu_bar.h"
#include "messages.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/popup.h"
#include "qn/primitives.h"
#include "rpaint_canvas.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

namespace pp = qn::popup;

constexpr uint16_t kMsgDrawMenu = 87, kMsgPagingMenu = 91, kMsgSize = 93, kMsgOverField = 55, kMsgNotVisible = 79,
                   kMsgNoRoomLine = 70, kMsgNoRoomScreen = 71, kMsgNoRoom = 72, kMsgStatusWords = 508,
                   kMsgSegments = 608, kMsgSegmentTypes = 614, kMsgInfoLabels = 616;
constexpr int kWindowColour = 2;
constexpr int16_t kKindList = 6, kKindInfo = 2, kKindSize = 6;
constexpr uint8_t kCheckMark = 251;
constexpr int kScanUp = 72, kScanLeft = 75, kScanRight = 77, kScanDown = 80;
// The automatic layout fills a row in two halves, from cell 0 and from cell 40. A field shares a
// row only when its label and cells need at most 38 cells, which leaves two cells free before the
// right half.
constexpr int kLeftHalf = 0, kRightHalf = 40, kHalfRoom = 38, kLeastLabel = 8;

FieldSelection g_selection;
// The field entries that stood before the running layout began; the rows
// it inserts move only those (-1: no layout running, every entry moves).
int g_fields_before_layout = -1;

// Cuts a fixed-width name at the first NUL or at n, whichever comes first, then drops the blanks
// that pad it. A name that is all blanks gives an empty string.
std::string trimmed(const uint8_t* s, int n) {
  int k = 0;
  while (k < n && s[k] != 0) ++k;
  n = k;
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(s), size_t(n));
}

// Gives the name at its full stored width with any padding kept, and an empty string for a number
// outside 1 to MAX_SEGMENTS. Callers that display it in a panel pass it through trimmed first.
std::string segment_name(int s) {
  if (s < 1 || s > int(levcm::MAX_SEGMENTS)) return {};
  return std::string(reinterpret_cast<const char*>(levcm::segment_name(uint32_t(s)).ptr()), levcm::SEGMENT_NAME_BYTES);
}

int segment_type(int s) { return s >= 1 && s <= int(levcm::MAX_SEGMENTS) ? levcm::TYPE.at(uint32_t(s)).get() : 0; }

uint8_t highlight_on_8() { return uint8_t(0x80 | (colours().highlight_foreground & 0x0F)); }

// The canvas column (0-based) and line (0-based) under the painter cursor.
int cursor_canvas_column() {
  // In RPAINT mode the sideways offset counts and screen columns start at 0, so offset 8 and
  // screen column 5 give cell 13. In the other mode cell 0 stands at screen column 1, so column 5
  // gives cell 4.
  return rpaint_mode() ? view().offset + painter().column : painter().column - 1;
}
int cursor_canvas_line() { return view().top_line + painter().row - view().first_screen_row; }

// The view's current line and column set from the painter cursor, as the
// field look-ups want them.
void current_from_cursor() {
  // field_at_cursor takes no arguments, so these two values must be set from the painter cursor
  // before it is called. Both are 1-based, one more than the 0-based helpers above return.
  View& v = view();
  v.current_line = int16_t(cursor_canvas_line() + 1);
  v.current_column = int16_t(rpaint_mode() ? v.offset + painter().column + 1 : painter().column);
}

// Where a drop-down under item `item` of the open pull-down goes; centred
// (-1) when no pull-down is open.
void dropdown_at(int item, int* top, int* left) {
  *top = *left = -1;
  const MenuState& s = menu_state();
  // Without a built, open pull-down both results stay -1, which the window code takes as centred.
  // Otherwise the drop-down starts one row below the pull-down's top plus the item, so top 3 and
  // item 2 give row 6.
  if (!s.built || s.area == 0 || s.open_menu < 0 || s.open_menu >= kMenus) return;
  const uint8_t* rec = mem::at(s.area + menuarea::pulldown(s.open_menu), menuarea::RECORD_BYTES);
  *top = pp::TOP.get(rec) + 1 + std::max(item, 0);
  *left = std::max(0, pp::LEFT.get(rec) + pp::WIDTH.get(rec) - 3);
}

// A message's lines as a pick list under a menu item: the item chosen,
// -1 for Esc or a missing message.  greyed[k] greys line k + 1.
int message_dropdown(uint16_t number, int item, const std::vector<bool>& greyed) {
  const farptr text = find_message(number);
  if (text == 0) {
    message_missing(number);
    return -1;
  }
  const int16_t count = int16_t(textblock::COUNT.get(mem::at(text, 4)));
  const int width = textblock::WIDTH.get(mem::at(text, 4)) + 2;
  for (int k = 0; k < count && k < int(greyed.size()); ++k) {
    // A greyed line is marked by a flag bit inside its length byte, so the bit is ORed in and the
    // length itself stays intact. This has to happen before pick_list reads the lines. A greyed
    // list shorter than the message leaves the remaining lines selectable.
    if (!greyed[size_t(k)]) continue;
    const farptr line = ld<uint32_t>(mem::at(text + textblock::LINES + 4 * uint32_t(k), 4));
    uint8_t* length = mem::at(line, 1);
    *length = uint8_t(*length | pp::TEXT_DISABLED);
  }
  int top = -1, left = -1;
  dropdown_at(item, &top, &left);
  int16_t result = -1;
  const int answer = pick_list(&result, text + textblock::LINES, &count, 0, 0, top, left, count, width,
                               kWindowColour, kKindList, 0);
  free_text_block(text);
  return answer < 0 || answer >= count ? -1 : answer;
}

// The field's cells on canvas line `line` from column `first`, blanked:
// in the canvas attribute, or in `attribute` when one is given.
void blank_cells(int line, int first, int width, int attribute) {
  for (int k = 0; k < width; ++k)
    canvas_set_cell(line, first + k, ' ', attribute < 0 ? colours().canvas : uint8_t(attribute));
}

// A field entry's column is 0-based in RPAINT mode and 1-based in the other mode. Column 10
// therefore means cell 10 or cell 9, and code shared by both modes must come through here before
// it touches canvas cells.
int first_cell(const FieldEntry& f) { return rpaint_mode() ? f.column : f.column - 1; }

void show_view() {
  if (rpaint_mode()) canvas_show(view().top_line, true);
  else paint_show(view().top_line, true);
}
void refresh_field_line() {
  if (rpaint_mode()) rpaint_field_line();
  else field_line_refresh();
}

// The number the user typed in the size dialog: -2 Esc, -1 empty.
int ask_number(int window, int row, int column, int digits) {
  // The buffer holds eight characters with the terminator, so digits must stay below 8. Anything
  // other than an accepted entry counts as Esc, and an accepted empty text is kept apart as -1 so
  // that the caller can keep its current value.
  char text[8] = {};
  win_goto(window, row, column);
  const int r = text_entry(text, digits, 0, kAcceptDigits | kAllowEmpty);
  if (r != kEntryAccepted) return -2;
  if (text[0] == 0) return -1;
  return std::atoi(text);
}

}  // namespace

FieldSelection& field_selection() { return g_selection; }

// ---- menus ----------------------------------------------------------------------------

int segment_menu(bool placed, int item) {
  const int count = std::min<int>(levcm::SEGMENT_COUNT.get(), int(levcm::MAX_SEGMENTS));
  if (count < 1) return -1;
  const farptr texts = find_message(kMsgSegments);
  if (texts == 0) {
    message_missing(kMsgSegments);
    return -1;
  }
  const bool selecting = g_selection.active;
  const std::string title = block_line(texts, placed ? (selecting ? 5 : 3) : (selecting ? 5 : 4));
  free_text_block(texts);
  std::vector<std::string> lines = {title};
  for (int s = 1; s <= count; ++s) {
    // Outside RPAINT mode segments of type 5 and above are left out. With an active selection only
    // segments whose bit is set are listed, so positions in the list need not match segment
    // numbers.
    if (!rpaint_mode() && segment_type(s) >= 5) continue;
    if (selecting) {
      const int16_t bit = int16_t(s);
      if (TESBIT(&bit, crtstr::DESIGN_SEGMENT_SELECTION.ptr()) == 0) continue;
    }
    lines.push_back(segment_name(s));
  }
  const int16_t n = int16_t(lines.size() - 1);
  if (n < 1) return -1;
  const farptr block = text_block_of(lines);
  int top = -1, left = -1, width = std::max<int>(int(title.size()) + 3, 13);
  if (placed) {
    dropdown_at(item, &top, &left);
    width = std::max<int>(int(title.size()), 13);
  }
  int16_t result = -1;
  // The list starts one 4-byte pointer past the first line, which skips the title, and the title
  // is handed over separately as a counted text.
  const int answer = pick_list(&result, block + textblock::LINES + 4, &n, block_counted(block, 1), 0, top, left,
                               std::min<int>(n, 5), width, kWindowColour, kKindList, 0);
  std::string chosen;
  if (answer >= 0 && answer < n) chosen = lines[size_t(answer) + 1];
  free_text_block(block);
  if (chosen.empty()) return -1;
  // The answer is a position in the filtered list, so the segment number is found again by name.
  // If only segments 1 and 3 are listed, answer 1 picks lines[2], the name of segment 3.
  const int s = segment_by_name(chosen.c_str());
  return s > 0 ? s : -1;
}

int paging_menu(int item) {
  const BlockFiles& b = blocks();
  // The flags follow the menu order next, previous, first, last. At index 0 of 3 blocks, with no
  // new file and no append, previous and first are greyed while next and last stay open.
  const bool no_next = b.new_file || b.index + 1 >= int(b.count);
  const bool first = b.index == 0 && !b.append;
  return message_dropdown(kMsgPagingMenu, item, {no_next, first, first, no_next});
}

int draw_menu(int item) { return message_dropdown(kMsgDrawMenu, item, {}); }

// ---- the field information panel ----------------------------------------------------

namespace {

void info_panel(int id, int top, int left) {
  if (id < 1 || id > master_field_count()) return;
  const farptr labels = find_message(kMsgInfoLabels), types = find_message(kMsgSegmentTypes);
  if (labels == 0 || types == 0) {
    free_text_block(labels);
    free_text_block(types);
    message_missing(labels == 0 ? kMsgInfoLabels : kMsgSegmentTypes);
    return;
  }
  AttributeKept keep_attribute;
  CursorKept keep_cursor;
  const int w = win_open(top, left, 7, 48, kWindowColour, kKindInfo);
  if (w >= 0) {
    auto put = [&](int row, int column, const std::string& text) {
      win_goto(w, row, column);
      win_write_plain(w, text.c_str());
    };
    auto type_text = [&](int s) {
      const int t = segment_type(s);
      return block_line(types, t == 2 ? 1 : t == 3 ? 3 : 2);
    };
    const uint32_t f = uint32_t(id);
    for (int k = 0; k < 4; ++k) put(k, 0, block_line(labels, k + 1));
    put(0, 13, trimmed(recdes::field_name(f).ptr(), kNameChars));
    put(0, 38, trimmed(recdes::field_format(f).ptr(), 8));
    put(1, 13, trimmed(recdes::field_alias(f).ptr(), kNameChars));
    const farptr record = field_record(id);
    if (record != 0 && masterfield::MARK.get(mem::ptr(record, 72)) != 0) {
      win_goto(w, 1, 38);
      win_putc(w, kCheckMark);
    }
    const int s = recdes::FIELD_SEGMENT.at(f).get();
    put(2, 16, trimmed(reinterpret_cast<const uint8_t*>(segment_name(s).c_str()), 8));
    put(2, 38, type_text(s));
    // A parent number outside the segment range, 0 included, leaves the last row with its label
    // only.
    const int parent = s >= 1 && s <= int(levcm::MAX_SEGMENTS) ? levcm::PARENT.at(uint32_t(s)).get() : 0;
    if (parent >= 1 && parent <= int(levcm::MAX_SEGMENTS)) {
      put(3, 16, trimmed(reinterpret_cast<const uint8_t*>(segment_name(parent).c_str()), 8));
      put(3, 38, type_text(parent));
    }
    // The panel stays up until a key is pressed, and the key is not passed on.
    read_key();
    win_close(w);
  }
  free_text_block(labels);
  free_text_block(types);
}

}  // namespace

void field_info(int id) { info_panel(id, 9, 20); }
void field_info(int id, int row) { info_panel(id, row, 30); }

int field_under_cursor() {
  // The view's current line and column must be refreshed first, because the look-up works from
  // them. An index at or past field_count() means that no entry covers the cursor, and it is
  // turned into -1.
  current_from_cursor();
  const int index = field_at_cursor();
  return index < field_count() ? index : -1;
}

// ---- placing ------------------------------------------------------------------------------

namespace {

constexpr uint16_t kMsgNoFit = 52;

// A field chosen from the list put down at the cursor in the RPAINT form:
// its 0xF9 cells in the field-mark colour from the cursor's canvas column,
// width its display length (a multi-row field its rows and width).  A
// field that would pass the canvas width or the view, or lie on another
// field, is refused with its message and the list offered again.
void rpaint_place_field() {
  View& v = view();
  const int row = painter().row, screen_column = painter().column;
  for (;;) {
    const int id = field_pick(-1, row, screen_column, kPickOnly);
    if (id == 0) return;
    int width = 0, rows = 0;
    // A positive id names a master field and a negative one a temporary field, whose number is
    // -id. For a multi-row master field the record holds the width less one, so a stored 19 means
    // 20 cells. Rows stays 0 for a single-row field, and other code tells the two kinds apart by
    // that.
    if (id > 0) {
      const farptr record = field_record(id);
      const uint8_t* rec = record != 0 ? mem::ptr(record, 72) : nullptr;
      if (rec != nullptr && (masterfield::KIND.get(rec) & masterfield::KIND_MULTIROW) != 0) {
        width = masterfield::WIDTH_LESS_1.get(rec) + 1;
        rows = masterfield::ROWS.get(rec);
      } else {
        width = field_width(id);
      }
    } else {
      width = temp_length(-id);
    }
    width = std::max(width, 1);
    const int line = v.top_line - v.first_screen_row + row, column = screen_column + v.offset;
    const int span = std::max(rows, 1);
    // The field must end within the canvas width, the visible rows and the view's end line. With
    // width 128 and column 120, 8 cells fit (128) and 9 are refused (129). span counts a
    // single-row field as one row, since its rows value is 0.
    if (column + width > v.width || row + span - 1 > v.last_screen_row || line + span > v.end_line) {
      field_message(kMsgNoFit);
      continue;
    }
    bool over = false;
    for (int r = 0; r < span && !over; ++r) over = canvas_has_field_cells(line + r, column, width) != 0;
    if (over) {
      field_message(kMsgOverField);
      continue;
    }
    FieldEntry f;
    f.id = int16_t(id);
    f.width = uint16_t(width);
    f.line = uint8_t(line + 1);
    f.column = uint8_t(column);
    f.rows = uint8_t(rows);
    // The entry is added before any cell is written, so a refused append leaves no field cells on
    // the canvas without an entry behind them.
    if (field_append(f) < 0) return;
    for (int r = 0; r < span; ++r)
      for (int k = 0; k < width; ++k) canvas_set_cell(line + r, column + k, kFieldCell, colours().field_mark);
    run().modified = true;
    canvas_show(v.top_line, true);
    return;
  }
}

}  // namespace

int field_place_check(int width) {
  // The checks below read stored canvas lines, so what is on the screen has to be stored first.
  mode_store_view(false);
  const int line = cursor_canvas_line(), column = cursor_canvas_column();
  uint16_t message = 0;
  if (painter().column < painter().left_margin || column < 0) {
    message = kMsgNoRoom;
  } else {
    const uint8_t* c = line_cells(line);
    // Looks from `width` cells left of the cursor up to the cursor's own cell, stopping at the
    // line's end or the first field or marker cell. With width 1 and the cursor on cell 20, cells
    // 19 and 20 are tested, so a field cannot start directly behind another one.
    for (int k = std::max(column - width, 0); c != nullptr && k <= column && k < line_length(line); ++k) {
      if (c[2 * k] == kFieldCell) message = kMsgNoRoomLine;
      else if (c[2 * k] == kMarkerCell) message = kMsgNoRoomScreen;
      if (message != 0) break;
    }
  }
  if (message == 0) return 1;
  field_message(message);
  if (!rpaint_mode()) status_line_redraw();
  return 0;
}

void field_list_window(int colour_type) {
  (void)colour_type;
  if (field_place_check(1) == 0) return;
  mode_store_view(false);
  CursorKept keep_cursor;
  const bool scrolling = painter().scrolling;
  // Painter scrolling is off while the picker and the placing run. The state read just before is
  // set again afterwards.
  scr_set_scrolling(0);
  if (rpaint_mode()) rpaint_place_field();
  else field_pick(-1, painter().row, painter().column, 0);
  scr_set_scrolling(scrolling ? 1 : 0);
  if (!rpaint_mode()) status_line_redraw();
}

int field_label_prompt(int id, bool no_default) {
  int index = -1;
  // The search runs from the newest entry back, so when the same field was placed more than once
  // its latest copy gets the label. A field that is not on the canvas gives 0.
  for (int i = field_count() - 1; i >= 0 && index < 0; --i)
    if (field_get(i).id == id) index = i;
  if (index < 0) return 0;
  const FieldEntry f = field_get(index);
  const View& v = view();
  const int line = f.line - 1, first = first_cell(f);
  // The room: back from the field's first cell to the line's start or to
  // the cell after the nearest field cell.
  int start = 0;
  const uint8_t* c = line_cells(line);
  // Starts at the field's left neighbour, or at the line's last stored cell if the line is
  // shorter. With the field at cell 20 and another ending at cell 9, start is 10 and room is 10.
  // If nothing is met, the room reaches back to cell 0.
  for (int k = std::min(first, line_length(line)) - 1; c != nullptr && k >= 0; --k)
    if (c[2 * k] == kFieldCell || c[2 * k] == kMarkerCell) {
      start = k + 1;
      break;
    }
  const int room = first - start;
  if (room <= 0) return 0;
  const int row = line - v.top_line + v.first_screen_row;
  const int column = rpaint_mode() ? start - v.offset : start + 1;
  // The text entry works on the screen, so the whole room must be visible there. If part of it is
  // scrolled off, nothing is asked and the result is 0.
  if (row < v.first_screen_row || row > v.last_screen_row || column < 0 || column + room > kScreenColumns) return 0;

  std::vector<uint8_t> cells(size_t(2 * room));
  cells_read_at(row, column, cells.data(), room);
  std::string text;
  for (int k = 0; k < room; ++k) text.push_back(char(cells[size_t(2 * k)]));
  if (!no_default) {
    std::string label;
    if (id > 0) {
      if (field_title(&label, id) <= 0) label = trimmed(recdes::field_name(uint32_t(id)).ptr(), kNameChars);
    } else {
      label = temp_name(-id);
    }
    // The default label is set against the field by blanks in front. With room 10, NAME becomes
    // four blanks and \"NAME :\". The colon is left out when it would not fit, and a label still
    // too long is cut at the right.
    if (int(label.size()) + 2 <= room) label += " :";
    if (int(label.size()) > room) label.resize(size_t(room));
    text = std::string(size_t(room - int(label.size())), ' ') + label;
  }
  std::vector<char> buffer(size_t(room) + 1, 0);
  std::memcpy(buffer.data(), text.data(), size_t(room));
  AttributeKept keep_attribute;
  CursorKept keep_cursor;
  scr_set_attr(colours().canvas);
  scr_set_cursor(row, column);
  const int r = text_entry(buffer.data(), room, 0, kAcceptLetters | kAcceptDigits | kAcceptBlank | kAcceptPunctuation |
                                                       kAcceptUnderscore | kAllowEmpty | kCursorAtStart);
  if (r == kEntryAccepted) {
    std::string shown(buffer.data());
    // The accepted text is padded to the full room so that each cell of it is rewritten. Without
    // the padding, the tail of a longer earlier label would stay on the canvas behind a shorter
    // new one.
    shown.resize(size_t(room), ' ');
    cells_blank_at(row, column, room, colours().canvas);
    for (int k = 0; k < room; ++k) canvas_set_cell(line, start + k, uint8_t(shown[size_t(k)]), colours().canvas);
    show_view();
  }
  return r;
}

// ---- deleting -------------------------------------------------------------------------------

void field_delete() {
  uint8_t here = 0, attribute = 0;
  scr_read_cell(&here, &attribute);
  // The cell on the screen decides first, so the call does nothing unless the cursor stands on a
  // field or marker cell. Only then is the view stored and the entry looked up.
  if (here != kFieldCell && here != kMarkerCell) return;
  mode_store_view(false);
  const int index = field_under_cursor();
  if (index < 0) return;
  const FieldEntry f = field_get(index);
  const int first = first_cell(f);
  if (f.rows > 0) {
    for (int r = 0; r < f.rows; ++r) blank_cells(f.line - 1 + r, first, f.width, -1);
  } else {
    // A single-row field leaves blanks in the attribute of its own first cell, so colouring given
    // to that spot survives. A multi-row field is blanked in the canvas attribute instead.
    uint8_t c = ' ', a = colours().canvas;
    line_cell(f.line - 1, first, &c, &a);
    blank_cells(f.line - 1, first, f.width, a);
  }
  field_remove(index);
  run().modified = true;
  show_view();
  refresh_field_line();
}

// ---- the automatic layout ------------------------------------------------------------------

void layout_insert_row(int line, const uint8_t* cells, int count) {
  const Section& sec = rpaint_sections().sections[rpaint_sections().current];
  const int end = std::min<int>(sec.first_line + sec.line_count, kCanvasLines);
  if (line < 0 || line >= end) return;
  for (int k = end - 1; k > line; --k) line_move(k - 1, k);
  // Trailing blanks in the canvas attribute are not stored, so the line's length covers only cells
  // that matter. Coloured blanks count as content and stay.
  int n = std::clamp(count, 0, kRpaintRowCells);
  while (n > 0 && cells[2 * (n - 1)] == ' ' && cells[2 * n - 1] == colours().canvas) --n;
  line_store(line, cells, n);
  // During a layout only the entries that existed before it are shifted. Those the layout appends
  // already carry their final line, and moving them again would part them from their cells.
  const int before = g_fields_before_layout < 0 ? field_count() : std::min(g_fields_before_layout, field_count());
  for (int i = 0; i < before; ++i) {
    FieldEntry f = field_get(i);
    if (f.line >= line + 1 && f.line < 255) {
      ++f.line;
      field_set(i, f);
    }
  }
}

namespace {

// One row under construction, kept off the canvas until it is inserted. `used` is one past the
// highest cell put and becomes the inserted count. The cells hold nothing defined until clear()
// has run, so it must be called before the first put. Cells outside the row are dropped.
struct LayoutRow {
  uint8_t cells[2 * kRpaintRowCells];
  int used = 0;
  bool has_field = false;
  void clear() {
    cells_blank(cells, colours().canvas, kRpaintRowCells);
    used = 0;
    has_field = false;
  }
  void put(int k, uint8_t c, uint8_t a) {
    if (k < 0 || k >= kRpaintRowCells) return;
    cells[2 * k] = c;
    cells[2 * k + 1] = a;
    used = std::max(used, k + 1);
  }
  void text(int k, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) put(k + int(i), uint8_t(s[i]), colours().canvas);
  }
};

}  // namespace

void auto_layout(int segment) {
  if (!rpaint_mode()) {
    lay_out(segment);
    return;
  }
  canvas_store_view(false);
  CursorKept keep_cursor;
  const Section& sec = rpaint_sections().sections[rpaint_sections().current];
  const int end = std::min<int>(sec.first_line + sec.line_count, kCanvasLines);
  int line = std::max<int>(cursor_canvas_line(), sec.first_line);
  g_fields_before_layout = field_count();
  struct Done {
    // Resets the marker on every way out, exceptions included. If it stayed set, later row inserts
    // would leave newer entries unmoved.
    ~Done() { g_fields_before_layout = -1; }
  } done;

  std::vector<int> taken;
  for (int m = 1; m <= master_field_count(); ++m) {
    if (segment != 0 && recdes::FIELD_SEGMENT.at(uint32_t(m)).get() != segment) continue;
    if (g_selection.active) {
      const int16_t bit = int16_t(m);
      if (TESBIT(&bit, g_selection.fields) == 0) continue;
    }
    taken.push_back(m);
  }
  const uint8_t mark = painter().attribute;
  LayoutRow row;
  row.clear();
  // The label column starts 8 wide and grows with the longest label met so far, never shrinking.
  // Rows laid out earlier keep their narrower column.
  int longest = kLeastLabel, previous_segment = -1;
  bool ended = false;
  auto write_row = [&]() {
    // A full section ends the layout here: the pending row is not inserted, and `ended` also keeps
    // the final write after the loop from trying again.
    if (line >= end) {
      ended = true;
      return false;
    }
    layout_insert_row(line, row.cells, row.used);
    ++line;
    row.clear();
    return true;
  };
  for (size_t t = 0; t < taken.size() && !ended; ++t) {
    if (field_count() >= kMaxFields) break;
    const int m = taken[t];
    const farptr record = field_record(m);
    const uint8_t* rec = record != 0 ? mem::ptr(record, 72) : nullptr;
    FieldEntry f;
    f.id = int16_t(m);
    const bool multirow = rec != nullptr && (masterfield::KIND.get(rec) & masterfield::KIND_MULTIROW) != 0;
    if (multirow) {
      f.width = uint16_t(masterfield::WIDTH_LESS_1.get(rec) + 1);
      f.rows = masterfield::ROWS.get(rec);
    } else {
      f.width = uint16_t(std::max(field_width(m), 1));
    }
    std::string label;
    int space = 0;
    // With a title, the space is counted from the title's real length plus 2 for \" :\". Without
    // one, the full name width is reserved however short the name is.
    if (field_title(&label, m) > 0) {
      space = f.width + int(label.size()) + 2;
    } else {
      label = trimmed(recdes::field_name(uint32_t(m)).ptr(), kNameChars);
      space = f.width + kNameChars + 2;
    }
    longest = std::max<int>(longest, int(label.size()));
    const int seg = recdes::FIELD_SEGMENT.at(uint32_t(m)).get();
    int position = row.has_field ? kRightHalf : kLeftHalf;
    // A row that already holds a field takes a second one only if it needs at most 38 cells,
    // belongs to the same segment and has a single row. Otherwise the pending row is written and
    // the field starts a new one at the left half.
    if (row.has_field && (space > kHalfRoom || seg != previous_segment || multirow)) {
      if (!write_row()) break;
      position = kLeftHalf;
    }
    previous_segment = seg;
    std::string padded = label;
    padded.resize(size_t(longest), ' ');
    padded += " :";
    // The field begins right after the padded label and its \" :\". With a label column of 8 it
    // starts at cell 10 in the left half and at cell 50 in the right half.
    int at = position + int(padded.size());
    row.text(position, padded);
    if (position == kLeftHalf && space > kScreenColumns - 2) {
      // Too wide beside its label: the label on a row of its own, the
      // field from the start of the next.
      if (!write_row()) break;
      at = 0;
    }
    const int rows = multirow ? std::max<int>(f.rows, 1) : 1;
    if (line + rows - 1 >= end) {
      ended = true;
      break;
    }
    // The entry's line must be taken here, because write_row advances `line` while the rows of a
    // multi-row field go out.
    f.line = uint8_t(line + 1);
    f.column = uint8_t(std::min(at, 255));
    for (int r = 0; r < rows; ++r) {
      for (int k = 0; k < f.width; ++k) row.put(at + k, kFieldCell, mark);
      row.has_field = true;
      // Each row but the last is inserted at once. The last stays pending and is written by the
      // code below.
      if (r + 1 < rows && !write_row()) break;
    }
    field_append(f);
    const bool last = t + 1 == taken.size();
    // A narrow single-row field in the left half leaves its row open so that the next field may
    // join it. The last field never waits.
    if (position == kLeftHalf && space <= kHalfRoom && !multirow && !last) continue;
    if (!write_row()) break;
  }
  // Reaching the field limit breaks the loop at its top, possibly with a left-half field still
  // pending. Its entry already exists, so its row must be written.
  if (!ended && row.has_field) write_row();
  run().modified = true;
  canvas_show(view().top_line, true);
}

// ---- moving a field ----------------------------------------------------------------------------

namespace {

// The status text of the move, or its clearing.
void move_status(bool on) {
  const farptr words = find_message(kMsgStatusWords);
  const std::string text = words != 0 ? block_line(words, 4) : std::string();
  free_text_block(words);
  const int row = view().status_row;
  if (on) {
    uint8_t cells[2 * kScreenColumns];
    const int n = std::min<int>(int(text.size()), kScreenColumns - 30);
    for (int k = 0; k < n; ++k) {
      cells[2 * k] = uint8_t(text[size_t(k)]);
      cells[2 * k + 1] = highlight_on_8();
    }
    cells_write_at(row, 30, cells, n);
  } else {
    cells_blank_at(row, 30, std::max<int>(int(text.size()), 1), colours().text);
  }
}

}  // namespace

void field_move() {
  AttributeKept keep_attribute;
  const int start_row = painter().row, start_column = painter().column;
  move_status(true);
  canvas_store_view(false);
  View& v = view();
  const int index = field_under_cursor();
  if (index < 0) {
    move_status(false);
    return;
  }
  FieldEntry f = field_get(index);
  const int rows = std::max<int>(f.rows, 1);
  const int last_visible = v.top_line + (v.last_screen_row - v.first_screen_row);
  // Both the first and the last row of the field must be in view, since the move never scrolls the
  // canvas. This holds for rows only, and columns off the screen are allowed.
  if (f.line - 1 < v.top_line || f.last_line() - 1 > last_visible) {
    field_message(kMsgNotVisible);
    move_status(false);
    return;
  }
  uint8_t attribute = colours().field_mark, c = 0;
  line_cell(f.line - 1, f.column, &c, &attribute);
  const int old_line = f.line - 1, old_column = f.column;
  // The field is lifted off the canvas for the length of the move. Otherwise its own cells would
  // count as a collision when it is put down overlapping its old place. Its entry stays untouched
  // until Enter.
  for (int r = 0; r < rows; ++r) blank_cells(old_line + r, old_column, f.width, -1);
  int line = old_line, column = old_column;
  auto draw = [&]() {
    // Redrawing the view wipes the field from its previous position. The field is then painted on
    // the screen only, with cells left or right of the screen skipped, so the canvas holds no
    // trace of a trial position.
    canvas_show(v.top_line, true);
    for (int r = 0; r < rows; ++r) {
      const int screen_row = line + r - v.top_line + v.first_screen_row;
      for (int k = 0; k < f.width; ++k) {
        const int sc = column + k - v.offset;
        if (sc < 0 || sc >= kScreenColumns) continue;
        const uint8_t cell[2] = {kFieldCell, attribute};
        cells_write_at(screen_row, sc, cell, 1);
      }
    }
    scr_set_cursor(line - v.top_line + v.first_screen_row, std::clamp(column - v.offset, 0, kScreenColumns - 1));
  };
  auto place = [&](int at_line, int at_column) {
    for (int r = 0; r < rows; ++r)
      for (int k = 0; k < f.width; ++k) canvas_set_cell(at_line + r, at_column + k, kFieldCell, attribute);
  };
  for (;;) {
    draw();
    int key = 0;
    try {
      // If the key read throws, the lifted cells are put back before the exception goes on, so
      // that the canvas again matches the unchanged entry.
      key = read_key_scan();
    } catch (...) {
      // A break ends the run with the field where it was.
      place(old_line, old_column);
      throw;
    }
    if (key == 27) {
      place(old_line, old_column);
      canvas_show(v.top_line, true);
      break;
    }
    if (key == 13) {
      bool over = false;
      for (int r = 0; r < rows && !over; ++r) over = canvas_has_field_cells(line + r, column, f.width) != 0;
      // An occupied target is refused, and the loop goes on with the field still lifted, so the
      // user can move it further or press Esc.
      if (over) {
        field_message(kMsgOverField);
        continue;
      }
      place(line, column);
      f.line = uint8_t(line + 1);
      f.column = uint8_t(column);
      field_set(index, f);
      run().modified = true;
      canvas_show(v.top_line, true);
      break;
    }
    // Only a key value of 0 goes on to the scan code, where the arrows are told apart. Other keys
    // just redraw.
    if (key != 0) continue;
    switch (last_scan_code()) {
      case kScanUp:
        if (line >= 1 && line > v.top_line) --line;
        break;
      case kScanDown:
        if (line + rows < v.end_line && line + rows - 1 < last_visible) ++line;
        break;
      case kScanLeft:
        if (column > 0) --column;
        break;
      case kScanRight:
        if (column + f.width < v.width) ++column;
        break;
      default: break;
    }
  }
  move_status(false);
  scr_set_cursor(start_row, start_column);
  rpaint_field_line();
}

// ---- the screen-size dialog --------------------------------------------------------------------

void size_dialog() {
  const farptr text = find_message(kMsgSize);
  if (text == 0) {
    message_missing(kMsgSize);
    return;
  }
  RpaintSections& s = rpaint_sections();
  View& v = view();
  CursorKept keep_cursor;
  AttributeKept keep_attribute;
  std::string labels[7];
  int widest = 0;
  for (int k = 1; k <= 6; ++k) {
    labels[k] = block_line(text, k);
    widest = std::max<int>(widest, int(labels[k].size()));
  }
  const farptr title = block_counted(text, 1);
  const int w = win_open(-1, -1, 7, std::max(widest + 10, 40), kWindowColour, kKindSize, title);
  // Cleans up on each return below. It is declared after the two Kept objects and so is destroyed
  // before them: the window closes first, then the title and the text are released.
  struct Leave {
    int w;
    farptr text, title;
    ~Leave() {
      if (w >= 0) win_close(w);
      release(title);
      free_text_block(text);
    }
  } leave{w, text, title};
  if (w < 0) return;
  // Section 0's present line count is the upper limit, so the dialog can keep or reduce it but not
  // raise it.
  const int most_lines = s.sections[0].line_count;
  auto show = [&]() {
    win_clear(w);
    win_goto(w, 0, 0);
    win_write_plain(w, (labels[2] + " " + std::to_string(v.section0_lines)).c_str());
    win_goto(w, 1, 0);
    win_write_plain(w, (labels[3] + " " + std::to_string(v.width)).c_str());
    win_goto(w, 2, 0);
    win_write_plain(w, labels[4].c_str());
  };
  // Asks until a number from 1 to `most` (empty: `current`); -1 for Esc.
  auto ask = [&](int current, int most) {
    for (;;) {
      show();
      const int n = ask_number(w, 2, int(labels[4].size()) + 1, 3);
      if (n == -2) return -1;
      // An empty entry keeps the current value and moves on to the next question. A number outside
      // 1 to `most`, 0 included, shows the limit, waits for a key and asks again.
      if (n == -1) return current;
      if (n >= 1 && n <= most) return n;
      win_clear(w);
      win_goto(w, 0, 0);
      win_write_plain(w, (labels[5] + " " + std::to_string(most)).c_str());
      win_goto(w, 1, 0);
      win_write_plain(w, labels[6].c_str());
      read_key();
    }
  };
  const int lines = ask(std::min<int>(v.section0_lines, most_lines), most_lines);
  if (lines < 0) return;
  const int width = ask(v.width, kRpaintRowCells);
  if (width < 0) return;
  // A size that would cut what the canvas holds changes nothing.
  for (int i = 0; i < kCanvasLines; ++i)
    if (line_length(i) > width) return;
  const Section& s0 = s.sections[0];
  for (int i = s0.first_line + lines; i < s0.first_line + s0.line_count; ++i)
    if (line_length(i) > 0) return;
  run().modified = true;
  s.size_changed = true;
  // The cursor goes to the view's first row and canvas column 0 before the size changes. Both
  // answers are at least 1, so that place exists in whatever size was chosen.
  rpaint_cursor_move(101, 101);
  canvas_set_size(width, lines);
}

}  // namespace qn::design
