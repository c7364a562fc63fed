// SCRDRV and KEYRDR: SCAN's own full screen, drawn on the virtual screen
// of QNSCREEN, and its key reader over QNKEYIN.  The screen router
// (SCANRT) hands every request here while SCAN owns the screen without a
// browse form.
//
//   row 0      title, file name (column 6), corner text; the layout text
//              right-aligned once the fields are laid out
//   row 2      the field labels          rows 3, 18, 20: rule lines
//   rows 4-17  the record window: 14 record lines, the newest marked
//   row 19     the edit line             rows 21-22: prompt and command
//   row 23     messages; the waiting text at column 70 while the window
//              waits, the scroll indicators at columns 76-79
//   row 24     the key legend: a caption, then 2-character keys and
//              5-character labels
//
// Operations (A, B, C, E as the router passes them; A and E are 32-bit):
//   1 start (A, B: the file name), 2 field layout (A, B: the label list,
//   E: the column widths), 3 record line, 4 message, 5 read a subcommand
//   line (A, B: the current line's length and text; E 2 = leave), 6 edit
//   the edit line (C: key fields protected; A, B: its cells, separators as
//   0; A = 0 when cancelled), 7 leave the screen for terminal lines (A = 1)
//   and come back (2), 8 clear the message line, 9 echo a line, 10 end
//   (the screen as it was before 1), 11 fill the edit line from a record
//   line, 12 and 13 the screening form on and off (F2-F10 then write
//   relations on row 21), 14 the relation line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/field_edit.h"
#include "qn/recio.h"
#include "qn/scandata.h"
#include "qn/screen_services.h"
#include "qn/virtual_screen.h"
#include "scan_internal.h"

