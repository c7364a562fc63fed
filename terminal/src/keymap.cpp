// The session's key tables: translating a key, sending it (or running its
// local function), the enter sequences the script types, the map files
// and the .KB1 listing.
#include "qn/term_keymap.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "keymap_state.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_setup.h"
#include "qn/term_texts.h"
#include "qn/term_ui.h"
#include "qn/zrahost.h"

namespace qn::term {

using namespace keymap;

namespace {

// Holds the working key map as one flat byte image and turns key codes into bytes for the line or
// into local functions. translate_key picks a table and an index for a key, and send_key then
// reads the entry there, runs its function or transmits its bytes, and may echo them. The image is
// filled by keymap_init, keymap_load_type or load_map_file, and key_tables hands it out for
// editing in place. g_changed records whether save_working_map has anything to write to TEMP.KB2.
uint8_t g_map[BYTES] = {};
// Stays -1 until keymap_load_type succeeds. load_map_file leaves it alone, so after that it no
// longer tells which file the tables came from.
int g_type = -1;
bool g_changed = false;
// Remembered here because EDITOR turns the cursor on for its prompts and must afterwards put back
// what CURSOR had chosen.
bool g_cursor_hidden = false;

// Builds a little-endian word byte by byte, so the tables need no alignment: bytes 0x34, 0x12 give
// 0x1234.
uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Indexed by code minus 128, so it serves codes 128 to 175 only: 128 becomes 199 and 175 becomes
// 187.
constexpr uint8_t kSendHigh[48] = {199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,
                                   201, 230, 198, 244, 246, 242, 251, 249, 253, 214, 220, 162, 163, 165, 158, 159,
                                   225, 237, 243, 250, 241, 209, 170, 186, 191, 169, 170, 173, 172, 161, 171, 187};

// Reads a whole map file found by the search: true with the 6060 bytes in
// `out` when the file is exactly that long and its path field holds a NUL.
bool read_map(const char* name, uint8_t* out) {
  char path[kPathBytes] = {};
  std::snprintf(path, sizeof path, "%s", name);
  const int32_t h = open_with_search(path, 0);
  if (h <= 0) return false;
  // One byte larger than a map, so a file that is too long reaches BYTES + 1 and fails the exact
  // length test below instead of passing as a cut-off map.
  static uint8_t buffer[BYTES + 1];
  uint32_t total = 0;
  for (;;) {
    uint16_t got = 0;
    // Each read asks only for the room left. An error sets the total to 0, which lets the handle
    // be closed first and the length test reject the file.
    if (DOSREAD(static_cast<uint16_t>(h), buffer + total, static_cast<uint16_t>(sizeof buffer - total), &got) != 0) {
      total = 0;
      break;
    }
    if (got == 0) break;
    total += got;
    if (total == sizeof buffer) break;
  }
  DOSCLOSE(static_cast<uint16_t>(h));
  // `out` is written only after both tests pass, so a rejected file leaves the caller's bytes as
  // they were.
  if (total != BYTES || !std::memchr(buffer + PATH, 0, PATH_BYTES)) return false;
  std::memcpy(out, buffer, BYTES);
  return true;
}

bool write_map(const char* name, const uint8_t* map) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(map, 1, BYTES, f) == BYTES;
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

void cursor_to_emulator() {
  // The emulator packs row and column into one word: 0x0A05 is row 10, column 5.
  const uint16_t c = vt_view().cursor;
  scr_set_cursor(c >> 8, c & 0xFF);
}

// Runs a local function; true when the loop must act on it too.
void run_function(uint8_t code) {
  switch (code) {
    case HELP:
      key_definitions_screen(42);
      cursor_to_emulator();
      break;
    case SETUP: setup_enter(); break;
    case STATUS: status_line_toggle(); break;
    case CHARSET:
      set_ibm_mode(!vt_view().ibm);
      status_field_cycle(0);
      break;
    case CURSOR:
      g_cursor_hidden = !g_cursor_hidden;
      if (g_cursor_hidden) {
        scr_cursor_hide();
      } else {
        scr_cursor_show();
      }
      break;
    case RESET: terminal_reset(); break;
    case INVSCR: reverse_screen_toggle(); break;
    case ONLINE: status_field_set(1, 0); break;
    case LOCAL_MODE: status_field_set(1, 1); break;
    case EDITOR:
      // The editor's prompts need a visible cursor. Afterwards the hidden state is restored and
      // the cursor goes back to the emulator's position.
      scr_cursor_show();
      keymap_editor();
      if (g_cursor_hidden) scr_cursor_hide();
      cursor_to_emulator();
      break;
    case BREAK: drv_send_break(); break;
    case KERMIT: {
      // Taken before the menu runs, so the emulator can continue at the same place afterwards.
      const uint16_t cursor = vt_view().cursor;
      transfer_menu();
      vt_set_cursor(cursor);
      break;
    }
    case EMULATION: emulation_toggle(); break;
    case END: save_working_map(); break;
    default: break;  // DSPCTL is the loop's; PRINTER and other codes do nothing
  }
}

std::string definition_text(const uint8_t* e) {
  std::string out;
  char b[64];
  if (is_function(e)) {
    std::snprintf(b, sizeof b, "%s  %s", text(4, 41), function_name(e[9]).c_str());
    return b;
  }
  for (uint32_t i = 0; i < ENTRY && e[i]; ++i) {
    // Seven columns per byte, the width byte_values also uses, so the names and the hex values of
    // a key string line up in the listing.
    std::snprintf(b, sizeof b, "%-7.7s", byte_name(e[i]).c_str());
    out += b;
  }
  return out;
}

std::string byte_values(const uint8_t* e) {
  std::string out;
  char b[16];
  // A function entry is walked at full length, not to its first NUL, because its code sits at byte
  // 9; only bytes 0 and 9 are printed.
  const uint32_t n = is_function(e) ? ENTRY : static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(e), ENTRY));
  for (uint32_t i = 0; i < n; ++i) {
    if (is_function(e) && i != 0 && i != 9) continue;
    std::snprintf(b, sizeof b, " %2X    ", e[i]);
    out += b;
  }
  return out;
}

}  // namespace

