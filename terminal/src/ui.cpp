// The screen-service wrappers, the field editor, the Kermit transfer menu,
// the message window, trim_right and session_path.
#include "qn/term_ui.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/kermit_request.h"
#include "qn/mem.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"
#include "qn/zrahost.h"
#include "vt_state.h"

// The Kermit layer's entry, bound when the library holds it.
namespace qn::term {
// A weak symbol's address is null when nothing defines it; transfer_menu_run() tests that before
// the call.
__attribute__((weak)) int16_t kermit_request(uint32_t block);
}

namespace qn::term {
namespace {

// Negative values become 0; a plain cast would turn -1 into 65535.
uint16_t u(int v) { return static_cast<uint16_t>(v < 0 ? 0 : v); }

uint16_t g_window = 0;

}  // namespace

// --- the screen-service wrappers ---

void scr_write_text(const char* text, int row, int column) {
  VIOWRTCHARSTR(text, static_cast<uint16_t>(std::strlen(text)), u(row), u(column), 0);
}

void scr_write_text_attr(const char* text, int length, uint8_t attribute, int row, int column) {
  VIOWRTCHARSTRATT(text, u(length), u(row), u(column), &attribute, 0);
}

void scr_set_cursor(int row, int column) { VIOSETCURPOS(u(row), u(column), 0); }

void scr_get_cursor(int* row, int* column) {
  uint16_t r = 0, c = 0;
  VIOGETCURPOS(&r, &c, 0);
  *row = r;
  *column = c;
}

void scr_write_cell(uint8_t character, uint8_t attribute, int row, int column) {
  scr_write_cells(character, attribute, 1, row, column);
}

void scr_write_chars(uint8_t character, int count, int row, int column) {
  VIOWRTNCHAR(&character, u(count), u(row), u(column), 0);
}

void scr_write_cells(uint8_t character, uint8_t attribute, int count, int row, int column) {
  const uint8_t cell[2] = {character, attribute};
  VIOWRTNCELL(cell, u(count), u(row), u(column), 0);
}

// Pads with zeros to four places: 42 gives 0042, while 12345 keeps all five digits.
void scr_write_number4(int number, uint8_t attribute, int row, int column) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  scr_write_text_attr(digits, static_cast<int>(std::strlen(digits)), attribute, row, column);
}

namespace {
// The current type is read first and written back whole, so the cursor keeps its shape; 0xFFFF
// hides it, 0 shows it.
void cursor_attribute(uint16_t attribute) {
  uint8_t type[zra::curtype::BYTES] = {};
  VIOGETCURTYPE(type, 0);
  zra::curtype::ATTRIBUTE.set(type, attribute);
  VIOSETCURTYPE(type, 0);
}
}  // namespace

void scr_cursor_hide() { cursor_attribute(0xFFFF); }
void scr_cursor_show() { cursor_attribute(0); }

void scr_write_attrs(uint8_t attribute, int count, int row, int column) {
  VIOWRTNATTR(&attribute, u(count), u(row), u(column), 0);
}

void scr_write_cell_string(const uint8_t* cells, int bytes, int row, int column) {
  VIOWRTCELLSTR(cells, u(bytes), u(row), u(column), 0);
}

void scr_read_cell_string(uint8_t* buffer, uint16_t* bytes, int row, int column) {
  VIOREADCELLSTR(buffer, bytes, u(row), u(column), 0);
}

// Character in the low byte, attribute in the high: an A in attribute 0x17 reads as 0x1741.
uint16_t scr_read_cell(int row, int column) {
  uint8_t cell[2] = {};
  uint16_t n = 2;
  VIOREADCELLSTR(cell, &n, u(row), u(column), 0);
  return static_cast<uint16_t>(cell[0] | cell[1] << 8);
}

// LENGTH has to be filled in before the query, since it tells the service how large the block is.
// The caps at kRows and kColumns bound what the save and restore below transfer.
void scr_get_size(int* rows, int* columns) {
  uint8_t mode[zra::modeinfo::BYTES] = {};
  zra::modeinfo::LENGTH.set(mode, zra::modeinfo::BYTES);
  VIOGETMODE(mode, 0);
  *rows = std::min<int>(zra::modeinfo::ROWS.get(mode), zra::kRows);
  *columns = std::min<int>(zra::modeinfo::COLUMNS.get(mode), zra::kColumns);
}

