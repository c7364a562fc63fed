// The set-up menu (drawn through the emulator: boxes, colours and
// protected areas are escape sequences fed to vt_put_string), the status
// line on row 24, the banner, the progress line and the local functions
// over them.
//
// The menu's positions are those of its escape sequences, counted from 1
// (menu row 1 is screen row 0); the status line's are 0-based.
#include "qn/term_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/qwterm.h"
#include "qn/term_ui.h"
#include "qn/zrahost.h"
#include "vt_state.h"

namespace qn::term {
namespace {

// --- the status line ---

struct StatusField {
  // The value picks one of the two texts and the column, 0-based, is where that text starts.
  uint8_t value, column;
  const char* texts[2];
};

// The order is fixed, because callers and status_lock_keys address fields by index. Where a 0 text
// is blank it is as wide as its partner, so going back to 0 wipes the word.
StatusField g_fields[kStatusFields] = {
    {0, 22, {"DEC", "IBM"}},       {0, 18, {"RDY", "LCL"}},  {0, 44, {"\x0E", ""}},
    {0, 48, {"   ", "Ins"}},       {0, 59, {"Keylock", "Numlock"}}, {0, 39, {"   ", "Alt"}},
    {0, 43, {"    ", "Busy"}},     {0, 53, {"    ", "Caps"}}, {0, 68, {"    ", "Hold"}},
};
// Starts at 0 like the field values, so the first call of status_lock_keys toggles exactly the
// fields whose bits are on.
uint16_t g_last_shift = 0;
// 99 lies outside an 80-column screen, so the first refresh writes both numbers even if
// draw_position has not run.
int g_row_written = 99, g_column_written = 99;
bool g_reverse = false;

bool shown() { return vt::status_shown(); }

// Text is cut at column 80. The column must not exceed 80, because the room left is cast to an
// unsigned size.
void status_text(int column, const char* text) {
  vt::status_write(column, text, static_cast<int>(std::min<size_t>(std::strlen(text), static_cast<size_t>(80 - column))));
}

void draw_field(int f) { status_text(g_fields[f].column, g_fields[f].texts[g_fields[f].value & 1]); }

void two_digits(int column, int n) {
  char d[8];
  std::snprintf(d, sizeof d, "%02d", n % 100);
  status_text(column, d);
}

// The cursor holds the row in its high byte and the column in its low byte, both from 0: 0x0A04 is
// shown as 11 and 05. Remembering what was written lets status_position_refresh skip unchanged
// numbers.
void draw_position() {
  const View v = vt_view();
  g_row_written = (v.cursor >> 8) + 1;
  g_column_written = (v.cursor & 0xFF) + 1;
  two_digits(74, g_row_written);
  two_digits(78, g_column_written);
}

// Reads 80 characters without looking for a terminator, so the text must be at least that long.
// Each cell is the attribute in the high byte and the character in the low byte.
void row24(const char* text, uint8_t attribute) {
  for (int i = 0; i < 80; ++i)
    vt::write_cell(24 * vt::kColumns + i, static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i])));
}

// --- the set-up menu ---

constexpr const char* kColourNames[25] = {"Same", "Black", "Red", "Green", "Brown", "Blue", "Magenta",
                                          "Cyan", "White", "Gray", "Ired", "Igreen", "Iyellow", "Iblue",
                                          "Imagenta", "Icyan", "Iwhite", "Bblack", "Bred", "Bgreen",
                                          "BBrown", "Bblue", "Bmagenta", "Bcyan", "Bwhite"};
// Runs parallel to kColourNames. Entries 17 to 24 set a background under bright white, and they
// are the only ones the Screen colour chooses from.
constexpr const char* kColourPrefixes[25] = {"1;37", "0;30", "0;31", "0;32", "0;33", "0;34", "0;35",
                                             "0;36", "37", "1;30", "1;31", "1;32", "1;33", "1;34",
                                             "1;35", "1;36", "1;37", "1;37;40", "1;37;41", "1;37;42",
                                             "1;37;43", "1;37;44", "1;37;45", "1;37;46", "1;37;47"};
constexpr const char* kColourLabels[6] = {"Normal", "Bold", "Blink", "Reverse", "Underline", "Screen"};

