// The terminal screen model and character output: rows 0 to 23 of 80
// cells, the status line on row 24.  Every cell goes to the shadow screen
// (row x 80 + column) and, unless a host transfer reads the host's screen
// (shadow-only), to ZRAHOST's window.  The shadow screen follows scrolls
// too, so it always equals the window's text rows.
//
// Cell flags (one byte per text cell): 0 erased, 1 written, 2 written
// under DECSCA 1 (kept by selective erase).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qn/qwterm.h"
#include "qn/win.h"
#include "qn/zrahost.h"
#include "vt_state.h"

namespace qn::term {
namespace vt {

// Turns the host's byte stream into cells on an 80 by 25 screen. vt_put_char offers each byte to
// vt_parse first; what the parser leaves goes to the control handler or to printable, which writes
// through write_cell into write_cells, where shadow and window are updated together. Cursor moves
// end in vt_set_cursor, which may hold back the window's cursor. The functions share the single
// State returned here and the setup block, so vt_init, which loads the setup and derives the
// colours, belongs before output.
State& st() {
  static State s;
  return s;
}

namespace {

// The built-in setup block.
uint8_t g_setup[setup::BYTES] = {1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0xFF};

// DEC multinational characters 0xA0 to 0xFF in code page 437.
constexpr uint8_t kUpperHalf[96] = {
    0xB2, 0xAD, 0x9B, 0x9C, 0x00, 0x9D, 0x00, 0x15, 0x0F, 0x00, 0xA6, 0xAE, 0x00, 0x00, 0x00, 0x00,
    0xF8, 0xF1, 0xFD, 0x00, 0x00, 0xE6, 0x14, 0xF9, 0x00, 0x00, 0xA7, 0xAF, 0xAC, 0xAB, 0x00, 0xA8,
    0x85, 0xA0, 0x83, 0x00, 0x8E, 0x8F, 0x92, 0x80, 0x00, 0x90, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x00, 0xA5, 0x95, 0xA2, 0x93, 0x00, 0x99, 0x00, 0xED, 0x97, 0xA3, 0x96, 0x9A, 0x98, 0x00, 0xE1,
    0x85, 0xA0, 0x83, 0x00, 0x84, 0x86, 0x91, 0x87, 0x00, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x00, 0xA4, 0x95, 0xA2, 0x93, 0x00, 0x94, 0x00, 0xED, 0x97, 0xA3, 0x96, 0x81, 0x98, 0x00, 0xB1,
};

// 0xA0 uses table entry 0 and 0xFF entry 95; lower bytes pass unchanged. A zero entry yields
// character 0, which printable still writes as a cell.
uint8_t translate(uint8_t c) { return c >= 0xA0 ? kUpperHalf[c - 0xA0] : c; }

// The DEC special graphics set over "_", "`" and "a" to "z".
uint8_t graphic(uint8_t c) {
  static constexpr uint8_t kLetters[26] = {0xB2, 0x18, 0x19, 0x1A, 0x1B, 0xF8, 0xF1, 'h', 'i',
                                           0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xDC, 0xDD, 0xC4, 0xDE,
                                           0xDF, 0xC3, 0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2};
  if (c == '_') return 0x20;
  if (c == '`') return 0x04;
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  return c;
}

const char* const kControlNames[32] = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",  "<HT>", "<LF>",
    "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",  "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>",
    "<SYN>", "<ETB>", "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};

// A cell holds the character in the low byte and the attribute in the high byte, so attribute 0x07
// gives 0x0720.
uint16_t blank(uint8_t attribute) { return static_cast<uint16_t>(attribute << 8 | ' '); }

// Moves the shadow rows first..last by n rows up (or down), filling the
// opened rows with the cell.
void shadow_scroll(int first, int last, int n, bool up, uint16_t fill) {
  auto& sh = st().shadow;
  const int height = last - first + 1;
  n = std::min(n, height);
  for (int k = 0; k < height; ++k) {
    // Rows are visited in the direction that reads each source before it is overwritten: top first
    // when moving up, bottom first when moving down.
    const int row = up ? first + k : last - k;
    const int from = up ? row + n : row - n;
    const bool inside = up ? from <= last : from >= first;
    for (int col = 0; col < kColumns; ++col)
      sh[row * kColumns + col] = inside ? sh[from * kColumns + col] : fill;
  }
}

void flags_scroll(int n, bool up) {
  auto& f = st().flags;
  for (int k = 0; k < n; ++k) {
    if (up) {
      std::move(f.begin() + kColumns, f.end(), f.begin());
      std::fill(f.end() - kColumns, f.end(), 0);
    } else {
      std::move_backward(f.begin(), f.end() - kColumns, f.end());
      std::fill(f.begin(), f.begin() + kColumns, 0);
    }
  }
}

void scroll(int n, bool up) {
  State& s = st();
  if (n <= 0) return;
  const uint16_t fill = blank(s.attribute);
  const uint8_t fill_bytes[2] = {' ', s.attribute};
  if (s.shadow_only) {
    shadow_scroll(0, 24, n, up, fill);
  } else {
    if (up)
      VIOSCROLLUP(s.top, 0, s.bottom, kLastColumn, static_cast<uint16_t>(n), fill_bytes, 0);
    else
      VIOSCROLLDN(s.top, 0, s.bottom, kLastColumn, static_cast<uint16_t>(n), fill_bytes, 0);
    shadow_scroll(s.top, s.bottom, n, up, fill);
  }
  // After 24 one-row shifts every flag is already 0, so a larger count would add nothing.
  if (s.protect) flags_scroll(std::min(n, 24), up);
}

void printable(uint8_t c) {
  State& s = st();
  if (s.graphics) {
    c = graphic(c);
    if (c == 0xB2) s.checkerboard = true;
  }
  // The wrap owed from column 79 is paid here, before the insert and the position calculation, so
  // both use the new row. Setting column 80 makes the next test start a new line.
  if (s.pending_wrap) {
    s.column = kColumns;
    s.pending_wrap = false;
  }
  if (s.column > kLastColumn) {
    s.column = 0;
    line_feed();
  }
  uint8_t attribute = s.attribute;
  // The special colour applies to one cell; the flag is dropped at once so the next character gets
  // the normal attribute again.
  if (s.checkerboard) {
    attribute = 0x41;
    s.checkerboard = false;
  }
  // The shift leaves the old cell under the cursor, because the write below replaces it anyway.
  if (s.mode & 1) insert_cells(1, false);
  const int position = s.row * kColumns + s.column;
  write_cell(position, static_cast<uint16_t>(attribute << 8 | c));
  s.flags[position] = s.protect ? 2 : 1;
  if (s.column == kLastColumn) {
    // The cursor stays on column 79 until another printable arrives, so a full line followed by CR
    // and LF doesn't produce an empty row. Without auto wrap, further characters overwrite column
    // 79.
    if (g_setup[setup::AUTO_WRAP]) {
      s.pending_wrap = true;
      place_cursor();
    }
  } else {
    ++s.column;
    place_cursor();
  }
}

void control(uint8_t c) {
  State& s = st();
  switch (c) {
    case 0x07:
      if (g_setup[setup::WARN_BELL]) bell();
      break;
    case 0x08:
      // Column 80, which a tab can leave, counts as 80 and steps back to 79. From column 0 the
      // cursor goes to the end of the row above, and at row 0 it stays put.
      if (s.column > 0) {
        s.column = static_cast<uint8_t>(std::min<int>(s.column, kColumns) - 1);
      } else if (s.row > 0) {
        --s.row;
        s.column = kLastColumn;
      }
      s.pending_wrap = false;
      place_cursor();
      break;
    case 0x09:
      // Column 10 moves to 16. Column 75 moves to 80, one past the last cell, and the next
      // printable then wraps to a new line.
      s.column = static_cast<uint8_t>(std::min((s.column / 8 + 1) * 8, kColumns));
      place_cursor();
      break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      line_feed();
      s.pending_wrap = false;
      break;
    case 0x0D:
      s.column = 0;
      s.pending_wrap = false;
      place_cursor();
      break;
    case 0x0E:  // SO: G1
      // The designation decides what each shift selects: with 0, SO turns graphics on and SI turns
      // it off; with 1 or 4, SO turns it off, and with 2 or 8, SI turns it on.
      s.graphics = !(s.designation == 1 || s.designation == 4);
      break;
    case 0x0F:  // SI: G0
      s.graphics = s.designation == 2 || s.designation == 8;
      break;
    case 0x10:
      printable(c);
      break;
    case 0x16:
      screen_save();
      break;
    case 0x17:
      // Calls the window directly, so the cursor shows even when vt_set_cursor would hold the move
      // back.
      if (s.column <= kLastColumn) VIOSETCURPOS(s.row, s.column, 0);
      break;
    default:
      break;  // 0x00-0x06, 0x11-0x15, CAN, EM
  }
}

}  // namespace

bool status_shown() { return g_setup[setup::STATUS] != 0; }

// ANSI numbers colours with red in bit 0 and blue in bit 2, while PC attributes use the reverse,
// so 1 becomes 4, 3 becomes 6, and 2 stays 2. The mask keeps the index within the table.
uint8_t ansi_colour(int index) {
  static constexpr uint8_t kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[index & 7];
}

// Reads the window unless shadow-only is set. A position outside 0 to 1999 yields a blank with
// attribute 0x07 instead of failing.
uint16_t read_cell(int position) {
  if (position < 0 || position >= kAllCells) return blank(0x07);
  if (st().shadow_only) return st().shadow[position];
  uint8_t bytes[2] = {' ', 0x07};
  uint16_t n = 2;
  VIOREADCELLSTR(bytes, &n, static_cast<uint16_t>(position / kColumns), static_cast<uint16_t>(position % kColumns),
                 0);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void write_cell(int position, uint16_t cell) { write_cells(position, 1, cell); }

// Writes the same cell n times, cutting the run at the screen's end: position 1990 with n = 20
// fills 10 cells. A start outside the screen writes nothing.
void write_cells(int position, int n, uint16_t cell) {
  if (position < 0 || position >= kAllCells) return;
  n = std::min(n, kAllCells - position);
  if (n <= 0) return;
  std::fill_n(st().shadow.begin() + position, n, cell);
  if (!st().shadow_only) _QRNSCR(0x0300, position, n, static_cast<int>(cell));
}

void place_cursor() {
  State& s = st();
  vt_set_cursor(static_cast<uint16_t>(s.row << 8 | s.column));
}

void set_cursor(int row, int column) {
  st().row = static_cast<uint8_t>(row);
  st().column = static_cast<uint8_t>(column);
  place_cursor();
}

// Limited to the 1920 text cells, so a long run never reaches the status line.
void erase(int position, int n) {
  State& s = st();
  if (position < 0 || position >= kTextCells) return;
  n = std::min(n, kTextCells - position);
  if (n <= 0) return;
  if (s.protect) std::fill_n(s.flags.begin() + position, n, 0);
  uint8_t attribute = s.default_attribute;
  // The mask 0x8F clears bits 4 to 6, where the override must already sit: default 0x07 with
  // override 0x10 gives 0x17.
  if (s.background_override) attribute = static_cast<uint8_t>((attribute & 0x8F) | s.background_override);
  write_cells(position, n, blank(attribute));
}

void selective_erase(int from, int to) {
  State& s = st();
  from = std::max(from, 0);
  to = std::min(to, kTextCells - 1);
  for (int p = from; p <= to; ++p) {
    if (s.flags[p] == 2) continue;
    // Cells that already hold a space keep their attribute. The mask 0x77 drops the high bit of
    // the foreground and of the background half from the blank.
    if ((read_cell(p) & 0xFF) != ' ') write_cell(p, blank(s.default_attribute & 0x77));
    s.flags[p] = 0;
  }
}

void insert_cells(int n, bool blanks) {
  State& s = st();
  if (s.column > kLastColumn) return;
  n = std::min(n, kColumns - s.column);
  if (n <= 0) return;
  const int start = s.row * kColumns + s.column;
  const int end = s.row * kColumns + kLastColumn;
  // Read before the shift, since the blanks take the attribute the cursor cell had beforehand.
  const uint16_t at_cursor = read_cell(start);
  // Runs from the right so no source is lost. At column 70 with n = 3, columns 70 to 76 move to 73
  // to 79 and the old last three fall off the row.
  for (int p = end; p >= start + n; --p) write_cell(p, read_cell(p - n));
  if (blanks) write_cells(start, n, blank(static_cast<uint8_t>(at_cursor >> 8)));
}

void delete_cells(int n) {
  State& s = st();
  if (s.column > kLastColumn) return;
  n = std::min(n, kColumns - s.column);
  if (n <= 0) return;
  const int start = s.row * kColumns + s.column;
  const int end = s.row * kColumns + kLastColumn;
  // The blanks opened at the right edge take the last cell's attribute, so it is fetched before
  // the shift can overwrite that cell.
  const uint16_t last = read_cell(end);
  // Runs from the left, the opposite of insert_cells. At column 70 with n = 3, columns 73 to 79
  // move to 70 to 76, and 77 to 79 are blanked.
  for (int p = start; p + n <= end; ++p) write_cell(p, read_cell(p + n));
  write_cells(end - n + 1, n, blank(static_cast<uint8_t>(last >> 8)));
}

void scroll_up(int n) { scroll(n, true); }
void scroll_down(int n) { scroll(n, false); }

// Leaves the column alone. On the region's bottom row the region scrolls and the cursor stays;
// elsewhere the row advances, and below the region it stops at row 23.
void line_feed() {
  State& s = st();
  if (s.row <= s.bottom) {
    if (s.row + 1 > s.bottom)
      scroll_up(1);
    else
      ++s.row;
  } else if (s.row + 1 > kLastRow) {
    const uint8_t bottom = s.bottom;
    // scroll reads its limits from the state, so the bottom margin is widened to row 23 for this
    // one scroll and then put back.
    s.bottom = kLastRow;
    scroll_up(1);
    s.bottom = bottom;
  } else {
    ++s.row;
  }
  place_cursor();
}

void next_line() {
  st().column = 0;
  line_feed();
  st().pending_wrap = false;
}

// Mirrors line_feed: on the region's top row the region scrolls down, and on other rows the cursor
// moves up. Above the region, row 0 scrolls instead of moving.
void reverse_index() {
  State& s = st();
  if (s.row < s.top) {
    if (s.row == 0)
      scroll_down(1);
    else
      --s.row;
  } else if (s.row == s.top) {
    scroll_down(1);
  } else {
    --s.row;
  }
  place_cursor();
}

// Changes attributes but keeps the characters. A shown status line is left out; a hidden one is
// recoloured with the text. The colour also becomes the default that erase uses.
void repaint_attributes() {
  State& s = st();
  const int cells = status_shown() ? kTextCells : kAllCells;
  if (!s.shadow_only) VIOWRTNATTR(&s.attribute, static_cast<uint16_t>(cells), 0, 0, 0);
  for (int p = 0; p < cells; ++p) s.shadow[p] = static_cast<uint16_t>((s.shadow[p] & 0xFF) | s.attribute << 8);
  s.default_attribute = s.attribute;
}

void apply_screen_colour() {
  const uint8_t v = g_setup[setup::SCREEN_COLOUR];
  // Any value outside 1 to 8 leaves the colours alone. Value 5 maps to colour 1, so attribute 0x07
  // becomes 0x17.
  if (v < 1 || v > 8) return;
  State& s = st();
  s.attribute = static_cast<uint8_t>((s.attribute & 0x8F) | ansi_colour(v - 1) << 4);
  repaint_attributes();
}

// Text that runs past column 79 is dropped, because write_cells rejects positions from 2000 on.
// The column must not be negative, or the text would land in row 23.
void status_write(int column, const char* text, int n) {
  const uint8_t attribute = st().status_attribute;
  for (int i = 0; i < n; ++i) write_cell(24 * kColumns + column + i, static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i])));
}

}  // namespace vt