// buffer must hold rows * columns * 2 bytes, 4000 for 25 by 80. Save and restore each ask for the
// size afresh, so the screen mode must not change between them.
void scr_save_screen(uint8_t* buffer) {
  int rows = 0, columns = 0;
  scr_get_size(&rows, &columns);
  uint16_t n = static_cast<uint16_t>(rows * columns * 2);
  VIOREADCELLSTR(buffer, &n, 0, 0, 0);
}

void scr_restore_screen(const uint8_t* buffer) {
  int rows = 0, columns = 0;
  scr_get_size(&rows, &columns);
  VIOWRTCELLSTR(buffer, static_cast<uint16_t>(rows * columns * 2), 0, 0, 0);
}

void scr_cursor_shape(int block) {
  uint8_t config[zra::configinfo::BYTES] = {};
  zra::configinfo::LENGTH.set(config, zra::configinfo::BYTES);
  VIOGETCONFIG(0, config, 0);
  uint8_t type[zra::curtype::BYTES] = {};
  VIOGETCURTYPE(type, 0);
  const uint16_t base = zra::configinfo::DISPLAY.get(config) == 1 ? 7 : 12;
  zra::curtype::START.set(type, block ? 0 : base);
  zra::curtype::END.set(type, block ? base : static_cast<uint16_t>(base + 1));
  VIOSETCURTYPE(type, 0);
}

void scr_scroll_down(int top, int left, int bottom, int right, int lines, uint16_t fill_cell) {
  const uint8_t cell[2] = {static_cast<uint8_t>(fill_cell), static_cast<uint8_t>(fill_cell >> 8)};
  VIOSCROLLDN(u(top), u(left), u(bottom), u(right), u(lines), cell, 0);
}

void scr_scroll_up(int top, int left, int bottom, int right, int lines, uint16_t fill_cell) {
  const uint8_t cell[2] = {static_cast<uint8_t>(fill_cell), static_cast<uint8_t>(fill_cell >> 8)};
  VIOSCROLLUP(u(top), u(left), u(bottom), u(right), u(lines), cell, 0);
}

int scr_is_monochrome() {
  uint8_t config[zra::configinfo::BYTES] = {};
  zra::configinfo::LENGTH.set(config, zra::configinfo::BYTES);
  VIOGETCONFIG(0, config, 0);
  const uint16_t display = zra::configinfo::DISPLAY.get(config);
  return display == 0 || display == 3 ? 1 : 0;
}

// The position is one linear cell number with a fixed row length of 80: row 2, column 5 becomes
// 165.
void scr_put_cells(uint16_t cell, int count, int row, int column) { _QRNSCR(0x0300, row * 80 + column, count, cell); }
void scr_put_cell(uint16_t cell, int row, int column) { _QRNSCR(0x0300, row * 80 + column, 0, cell); }

void scr_set_clear_attr(uint8_t attribute) { vt::st().fill_colour = attribute; }
uint8_t scr_clear_attr() { return vt::st().fill_colour; }

void clear_screen() { _QRNSCR(0x1100, static_cast<int>(scr_clear_attr() << 8 | ' ')); }

// Scrolls the rectangle by its own height, so fill cells replace every row of it: rows 5 to 9
// scroll by 5.
void clear_rect(int top, int left, int bottom, int right) {
  scr_scroll_up(top, left, bottom, right, bottom - top + 1, static_cast<uint16_t>(scr_clear_attr() << 8 | ' '));
}

// --- the field editor ---