struct Item {
  const char* label;
  int row, column;        // of the label
  const char* on;         // value 1
  int on_row, on_column;
  const char* off;        // value 0
  int off_row, off_column;
  int label_width;
};
// The first nine are the grid, three to a row, so current_item can compute 3 * r + c; index 9 is
// Emulation. kItemBytes must keep the same order, and items 2, 4 and 6 have special cases in
// change_item and draw_item.
const Item kItems[10] = {
    {"Auto Wrap", 3, 3, "On  ", 5, 3, " Off", 5, 8, 9},   {"Echo", 3, 16, "On  ", 5, 16, " Off", 5, 21, 9},
    {"Cursor", 3, 29, "Blck", 5, 29, "Undr", 5, 34, 9},    {"Warn Bell", 9, 3, "On  ", 11, 3, " Off", 11, 8, 9},
    {"Printer", 9, 16, "Lpt2", 11, 16, "Lpt1", 11, 21, 9}, {"Mode", 9, 29, "Full", 11, 29, "Half", 11, 34, 9},
    {"Status", 15, 3, "On  ", 17, 3, " Off", 17, 8, 9},    {"D M A", 15, 16, "On  ", 17, 16, " Off", 17, 21, 9},
    {"Keyclick", 15, 29, "On  ", 17, 29, " Off", 17, 34, 9}, {"Emulation", 18, 45, "VT102", 20, 45, "VT220", 20, 51, 11},
};
// Setup bytes of the items, and of the colour panel's six.
constexpr int kItemBytes[10] = {setup::AUTO_WRAP, setup::ECHO, setup::CURSOR, setup::WARN_BELL, setup::PRINTER,
                                setup::MODE, setup::STATUS, setup::DMA, setup::KEYCLICK, setup::EMULATION};
// In the order of kColourLabels. Index 5, Screen, is stored on another scale than the rest, see
// colour_value.
constexpr int kColourBytes[6] = {setup::NORMAL_COLOUR, setup::BOLD_COLOUR, setup::BLINK_COLOUR,
                                 setup::REVERSE_COLOUR, setup::UNDERLINE_COLOUR, setup::SCREEN_COLOUR};

// Everything drawn this way moves the emulator's own cursor and changes its attributes, so callers
// that must not disturb them save and restore them.
void put(const std::string& s) { vt_put_string(s.c_str()); }
std::string at(int row, int column) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H"; }

bool mono() { return vt::st().monochrome; }
const char* label_highlight() { return mono() ? "\x1b[47;30;5m" : "\x1b[41;37;5m"; }
const char* value_highlight() { return mono() ? "\x1b[0;7m" : "\x1b[1;33;41m"; }

// An odd space goes to the right: "Echo" in 9 gets 2 before and 3 after. Text wider than the field
// comes back uncut.
std::string centred(const char* text, int width) {
  const int n = static_cast<int>(std::strlen(text));
  const int left = (width - n) / 2;
  return std::string(static_cast<size_t>(std::max(0, left)), ' ') + text +
         std::string(static_cast<size_t>(std::max(0, width - n - left)), ' ');
}

// One box of the main grid (DEC graphics), rows top..top+4: a title row
// and two value halves.
void box(int top, int left, int half) {
  // The letters are line-drawing characters only while G0 is DEC graphics, which draw_frame
  // selects first. With half 4 the box is 11 columns wide and its title row has 9 free, the label
  // width of the grid items.
  const std::string line(static_cast<size_t>(half), 'q');
  put(at(top, left) + "l" + line + "q" + line + "k");
  put(at(top + 1, left) + "x" + std::string(static_cast<size_t>(2 * half + 1), ' ') + "x");
  put(at(top + 2, left) + "t" + line + "w" + line + "u");
  put(at(top + 3, left) + "x" + std::string(static_cast<size_t>(half), ' ') + "x" +
      std::string(static_cast<size_t>(half), ' ') + "x");
  put(at(top + 4, left) + "m" + line + "v" + line + "j");
}