namespace qn::browse {

namespace {

using screen::kColumns;
using screen::kRows;

constexpr int kWindowTop = 4, kWindowRows = 14, kEditRow = 19, kPromptRow = 21, kMessageRow = 23, kLegendRow = 24;
constexpr int kCommandColumn = 10;
constexpr int kCommandChars = 150;  // row 21 from column 10, and row 22
constexpr int kWaitColumn = 70;

// Key indexes of KEYRDR.
enum KeyIndex {
  PRINTABLE = 0, ENTER, TAB, BACKSPACE, ESC, LEFT, RIGHT, UP, DOWN, HOME, SHIFT_TAB, INS, DEL, END, F1, F2, F3,
  F9, F10, ALT_F9, ALT_F10, CTRL_HOME, F4, F5, F7, F8, ALT_F5, ALT_F4, F6,
};

constexpr struct {
  uint8_t scan;
  KeyIndex index;
} kExtended[] = {{0x48, UP},     {0x50, DOWN},     {0x4B, LEFT},      {0x4D, RIGHT}, {0x47, HOME},  {0x0F, SHIFT_TAB},
                 {0x52, INS},    {0x53, DEL},      {0x4F, END},       {0x3B, F1},    {0x3C, F2},    {0x3D, F3},
                 {0x43, F9},     {0x44, F10},      {0x70, ALT_F9},    {0x71, ALT_F10}, {0x77, CTRL_HOME},
                 {0x3E, F4},     {0x3F, F5},       {0x41, F7},        {0x42, F8},    {0x6C, ALT_F5}, {0x6B, ALT_F4},
                 {0x40, F6}};

// The subcommand words some function keys return from the command line.
const char* key_word(KeyIndex k) {
  switch (k) {
    case F2: return "I ";
    case F4: return "R ";
    case ALT_F4: return "R KEY ";
    case F5: return "L ";
    case ALT_F5: return "LA";
    case F6: return "LOCALL";
    case F7: return "TO";
    case F8: return "N ";
    default: return nullptr;
  }
}

struct Driver {
  bool started = false;
  bool colours = false;
  uint8_t normal = 0x07, key = 0x07, highlight = 0x0F, invisible = 0x00, marker = 0x0F;
  std::string command = std::string(kCommandChars, ' ');
  int cursor = 0;  // in the command area
  bool insert = false;
  std::string window[kWindowRows];
  int lines = 0, since_wait = 0;
  std::string header;
  int layout = 0;
  // The edit line, cell by cell: its characters, what each cell is
  // (separator, value, filler), the field kind (1-4) and number of each.
  std::string edit, relation;
  std::string cell_kind;   // 'S', 'V' or 'F'
  std::string field_kind;  // the kind byte of the cell's field
  std::vector<int> field_of;
  bool screening = false;
  int first = 0;  // the first layout column shown (horizontal scroll)
  uint8_t saved[2 * screen::kCells] = {};
  bool saved_valid = false;
};

// The screen as SCAN found it, given back at the end.
struct Entry {
  uint8_t cells[2 * screen::kCells] = {};
  uint8_t row = 0, column = 0;
  bool kept = false;
};

Entry& entry_screen() {
  static Entry e;
  return e;
}

Driver& drv() {
  static Driver d;
  return d;
}

bool available() { return screen_fn() != nullptr && key_fn() != nullptr; }

int16_t pos(int row, int column) { return int16_t(row * kColumns + column); }

void text_at(int row, int column, std::string_view t, uint8_t attribute) {
  if (column >= kColumns || t.empty()) return;
  const int16_t n = int16_t(std::min<size_t>(t.size(), size_t(kColumns - column)));
  std::string cells;
  for (int16_t i = 0; i < n; ++i) {
    cells.push_back(t[size_t(i)]);
    cells.push_back(char(attribute));
  }
  const int16_t fn = screen::WRITE_CELLS, at = pos(row, column);
  screen_fn()(&fn, cells.data(), &n, &at);
}

void fill(int row, int column, int n, char c, uint8_t attribute) {
  if (n <= 0) return;
  const int16_t fn = screen::FILL_ATTR, count = int16_t(n), at = pos(row, column), ch = int16_t(uint8_t(c)),
                attr = attribute;
  screen_fn()(&fn, &ch, &count, &at, &attr);
}

void clear_row(int row) { fill(row, 0, kColumns, ' ', drv().normal); }

void cursor_to(int row, int column) {
  const int16_t fn = screen::SET_CURSOR, at = pos(row, column);
  screen_fn()(&fn, &at);
}

std::string counted_text(uint32_t word) {
  const uint8_t* b = scandata_header_text(word);
  return b ? std::string(reinterpret_cast<const char*>(b + 1), b[0]) : std::string();
}

char header_char(uint32_t word, char otherwise) {
  const uint8_t* b = scandata_header_text(word);
  return b ? char(b[0]) : otherwise;
}

void make_colours() {
  Driver& d = drv();
  if (d.colours) return;
  auto attribute = [](int16_t a, int16_t b, uint8_t mode) {
    uint8_t rec[3] = {uint8_t(a), uint8_t(b), mode}, out = 0x07;
    const int16_t fn = screen::RECORD_ATTRIBUTE;
    screen_fn()(&fn, rec, &out);
    return out;
  };
  const int16_t a = penvir::SCAN_COLOUR_A.get(), b = penvir::SCAN_COLOUR_B.get(), c = penvir::SCAN_COLOUR_C.get();
  if (a == 0 && b == 0 && c == 0) {
    d.key = 0x0F;
    d.normal = 0x07;
    d.invisible = 0x00;
    d.highlight = 0x0F;
  } else {
    d.key = attribute(a, b, 0);
    d.normal = uint8_t(d.key ^ 0x08);
    d.invisible = attribute(b, b, 0);
    d.highlight = attribute(c, a, 8);
  }
  d.marker = uint8_t(d.highlight | 0x08);
  d.colours = true;
}

void draw_legend(bool screening) {
  clear_row(kLegendRow);
  const uint32_t word = screening ? scandata::SCREENING_LEGEND : scandata::LEGEND;
  const uint8_t* l = scandata_header_text(word);
  const int count = scandata_header_word(word + 1);
  if (l == nullptr) return;
  for (int i = 0; i < count && (i + 1) * 7 <= kColumns; ++i) {
    const std::string e(reinterpret_cast<const char*>(l + 7 * i), 7);
    if (i == 0) {
      text_at(kLegendRow, 0, e, drv().highlight);
    } else {
      text_at(kLegendRow, 7 * i, e.substr(0, 2), drv().normal);
      text_at(kLegendRow, 7 * i + 2, e.substr(2), drv().highlight);
    }
  }
}

void draw_command() {
  const Driver& d = drv();
  text_at(kPromptRow, kCommandColumn, d.command.substr(0, kColumns - kCommandColumn), d.normal);
  text_at(kPromptRow + 1, 0, d.command.substr(kColumns - kCommandColumn), d.normal);
  const int at = kCommandColumn + d.cursor;
  cursor_to(kPromptRow + at / kColumns, at % kColumns);
}

// The part of a layout line that the screen shows from the first column.
std::string visible(const std::string& line) {
  const size_t first = size_t(drv().first);
  return first < line.size() ? line.substr(first, kColumns - 1) : std::string();
}

// Row 23, columns 76-79: more of the layout to the left and to the right.
void indicators() {
  const Driver& d = drv();
  std::string t = "    ";
  if (d.first > 0) {
    t[0] = header_char(scandata::ABOVE, '<');
    t[1] = '-';
  }
  if (d.layout - d.first > kColumns - 1) {
    t[2] = '-';
    t[3] = header_char(scandata::MARKER, '>');
  }
  text_at(kMessageRow, 76, t, d.highlight);
}

void draw_window();
void draw_edit(int row, const std::string& line);

// F9 / F10 one column left / right, Alt-F9 the start, Alt-F10 the end;
// 0 redraws at the column chosen.
void scroll(int how) {
  Driver& d = drv();
  const int most = std::max(0, d.layout - (kColumns - 1));
  if (how == -1) d.first = std::max(0, d.first - 1);
  else if (how == 1) d.first = std::min(most, d.first + 1);
  else if (how == -2) d.first = 0;
  else if (how == 2) d.first = most;
  clear_row(2);
  text_at(2, 1, visible(d.header), d.highlight);
  draw_window();
  draw_edit(kEditRow, d.edit);
  indicators();
}

void draw_window() {
  const Driver& d = drv();
  const char mark = header_char(scandata::MARKER, '>');
  const int newest = std::min(d.lines, kWindowRows) - 1;
  for (int i = 0; i < kWindowRows; ++i) {
    clear_row(kWindowTop + i);
    text_at(kWindowTop + i, 1, visible(d.window[i]), d.normal);
    if (i == newest) text_at(kWindowTop + i, 0, std::string(1, mark), d.marker);
  }
}

void draw_edit(int row, const std::string& line) {
  const Driver& d = drv();
  std::string shown;
  for (char c : line) shown.push_back(c == '\5' ? ' ' : c);
  clear_row(row);
  text_at(row, 1, visible(shown), d.normal);
}

// Characters of a line with the separators as 0, for the caller.
int32_t line_out(const std::string& line, uint8_t* b) {
  const Driver& d = drv();
  for (size_t i = 0; i < line.size(); ++i)
    b[i] = d.cell_kind[i] == 'S' ? 0 : uint8_t(line[i] == '\5' ? ' ' : line[i]);
  b[line.size()] = 0;
  return int32_t(line.size()) + 1;
}

void start(const int32_t* a, const uint8_t* b) {
  Driver& d = drv();
  Entry& kept = entry_screen();
  if (!kept.kept) {
    const int16_t fn = screen::READ_CELLS, n = int16_t(screen::kCells), at = 0;
    screen_fn()(&fn, kept.cells, &n, &at);
    const int16_t where = screen::CURSOR_POSITION;
    screen_fn()(&where, &kept.row, &kept.column);
    kept.kept = true;
  }
  make_colours();
  fill(0, 0, screen::kCells, ' ', d.normal);
  text_at(0, 1, counted_text(scandata::TITLE), d.highlight);
  if (a && b && *a > 0) {
    std::string name(reinterpret_cast<const char*>(b), size_t(std::min(*a, 64)));
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    text_at(0, 6, name.substr(0, 68), d.normal);
  }
  text_at(0, 76, counted_text(scandata::CORNER), d.highlight);
  const char rule = header_char(scandata::RULE, '-');
  for (int row : {3, 18, 20}) fill(row, 0, kColumns, rule, d.normal);
  text_at(kPromptRow, 1, counted_text(scandata::PROMPT), d.highlight);
  draw_legend(false);
  d.command.assign(kCommandChars, ' ');
  d.cursor = 0;
  for (std::string& l : d.window) l.clear();
  d.lines = d.since_wait = 0;
  d.started = true;
  draw_command();
}

void layout(const int32_t* a, const uint8_t* b, int32_t* e) {
  Driver& d = drv();
  if (a == nullptr || b == nullptr || *a < 1 || *a > 239) return;
  d.header.clear();
  d.edit.clear();
  d.cell_kind.clear();
  d.field_kind.clear();
  d.field_of.clear();
  const uint8_t* widths = reinterpret_cast<const uint8_t*>(e);
  int field = -1, in_field = 0;
  for (int32_t i = 0; i < *a; ++i) {
    const uint8_t c = b[i];
    if (c < ' ') {
      ++field;
      in_field = 0;
      d.header.push_back(' ');
      d.edit.push_back(' ');
      d.cell_kind.push_back('S');
      d.field_kind.push_back(char(c));
      d.field_of.push_back(field);
      continue;
    }
    d.header.push_back(char(c));
    const int w = widths && field >= 0 ? widths[field] : 0;
    const bool value = in_field++ < w;
    d.edit.push_back(value ? ' ' : '\5');
    d.cell_kind.push_back(value ? 'V' : 'F');
    d.field_kind.push_back(d.field_kind.empty() ? '\1' : d.field_kind.back());
    d.field_of.push_back(field);
  }
  d.layout = int(d.header.size());
  d.first = 0;
  d.relation = d.edit;
  draw_edit(kEditRow, d.edit);
  clear_row(2);
  text_at(2, 1, visible(d.header), d.highlight);
  indicators();
  const std::string lt = counted_text(scandata::LAYOUT);
  if (!lt.empty() && lt.size() < 20) text_at(0, kColumns - int(lt.size()) - 5, lt, d.normal);
  for (std::string& l : d.window) l.clear();
  d.lines = 0;
  draw_window();
  clear_row(kMessageRow);
  indicators();
}

void message(const int32_t* a, const uint8_t* b) {
  clear_row(kMessageRow);
  if (a && b && *a > 0)
    text_at(kMessageRow, 1, std::string(reinterpret_cast<const char*>(b), size_t(std::min(*a, 158))), drv().highlight);
  if (!a || *a < 74) indicators();
}

// One key, classified; the character for PRINTABLE.
KeyIndex read_key(char* c) {
  for (;;) {
    if (oscom::BREAK.get() != 0) return ESC;
    const int16_t k = key_fn()();
    const uint8_t ch = uint8_t(k & 0xFF), scan = uint8_t((uint16_t(k) >> 8) & 0xFF);
    switch (ch) {
      case 0x0D: return ENTER;
      case 0x09: return TAB;
      case 0x08: return BACKSPACE;
      case 0x1B: return ESC;
      default: break;
    }
    if (ch == 0 || ch == 0xE0) {
      for (const auto& x : kExtended)
        if (x.scan == scan) return x.index;
      continue;
    }
    if (ch < ' ') continue;
    *c = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : char(ch);
    return PRINTABLE;
  }
}

void wait_for_enter() {
  Driver& d = drv();
  text_at(kMessageRow, kWaitColumn, counted_text(scandata::WAITING), d.highlight);
  char c = 0;
  for (;;) {
    const KeyIndex k = read_key(&c);
    if (k == ENTER || k == ESC) break;
  }
  fill(kMessageRow, kWaitColumn, 4, ' ', d.normal);
  d.since_wait = 0;
}

void record_line(const int32_t* a, const uint8_t* b) {
  Driver& d = drv();
  std::string line = (a && b && *a > 0) ? std::string(reinterpret_cast<const char*>(b), size_t(std::min(*a, 240)))
                                        : std::string();
  if (d.lines >= kWindowRows) {
    for (int i = 1; i < kWindowRows; ++i) d.window[i - 1] = d.window[i];
    d.window[kWindowRows - 1] = line;
  } else {
    d.window[d.lines] = line;
  }
  ++d.lines;
  draw_window();
  if (++d.since_wait >= kWindowRows) wait_for_enter();
}

void help(int zone);
void set_insert(bool on);

// Reads the command line; false when the user leaves (Esc, F3).
bool read_line(int32_t* a, uint8_t* b) {
  Driver& d = drv();
  d.command.assign(kCommandChars, ' ');
  d.cursor = 0;
  d.since_wait = 0;
  draw_command();
  char c = 0;
  for (;;) {
    const KeyIndex k = read_key(&c);
    switch (k) {
      case PRINTABLE:
        if (d.insert) {
          d.command.insert(size_t(d.cursor), 1, c);
          d.command.resize(kCommandChars);
        } else {
          d.command[size_t(d.cursor)] = c;
        }
        if (d.cursor < kCommandChars - 1) ++d.cursor;
        break;
      case ENTER: {
        std::memset(b, ' ', kCommandChars);
        std::memcpy(b, d.command.data(), kCommandChars);
        const size_t last = d.command.find_last_not_of(' ');
        *a = last == std::string::npos ? 0 : int32_t(last + 1);
        return true;
      }
      case ESC: case F3: return false;
      case BACKSPACE:
        if (d.cursor > 0) d.command[size_t(--d.cursor)] = ' ';
        break;
      case LEFT: if (d.cursor > 0) --d.cursor; break;
      case RIGHT: if (d.cursor < kCommandChars - 1) ++d.cursor; break;
      case HOME: d.cursor = 0; break;
      case END: std::fill(d.command.begin() + d.cursor, d.command.end(), ' '); break;
      case INS: set_insert(!d.insert); break;
      case DEL:
        d.command.erase(size_t(d.cursor), 1);
        d.command.resize(kCommandChars, ' ');
        break;
      case F1: help(0); break;
      case F9: scroll(-1); break;
      case F10: scroll(1); break;
      case ALT_F9: scroll(-2); break;
      case ALT_F10: scroll(2); break;
      case CTRL_HOME:
        for (std::string& l : d.window) l.clear();
        d.lines = 0;
        draw_window();
        clear_row(kMessageRow);
        d.cursor = 0;
        break;
      default:
        if (const char* w = key_word(k)) {
          std::memset(b, ' ', kCommandChars);
          const size_t n = std::strlen(w);
          std::memcpy(b, w, n);
          *a = int32_t(n);
          return true;
        }
        break;
    }
    draw_command();
  }
}

KeyIndex read_key(char* c);

// F1: the help text of where the cursor is (SCANHELP on the command line,
// SCANHLP2 in the edit line, SCANHLP3 in the screening form) over the
// screen until a key is pressed; then the screen as it was.
void help(int zone) {
  Driver& d = drv();
  uint8_t cells[2 * screen::kCells];
  const int16_t rd = screen::READ_CELLS, wr = screen::WRITE_CELLS, n = int16_t(screen::kCells), at = 0;
  screen_fn()(&rd, cells, &n, &at);
  const char* file = zone == 0 ? "SCANHELP" : d.screening ? "SCANHLP3" : "SCANHLP2";
  // An 18-character name: name (8), type (8), mode "*" (found along the
  // search paths).
  uint8_t name[18];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, file, 8);
  std::memcpy(name + 8, "ERR", 3);
  name[16] = '*';
  fill(0, 0, screen::kCells, ' ', d.normal);
  for (int32_t line = 1; line < kRows; ++line) {
    uint8_t buffer[520] = {};
    int16_t length = 0;
    if (ERRGET(&line, name, buffer, &length) < 0 || length <= 0) break;
    std::string t(reinterpret_cast<const char*>(buffer), size_t(std::min<int16_t>(length, 80)));
    text_at(line, 0, t.substr(0, t.find_last_not_of(' ') + 1), d.normal);
  }
  char c = 0;
  read_key(&c);
  screen_fn()(&wr, cells, &n, &at);
}

// The first value cell of the field after (or before) cell i.
int field_start(int i, int step) {
  const Driver& d = drv();
  const int n = int(d.edit.size());
  if (n == 0) return 0;
  int f = i >= 0 && i < n ? d.field_of[size_t(i)] : -1;
  for (int k = 0, j = i; k < 2 * n; ++k) {
    j = (j + step + n) % n;
    if (d.cell_kind[size_t(j)] == 'V' && d.field_of[size_t(j)] != f) {
      while (j > 0 && d.cell_kind[size_t(j - 1)] == 'V') --j;
      return j;
    }
  }
  return i;
}

// Insert mode: "I" on the message row and the block cursor while it is on.
void set_insert(bool on) {
  Driver& d = drv();
  d.insert = on;
  if (d.started || d.colours) text_at(kMessageRow, 40, on ? "I" : " ", d.highlight);
  const int16_t fn = screen::CURSOR_SHAPE, shape = on ? 2 : 1;
  screen_fn()(&fn, &shape);
}

// Edits the record's values on row 19 (or relations on row 21 while
// screening); A := the length, B := the characters; A = 0 when cancelled.
// Inside a field the keys edit its value as the field line editor does:
// typing over (or into, in insert mode) the value, Del, Backspace, End
// blanking to the value's end, Home to the field's start (again: to the
// first field), the cell after the last taking nothing; typing into a
// number before the cursor was moved in it starts a new value.
void edit_line(int32_t* a, uint8_t* b, bool protect) {
  Driver& d = drv();
  if (d.edit.empty()) {
    *a = 0;
    return;
  }
  int at = field_start(-1, 1);
  char c = 0;
  const uint8_t* items = scandata_header_text(scandata::RELATIONS);
  // The value cells of the field the cursor is in, and their editor.
  int first = -1, width = 0;
  edit::FieldEdit field(nullptr, 0, 0);
  auto enter_field = [&] {
    int f = at;
    while (f > 0 && d.cell_kind[size_t(f - 1)] == 'V') --f;
    int w = 0;
    while (f + w < int(d.edit.size()) && d.cell_kind[size_t(f + w)] == 'V') ++w;
    auto* cells = reinterpret_cast<uint8_t*>(d.edit.data() + f);
    if (f != first || w != width) {
      first = f;
      width = w;
      field = edit::FieldEdit(cells, w, edit::FieldEdit::text_of(cells, w));
      const char kind = d.field_kind[size_t(f)];
      field.fresh = kind == 3 || kind == 4;
    }
    field.cells = cells;
    field.cursor = std::clamp(at - f, 0, std::max(0, w - 1));
    field.insert = d.insert;
  };
  for (;;) {
    draw_edit(kEditRow, d.edit);
    text_at(kEditRow, 0, std::string(1, header_char(scandata::MARKER, '>')), d.marker);
    if (d.screening) draw_edit(kPromptRow, d.relation);
    // The field being typed into stays in view.
    if (at < d.first || at - d.first > kColumns - 2) {
      d.first = std::max(0, at < d.first ? at : at - (kColumns - 2));
      scroll(0);
    }
    cursor_to(kEditRow, std::clamp(1 + at - d.first, 1, kColumns - 1));
    const KeyIndex k = read_key(&c);
    const char kind = d.field_kind[size_t(at)];
    const bool numeric = kind == 3 || kind == 4, keyed = kind == 2 || kind == 4;
    const bool value_cell = d.cell_kind[size_t(at)] == 'V';
    if (value_cell) enter_field();
    const bool typable = value_cell && !(protect && keyed);
    switch (k) {
      case PRINTABLE: {
        if (!typable || (numeric && !(c == ' ' || c == '.' || c == '-' || (c >= '0' && c <= '9')))) {
          RINGBELL();
          break;
        }
        const auto t = field.type(uint8_t(c));
        if (t == edit::FieldEdit::Typed::AT_END || t == edit::FieldEdit::Typed::FULL) RINGBELL();
        at = first + field.cursor;
        break;
      }
      case ENTER: *a = line_out(d.edit, b); return;
      case ESC: *a = 0; return;
      case TAB: case DOWN: at = field_start(at, 1); break;
      case SHIFT_TAB: case UP: at = field_start(at, -1); break;
      case LEFT:
        if (value_cell && field.cursor > 0) {
          field.left();
          at = first + field.cursor;
        } else {
          at = field_start(at, -1);
        }
        break;
      case BACKSPACE:
        // At the field's start as Left: to the field before.
        if (typable && field.rub_out()) at = first + field.cursor;
        else if (value_cell && field.cursor > 0) RINGBELL();
        else at = field_start(at, -1);
        break;
      case RIGHT:
        if (value_cell && field.cursor < width - 1) {
          field.right(true);
          at = first + field.cursor;
        } else {
          at = field_start(at, 1);
        }
        break;
      case HOME:
        if (value_cell && field.cursor > 0) {
          field.home();
          at = first;
        } else {
          at = field_start(-1, 1);
        }
        break;
      case END:
        if (typable) field.clear_to_end();
        else RINGBELL();
        break;
      case DEL:
        if (typable) field.remove();
        else RINGBELL();
        break;
      case INS: set_insert(!d.insert); break;
      case F1: help(1); break;
      case ALT_F9: scroll(-2); at = field_start(-1, 1); break;
      case ALT_F10: scroll(2); break;
      default: {
        // F2 .. F10 put a relation at the start of the field's value.
        int n = k == F2 ? 2 : k == F3 ? 3 : k == F4 ? 4 : k == F5 ? 5 : k == F6 ? 6 : k == F7 ? 7
              : k == F8 ? 8 : k == F9 ? 9 : k == F10 ? 10 : 0;
        if (!d.screening && (k == F9 || k == F10)) {
          scroll(k == F9 ? -1 : 1);
          break;
        }
        if (n == 0 || !d.screening || items == nullptr) {
          RINGBELL();
          break;
        }
        int start = at;
        while (start > 0 && d.cell_kind[size_t(start - 1)] == 'V') --start;
        d.relation[size_t(start)] = char(items[2 * (n - 2)]);
        if (start + 1 < int(d.relation.size())) d.relation[size_t(start + 1)] = char(items[2 * (n - 2) + 1]);
        break;
      }
    }
    // A field left is entered afresh next time.
    if (d.cell_kind[size_t(at)] != 'V' || at < first || at >= first + width) first = -1;
  }
}

void fill_edit(const int32_t* a, const uint8_t* b) {
  Driver& d = drv();
  for (int32_t i = 0; a && b && i < *a && size_t(i) < d.edit.size(); ++i)
    if (d.cell_kind[size_t(i)] == 'V' && b[i] > ' ') d.edit[size_t(i)] = char(b[i]);
  draw_edit(kEditRow, d.edit);
}

void leave_for_lines(int32_t how) {
  Driver& d = drv();
  const int16_t n = int16_t(screen::kCells), at = 0;
  if (how == 1) {
    const int16_t fn = screen::READ_CELLS;
    screen_fn()(&fn, d.saved, &n, &at);
    d.saved_valid = true;
    return;
  }
  if (d.saved_valid) {
    const int16_t fn = screen::WRITE_CELLS;
    screen_fn()(&fn, d.saved, &n, &at);
  }
  draw_command();
}

void echo(const int32_t* a, const uint8_t* b) {
  Driver& d = drv();
  d.command.assign(kCommandChars, ' ');
  if (a && b && *a > 0) std::memcpy(d.command.data(), b, size_t(std::min(*a, kCommandChars)));
  clear_row(kEditRow);
  d.cursor = 0;
  draw_command();
}

}  // namespace

