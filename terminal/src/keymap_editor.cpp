// The key-map editor (show, redefine, list, save and load) and the key
// definitions screen with its keypad drawing and the host key names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "keymap_state.h"
#include "qn/qwterm.h"
#include "qn/term_keymap.h"
#include "qn/term_texts.h"
#include "qn/term_ui.h"
#include "qn/zrahost.h"

namespace qn::term {

using namespace keymap;

namespace {

// Runs the full-screen key-map editor and the key definitions screen on the live tables from
// key_tables. keymap_editor dispatches function keys to commands that work in rows 10 to 21;
// redefining a key writes straight into its entry and sets the changed flag, while files go
// through save_map_file, load_map_file and write_listing. key_definitions_screen reads the same
// tables backwards, finding the PC key for each keypad sequence and the host key name for each
// entry. The host key tables pair an exact byte sequence with a name and must end with a null
// sequence, which stops the search. Both screens save what was displayed and restore it on
// leaving.
struct HostKey {
  const char* sequence;
  const char* name;
};

// Type 1, the 3278 simulation.
constexpr HostKey kHost3278[] = {
    {"\x1bOM", "Clear"}, {"\x1bOP", "PF1"},  {"\x1bOQ", "PF2"},  {"\x1bOR", "PF3"},  {"\x1bOS", "PA1"},
    {"\x1bOl", "PA3"},   {"\x1bOm", "PA2"},  {"\x1bOn", "FTab"}, {"\x1bOp", "BTab"}, {"\x1bOq", "PF10"},
    {"\x1bOr", "PF11"},  {"\x1bOs", "PF12"}, {"\x1bOt", "PF7"},  {"\x1bOu", "PF8"},  {"\x1bOv", "PF9"},
    {"\x1bOw", "PF4"},   {"\x1bOx", "PF5"},  {"\x1bOy", "PF6"},  {"\x1b[A", "Up"},   {"\x1b[B", "Down"},
    {"\x1b[C", "Right"}, {"\x1b[D", "Left"}, {"\x1b[H", "Cur Home"}, {"\x1b[K", "Erase EOL"}, {"\x1bl", "Light"},
    {nullptr, nullptr}};

// Type 2, Datalynx.
constexpr HostKey kHostDatalynx[] = {
    {"\x1bOM", "Enter"}, {"\x1bOP", "PF1"}, {"\x1bOQ", "PF2"}, {"\x1bOR", "PF3"}, {"\x1bOS", "PF4"},
    {"\x1bOh", "Insert Mode"}, {"\x1bOl", "Field Mark"}, {"\x1bOm", "Clear"}, {"\x1bOp", "Home"},
    {"\x1bOq", "PA1"}, {"\x1bOr", "PA2"}, {"\x1bOs", "PA3"}, {"\x1bOt", "Erase EOL"}, {"\x1bOu", "Cursor Select"},
    {"\x1bOv", "Duplicate"}, {"\x1bOw", "Erase Input"}, {"\x1bOx", "Print"}, {"\x1bOy", "Sys Request"},
    {"\x1b[A", "Up"}, {"\x1b[B", "Down"}, {"\x1b[C", "Right"}, {"\x1b[D", "Left"},
    {"\x1b" "1", "PF1"}, {"\x1b" "2", "PF2"}, {"\x1b" "3", "PF3"}, {"\x1b" "4", "PF4"}, {"\x1b" "5", "PF5"},
    {"\x1b" "6", "PF6"}, {"\x1b" "7", "PF7"}, {"\x1b" "8", "PF8"}, {"\x1b" "9", "PF9"}, {"\x1b" "0", "PF10"},
    {"\x1b-", "PF11"}, {"\x1b=", "PF12"}, {"\x1b#", "PF13"}, {"\x1b$", "PF14"}, {"\x1b%", "PF15"},
    {"\x1b^", "PF16"}, {"\x1b&", "PF17"}, {"\x1b*", "PF18"}, {"\x1b(", "PF19"}, {"\x1b)", "PF20"},
    {"\x1b:", "Ident"}, {"\x1b;", "Test"}, {"\x1b<", "Init Terminal"}, {"\x1b_", "Disp Status Ln"},
    {"\x1b\\", "Attention"}, {"\x1b]", "Device Cancel"}, {"\x1b{", "Num Override"}, {"\x1b|", "Local Copy FF"},
    {"\x1b~", "Req Disconnect"}, {"\x1b\x1b" "1", "PF21"}, {"\x1b\x1b" "2", "PF22"}, {"\x1b\x1b" "3", "PF23"},
    {"\x1b\x1b" "4", "PF24"}, {nullptr, nullptr}};

// Type 3, the 7171.
constexpr HostKey kHost7171[] = {
    {"\x1bOA", "Up"}, {"\x1bOB", "Down"}, {"\x1bOC", "Right"}, {"\x1bOD", "Left"}, {"\x1bOM", "Clear"},
    {"\x1bOP", "PF1"}, {"\x1bOQ", "PF2"}, {"\x1bOR", "PF3"}, {"\x1bOS", "PA1"}, {"\x1bOl", "PA3"},
    {"\x1bOm", "PA2"}, {"\x1bOn", "Insert Mode"}, {"\x1bOq", "PF10"}, {"\x1bOr", "PF11"}, {"\x1bOs", "PF12"},
    {"\x1bOt", "PF7"}, {"\x1bOu", "PF8"}, {"\x1bOv", "PF9"}, {"\x1bOw", "PF4"}, {"\x1bOx", "PF5"},
    {"\x1bOy", "PF6"}, {"\x1bq", "PF13"}, {"\x1bw", "PF14"}, {"\x1b" "e", "PF15"}, {"\x1br", "PF16"},
    {"\x1bt", "PF17"}, {"\x1by", "PF18"}, {"\x1bu", "PF19"}, {"\x1bi", "PF20"}, {"\x1bo", "PF21"},
    {"\x1bp", "PF22"}, {"\x1b_", "PF23"}, {"\x1b+", "PF24"}, {"\x1b" "a", "PF25"}, {"\x1bs", "PF26"},
    {"\x1b" "d", "PF27"}, {"\x1b" "f", "PF28"}, {"\x1bg", "PF29"}, {"\x1bh", "PF30"}, {"\x1bj", "PF31"},
    {"\x1bk", "PF32"}, {"\x1bl", "PF33"}, {"\x1b;", "PF34"}, {"\x1b'", "PF35"}, {"\x1b\x1bOA", "Indent"},
    {"\x1b\x1bOB", "Undent"}, {"\x1b\x1bOC", "Field Tab"}, {"\x1b\x1bOD", "Field BackTab"}, {"\x1b\x1bOs", "PF36"},
    {nullptr, nullptr}};

// Every other type: the VT keys.
constexpr HostKey kHostVt[] = {
    {"\x1b[1~", "Find"}, {"\x1b[2~", "Insert"}, {"\x1b[3~", "Remove"}, {"\x1b[4~", "Select"},
    {"\x1b[5~", "Prev-Page"}, {"\x1b[6~", "Next-Page"}, {"\x1b[17~", "PF6"}, {"\x1b[18~", "PF7"},
    {"\x1b[19~", "PF8"}, {"\x1b[20~", "PF9"}, {"\x1b[21~", "PF10"}, {"\x1b[23~", "PF11"}, {"\x1b[24~", "PF12"},
    {"\x1b[25~", "PF13"}, {"\x1b[26~", "PF14"}, {"\x1b[28~", "Help"}, {"\x1b[29~", "Do"}, {"\x1b[31~", "PF17"},
    {"\x1b[32~", "PF18"}, {"\x1b[33~", "PF19"}, {"\x1b[34~", "PF20"}, {"\x1bOM", "Clear"}, {"\x1bOP", "PF1"},
    {"\x1bOQ", "PF2"}, {"\x1bOR", "PF3"}, {"\x1bOs", "PA1"}, {"\x1bOm", "PA2"}, {"\x1bOl", "PA3"},
    {nullptr, nullptr}};

// On a monochrome display every requested attribute becomes 7.
uint8_t colour(uint8_t attribute) { return scr_is_monochrome() ? 7 : attribute; }

void say(const char* t, int row, int column) { scr_write_text_attr(t, static_cast<int>(std::strlen(t)), colour(14), row, column); }

void clear_rows(int top, int bottom) { clear_rect(top, 0, bottom, 79); }

// Texts 16 to 22 go to rows 3 to 9. redefine_a_key borrows those rows for its instructions and
// calls this to bring the menu back.
void draw_menu() {
  clear_rows(3, 9);
  for (int i = 0; i < 7; ++i) say(text(4, 16 + i), 3 + i, 24);
}

// The name of the key a code stands for, as the key screens show it.
std::string key_name(uint16_t key) {
  const KeyIndex k = translate_key(key);
  if (k.extended) return extended_name(k.index);
  if (k.index < 256) return char_name(static_cast<uint8_t>(k.index));
  // A grey key can point to an index of 256 or more, which is no character, so it is named by the
  // low byte of its own code.
  return char_name(static_cast<uint8_t>(key));
}

const uint8_t* key_entry(uint16_t key) {
  // The bound depends on which table the key selects. A null result means the key has no entry,
  // and callers must test for it before reading.
  const KeyIndex k = translate_key(key);
  if (k.index >= (k.extended ? EXTENDED_ENTRIES : PLAIN_ENTRIES)) return nullptr;
  return entry(key_tables(), k.extended, k.index);
}

// "KEY: name  CODE <hh:ll>" on row 13 and the label and definition on 14.
void show_key(uint16_t key, int label_entry) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %s", text(4, 25), key_name(key).c_str());
  say(line, 13, 10);
  // High and low byte in hex without padding: 0x3B00 appears as <3B:0>.
  std::snprintf(line, sizeof line, "%s <%X:%X>", text(4, 28), key >> 8, key & 0xFF);
  say(line, 13, 40);
  say(text(4, label_entry), 14, 10);
  const uint8_t* e = key_entry(key);
  // One blank after the label, whose length depends on the text.
  const int column = 10 + static_cast<int>(std::strlen(text(4, label_entry))) + 1;
  if (!e) return;
  if (is_function(e)) {
    std::snprintf(line, sizeof line, "%s  %s", text(4, 41), function_name(e[9]).c_str());
    say(line, 14, column);
    return;
  }
  // Stops before a cell would start off the screen: from column 20, the ninth byte is drawn at 76
  // and a tenth would start at 83.
  for (uint32_t i = 0; i < ENTRY && e[i] && column + 7 * static_cast<int>(i) < 80; ++i)
    say(byte_name(e[i]).c_str(), 14, column + 7 * static_cast<int>(i));
}

void show_a_key() {
  say(text(4, 27), 12, 10);
  // The key is read after the prompt is drawn, since the argument is evaluated only in this call.
  show_key(key_get_wait(), 30);
}

void redefine_a_key() {
  clear_rows(3, 9);
  say(text(4, 23), 4, 24);
  say(text(4, 24), 5, 24);
  say(text(4, 29), 12, 10);
  const uint16_t key = key_get_wait();
  show_key(key, 33);
  say(text(4, 34), 16, 0);
  const KeyIndex k = translate_key(key);
  uint8_t* e = k.index < (k.extended ? EXTENDED_ENTRIES : PLAIN_ENTRIES) ? entry(key_tables(), k.extended, k.index)
                                                                           : nullptr;
  // The order of the tests decides the answer: function entries are refused first, then plain
  // characters. send_key never reads the table for a plain index below 256, so a definition stored
  // there would have no effect.
  if (e && is_function(e)) {
    say(text(4, 35), 20, 10);
  } else if (!k.extended && k.index < 256) {
    say(text(4, 36), 20, 10);
  } else if (e) {
    // Collected apart from the entry so that F9 leaves the old definition intact, and zeroed so
    // that a shorter one ends in NULs.
    uint8_t typed[ENTRY] = {};
    int n = 0;
    bool cancelled = false;
    // Reaching kDefinitionMax bytes ends the input and stores it just as F10 does. Extended keys
    // other than F9 and F10 are skipped.
    while (n < kDefinitionMax) {
      const uint16_t next = key_get_wait();
      const KeyIndex t = translate_key(next);
      if (t.extended) {
        if (t.index == 68) break;  // F10
        if (t.index == 67) {       // F9
          cancelled = true;
          break;
        }
        continue;
      }
      // A grey key with an index of 256 or more contributes the low byte of its code; 0x4E2B would
      // add 0x2B.
      const uint8_t c = t.index < 256 ? static_cast<uint8_t>(t.index) : static_cast<uint8_t>(next);
      if (c == 0) continue;  // a NUL would end the definition
      typed[n] = c;
      say(byte_name(c).c_str(), 16, 16 + 7 * n);
      ++n;
    }
    if (cancelled) {
      say(text(4, 38), 18, 10);
    } else {
      // Copies the full entry, not just n bytes, so nothing of a longer old definition remains
      // behind the new one.
      std::memcpy(e, typed, ENTRY);
      keymap_set_changed(true);
      say(text(4, 37), 18, 10);
    }
  }
  // Reached on every path, refusals included, because the menu rows were cleared at the start.
  draw_menu();
}

std::string current_path() {
  // The length is bounded by the field, so reading stops at its end even if no NUL is found.
  return std::string(reinterpret_cast<const char*>(key_tables() + PATH), strnlen(reinterpret_cast<const char*>(key_tables() + PATH), PATH_BYTES));
}

void show_current(int row) {
  char line[PATH_BYTES + 64];
  std::snprintf(line, sizeof line, "%s <%s>", text(4, 44), current_path().c_str());
  // Text from column 10 may be 70 characters long before it passes column 79.
  line[70] = 0;
  say(line, row, 10);
}

void save_the_map() {
  say(text(4, 43), 11, 10);
  show_current(13);
  char prompt[64];
  // The text lacks its ending: the digit completes the file type, 2 here for .KB2 and 1 in
  // write_a_listing for .KB1.
  std::snprintf(prompt, sizeof prompt, "%s2):", text(4, 45));
  say(prompt, 16, 10);
  char name[kPathBytes];
  // False means Esc, and read_file_name has then already cleared the command rows.
  if (!read_file_name(16, 45, ".KB2", name, sizeof name)) return;
  if (save_map_file(name) != 0) say(text(4, 39), 20, 10);
}

void load_a_map() {
  say(text(4, 49), 11, 10);
  show_current(13);
  say(text(4, 50), 16, 10);
  char name[kPathBytes];
  if (!read_file_name(16, 47, ".KB2", name, sizeof name)) return;
  // An unreadable file and one of the wrong length give the same message, and the tables are
  // untouched in both cases.
  if (load_map_file(name) != 0) say(text(4, 39), 20, 10);
}

void write_a_listing() {
  say(text(4, 46), 11, 10);
  show_current(13);
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "%s1):", text(4, 45));
  say(prompt, 16, 10);
  char name[kPathBytes];
  if (!read_file_name(16, 45, ".KB1", name, sizeof name)) return;
  say(text(4, 47), 18, 10);
  const uint8_t answer = static_cast<uint8_t>(key_get_wait());
  const bool values = answer == 'Y' || answer == 'y';
  // Only Y or y asks for the byte values; any other key counts as no and is shown as n, whatever
  // was pressed.
  const char shown[2] = {values ? static_cast<char>(answer) : 'n', 0};
  say(shown, 18, 11 + static_cast<int>(std::strlen(text(4, 47))));
  if (write_listing(name, values) != 0) {
    say(text(4, 40), 20, 10);
    return;
  }
  char line[PATH_BYTES + 64];
  std::snprintf(line, sizeof line, "%s <%s>", text(4, 48), name);
  line[70] = 0;
  say(line, 20, 10);
}

