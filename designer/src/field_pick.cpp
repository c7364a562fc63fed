/*
 * Lets the user pick a temporary or master field from a list and places it in the PAINT canvas,
 * and supplies the helpers that read and write a field's cells. A placement is one loop: draw the
 * list and a preview, take a key, and on Enter check the room, ask the kind, label and colour if
 * wanted, then store the entry and its cells. A refused place shows a message or question and can
 * lead back to the list. The options and the last message number are shared state that outlives a
 * call. The entry must be stored before place_field_cells() reads it.
 */
#include "field_pick.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "block_read.h"
#include "canvas.h"
#include "colours.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "new_master.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/recdes.h"
#include "rows_paint.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kMsgNoFit = 52, kMsgCoversText = 53, kMsgOverField = 55, kMsgTempExists = 83,
                   kMsgBadLength = 84, kMsgNameExists = 86;
constexpr uint16_t kMsgListTitle = 526, kMsgNewEntry = 510, kMsgNewTemp = 511, kMsgKinds = 512, kMsgLabelPrompts = 514,
                   kMsgLabelMenu = 536;
constexpr int kNoticeColour = 5;
constexpr int kWindowColour = 2;
constexpr int kListRows = 7, kListWidth = 26, kHighlightWidth = 22;
constexpr uint8_t kPreviewChar = 0xB0, kPreviewAttribute = 0x17;
constexpr int kScanUp = 72, kScanDown = 80, kScanPgUp = 73, kScanPgDn = 81, kScanHome = 71, kScanEnd = 79,
              kScanF3 = 61;
// 1427 is 1024 + 256 + 128 + 16 + 2 + 1: refuse tab, upper case, underscore, digits and letters,
// plus bit 128, to which entry.h gives no name.
constexpr int kTempNameMask = 1427;

// Outlives a placement, so the menus open on the kind and the label answer given last.
// placement_options() hands out this very object, not a copy.
PlacementOptions g_options;
// Number of the last message given, 0 after a reset. field_pick() also sets it directly for the
// question about covered text.
int g_last_message = 0;

uint8_t highlight() {
  const PainterColours& k = colours();
  return uint8_t((k.highlight_background << 4) | (k.highlight_foreground & 0x0F));
}

// Cuts blanks and NULs from the end only; a name of nothing else becomes empty.
std::string trimmed(const uint8_t* s, int n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(s), size_t(n));
}

std::string master_name(int field) { return trimmed(recdes::field_name(uint32_t(field)).ptr(), kNameChars); }

// The master record's bytes past its name (the layout of fields.h).
const uint8_t* master_bytes(int field) {
  const farptr rec = field_record(field);
  return rec != 0 ? mem::ptr(rec, 72) : nullptr;
}

// On false, for a missing record or a single-row field, *rows and *width are left alone, so
// callers set them beforehand. The width is stored less one: 11 means 12 cells.
bool master_multirow(int field, int* rows, int* width) {
  const uint8_t* m = master_bytes(field);
  if (m == nullptr || (masterfield::KIND.get(m) & masterfield::KIND_MULTIROW) == 0) return false;
  *rows = masterfield::ROWS.get(m);
  *width = masterfield::WIDTH_LESS_1.get(m) + 1;
  return true;
}

// The list of the picker: item ids in order.
struct Picker {
  std::vector<int> items;  // 0, -n .. -1, then master numbers
  // An index into items, not an item id; scroll_to_current() keeps it within the rows shown from
  // first.
  int current = 0;         // position in items
  int first = 0;           // first position shown
  int window = -1;
  int row = 0, column = 0;  // placement
  // The preview: the screen cells it covers, and what they held.
  std::vector<uint8_t> under;
  // The saved cells take two bytes each, row after row, under_count cells to a row. under_rows 0
  // means that no preview is up.
  int under_row = 0, under_column = 0, under_count = 0, under_rows = 0;