void draw_frame() {
  // G0 as DEC graphics for the frame, then ASCII again (designations set
  // the character set at once, whatever the designations before).
  put("\x1b[1\"q\x1b(0\x1b[m");
  for (int top : {2, 8, 14})
    for (int left : {2, 15, 28}) box(top, left, 4);
  // The colour box: a title row, then columns of 9 and 8.
  put(at(2, 40) + "l" + std::string(18, 'q') + "k");
  put(at(3, 40) + "x" + std::string(18, ' ') + "x");
  put(at(4, 40) + "t" + std::string(9, 'q') + "w" + std::string(8, 'q') + "u");
  // Eleven rows hold the six colours, which draw_colour places on every second row from 5 to 15.
  for (int r = 5; r <= 15; ++r) put(at(r, 40) + "x" + std::string(9, ' ') + "x" + std::string(8, ' ') + "x");
  put(at(16, 40) + "m" + std::string(9, 'q') + "v" + std::string(8, 'q') + "j");
  // The Emulation box.
  put(at(17, 44) + "l" + std::string(11, 'q') + "k");
  put(at(18, 44) + "x" + std::string(11, ' ') + "x");
  put(at(19, 44) + "t" + std::string(5, 'q') + "w" + std::string(5, 'q') + "u");
  put(at(20, 44) + "x" + std::string(5, ' ') + "x" + std::string(5, ' ') + "x");
  put(at(21, 44) + "m" + std::string(5, 'q') + "v" + std::string(5, 'q') + "j");
  put("\x1b(B");
  // The help lines, key names in bold.
  const char* plain = "\x1b[0;1;33m";
  const char* bold = "\x1b[1;33;1m";
  put(at(19, 2) + plain + "Set Up Menu:");
  put(at(20, 2) + plain + "Use the " + bold + "END" + plain + " key to exit.");
  put(at(21, 2) + plain + "Use " + bold + "Arrow keys" + plain + " to move around Screen.");
  put(at(22, 2) + bold + "Alt-R" + plain + " to Reset Parameters.    " + bold + "Alt-S" + plain + " to Save Parameters.");
  put(at(23, 2) + plain + "Use " + bold + "Control-Left Arrow" + plain + " and " + bold + "Control-Right Arrow" + plain +
      " to make a Selection.");
  // Character protection goes off again, so the labels and values written later can be erased
  // without touching the frame.
  put("\x1b[0\"q\x1b[m");
}

void draw_bars() {
  // Besides framing the menu, the blank bars wipe whatever row_message left on rows 1 and 24.
  put("\x1b[1\"q\x1b[0;44m" + at(1, 1) + std::string(80, ' ') + at(24, 1) + std::string(80, ' ') + "\x1b[0\"q\x1b[m");
}

struct Menu {
  // r and c count only in region 0, colour only in region 1.
  int region = 0;  // 0 the grid, 1 the colour panel, 2 the Emulation item
  int r = 0, c = 0, colour = 0;
  // Set while a message covers a bar; the next key, whatever it is, restores the bars.
  bool message = false;
};

// Gives -1 in the colour panel, so that draw_items highlights no item there. Row 1, column 2 is
// item 5, Mode.
int current_item(const Menu& m) { return m.region == 0 ? 3 * m.r + m.c : m.region == 2 ? 9 : -1; }

void draw_item(int item, bool current) {
  if (item < 0 || item > 9) return;
  const Item& it = kItems[item];
  const uint8_t v = setup_block()[kItemBytes[item]];
  put(at(it.row, it.column) + (current ? label_highlight() : "\x1b[1m") + centred(it.label, it.label_width) +
      "\x1b[m");
  if (item == 4 && v == 2) {
    put(at(it.on_row, it.on_column) + value_highlight() + "<STDOUT> " + "\x1b[m");
    return;
  }
  put(at(it.on_row, it.on_column) + (v == 1 ? value_highlight() : "\x1b[m") + it.on + "\x1b[m");
  put(at(it.off_row, it.off_column) + (v == 0 ? value_highlight() : "\x1b[m") + it.off + "\x1b[m");
}

// The Screen byte is kept 16 below its place in the colour tables: a stored 5 is entry 21,
// "Bblue".
int colour_value(int k) {
  const uint8_t v = setup_block()[kColourBytes[k]];
  return k == 5 ? v + 16 : v;
}

void draw_colour(int k, bool current) {
  const int row = 5 + 2 * k;
  put(at(row, 41) + (current ? label_highlight() : "\x1b[m") + std::string(kColourLabels[k]) + "\x1b[m");
  // Keeps the table index valid for whatever the setup byte holds; the byte itself is left alone.
  const int v = std::clamp(colour_value(k), 0, 24);
  char name[16];
  // Padding to 8 lets a short name cover a longer one drawn before it.
  std::snprintf(name, sizeof name, "%-8s", kColourNames[v]);
  put(at(row, 51) + "\x1b[" + kColourPrefixes[v] + "m" + name + "\x1b[m");
}

void draw_items(const Menu& m) {
  put(at(3, 41) + "\x1b[1m Color Selection \x1b[m");
  for (int k = 0; k < 6; ++k) draw_colour(k, m.region == 1 && m.colour == k);
  for (int i = 0; i < 10; ++i) draw_item(i, current_item(m) == i);
}