// This is the live image, not a copy: whoever writes through the pointer must call
// keymap_set_changed, or save_working_map will skip the change.
uint8_t* key_tables() { return g_map; }

void keymap_init() {
  initial_tables(g_map);
  g_changed = false;
}

// Loads the map that belongs to a type and remembers the type. A map from any file but TEMP.KB2 is
// marked changed, so that save_working_map will write it there. On failure the tables, the type
// and the flag stay as they were, and the message waits for a key.
bool keymap_load_type(int16_t type) {
  const char* name = map_file(type);
  static uint8_t loaded[BYTES];
  if (read_map(name, loaded)) {
    std::memcpy(g_map, loaded, BYTES);
    g_type = type;
    // The working map itself is no change to save again.
    g_changed = std::strcmp(name, "TEMP.KB2") != 0;
    return true;
  }
  char line[200];
  std::snprintf(line, sizeof line, "%s %s, %s", text(4, 51), name, text(4, 52));
  const int length = static_cast<int>(std::strlen(line));
  // Centres the message: 60 characters start at column 10. From 80 on it starts at 0, since the
  // formula would go negative.
  scr_write_text(line, 9, length >= 80 ? 0 : (80 - length) / 2);
  scr_write_text(text(4, 53), 11, 29);
  key_get_wait();
  clear_screen();
  return false;
}

bool keymap_changed() { return g_changed; }
void keymap_set_changed(bool changed) { g_changed = changed; }
int keymap_type() { return g_type; }

// Applied by send_key to single characters only; the bytes of a stored definition go out
// untranslated.
uint8_t send_translation(uint8_t c) {
  if (c >= 128 && c <= 175) return kSendHigh[c - 128];
  switch (c) {
    case 225: return 223;
    case 230: return 181;
    case 241: return 177;
    case 253: return 178;
    default: return c;
  }
}

KeyIndex translate_key(uint16_t key) {
  // The grey list comes first because it matches the whole 16-bit code, which tells apart keys
  // that share a character. Each record is two words, code and index, and a zero code ends the
  // list.
  for (uint32_t i = 0; i < GREY_ENTRIES; ++i) {
    const uint16_t code = word_at(g_map + GREY + 4 * i);
    if (code == 0) break;
    if (code == key) return {word_at(g_map + GREY + 4 * i + 2), false};
  }
  // 768 is 0x0300; its zero low byte would otherwise make it extended key 3 instead of plain index
  // 0.
  if (key == 768) return {0, false};
  const uint8_t c = static_cast<uint8_t>(key);
  // A low byte of 0 or 224 with a non-zero high byte marks an extended key: 0x3B00 gives extended
  // 59, 0x1C0D gives plain 13, and 224 alone stays a character.
  if ((c != 0 && c != 224) || key < 256) return {c, false};
  return {static_cast<uint16_t>(key >> 8), true};
}