  int shown() const { return std::min<int>(kListRows, int(items.size())); }
};

// Names are padded or cut to 14 characters so that the second column lines up. It shows A and the
// length for a temporary field, R3C12 for a master field of 3 rows by 12, else up to 8 characters
// of the master's format.
std::string item_text(int id, farptr new_texts) {
  std::string t;
  if (id == 0) {
    int line = 1;
    if (headcm::DESIGN_NEW_MASTER.get() != 0) line = g_options.new_field_kind == 0 ? 2 : g_options.new_field_kind == 2 ? 3 : 1;
    return block_line(new_texts, line);
  }
  if (id < 0) {
    t = temp_name(-id);
    t.resize(14, ' ');
    t += "A" + std::to_string(temp_length(-id));
    return t;
  }
  t = master_name(id);
  t.resize(14, ' ');
  int rows = 0, width = 0;
  if (master_multirow(id, &rows, &width)) {
    t += "R" + std::to_string(rows) + "C" + std::to_string(width);
  } else {
    t += trimmed(recdes::field_format(uint32_t(id)).ptr(), 8);
  }
  return t;
}

void draw_list(Picker& p, farptr new_texts) {
  win_clear(p.window);
  for (int r = 0; r < p.shown(); ++r) {
    const int pos = p.first + r;
    if (pos >= int(p.items.size())) break;
    std::string text = item_text(p.items[size_t(pos)], new_texts);
    // One fixed length gives the highlight bar the same width on short and long items.
    text.resize(kHighlightWidth, ' ');
    win_goto(p.window, r, 1);
    const uint8_t attribute = pos == p.current ? highlight() : colours().canvas;
    for (char c : text) win_putc(p.window, uint8_t(c), attribute);
  }
}

// Length and rows of the field an item places; 0 when it places nothing.
int item_length(int id, int* rows) {
  *rows = 0;
  if (id < 0) return temp_length(-id);
  if (id == 0) return 0;
  int width = 0;
  if (master_multirow(id, rows, &width)) return width;
  // A width of 0 is raised to 1, since callers take length 0 as an item that places nothing.
  return std::max(field_width(id), 1);
}

// The first screen column and the count of cells the field takes in PAINT
// form: from the column left of the cursor, the length and its markers.
int field_span(int length, int rows) { return length + (rows > 0 ? 1 : 2); }

void remove_preview(Picker& p) {
  for (int r = 0; r < p.under_rows; ++r)
    cells_write_at(p.under_row + r, p.under_column, p.under.data() + size_t(2 * r * p.under_count), p.under_count);
  // With the count at 0 a second call does nothing, so it can be called ahead of each window
  // without asking whether a preview is up.
  p.under_rows = 0;
}

void show_preview(Picker& p) {
  // The old preview goes first; otherwise its own cells could be saved as what lay beneath.
  remove_preview(p);
  const int id = p.items[size_t(p.current)];
  int rows = 0;
  const int length = item_length(id, &rows);
  if (length <= 0) return;
  const View& v = view();
  p.under_column = std::max(p.column - 1, 1);
  // The preview is cut at the right edge and at the last screen row: 5 rows from row 20 with
  // last_screen_row 22 show 3. Whether the field really fits is decided at Enter.
  p.under_count = std::min(field_span(length, rows), kPaintRowCells + 1 - p.under_column);
  p.under_row = p.row;
  p.under_rows = std::min(std::max<int>(rows, 1), v.last_screen_row - p.row + 1);
  if (p.under_count <= 0 || p.under_rows <= 0) {
    p.under_rows = 0;
    return;
  }
  p.under.assign(size_t(2 * p.under_count * p.under_rows), 0);
  for (int r = 0; r < p.under_rows; ++r) {
    cells_read_at(p.row + r, p.under_column, p.under.data() + size_t(2 * r * p.under_count), p.under_count);
    cells_blank_at(p.row + r, p.under_column, p.under_count, kPreviewAttribute);
    std::vector<uint8_t> cells(size_t(2 * p.under_count));
    cells_fill(cells.data(), kPreviewChar, kPreviewAttribute, p.under_count);
    cells_write_at(p.row + r, p.under_column, cells.data(), p.under_count);
  }
}