// --- the key definitions screen ---

struct Pad {
  // Last byte of the three-byte sequence ESC O x that the keypad key sends.
  char final;
  const char* top;
  const char* bottom;
  // Position in keypad cells, not on the screen; draw_keypad converts it.
  int row, column;
};
// The VT keypad: PF1-PF4, 7 8 9 -, 4 5 6 ",", 1 2 3 Enter, 0 and ".".
constexpr Pad kPad[18] = {
    {'P', "Gold", "", 0, 0},        {'Q', "Help", "", 0, 1},         {'R', "Fndnxt", "Find", 0, 2},
    {'S', "Del L", "Und L", 0, 3},  {'w', "Page", "Command", 1, 0},  {'x', "Sect", "Fill", 1, 1},
    {'y', "Append", "Replace", 1, 2}, {'m', "Del W", "Und W", 1, 3}, {'t', "Advance", "Bottom", 2, 0},
    {'u', "Backup", "Top", 2, 1},   {'v', "Cut", "Paste", 2, 2},     {'l', "Del C", "Und W", 2, 3},
    {'q', "Word", "Chngcase", 3, 0}, {'r', "Eol", "Del Eol", 3, 1},  {'s', "Char", "Specins", 3, 2},
    {'M', "Enter", "Subs", 3, 3},   {'p', "Line", "OpenLine", 4, 0}, {'n', "Select", "Reset", 4, 2}};