uint16_t field_edit(char* buffer, int max_length, int width, int row, int column, uint8_t attribute,
                    int* insert) {
  // Edits buffer in place until a key ends the field, then returns that key; a field without room
  // answers 0x011B at once. The text shows through a window of width characters starting at view,
  // and cursor counts columns inside it.
  if (max_length < 1 || width < 1) return 0x011B;
  // Trailing blanks are padding and do not count, and strnlen keeps an unterminated buffer from
  // being read past max_length.
  int length = static_cast<int>(strnlen(buffer, static_cast<size_t>(max_length)));
  while (length > 0 && buffer[length - 1] == ' ') --length;
  int cursor = std::min(length, width - 1);
  int view = 0;
  int inserting = *insert;
  scr_cursor_show();
  std::string shown;
  for (;;) {
    // The window, NULs shown as blanks; the buffer is never read past its
    // maximum length.
    shown.assign(static_cast<size_t>(width), ' ');
    for (int k = 0; k < width && view + k < max_length; ++k)
      if (buffer[view + k]) shown[static_cast<size_t>(k)] = buffer[view + k];
    scr_write_text_attr(shown.data(), width, attribute, row, column);
    scr_write_cell(static_cast<uint8_t>(shown[static_cast<size_t>(cursor)]), attribute, row, column + cursor);
    scr_set_cursor(row, column + cursor);
    const uint16_t key = key_get_wait();
    const int i = view + cursor;
    bool ends = false;
    uint16_t result = key;
    switch (key) {
      // Both forms of Enter are returned as 0x1C0D, so the caller tests one value; the other
      // ending keys go back as they came.
      case 0x1C0D: case 0x000D: ends = true; result = 0x1C0D; break;
      case 0x0F09: case 0x0009: case 0x011B: case 0x001B: case 0x3D00:
      case 0x4800: case 0x48E0: case 0x4900: case 0x5000: case 0x50E0: ends = true; break;
      case 0x4700: cursor = 0; view = 0; break;
      case 0x4F00:
        if (length < width) {
          cursor = length;
        } else {
          // The cursor takes the last column and the view follows, to stand one past the text, or
          // on its last character when the buffer is full. With width 25 and max_length 95, length
          // 30 gives view 6 and index 30; length 95 gives view 70 and index 94.
          cursor = width - 1;
          view = length - width + (length < max_length ? 1 : 0);
        }
        break;
      case 0x4B00: case 0x4BE0:
        if (cursor > 0) --cursor;
        else if (view > 0) --view;
        break;
      case 0x4D00: case 0x4DE0:
        if (i < length) {
          if (cursor < width - 1) ++cursor;
          else ++view;
        }
        break;
      case 0x0E08: case 0x0008:
        if (i > 0) {
          std::memmove(buffer + i - 1, buffer + i, static_cast<size_t>(max_length - i));
          buffer[max_length - 1] = ' ';
          --length;
          if (cursor > 0) --cursor;
          else if (view > 0) --view;
        }
        break;
      case 0x5300:
        if (i < length) {
          std::memmove(buffer + i, buffer + i + 1, static_cast<size_t>(max_length - i - 1));
          buffer[max_length - 1] = ' ';
          --length;
        }
        break;
      case 0x5200: inserting = !inserting; break;
      default: {
        unsigned c = key & 0xFF;
        // Works on the low byte, so function keys with 0 there are dropped here, as is typing past
        // the end of the buffer. Letters are stored upper case: 0x1E61 enters A.
        if (c < 0x20 || c > 0x80 || i >= max_length) break;
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (inserting) {
          // Insertion needs a spare byte, because the memmove pushes the last byte of the buffer
          // out.
          if (length >= max_length - 1) break;
          std::memmove(buffer + i + 1, buffer + i, static_cast<size_t>(max_length - i - 1));
          ++length;
        } else if (i >= length) {
          length = i + 1;
        }
        buffer[i] = static_cast<char>(c);
        if (++cursor >= width) {
          cursor = width - 1;
          // With width 25 and max_length 95, typing scrolls no further than view 69; at index 93
          // the next key then replaces the character there.
          if (view + width < max_length - 1) ++view;
        }
      }
    }
    if (ends) {
      scr_cursor_hide();
      *insert = inserting;
      return result;
    }
  }
}

// --- the Kermit transfer menu ---