using namespace vt;

uint8_t* setup_block() { return g_setup; }

int setup_save() {
  std::FILE* f = std::fopen("ezsetup.dat", "wb");
  if (!f) return -1;
  const size_t n = std::fwrite(g_setup, 1, setup::BYTES, f);
  // Buffered data may reach the disk only at close, so a failed close counts as a failed save.
  const bool closed = std::fclose(f) == 0;
  return n == setup::BYTES && closed ? 0 : -1;
}

int setup_restore() {
  std::FILE* f = std::fopen("ezsetup.dat", "rb");
  if (!f) return -1;
  const size_t n = std::fread(g_setup, 1, setup::BYTES, f);
  std::fclose(f);
  return n == setup::BYTES ? 0 : -1;
}

// Reads the window into the save buffer and the shadow, so both match what is displayed. A second
// save replaces the first.
void screen_save() {
  State& s = st();
  if (!s.has_save) {
    s.save_buffer.assign(kAllCells, 0);
    s.has_save = true;
  }
  uint16_t bytes = 2 * kAllCells;
  std::vector<uint8_t> raw(bytes);
  VIOREADCELLSTR(raw.data(), &bytes, 0, 0, 0);
  for (int p = 0; p < bytes / 2; ++p) s.save_buffer[p] = static_cast<uint16_t>(raw[2 * p] | raw[2 * p + 1] << 8);
  std::copy(s.save_buffer.begin(), s.save_buffer.end(), s.shadow.begin());
}