// Needs equal length as well as equal bytes, so ESC O M does not match an entry holding ESC O M
// CR. A function entry never matches.
bool entry_is(const uint8_t* e, const char* sequence) {
  const size_t n = std::strlen(sequence);
  return !is_function(e) && strnlen(reinterpret_cast<const char*>(e), ENTRY) == n && std::memcmp(e, sequence, n) == 0;
}

// The PC key whose entry sends `sequence`: the extended keys, then the
// grey keys, then the plain keys.
std::string key_sending(const char* sequence) {
  // Several keys may send the same sequence. The first one found is shown, so the order of the
  // three searches decides which key the keypad drawing names.
  uint8_t* map = key_tables();
  for (uint32_t i = 0; i < EXTENDED_ENTRIES; ++i)
    if (entry_is(entry(map, true, i), sequence)) return extended_name(static_cast<int>(i));
  for (uint32_t i = 0; i < GREY_ENTRIES; ++i) {
    const uint8_t* g = map + GREY + 4 * i;
    const uint16_t code = static_cast<uint16_t>(g[0] | g[1] << 8), index = static_cast<uint16_t>(g[2] | g[3] << 8);
    if (code == 0) break;
    // The index comes from the map, so it is checked against the table size before the entry is
    // touched.
    if (index < PLAIN_ENTRIES && entry_is(entry(map, false, index), sequence))
      return "Grey" + char_name(static_cast<uint8_t>(code));
  }
  for (uint32_t i = 0; i < PLAIN_ENTRIES; ++i)
    if (entry_is(entry(map, false, i), sequence)) return char_name(static_cast<uint8_t>(i));
  // Prints as a blank cell in the keypad.
  return "";
}