void screen_driver(void* a, void* b, void* c, const int16_t* operation, void* e) {
  // For the field layout E is the column widths, not a status.
  auto* status = *operation == 2 ? nullptr : static_cast<int32_t*>(e);
  auto* av = static_cast<int32_t*>(a);
  auto* bv = static_cast<uint8_t*>(b);
  if (status) *status = 0;
  if (!available() || !scandata_loaded()) {
    if (status) *status = 1;
    return;
  }
  Driver& d = drv();
  switch (*operation) {
    case 1: start(av, bv); break;
    case 2: layout(av, bv, static_cast<int32_t*>(e)); break;
    case 3: record_line(av, bv); break;
    case 4: message(av, bv); break;
    case 5:
      if (!read_line(av, bv) && status) *status = 2;
      break;
    case 7: leave_for_lines(av ? *av : 2); break;
    case 8:
      clear_row(kMessageRow);
      cursor_to(kMessageRow, 0);
      break;
    case 9: echo(av, bv); break;
    case 6:
      edit_line(av, bv, c && *static_cast<int32_t*>(c) != 0);
      for (size_t i = 0; i < d.edit.size(); ++i)
        if (d.cell_kind[i] == 'V') d.edit[i] = ' ';
      clear_row(kEditRow);
      draw_edit(kEditRow, d.edit);
      break;
    case 11: fill_edit(av, bv); break;
    case 12:
      d.screening = true;
      d.relation = d.edit;
      draw_legend(true);
      draw_edit(kPromptRow, d.relation);
      break;
    case 13:
      d.screening = false;
      clear_row(kPromptRow);
      text_at(kPromptRow, 1, counted_text(scandata::PROMPT), d.highlight);
      draw_legend(false);
      draw_command();
      break;
    case 14: *av = line_out(d.relation, bv); break;
    case 10: {
      // The screen goes back to what it was when SCAN took it, the cursor
      // in its normal shape.
      if (d.insert) set_insert(false);
      Entry& kept = entry_screen();
      if (kept.kept) {
        const int16_t fn = screen::WRITE_CELLS, n = int16_t(screen::kCells), at = 0;
        screen_fn()(&fn, kept.cells, &n, &at);
        cursor_to(kept.row, kept.column);
        kept.kept = false;
      } else {
        fill(0, 0, screen::kCells, ' ', 0x07);
      }
      d = Driver();
      break;
    }
    default:
      if (status) *status = 1;
      return;
  }
  if (d.insert && *operation != 5 && *operation != 10) set_insert(false);
  (void)c;
}

}  // namespace qn::browse

QN_EXPORT void SCRDRV(void* a, void* b, void* c, const int16_t* operation, void* e) {
  qn::browse::screen_driver(a, b, c, operation, e);
}