// Redraws the window from the save, or from the shadow if there is none. The save is used up, so a
// second call redraws from the shadow.
void screen_restore() {
  State& s = st();
  if (s.has_save) std::copy(s.save_buffer.begin(), s.save_buffer.end(), s.shadow.begin());
  std::vector<uint8_t> raw(2 * kAllCells);
  for (int p = 0; p < kAllCells; ++p) {
    raw[2 * p] = static_cast<uint8_t>(s.shadow[p]);
    raw[2 * p + 1] = static_cast<uint8_t>(s.shadow[p] >> 8);
  }
  VIOWRTCELLSTR(raw.data(), static_cast<uint16_t>(raw.size()), 0, 0, 0);
  s.save_buffer.clear();
  s.has_save = false;
}

void vt_put_char(uint8_t c) {
  State& s = st();
  s.last_char = c;
  if (vt_parse(c) != 0) return;
  if (s.dcs) return;
  if (s.printer) return;  // the printer sink takes the byte and discards it
  if (c < 0x1A) {
    control(c);
    return;
  }
  if (c == 0x7F) return;
  if (!s.ibm) {
    // With IBM mode off, these codes act as controls; ones without a case here fall through and
    // are printed untranslated. IBM mode prints the whole upper half as it comes.
    if (c >= 0x80 && c <= 0x9F) {
      switch (c) {
        case 0x84: line_feed(); return;
        case 0x85: next_line(); return;
        case 0x8D: reverse_index(); return;
        case 0x90: s.dcs = true; return;
        case 0x9C: s.dcs = false; return;
        default: break;
      }
    } else {
      c = translate(c);
    }
  }
  char_hook(c);
  printable(c);
}