void scroll_to_current(Picker& p) {
  // Scrolls by the least needed: with 7 rows shown from 0, moving to position 7 makes first 1.
  if (p.current < p.first) p.first = p.current;
  if (p.current >= p.first + p.shown()) p.first = p.current - p.shown() + 1;
}

char upper(int c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); }

std::string item_name(int id) {
  if (id < 0) return temp_name(-id);
  if (id > 0) return master_name(id);
  return {};
}

// A menu of the lines of message n, the answer from 0, -1 on Esc.
int lines_menu(uint16_t n, int start) {
  const farptr block = find_message(n);
  if (block == 0) {
    message_missing(n);
    return -1;
  }
  const int16_t count = int16_t(textblock::COUNT.get(mem::ptr(block, 4)));
  const int width = textblock::WIDTH.get(mem::ptr(block, 4)) + 4;
  int16_t result = -1;
  // The items lie inside the message block, so it can be freed only after the list has ended. A
  // remembered start outside the list is brought back to its nearest end.
  const int answer = pick_list(&result, block + textblock::LINES, &count, 0, std::clamp(start, 0, count - 1), -1, -1,
                               count, width, kWindowColour, kKindChoice, 0);
  free_text_block(block);
  return answer;
}

// A number or text asked in a window row: 13 taken, -1 Esc.
int ask_in_window(int window, int row, const std::string& prompt, char* text, int max_length, int mask) {
  win_goto(window, row, 0);
  // Written before the entry starts because text_entry() edits at the painter cursor, which the
  // prompt leaves behind itself.
  win_write_plain(window, (prompt + " ").c_str());
  Painter& pt = painter();
  (void)pt;
  return text_entry(text, max_length, 0, mask);
}

// Asks a new temporary field's name and length; false on Esc.
bool ask_temporary(int window_row, std::string* name, int* length) {
  const farptr texts = find_message(kMsgNewTemp);
  const int window = win_open(window_row, 30, 4, 45, kWindowColour, 6);
  // Closes the window and frees the texts on each return, also when the window could not be
  // opened.
  struct Close {
    int w;
    farptr t;
    ~Close() {
      if (w >= 0) win_close(w);
      free_text_block(t);
    }
  } close{window, texts};
  if (window < 0) return false;
  // The outer loop asks the name, the inner one the length. Esc at the length goes back to the
  // name, which is offered again because *name is already stored; Esc at the name answers false.
  for (;;) {
    // strncpy() adds no NUL after a name of full length; the zeroed extra byte ends it.
    char buffer[kNameChars + 1] = {};
    std::strncpy(buffer, name->c_str(), kNameChars);
    win_clear(window);
    if (ask_in_window(window, 0, block_line(texts, 1), buffer, kNameChars, kTempNameMask) != kEntryAccepted)
      return false;
    std::string n = trimmed(reinterpret_cast<const uint8_t*>(buffer), int(std::strlen(buffer)));
    if (n.empty()) continue;
    bool alias = false;
    char lookup[kNameChars + 1] = {};
    std::strncpy(lookup, n.c_str(), kNameChars);
    if (field_lookup(lookup, &alias) != 0) {
      field_message(kMsgTempExists);
      continue;
    }
    *name = n;
    for (;;) {
      char digits[4] = {};
      if (ask_in_window(window, 1, block_line(texts, 2) + " " + n + " :", digits, 3, kAcceptDigits) != kEntryAccepted)
        break;
      // An empty length is asked again, without a message.
      if (digits[0] == 0) continue;
      const int value = std::atoi(digits);
      if (value < 1 || value > kPaintRowCells) {
        field_message(kMsgBadLength);
        continue;
      }
      *length = value;
      return true;
    }
  }
}