void draw_keypad() {
  for (int r = 0; r <= 4; ++r) {
    // Each key takes three text rows and a rule: the rules fall on rows 1, 5, 9, 13 and 17, with
    // the closing one on 21.
    const int row = 1 + 4 * r;
    scr_write_text("+--------+--------+--------+--------+", row, 42);
  }
  scr_write_text("+--------+--------+--------+--------+", 21, 42);
  for (const Pad& p : kPad) {
    // Nine columns are eight of text and one border. Cell row 2, column 1 starts at screen row 10,
    // column 52.
    const int row = 2 + 4 * p.row, column = 43 + 9 * p.column;
    const char sequence[4] = {27, 'O', p.final, 0};
    char cell[16];
    // Padding and cutting to exactly eight characters keeps the text off the borders.
    std::snprintf(cell, sizeof cell, "%-8.8s", p.top);
    scr_write_text(cell, row, column);
    std::snprintf(cell, sizeof cell, "%-8.8s", p.bottom);
    scr_write_text(cell, row + 1, column);
    std::snprintf(cell, sizeof cell, "%-8.8s", key_sending(sequence).c_str());
    scr_write_text(cell, row + 2, column);
  }
}

// One definitions line per defined key; false when End stopped it.
struct Lister {
  // Number of the text put into the paging and closing prompts: 42 when HELP opens the screen, 32
  // from the editor.
  int subject;
  // Next row to write. Rows 2 to 21 make a page of 20 lines.
  int row = 2;
  // Once set, further lines are dropped; the loops in key_definitions_screen test it too, to end
  // early.
  bool stopped = false;
  void line(const std::string& s) {
    if (stopped) return;
    // The prompt comes only when a line no longer fits, so a list of exactly 20 lines never asks
    // for another page.
    if (row > 21) {
      char more[128];
      std::snprintf(more, sizeof more, "%s %s, %s", text(4, 55), text(4, subject), text(4, 56));
      scr_write_cells(' ', 0x07, 80, 23, 0);
      scr_write_text(more, 23, 0);
      const KeyIndex k = translate_key(key_get_wait());
      scr_write_cells(' ', 0x07, 80, 23, 0);
      // 79 is End, the key that also leaves the editor.
      if (k.extended && k.index == 79) {
        stopped = true;
        return;
      }
      // Clears 42 columns only, because the keypad drawing begins at column 42 and is not redrawn
      // between pages.
      for (int r = 1; r <= 21; ++r) scr_write_cells(' ', 0x07, 42, r, 0);
      row = 2;
    }
    // 41 characters leave column 41 blank in front of the keypad.
    std::string cut = s.substr(0, 41);
    scr_write_text(cut.c_str(), row++, 0);
  }
};