// Suppresses window cursor moves for the length of the string and makes one at the end. The
// earlier flag is restored so nested calls stay quiet. Returns the address just past the
// terminating zero.
const char* vt_put_string(const char* text) {
  State& s = st();
  const bool was = s.string_output;
  s.string_output = true;
  while (*text) vt_put_char(static_cast<uint8_t>(*text++));
  s.string_output = was;
  place_cursor();
  return text + 1;
}

void vt_send_reply(const char* text) { drv_puts(text); }

void vt_set_cursor(uint16_t position) {
  State& s = st();
  s.row = static_cast<uint8_t>(position >> 8);
  s.column = static_cast<uint8_t>(position);
  // Row and column are already stored, so skipping the window call delays only the visible cursor.
  // It is also skipped while 5 or more bytes are waiting, as more output is about to move it.
  if (s.string_output || s.transfer_busy) return;
  if (drv_bufcnt() >= 5) return;
  VIOSETCURPOS(s.row, std::min<int>(s.column, kLastColumn), 0);
}

namespace {

void cursor_visible(bool on) {
  uint8_t rec[zra::curtype::BYTES] = {};
  // The current record is read first so that the cursor's shape survives; only the attribute
  // changes, and 0xFFFF hides the cursor.
  VIOGETCURTYPE(rec, 0);
  zra::curtype::ATTRIBUTE.set(rec, on ? 0 : 0xFFFF);
  VIOSETCURTYPE(rec, 0);
}

bool monochrome_display() {
  uint8_t rec[zra::configinfo::BYTES] = {};
  VIOGETCONFIG(0, rec, 0);
  const uint16_t display = zra::configinfo::DISPLAY.get(rec);
  return display == 0 || display == 3;
}

}  // namespace