// line and first count from 0. A field's cells count as text here too, which is why field_pick()
// looks at overlap before it looks at this answer.
bool range_has_text(int line, int first, int count) {
  for (int k = first; k < first + count; ++k) {
    uint8_t c = ' ', a = 0;
    line_cell(line, k, &c, &a);
    if (c != ' ') return true;
  }
  return false;
}

}  // namespace

PlacementOptions& placement_options() { return g_options; }

int last_field_message() { return g_last_message; }
void reset_field_message() { g_last_message = 0; }
void field_message(uint16_t n) {
  g_last_message = n;
  show_message(n, kNoticeColour);
}

// Besides answering, this stores the cursor's place in the view. With top_line 10,
// first_screen_row 2 and cursor row 4, current_line becomes 13. Single-row fields are passed over.
int cursor_in_multirow_field() {
  View& v = view();
  v.current_line = int16_t(v.top_line + painter().row - v.first_screen_row + 1);
  v.current_column = int16_t(painter().column);
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.rows > 0 && f.covers(v.current_line) && v.current_column >= f.column + 1 &&
        v.current_column <= f.column + f.width)
      return 1;
  }
  return 0;
}

void canvas_set_cell(int line, int k, uint8_t character, uint8_t attribute) {
  // Cells outside the canvas are dropped silently, so callers need not clip.
  if (line < 0 || line >= kCanvasLines || k < 0 || k >= kWorkLineCells) return;
  const int n = line_length(line);
  // Lines are stored only as long as they are used, so a short one is first filled up: length 5
  // and k 9 give ten cells, with 5 to 8 blank in the canvas colour.
  std::vector<uint8_t> cells(size_t(2 * std::max(n, k + 1)));
  cells_blank(cells.data(), colours().canvas, int(cells.size() / 2));
  if (n > 0) std::memcpy(cells.data(), line_cells(line), size_t(2 * n));
  cells[size_t(2 * k)] = character;
  cells[size_t(2 * k + 1)] = attribute;
  // A line is kept without trailing blank cells.
  int length = int(cells.size() / 2);
  // Only blanks in the canvas colour are cut; a blank in another colour shows on the screen and is
  // kept.
  while (length > 0 && cells[size_t(2 * (length - 1))] == ' ' && cells[size_t(2 * length - 1)] == colours().canvas)
    --length;
  line_store(line, cells.data(), length);
}

// Takes the colour of the first field cell in the field's top row, passing over markers, and falls
// back to the standard field colour when there is none. Call it before the cells are changed.
uint8_t field_attribute(int index) {
  const FieldEntry f = field_get(index);
  const int first = f.column - 1;
  const uint8_t* c = line_cells(f.line - 1);
  for (int k = first; c != nullptr && k < std::min<int>(first + f.width, line_length(f.line - 1)); ++k)
    if (c[2 * k] == kFieldCell) return c[2 * k + 1];
  return colours().field_mark;
}

// Works from the stored entry, so field_set() or field_append() has to come first. It changes the
// canvas only; the caller paints the screen.
void place_field_cells(int index, uint8_t attribute) {
  const FieldEntry f = field_get(index);
  const int first = f.column - 1;
  const bool right_marker = f.rows == 0 && (f.flags & kFlagDisplayOnly) == 0;
  const int rows = std::max<int>(f.rows, 1);
  for (int r = 0; r < rows; ++r) {
    const int line = f.line - 1 + r;
    if (line >= kCanvasLines) break;
    for (int k = 0; k < f.width; ++k) {
      const bool marker = k == 0 || (right_marker && k == f.width - 1);
      canvas_set_cell(line, first + k, marker ? kMarkerCell : kFieldCell, attribute);
    }
  }
}