std::string display_text(uint8_t code) {
  // Prefers the descriptive text of a known local function and falls back on its short name.
  if (const LocalFunction* f = local_function(code)) return text(4, f->text_entry);
  return function_name(code);
}

}  // namespace

// Gives the host's name for what an entry sends, or null for a function or an unlisted sequence.
// The first match in the table wins, and any type other than 1, 2 or 3 uses the VT table.
const char* host_key_name(int type, const uint8_t* e) {
  if (!e || is_function(e)) return nullptr;
  const HostKey* table = type == 1 ? kHost3278 : type == 2 ? kHostDatalynx : type == 3 ? kHost7171 : kHostVt;
  for (const HostKey* h = table; h->sequence; ++h)
    if (entry_is(e, h->sequence)) return h->name;
  return nullptr;
}

const char* family_word(int type) {
  // Must divide the types as host_key_name does, since one list line combines the results of both.
  switch (type) {
    case 1: return "3278";
    case 2: return "Datalynx";
    case 3: return "7171";
    default: return "VT";
  }
}

// Reads a name without its type and appends the type itself, so a typed dot ends the input just
// like Enter. With a 260-byte buffer and a four-character type, 255 characters are accepted and
// further ones ignored. Esc clears rows 10 to 21 and returns false with `out` untouched.
bool read_file_name(int row, int column, const char* type, char* out, size_t size) {
  // The name and its type fit the 260-byte path with its NUL.
  const size_t limit = std::min<size_t>(size, kPathBytes) - 1 - std::strlen(type);
  std::string name;
  scr_set_cursor(row, column);
  for (;;) {
    const uint16_t key = key_get_wait();
    const uint8_t c = static_cast<uint8_t>(key);
    if (c == 27) {
      clear_rows(10, 21);
      return false;
    }
    if (c == '\r' || c == '.') break;
    if (c == 8) {
      if (!name.empty()) {
        // Removed before the column is computed, so that the position is that of the character to
        // blank out.
        name.pop_back();
        const int at = column + static_cast<int>(name.size());
        if (at < 80) scr_write_chars(' ', 1, row, at);
      }
    } else if (c >= 32 && c != 127 && name.size() < limit) {
      // Computed before the character is added, which gives its own column. Past column 79 it is
      // stored but not drawn.
      const int at = column + static_cast<int>(name.size());
      name.push_back(static_cast<char>(c));
      if (at < 80) scr_write_chars(c, 1, row, at);
    }
    const int at = column + static_cast<int>(name.size());
    // The cursor waits at the last column while the name runs beyond the screen.
    scr_set_cursor(row, at < 80 ? at : 79);
  }
  std::snprintf(out, size, "%s%s", name.c_str(), type);
  return true;
}