void vt_init() {
  State& s = st();
  s.monochrome = monochrome_display();
  s.status_attribute = s.monochrome ? 0x70 : 0x6F;
  // The result is ignored because a missing file leaves the built-in block in force. This must
  // precede the tests of the status, cursor and colour settings below.
  setup_restore();
  if (!status_shown()) write_cells(24 * kColumns, kColumns, blank(s.default_attribute));
  uint8_t rec[zra::curtype::BYTES] = {};
  VIOGETCURTYPE(rec, 0);
  uint8_t config[zra::configinfo::BYTES] = {};
  VIOGETCONFIG(0, config, 0);
  const uint16_t base = zra::configinfo::DISPLAY.get(config) == 1 ? 7 : 12;
  const bool block = g_setup[setup::CURSOR] != 0;
  zra::curtype::START.set(rec, block ? 0 : base);
  zra::curtype::END.set(rec, block ? base : static_cast<uint16_t>(base + 1));
  zra::curtype::ATTRIBUTE.set(rec, 0);
  VIOSETCURTYPE(rec, 0);
  vt_put_string("\x1b[0m");
  // Comes after the SGR reset so that the configured background is laid over the attribute the
  // reset leaves.
  apply_screen_colour();
  s.fill_colour = s.attribute;
}

// Resets margins and modes without erasing text or moving the cursor itself.
void vt_soft_reset() {
  State& s = st();
  s.top = 0;
  s.bottom = kLastRow;
  s.dcs = false;
  s.mode &= static_cast<uint8_t>(~1u);
  s.origin = false;
  s.graphics = false;
  cursor_visible(true);
  sgr_reset();
}