// The frame writes blanks inside its boxes, so the items must be drawn after it.
void draw_menu(const Menu& m) {
  put("\x1b[2J");
  draw_frame();
  draw_bars();
  draw_items(m);
}

void highlight_current(const Menu& m, bool on) {
  if (m.region == 1)
    draw_colour(m.colour, on);
  else
    draw_item(current_item(m), on);
}

void row_message(int row, const char* text) {
  // Padding to 80 colours the whole row; a longer text is cut.
  std::string line = text;
  line.resize(80, ' ');
  put("\x1b[1;37;41m" + at(row, 1) + line + "\x1b[m");
}

void change_item(int item, bool right) {
  if (item < 0 || item > 9) return;
  uint8_t& v = setup_block()[kItemBytes[item]];
  if (item == 4) {
    // The printer has three values, each table indexed by the present one. Right goes 0, 2, 1, 0
    // and left goes 0, 1, 2, 0; the remainder by 3 keeps an odd stored value inside the tables.
    static constexpr uint8_t kLeft[3] = {1, 2, 0}, kRight[3] = {2, 0, 1};
    const uint8_t now = static_cast<uint8_t>(v % 3);
    v = right ? kRight[now] : kLeft[now];
  } else {
    v = v ? 0 : 1;
  }
  // Status and cursor shape take effect at once. The new byte is already stored here, since
  // status_line_redraw draws only when the line counts as shown.
  if (item == 6) {
    if (v) status_line_redraw();
    else status_row_clear();
  }
  if (item == 2) scr_cursor_shape(v);
}

void change_colour(Menu& m, bool right) {
  const int k = m.colour;
  const int lowest = k == 5 ? 17 : 0;
  int v = colour_value(k);
  // Wraps at both ends. For Screen the range is 17 to 24, so a stored 8 is entry 24 and a step
  // right gives 17, stored as 1.
  v = right ? (v >= 24 ? lowest : v + 1) : (v <= lowest ? 24 : v - 1);
  setup_block()[kColourBytes[k]] = static_cast<uint8_t>(k == 5 ? v - 16 : v);
  // The screen colour affects more than its own row, so the items and bars are written again after
  // it is applied. Other colours need only their own line.
  if (k == 5) {
    vt::apply_screen_colour();
    draw_items(m);
    draw_bars();
    status_row_clear();
  } else {
    draw_colour(k, true);
  }
}

// One key; false when it leaves the menu.
bool menu_key(Menu& m, uint16_t key) {
  // Only the high byte decides; the character part of the key is ignored.
  const uint8_t scan = static_cast<uint8_t>(key >> 8);
  if (m.message) {
    draw_bars();
    m.message = false;
  }
  if (scan == 0x4F) return false;
  // Ctrl-Left and Ctrl-Right, the numbers 115 and 116 that extended() in keys.cpp gives to the
  // arrows with Ctrl.
  if (scan == 0x73 || scan == 0x74) {
    const bool right = scan == 0x74;
    if (m.region == 1) change_colour(m, right);
    else {
      const int item = current_item(m);
      if (item >= 0) {
        change_item(item, right);
        draw_item(item, true);
      }
    }
    return true;
  }
  if (scan == 0x1F) {  // Alt-S
    setup_save();
    draw_bars();
    row_message(1, " * Parameters Saved to Disk.");
    vt_put_char(7);
    m.message = true;
    return true;
  }
  if (scan == 0x13) {  // Alt-R
    setup_restore();
    // Any value may have changed, so the whole menu is redrawn. The message follows, because
    // draw_menu draws the bars over row 24.
    draw_menu(m);
    row_message(24, " * Parameters Restored from Disk.");
    vt_put_char(7);
    m.message = true;
    return true;
  }
  // Other keys leave here, before the highlight is touched. An arrow then removes the highlight,
  // moves the position and highlights the new place.
  if (scan != 0x48 && scan != 0x50 && scan != 0x4B && scan != 0x4D) return true;
  highlight_current(m, false);
  if (m.region == 0) {
    switch (scan) {
      case 0x50:
        // Down from the last row goes to the top of the next column: row 2, column 0 leads to row
        // 0, column 1.
        if (m.r < 2) ++m.r;
        else { m.r = 0; m.c = (m.c + 1) % 3; }
        break;
      case 0x48:
        // Adding 2 modulo 3 is one column back without going negative, so column 0 leads to 2.
        if (m.r > 0) --m.r;
        else { m.r = 2; m.c = (m.c + 2) % 3; }
        break;
      case 0x4D:
        if (m.c < 2) ++m.c;
        else {
          m.c = 0;
          // Leaving the last column depends on the row: the top row enters the colour panel, row 1
          // goes on to row 2, and row 2 returns to row 0.
          if (m.r == 0) { m.region = 1; m.colour = 0; }
          else m.r = m.r == 1 ? 2 : 0;
        }
        break;
      case 0x4B:
        if (m.c > 0) --m.c;
        else { m.c = 2; m.r = m.r == 0 ? 2 : m.r - 1; }
        break;
    }
  } else if (m.region == 1) {
    switch (scan) {
      // Adding 5 modulo 6 steps back one, from Normal round to Screen.
      case 0x48: m.colour = (m.colour + 5) % 6; break;
      case 0x50:
        if (m.colour == 5) m.region = 2;
        else ++m.colour;
        break;
      case 0x4B:
        // Selective erase removes only unprotected characters. The frame and bars were written
        // protected, so redrawing the items is enough.
        put("\x1b[?2J");
        m.region = 0;
        m.r = m.c = 0;
        draw_items(m);
        break;
      case 0x4D: m.region = 2; break;
    }
  } else if (scan != 0x50) {
    // Up, Left and Right from Emulation lead to the first colour; Down stays where it is.
    m.region = 1;
    m.colour = 0;
  }
  highlight_current(m, true);
  return true;
}

}  // namespace