void keymap_editor() {
  screen_save();
  clear_screen();
  // The whole state is kept, bit 0x20 is cleared while the editor runs, and the saved value goes
  // back at the end. The loop must therefore be left by break, not by return.
  const uint16_t locks = lock_state();
  set_lock_state(static_cast<uint16_t>(locks & ~0x20));
  const char* title = text(4, 31);
  scr_write_text_attr(title, static_cast<int>(std::strlen(title)), colour(30), 1, 24);
  draw_menu();
  const char* choose = text(4, 26);
  scr_write_text_attr(choose, static_cast<int>(std::strlen(choose)), colour(30), 23, 31);
  for (;;) {
    const KeyIndex k = translate_key(key_get_wait());
    // Commands are extended keys only: 59 to 64 are F1 to F6, and 79 is End. Other keys are
    // skipped before anything is cleared, so they do not wipe the last answer.
    if (!k.extended) continue;
    if (k.index == 79) break;
    if (k.index < 59 || k.index > 64) continue;
    // The rows a command uses are cleared as the next one starts, so that
    // what the last one answered (stored, cancelled, a file that failed)
    // stays readable until then.
    scr_write_cells(' ', 0x07, 80, 23, 0);
    clear_rows(10, 21);
    switch (k.index) {
      case 59: show_a_key(); break;
      case 60: redefine_a_key(); break;
      case 61: write_a_listing(); break;
      case 62: save_the_map(); break;
      case 63: load_a_map(); break;
      // Saves and restores the screen a second time inside the editor's own pair, so the two must
      // nest.
      case 64: key_definitions_screen(32); break;
      default: break;
    }
  }
  set_lock_state(locks);
  screen_restore();
}