// Returns 1 when bytes were sent and 0 when the key has no entry, an empty one or a function. The
// function's code goes to `function`, if given.
int16_t send_key(uint16_t key, uint8_t* function) {
  if (function) *function = 0;
  const KeyIndex k = translate_key(key);
  // The extra byte keeps a terminator behind a definition that fills its whole entry.
  char out[ENTRY + 1] = {};
  size_t length = 0;
  bool echo = true;
  // Plain indexes below 256 are sent as the character itself without reading the table, so only
  // higher indexes and extended keys follow their entries.
  if (!k.extended && k.index < 256) {
    out[0] = static_cast<char>(send_translation(static_cast<uint8_t>(k.index)));
    length = 1;
  } else {
    const bool extended = k.extended;
    if (k.index >= (extended ? EXTENDED_ENTRIES : PLAIN_ENTRIES)) return 0;
    const uint8_t* e = entry(g_map, extended, k.index);
    if (is_function(e)) {
      if (function) *function = e[9];
      run_function(e[9]);
      return 0;
    }
    std::memcpy(out, e, ENTRY);
    length = strnlen(out, ENTRY);
    if (extended) {
      // Of the extended keys only the four cursor sequences are echoed. The test must precede the
      // change to 'O', as it looks for '['; ESC [ A then becomes ESC O A.
      echo = length == 3 && out[0] == 27 && out[1] == '[' && out[2] >= 'A' && out[2] <= 'D';
      if (echo && vt_view().cursor_keys) out[1] = 'O';
    }
  }
  if (length == 0) return 0;
  // A single byte may be NUL, as key 768 shows, and a C string could not carry that.
  if (length == 1) {
    drv_putc(static_cast<uint8_t>(out[0]));
  } else {
    drv_puts(out);
  }
  const uint8_t* record = session_record();
  if (echo && record && termrec::LOCAL_ECHO.get(record)) {
    for (size_t i = 0; i < length; ++i) {
      vt_put_char(static_cast<uint8_t>(out[i]));
      if (out[i] == '\r') vt_put_char('\n');
    }
  }
  return 1;
}

const char* enter_sequence(int family) {
  switch (family) {
    case 1: return "\x1bOM\r";
    case 2: return "\x1bOm";
    case 3: return "\x1bOM";
    case 4: return "\x1bL\x1bOM";
    // The 3174 and the AS/400 converters take the keypad Enter the other
    // families' sequences are built on.
    case 5: case 6: return "\x1bOM";
    default: return "";
  }
}

// False means either nothing to save or a failed write. The flag is not cleared, so a later call
// writes again.
bool save_working_map() {
  if (!g_changed) return false;
  return write_map("TEMP.KB2", g_map);
}

int load_map_file(const char* name) {
  static uint8_t loaded[BYTES];
  if (!read_map(name, loaded)) return -1;
  // Only the tables are taken from the file; its path field is replaced by the name used now,
  // zero-filled and cut to fit.
  std::memcpy(g_map, loaded, PATH);
  std::memset(g_map + PATH, 0, PATH_BYTES);
  std::snprintf(reinterpret_cast<char*>(g_map + PATH), PATH_BYTES, "%s", name);
  g_changed = true;
  return 0;
}

int save_map_file(const char* name) {
  static uint8_t image[BYTES];
  // The new name goes into a separate image first, so a failed write leaves the working map's path
  // unchanged.
  std::memcpy(image, g_map, PATH);
  std::memset(image + PATH, 0, PATH_BYTES);
  std::snprintf(reinterpret_cast<char*>(image + PATH), PATH_BYTES, "%s", name);
  if (!write_map(name, image)) return -1;
  std::memcpy(g_map + PATH, image + PATH, PATH_BYTES);
  return 0;
}

int write_listing(const char* name, bool byte_values_too) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return -1;
  std::string out;
  char b[128];
  for (uint32_t i = 0; i < GREY_ENTRIES; ++i) {
    const uint16_t code = word_at(g_map + GREY + 4 * i);
    if (code == 0) break;
    const uint16_t index = word_at(g_map + GREY + 4 * i + 2);
    std::snprintf(b, sizeof b, "\n;*   %s", char_name(static_cast<uint8_t>(code)).c_str());
    out += b;
    std::snprintf(b, sizeof b, "\nGrey= <%2x:%2x> | ", code >> 8, code & 0xFF);
    out += b;
    if (index < PLAIN_ENTRIES) {
      const uint8_t* e = entry(g_map, false, index);
      out += definition_text(e);
      if (byte_values_too) out += "\n              | " + byte_values(e);
    }
    out += "\n";
  }
  out += "\n\n";
  // Higher plain indexes appear in the listing only through the grey keys that point to them.
  for (uint32_t i = 0; i <= 252; ++i) {
    const uint8_t* e = entry(g_map, false, i);
    std::snprintf(b, sizeof b, "\nKey= %-5.5s | ", char_name(static_cast<uint8_t>(i)).c_str());
    out += b + definition_text(e);
    if (byte_values_too) {
      std::snprintf(b, sizeof b, "\n     %2X    | ", i);
      out += b + byte_values(e) + "\n           | ";
    }
  }
  out += "\n\n\n";
  for (uint32_t i = 0; i < EXTENDED_ENTRIES; ++i) {
    const uint8_t* e = entry(g_map, true, i);
    std::snprintf(b, sizeof b, "\nKey= %-8.8s | ", extended_name(static_cast<int>(i)).c_str());
    out += b + definition_text(e);
    if (byte_values_too) {
      std::snprintf(b, sizeof b, "\n      %2X      | ", i);
      out += b + byte_values(e) + "\n              | ";
    }
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok ? 0 : -1;
}

namespace keymap_detail {
std::string definition(const uint8_t* e) { return definition_text(e); }
}  // namespace keymap_detail

}  // namespace qn::term