// --- the status line ---

void status_row_clear() {
  // Does not ask whether the line is shown, so it also works after the status setting has been
  // turned off.
  const uint16_t cell = static_cast<uint16_t>(vt::st().default_attribute << 8 | ' ');
  vt::write_cells(24 * vt::kColumns, 80, cell);
}

void status_line_redraw() {
  if (!shown()) return;
  char base[81];
  std::memset(base, ' ', 80);
  std::memcpy(base, "PRN:None", 8);
  // Labels for the row digits at column 74 and the column digits at 78.
  base[72] = 'R';
  base[76] = 'C';
  base[80] = 0;
  vt::status_write(0, base, 80);
  // Must come before the fields are drawn, so that they show the present lock keys.
  status_lock_keys();
  for (int f = 0; f < kStatusFields; ++f) draw_field(f);
  draw_position();
}

void status_line_start() {
  // The insert bit is read only here; status_lock_keys does not follow it.
  g_fields[3].value = (lock_state() & 0x80) ? 1 : 0;
  status_line_redraw();
}

void status_position_refresh() {
  if (!shown()) return;
  const View v = vt_view();
  const int row = (v.cursor >> 8) + 1, column = (v.cursor & 0xFF) + 1;
  if (row != g_row_written) {
    g_row_written = row;
    two_digits(74, row);
  }
  if (column != g_column_written) {
    g_column_written = column;
    two_digits(78, column);
  }
}

// Toggles a field for each bit that differs from the last look: 0x40 coming on turns field 7 to
// "Caps", going off blanks it. While the line is hidden g_last_shift stays as it was, so the next
// redraw catches up.
void status_lock_keys() {
  if (!shown()) return;
  const uint16_t shift = lock_state();
  const uint16_t changed = static_cast<uint16_t>(shift ^ g_last_shift);
  g_last_shift = shift;
  struct Bit { uint16_t bit; int field; };
  for (const Bit b : {Bit{0x08, 5}, Bit{0x40, 7}, Bit{0x10, 8}, Bit{0x20, 4}})
    if (changed & b.bit) status_field_cycle(b.field);
}

void status_field_cycle(int field) {
  if (!shown() || field < 0 || field >= kStatusFields) return;
  g_fields[field].value = static_cast<uint8_t>((g_fields[field].value + 1) % 2);
  draw_field(field);
}

// An equal value returns early, which saves redrawing. A hidden line ignores the call and the old
// value stays.
void status_field_set(int field, int value) {
  if (!shown() || field < 0 || field >= kStatusFields || g_fields[field].value == value) return;
  g_fields[field].value = static_cast<uint8_t>(value & 1);
  draw_field(field);
}

int status_field(int field) { return field >= 0 && field < kStatusFields ? g_fields[field].value : 0; }

// --- the progress line ---