// Lists local functions first, then keys that send a known host sequence, taking extended keys
// before grey ones each time. End at a page prompt stops all four loops, yet the closing prompt
// still appears and waits for a key.
void key_definitions_screen(int subject) {
  screen_save();
  clear_screen();
  scr_write_text(text(4, 54), 0, 0);
  scr_write_text(text(4, 57), 0, 46);
  draw_keypad();
  uint8_t* map = key_tables();
  Lister list{subject};
  char line[160];
  for (uint32_t i = 0; i < EXTENDED_ENTRIES && !list.stopped; ++i) {
    const uint8_t* e = entry(map, true, i);
    if (!is_function(e)) continue;
    std::snprintf(line, sizeof line, "%-8s --> %s", extended_name(static_cast<int>(i)).c_str(), display_text(e[9]).c_str());
    list.line(line);
  }
  for (uint32_t i = 0; i < GREY_ENTRIES && !list.stopped; ++i) {
    const uint8_t* g = map + GREY + 4 * i;
    const uint16_t code = static_cast<uint16_t>(g[0] | g[1] << 8), index = static_cast<uint16_t>(g[2] | g[3] << 8);
    if (code == 0) break;
    // The index test must come first, as entry would otherwise be asked for a place beyond the
    // table.
    if (index >= PLAIN_ENTRIES || !is_function(entry(map, false, index))) continue;
    // "Grey" and four characters make eight columns, matching the width of the extended key names.
    std::snprintf(line, sizeof line, "Grey%4.4s --> %s", char_name(static_cast<uint8_t>(code)).c_str(),
                  display_text(entry(map, false, index)[9]).c_str());
    list.line(line);
  }
  // Before any type has been loaded this is -1, which selects the VT names.
  const int type = keymap_type();
  for (uint32_t i = 0; i < EXTENDED_ENTRIES && !list.stopped; ++i) {
    const char* host = host_key_name(type, entry(map, true, i));
    if (!host) continue;
    std::snprintf(line, sizeof line, "%-8s --> %s %s Key", extended_name(static_cast<int>(i)).c_str(), host, family_word(type));
    list.line(line);
  }
  for (uint32_t i = 0; i < GREY_ENTRIES && !list.stopped; ++i) {
    const uint8_t* g = map + GREY + 4 * i;
    const uint16_t code = static_cast<uint16_t>(g[0] | g[1] << 8), index = static_cast<uint16_t>(g[2] | g[3] << 8);
    if (code == 0) break;
    // host_key_name rejects function entries, so a key listed in the first two loops does not
    // appear again here.
    const char* host = index < PLAIN_ENTRIES ? host_key_name(type, entry(map, false, index)) : nullptr;
    if (!host) continue;
    std::snprintf(line, sizeof line, "Grey%4.4s --> %s %s Key", char_name(static_cast<uint8_t>(code)).c_str(), host,
                  family_word(type));
    list.line(line);
  }
  std::snprintf(line, sizeof line, "%s %s", text(4, 58), text(4, subject));
  const int length = static_cast<int>(std::strlen(line));
  scr_write_cells(' ', 0x07, 80, 23, 0);
  scr_write_text(line, 23, length >= 80 ? 0 : (80 - length) / 2);
  key_get_wait();
  screen_restore();
}

}  // namespace qn::term