// Erases the text rows and homes the cursor on the first call; later calls just make the cursor
// visible.
void vt_reset_screen() {
  State& s = st();
  cursor_visible(true);
  if (!s.screen_cleared_once) {
    s.screen_cleared_once = true;
    s.row = s.column = 0;
    erase(0, kTextCells);
    place_cursor();
  }
}

void vt_show_control_name(uint8_t code) {
  if (code < 32) vt_put_string(kControlNames[code]);
}

// Returns a copy, so later output doesn't change it. The cursor is packed with the row in the high
// byte, as vt_set_cursor expects, and its column can be 80.
View vt_view() {
  const State& s = st();
  View v{};
  v.cursor = static_cast<uint16_t>(s.row << 8 | s.column);
  v.pending_wrap = s.pending_wrap;
  v.top = s.top;
  v.bottom = s.bottom;
  v.attribute = s.attribute;
  v.default_attribute = s.default_attribute;
  v.background_override = s.background_override;
  v.insert = s.mode & 1;
  v.origin = s.origin;
  v.graphics = s.graphics;
  v.ibm = s.ibm;
  v.protect = s.protect;
  v.cursor_keys = s.cursor_keys;
  v.reverse_screen = s.reverse_screen;
  v.dcs = s.dcs;
  v.printer = s.printer;
  v.designation = s.designation;
  v.parser_state = s.state;
  v.sequence_length = s.length;
  return v;
}

// Out of range gives 0, unlike read_cell, which gives a blank.
uint16_t shadow_cell(int position) {
  return position >= 0 && position < kAllCells ? st().shadow[position] : 0;
}
uint8_t cell_flag(int position) { return position >= 0 && position < kTextCells ? st().flags[position] : 0; }
void set_ibm_mode(bool on) { st().ibm = on; }
void set_shadow_only(bool on) { st().shadow_only = on; }
void set_transfer_busy(bool on) { st().transfer_busy = on; }
void set_monochrome(bool on) { st().monochrome = on; }
const uint8_t* sequence_buffer() { return st().seq.data(); }

}  // namespace qn::term