namespace {

constexpr int kMenuRows = 15, kMenuColumns = 39;
constexpr int kTop = (24 - kMenuRows) / 2, kLeft = (80 - kMenuColumns) / 2;
// One less than the 96 bytes a name takes in the request, the last being its NUL.
constexpr int kNameBytes = 95;

// Blanks pad the texts of each list to one width, so a short one covers a longer one drawn before.
// The field's values count of 3 limits stepping to the first three texts.
const char* const kOperations[] = {"  UPLOAD", "DOWNLOAD", "  FINISH", " RECEIVE", "    SEND", "     GET"};
const char* const kCtrlZ[] = {"OFF", " ON"};
const char* const kFileTypes[] = {"  TEXT", "BINARY"};

struct MenuField {
  int row, column, width, values;
  const char* const* texts;
};
// The three settings are right-aligned: each column is 57 less the width, so all end at column 56.
// The name fields show 25 characters of up to 95.
const MenuField kFields[5] = {
    {kTop + 3, kLeft + 37 - 8, 8, 3, kOperations},
    {kTop + 4, kLeft + 37 - 3, 3, 2, kCtrlZ},
    {kTop + 5, kLeft + 37 - 6, 6, 2, kFileTypes},
    {kTop + 7, kLeft + 2, 25, 1, nullptr},
    {kTop + 9, kLeft + 2, 25, 1, nullptr},
};

int* value_of(TransferFields& f, int field) {
  return field == 0 ? &f.operation : field == 1 ? &f.ctrl_z : &f.file_type;
}

char* name_of(TransferFields& f, int field) { return field == 3 ? f.local_name : f.remote_name; }

void draw_field(TransferFields& f, int field, uint8_t attribute) {
  const MenuField& m = kFields[field];
  if (field >= 3) {
    std::string shown(static_cast<size_t>(m.width), ' ');
    const char* name = name_of(f, field);
    for (int k = 0; k < m.width && name[k]; ++k) shown[static_cast<size_t>(k)] = name[k];
    scr_write_text_attr(shown.data(), m.width, attribute, m.row, m.column);
  } else {
    scr_write_text_attr(m.texts[*value_of(f, field)], m.width, attribute, m.row, m.column);
  }
}

void draw_menu(TransferFields& f, uint8_t normal) {
  for (int r = 0; r < kMenuRows; ++r) {
    const char* row = text(0, r);
    const int n = static_cast<int>(strnlen(row, kMenuColumns));
    scr_write_text_attr(row, n, normal, kTop + r, kLeft);
  }
  for (int k = 0; k < 5; ++k) draw_field(f, k, normal);
}

}  // namespace

// Built on first use and kept, so settings and names last from one menu to the next.
TransferFields& transfer_fields() {
  static TransferFields f = [] {
    TransferFields t;
    std::memset(t.local_name, ' ', kNameBytes);
    std::memset(t.remote_name, ' ', kNameBytes);
    t.local_name[kNameBytes] = t.remote_name[kNameBytes] = 0;
    return t;
  }();
  return f;
}

// block needs kreq::kBytes and names 192 bytes, the remote name starting at byte 96. Operation 0,
// 1, 2 becomes SEND, GET, FINISH, and any other index would read outside the table. The block
// stores the names' far addresses, not the names.
void fill_transfer_request(uint32_t block, uint32_t names) {
  TransferFields& f = transfer_fields();
  uint8_t* b = mem::at(block, kreq::kBytes);
  uint8_t* n = mem::at(names, 2 * 96);
  static constexpr uint16_t kOperationCodes[3] = {kreq::SEND, kreq::GET, kreq::FINISH};
  std::memcpy(b + kreq::kCommand, "/K\0\0", 4);
  st16(b + kreq::kOperation, kOperationCodes[f.operation]);
  b[kreq::kBinary] = static_cast<uint8_t>(f.file_type);
  st16(b + kreq::kCtrlZ, static_cast<uint16_t>(f.ctrl_z));
  const uint8_t* record = session_record();
  st16(b + kreq::kParity, record && termrec::DATA_BITS.get(record) == 7 ? 1 : 0);
  std::memset(n, 0, 2 * 96);
  std::memcpy(n, f.local_name, strnlen(f.local_name, kNameBytes));
  std::memcpy(n + 96, f.remote_name, strnlen(f.remote_name, kNameBytes));
  trim_right(reinterpret_cast<char*>(n));
  trim_right(reinterpret_cast<char*>(n + 96));
  st32(b + kreq::kLocalName, names);
  st32(b + kreq::kRemoteName, names + 96);
}