namespace {
// Kept between calls, so messages at different columns build up one line until progress_clear.
char g_progress[81];
bool g_progress_used = false;
void progress_write() { row24(g_progress, 0x2F); }
}  // namespace

void progress_message(int column, const char* text) {
  if (!g_progress_used) {
    std::memset(g_progress, ' ', 80);
    g_progress[80] = 0;
    g_progress_used = true;
  }
  // A null text or a column off the line changes nothing, but the row is still written.
  if (column >= 0 && column < 80 && text)
    for (int i = 0; text[i] && column + i < 80; ++i) g_progress[column + i] = text[i];
  progress_write();
}

void progress_clear() {
  std::memset(g_progress, ' ', 80);
  g_progress[80] = 0;
  g_progress_used = true;
  progress_write();
}

// --- the banner ---

void vt_banner() {
  // Writing the banner moves the cursor, so its place is kept and put back. The character sets
  // designated here, graphics in G1 and ASCII in G0, stay in force.
  const uint16_t cursor = vt_view().cursor;
  put("\x1b)0\x1b(B\x1b[1;1H\x1b[1;36mVT102/VT220 Terminal Emulator" + std::string(31, ' ') +
      "\x1b[1;37mAlt 1 = Help" + std::string(8, ' ') + "\r\n\x1b[0m");
  vt_set_cursor(cursor);
}

// --- the set-up menu and the local functions ---

void setup_menu() {
  const uint8_t screen_colour = setup_block()[setup::SCREEN_COLOUR];
  // Saves the cursor and attributes before any menu drawing; the matching restore comes after
  // screen_restore.
  put("\x1b" "7");
  scr_cursor_hide();
  screen_save();
  Menu m;
  draw_menu(m);
  highlight_current(m, true);
  int colour = 0;
  for (;;) {
    // Does not wait, so that the title can change colour about every 50 ms while no key comes.
    const uint16_t key = key_get_nowait();
    if (key == 0) {
      _GOODWINDOWAPP();
      const uint16_t cursor = vt_view().cursor;
      // Steps 0 to 7 use the normal colours and 8 to 15 the bright ones: step 10 gives "1;32".
      put(at(3, 42) + "\x1b[" + (colour < 8 ? "0;3" : "1;3") + std::to_string(colour % 8) + "m\x1b[1mColor\x1b[m");
      vt_set_cursor(cursor);
      colour = (colour + 1) % 16;
      pause_ms(50);
      continue;
    }
    if (!menu_key(m, key)) break;
  }
  screen_restore();
  // The cursor comes back as DECRC gives it, but DECRC would also bring
  // back the Auto Wrap setting saved on entry, undoing a change made in
  // the menu: the menu's setting is kept.
  const uint8_t auto_wrap = setup_block()[setup::AUTO_WRAP];
  put("\x1b" "8");
  setup_block()[setup::AUTO_WRAP] = auto_wrap;
  scr_cursor_show();
  // screen_restore brings back the screen saved on entry, so a colour changed in the menu is
  // applied once more.
  if (setup_block()[setup::SCREEN_COLOUR] != screen_colour) vt::apply_screen_colour();
  put("\x1b[0m");
}

void setup_enter() {
  vt::State& s = vt::st();
  const uint8_t insert = s.mode & 1;
  // Bit 0, the insert mode, is off while the menu draws, so its text overwrites instead of
  // shifting the row. Only that bit is put back, which keeps other mode changes.
  s.mode &= static_cast<uint8_t>(~1u);
  status_row_clear();
  setup_menu();
  status_line_redraw();
  s.mode = static_cast<uint8_t>((s.mode & ~1u) | insert);
}

void status_line_toggle() {
  if (shown()) {
    setup_block()[setup::STATUS] = 0;
    status_row_clear();
  } else {
    // The byte is set before the redraw, which does nothing while the line counts as hidden.
    setup_block()[setup::STATUS] = 1;
    status_line_redraw();
  }
}

void reverse_screen_toggle() {
  // The direction comes from this flag alone, which nothing else here changes.
  g_reverse = !g_reverse;
  put(g_reverse ? "\x1b[?5h" : "\x1b[?5l");
}

void terminal_reset() {
  vt_soft_reset();
  vt_reset_screen();
}

// 1 is VT102 and 0 is VT220, as in the menu's Emulation item; any nonzero value turns to 0.
void emulation_toggle() { setup_block()[setup::EMULATION] = setup_block()[setup::EMULATION] ? 0 : 1; }

}  // namespace qn::term