int enter_field_name(char* buffer, bool allow_empty) {
  AttributeKept keep;
  const Painter& p = painter();
  // Copied because p refers to the live painter, whose cursor moves during the entry; each retry
  // has to start at the same place.
  const int row = p.row, column = p.column;
  for (;;) {
    scr_set_cursor(row, column);
    scr_set_attr(highlight());
    const int answer = text_entry(buffer, kNameChars, 0, kTempNameMask | (allow_empty ? kAllowEmpty : 0));
    if (answer != kEntryAccepted) return kEntryCancelled;
    if (buffer[0] == 0) {
      if (allow_empty) return kEntryAccepted;
      continue;
    }
    bool alias = false;
    // An answer of 0 means that the name is free. Otherwise the text stays in the buffer, so the
    // user can correct it.
    if (field_lookup(buffer, &alias) == 0) return kEntryAccepted;
    field_message(kMsgNameExists);
  }
}

// Answers 0 when nothing was picked, the item id under kPickOnly (negative for a temporary field,
// positive for a master field), else the placed field's flags with 0x100 added. The low 16 bits of
// mode choose pick-only, the high 16 give the row for the question windows.
int field_pick(int window, int row, int column, int mode) {
  (void)window;
  CursorKept keep_cursor;
  AttributeKept keep_attribute;
  const bool pick_only = (mode & 0xFFFF) == kPickOnly;
  const int window_row = (mode >> 16) & 0xFFFF;
  View& v = view();
  // The screen is the authority for the rows shown: the canvas takes them
  // before the picker reads it, and the preview is never stored.  A pick
  // only places nothing, and the screen may then hold its caller's
  // windows, which must not become canvas rows.
  if (!pick_only) paint_store_view(false);

  Picker p;
  p.row = row;
  p.column = column;
  // Item 0, the new field, is offered only when placing. A pick-only list can therefore be empty,
  // and it never reaches the branch for id 0 below.
  if (!pick_only) p.items.push_back(0);
  for (int j = temp_next() - 1; j >= 1; --j) p.items.push_back(-j);
  for (int m = 1; m <= master_field_count(); ++m)
    if (rpaint_mode() || field_is_plain_segment(m) == 1) p.items.push_back(m);
  if (p.items.empty()) return 0;
  if (pick_only) p.current = 0;  // the newest temporary field, else master 1

  const farptr new_texts = find_message(kMsgNewEntry);
  // The list goes to the part of the screen away from the cursor: cursor row 5 puts it at row 13,
  // row 15 at row 2.
  const int left = column < 40 ? kScreenColumns - kListWidth - 2 : 2;
  const int top = row < 12 ? 13 : 2;
  // The window's height counts its frame and its title rows.
  const farptr title = find_message(kMsgListTitle);
  p.window = win_open(top, left, p.shown() + (title != 0 ? 4 : 2), kListWidth, kWindowColour, 6,
                      title != 0 ? block_counted(title, 1) : 0);
  // The preview comes off before the window closes: its saved cells may include part of the
  // window, which would otherwise be written back onto the screen after the window is gone.
  struct Leave {
    Picker& p;
    farptr texts, title;
    ~Leave() {
      remove_preview(p);
      if (p.window >= 0) win_close(p.window);
      free_text_block(texts);
      free_text_block(title);
    }
  } leave{p, new_texts, title};
  if (p.window < 0) return 0;

  for (;;) {
    scroll_to_current(p);
    draw_list(p, new_texts);
    if (!pick_only) show_preview(p);
    const int key = read_key_scan();
    const int scan = last_scan_code();
    const int n = int(p.items.size());
    if (key == 27 || (key == 0 && scan == kScanF3)) return 0;
    if (key == 0) {
      switch (scan) {
        // Adding n - 1 avoids a negative remainder: with 10 items, Up from 0 gives 9. The arrows
        // wrap round, while the page keys stop at the ends.
        case kScanUp: p.current = (p.current + n - 1) % n; break;
        case kScanDown: p.current = (p.current + 1) % n; break;
        case kScanPgUp: p.current = std::max(p.current - p.shown(), 0); break;
        case kScanPgDn: p.current = std::min(p.current + p.shown(), n - 1); break;
        case kScanHome: p.current = 0, p.first = 0; break;
        case kScanEnd: p.current = n - 1; break;
        default: break;
      }
      continue;
    }
    if (key != 13) {
      const char letter = upper(key);
      if (letter < 'A' || letter > 'Z') continue;
      // The search begins after the current item and reaches that item last, so pressing the same
      // letter again goes on to the next match. Item 0 has no name and is skipped.
      for (int step = 1; step <= n; ++step) {
        const int pos = (p.current + step) % n;
        const std::string name = item_name(p.items[size_t(pos)]);
        if (!name.empty() && upper(name[0]) == letter) {
          p.current = pos;
          // A match out of sight becomes the top row unless too few items follow it: with 20
          // items, 7 shown and pos 18, first is 13.
          if (pos < p.first || pos >= p.first + p.shown()) p.first = std::min(pos, std::max(n - p.shown(), 0));
          break;
        }
      }
      continue;
    }

    // Enter: the item chosen.
    int id = p.items[size_t(p.current)];
    int length = 0, rows = 0;
    std::string temp_name_entered;
    if (id == 0) {
      // With a new master being described the new-field kind decides, or
      // the question when it is "ask each time".
      bool temporary = true;
      remove_preview(p);
      if (headcm::DESIGN_NEW_MASTER.get() != 0) {
        temporary = g_options.new_field_kind == 1;
        if (g_options.new_field_kind == 2) {
          if (new_field_question(window_row) != 0) continue;
          temporary = new_master().question_answer == 1;
        }
      }
      if (temporary) {
        // Only the name and length are taken here. id stays 0 and temp_add() runs after the last
        // question, so giving up in between creates no field.
        if (!ask_temporary(window_row, &temp_name_entered, &length)) continue;
      } else {
        if (new_master_field() != 0) continue;
        id = int(recdes::OWN_FIELDS.get());
        length = item_length(id, &rows);
      }
    } else {
      length = item_length(id, &rows);
    }
    if (pick_only) return id;

    // Room on the screen, the markers included.
    const int start = column - 1;
    // The left marker stands one column before the cursor, so the first field cell falls on the
    // cursor: column 10 and length 5 give start 9 and span 7, columns 9 to 15.
    const int span = field_span(length, rows);
    const int last_row = row + std::max(rows, 1) - 1;
    if (start < 1 || start + span - 1 > std::min<int>(v.width, kPaintRowCells) || last_row > v.last_screen_row) {
      field_message(kMsgNoFit);
      continue;
    }
    const int first_line = v.top_line - v.first_screen_row + row;  // 0-based
    bool overlap = false, text = false;
    for (int r = 0; r < std::max(rows, 1); ++r) {
      // Screen column 1 shows canvas cell 0, hence start - 1.
      if (canvas_has_field_cells(first_line + r, start - 1, span)) overlap = true;
      if (range_has_text(first_line + r, start - 1, span)) text = true;
    }
    if (overlap) {
      field_message(kMsgOverField);
      continue;
    }
    if (text) {
      // Other fields rule the place out, but text may be covered if the user answers 1. The number
      // is recorded by hand because ask_question() is called instead of field_message().
      g_last_message = kMsgCoversText;
      if (ask_question(kMsgCoversText, 3) != 1) continue;
    }

    const bool input = id < 0 || id == 0 || field_is_plain_segment(id) == 1;
    uint8_t flags = 0;
    std::string label;
    uint16_t number = 0;
    uint8_t attribute = colours().field_mark;
    if (!input) flags |= kFlagDisplayOnly;
    if (g_options.ask_label) {
      bool placed = false;
      while (!placed) {
        // Set afresh on each pass, or the flags of a kind chosen in an abandoned pass would stay
        // on.
        flags = input ? 0 : kFlagDisplayOnly;
        if (input) {
          remove_preview(p);
          const int kind = lines_menu(kMsgKinds, g_options.last_kind);
          // Esc here leaves placed false, which leads back to the list. At the later questions for
          // an input field, Esc comes back to this menu instead.
          if (kind < 0) break;
          g_options.last_kind = kind;
          if (kind == 1) flags |= kFlagTurnaround;
          if (kind == 2) flags |= kFlagDisplayOnly;
        }
        // Only the plain input kind, 0, is asked this; a nonzero answer sets the no-close flag.
        if (input && (flags & kFlagTurnaround) == 0 && (flags & kFlagDisplayOnly) == 0) {
          const int answer = lines_menu(kMsgLabelMenu, g_options.last_label_answer);
          if (answer < 0) continue;
          g_options.last_label_answer = answer;
          if (answer != 0) flags |= kFlagNoClose;
        }
        const farptr prompts = find_message(kMsgLabelPrompts);
        const std::string prompt1 = block_line(prompts, 1), prompt2 = block_line(prompts, 2);
        free_text_block(prompts);
        const bool with_number = !v.variable_form;
        const int width = int(std::max(prompt1.size(), prompt2.size())) + 15;
        const int w = win_open(-1, -1, with_number ? 4 : 3, width, kWindowColour, 6);
        if (w < 0) break;
        char label_text_buffer[kNameChars + 1] = {};
        char digits[4] = {};
        int answer = ask_in_window(w, 0, prompt1, label_text_buffer, kNameChars,
                                   kAcceptLetters | kAcceptDigits | kAcceptBlank | kAcceptPunctuation | kAllowEmpty);
        if (answer == kEntryAccepted && with_number)
          answer = ask_in_window(w, 1, prompt2, digits, 3, kAcceptDigits | kAllowEmpty);
        win_close(w);
        if (answer != kEntryAccepted) continue;
        label = label_text_buffer;
        // An empty entry gives 0, as does variable form, where the number is not asked.
        number = uint16_t(std::atoi(digits));
        if (g_options.ask_colour && rows == 0) {
          if (colour_pick(0, 0, paint_rows().field_colour) != kEntryAccepted) continue;
          attribute = picked_colours().attribute();
          // Remembered so that the next colour question starts from this choice.
          paint_rows().field_colour = attribute;
          flags |= kFlagOwnColour;
        }
        placed = true;
      }
      if (!placed) continue;
    }

    remove_preview(p);
    // Tested before temp_add(), so that a full field table leaves no unplaced temporary field
    // behind.
    if (field_count() >= kMaxFields) {
      field_message(kMsgNoFit);
      continue;
    }
    if (id == 0) {
      const int j = temp_add(temp_name_entered, length, 0);
      if (j == 0) {
        field_message(kMsgNoFit);
        continue;
      }
      id = -j;
    }
    FieldEntry e;
    e.id = int16_t(id);
    e.label = label.empty() ? 0 : label_copy(label);
    e.number = number;
    e.line = uint8_t(first_line + 1);
    e.column = uint8_t(start + v.offset);
    e.rows = uint8_t(rows);
    // Two markers for a single-row input field, one otherwise: length 10 gives 12 or 11.
    // place_field_cells() relies on this when it puts the right marker in the last cell.
    e.width = uint16_t(length + ((rows > 0 || (flags & kFlagDisplayOnly) != 0) ? 1 : 2));
    e.flags = flags;
    const int index = field_append(e);
    if (index < 0) continue;
    place_field_cells(index, attribute);
    paint_show(v.top_line, true);
    run().modified = true;
    v.last_shown_field = -1;
    // 0x100 keeps the answer apart from the 0 for nothing picked, even when no flag is set.
    return flags | 0x100;
  }
}

}  // namespace qn::design