// The current field is drawn highlighted at the top of each round, and the one just left is
// redrawn plain at the bottom. Name fields hand the keyboard to field_edit(), and this loop sees
// just the key that ended it.
void transfer_menu_run() {
  TransferFields& f = transfer_fields();
  const uint8_t normal = archive_attribute(archive::MENU_FOREGROUND, false);
  const uint8_t highlight = archive_attribute(archive::HIGHLIGHT_FOREGROUND, true);
  draw_menu(f, normal);
  int current = 0;
  int insert = 0;
  for (;;) {
    draw_field(f, current, highlight);
    uint16_t key;
    if (current >= 3) {
      key = field_edit(name_of(f, current), kNameBytes, kFields[current].width, kFields[current].row,
                       kFields[current].column, highlight, &insert);
    } else {
      key = key_get_wait();
    }
    const int before = current;
    switch (key) {
      case 0x0F09: case 0x5000: case 0x50E0: current = (current + 1) % 5; break;
      case 0x4800: case 0x48E0: current = (current + 4) % 5; break;
      case 0x4700: case 0x4900: current = 0; break;
      case 0x5100: current = 4; break;
      case 0x3920: case 0x4D00: case 0x4DE0:
        if (current < 3) *value_of(f, current) = (*value_of(f, current) + 1) % kFields[current].values;
        break;
      case 0x4B00: case 0x4BE0:
        // Adding values - 1 goes back one step without a negative remainder: operation 0 becomes
        // 2.
        if (current < 3)
          *value_of(f, current) = (*value_of(f, current) + kFields[current].values - 1) % kFields[current].values;
        break;
      case 0x1C0D: {
        trim_right(f.local_name);
        trim_right(f.remote_name);
        clear_screen();
        // The request block and its names in one segment of their own.
        const uint16_t sel = mem::alloc(kreq::kBytes + 2 * 96);
        if (sel != 0) {
          const uint32_t block = mkfp(sel, 0);
          fill_transfer_request(block, mkfp(sel, kreq::kBytes));
          if (&kermit_request != nullptr) kermit_request(block);
          // The segment goes as soon as the call returns, so the Kermit layer must not keep a
          // pointer into it.
          mem::free(sel);
        }
        clear_screen();
        if (f.operation == 2) return;
        // The restore is followed by a new save, so that the closing screen_restore() in
        // transfer_menu() still has one to match.
        screen_restore();
        screen_save();
        draw_menu(f, normal);
        break;
      }
      // In a name field 0x4F00 moves the cursor inside field_edit(), so there 0x011B is the way
      // out.
      case 0x4F00: case 0x011B: return;
      default: break;
    }
    if (before != current) draw_field(f, before, normal);
  }
}

void transfer_menu() {
  screen_save();
  clear_screen();
  scr_set_cursor(0, 0);
  scr_cursor_hide();
  transfer_menu_run();
  scr_cursor_show();
  screen_restore();
}

// --- the message window ---

void set_terminal_window(uint16_t window) { g_window = window; }
uint16_t terminal_window() { return g_window; }

// Stores result 3 in the session record before drawing. The nine box rows of list 1 fill rows 8 to
// 16, and the message goes on row 12 after them, so that the box does not cover it. A 30-character
// message starts at column 25.
int16_t message_window(const char* message) {
  if (uint8_t* record = session_record()) termrec::TRANSFER_RESULT.set(record, 3);
  const uint8_t box = archive_attribute(archive::BOX_FOREGROUND, false);
  const uint8_t shown = archive_attribute(archive::TEXT_FOREGROUND, true);
  const int width = static_cast<int>(std::strlen(text(1, 0)));
  const int left = std::max(0, (80 - width) / 2);
  for (int r = 0; r < 9; ++r) {
    const char* row = text(1, r);
    scr_write_text_attr(row, static_cast<int>(std::min<size_t>(std::strlen(row), 80)), box, 24 / 2 - 4 + r, left);
  }
  const int n = message ? static_cast<int>(std::min<size_t>(std::strlen(message), 80)) : 0;
  if (n > 0) scr_write_text_attr(message, n, shown, 12, (80 - n) / 2);
  if (g_window == 0) return 0;
  return _GETCH();
}

// --- text routines ---

char* trim_right(char* s) {
  if (!s || !*s) return s;
  // Counting from strlen keeps the NUL out of the test below, where strchr would match it as well;
  // a string of nothing but blanks ends up empty.
  size_t n = std::strlen(s);
  while (n > 0 && std::strchr(" \t\r\n\v\f", s[n - 1])) --n;
  s[n] = 0;
  return s;
}

// A bare name gets the session's working directory in front; one with a colon or backslash is
// taken as it is. A.TXT in C:\QN becomes C:\QN\A.TXT, and in C: it becomes C:A.TXT.
bool session_path(char* output, int size, const char* name) {
  if (!output || size < 1) return false;
  std::string path = name ? name : "";
  const uint8_t* record = session_record();
  if (record && !std::strchr(path.c_str(), ':') && !std::strchr(path.c_str(), '\\')) {
    const char* dir = reinterpret_cast<const char*>(record + termrec::WORKING_DIRECTORY);
    const std::string d(dir, strnlen(dir, termrec::WORKING_DIRECTORY_BYTES));
    if (!d.empty()) path = d + (d.back() == '\\' || d.back() == ':' ? "" : "\\") + path;
  }
  // The + 1 counts the NUL. A path that does not fit leaves an empty string, not a cut one.
  if (path.size() + 1 > static_cast<size_t>(size)) {
    output[0] = 0;
    return false;
  }
  std::memcpy(output, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace qn::term
