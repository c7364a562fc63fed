// QWTERM's key maps: the key tables every key is translated through,
// the local functions a key can run instead of sending, the key names of
// the key screens and listings, the map files (.KB2) and the key-map
// editor.
//
// A map image is 6060 bytes, the layout of a .KB2 file (little-endian):
//   0     plain-key table, 305 entries of 10 bytes: index 256 to 304 are
//         what grey keys send; 0 to 255 are listed only (a plain key sends
//         its character through the send translation table)
//   3050  extended-key table, 255 entries of 10 bytes, by extended number
//   5600  grey-key table, 50 entries of two words (key code, plain-key
//         index); a key code of 0 ends it
//   5800  the map path, 260 bytes, NUL-terminated
// An entry holds up to 10 bytes sent, NUL-terminated when shorter, or a
// local function: byte 0 = 127 and byte 9 = the function's code.
//
// The names and the initial tables are inline here, so the build's map
// compiler (tools/) writes the same bytes the session reads.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/api.h"

namespace qn::term::keymap {

inline constexpr uint32_t ENTRY = 10;
inline constexpr uint32_t PLAIN_ENTRIES = 305, EXTENDED_ENTRIES = 255, GREY_ENTRIES = 50;
inline constexpr uint32_t PLAIN = 0, EXTENDED = 3050, GREY = 5600, PATH = 5800;
inline constexpr uint32_t PATH_BYTES = 260, BYTES = 6060;
inline constexpr uint8_t LOCAL = 127;
// The longest definition the editor and the compiler make (NUL after it).
inline constexpr int kDefinitionMax = 9;

// Local functions: code, name in listings, display text (list 4), and the
// extended number of the key the initial tables bind it to.
struct LocalFunction {
  uint8_t code;
  const char* name;
  int text_entry;
  uint8_t key;
};
inline constexpr int kLocalFunctions = 16;
inline constexpr LocalFunction kLocal[kLocalFunctions] = {
    {120, "HELP", 0, 120},     {121, "SETUP", 1, 121},  {122, "STATUS", 2, 122}, {123, "CHARSET", 3, 123},
    {124, "CURSOR", 4, 124},   {125, "DSPCTL", 5, 125}, {126, "RESET", 6, 126},  {127, "INVSCR", 7, 127},
    {128, "ONLINE", 8, 128},   {129, "LOCAL", 9, 129},  {30, "EDITOR", 10, 30},  {48, "BREAK", 11, 48},
    {37, "KERMIT", 12, 37},    {47, "VT102/220", 13, 47}, {117, "END", 14, 117}, {114, "PRINTER", 15, 114}};
enum Function : uint8_t {
  HELP = 120, SETUP = 121, STATUS = 122, CHARSET = 123, CURSOR = 124, DSPCTL = 125, RESET = 126,
  INVSCR = 127, ONLINE = 128, LOCAL_MODE = 129, EDITOR = 30, BREAK = 48, KERMIT = 37, EMULATION = 47,
  END = 117, PRINTER = 114
};

inline const LocalFunction* local_function(uint8_t code) {
  for (const LocalFunction& f : kLocal)
    if (f.code == code) return &f;
  return nullptr;
}
// The listing name of a function code: " H%X    " for a code of no function.
inline std::string function_name(uint8_t code) {
  if (const LocalFunction* f = local_function(code)) return f->name;
  char b[16];
  std::snprintf(b, sizeof b, " H%X    ", code);
  return b;
}

// The name of a control character in a definition ("" for 0 and others).
inline const char* control_name(uint8_t c) {
  static constexpr const char* kNames[33] = {
      "",    "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "Bell", "BS",  "HT",  "LF",
      "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2",  "DC3", "DC4", "NAK",
      "SYN", "ETB", "CAN", "EM",  "SUB", "Esc", "FS",  "GS",   "RS",  "US",  "SP"};
  if (c <= 32) return kNames[c];
  if (c == 127) return "DEL";
  return "";
}

// A character as a key: <Esc>, <SP>, '%c', H%X, ^%c.
inline std::string char_name(uint8_t c) {
  char b[16];
  if (c == 27) return "<Esc>";
  if (c == ' ') return "<SP>";
  if (c >= 33 && c <= 126) {
    std::snprintf(b, sizeof b, "'%c'", c);
  } else if (c >= 127) {
    std::snprintf(b, sizeof b, "H%X", c);
  } else {
    std::snprintf(b, sizeof b, "^%c", c + 64);
  }
  return b;
}

// A byte of a definition: '%c', <name>, H%X.
inline std::string byte_name(uint8_t c) {
  char b[16];
  if (c >= 33 && c <= 126) {
    std::snprintf(b, sizeof b, "'%c'", c);
  } else if (control_name(c)[0]) {
    std::snprintf(b, sizeof b, "<%s>", control_name(c));
  } else {
    std::snprintf(b, sizeof b, "H%X", c);
  }
  return b;
}

// The name of an extended key number; "Ext_H%X" for one without a name.
inline std::string extended_name(int n) {
  char b[16];
  static constexpr const char* kTop1 = "QWERTYUIOP";
  static constexpr const char* kTop2 = "ASDFGHJKL";
  static constexpr const char* kTop3 = "ZXCVBNM";
  if (n >= 59 && n <= 68) {
    std::snprintf(b, sizeof b, "F%d", n - 58);
  } else if (n >= 84 && n <= 93) {
    std::snprintf(b, sizeof b, "S-F%d", n - 83);
  } else if (n >= 94 && n <= 103) {
    std::snprintf(b, sizeof b, "C-F%d", n - 93);
  } else if (n >= 104 && n <= 113) {
    std::snprintf(b, sizeof b, "A-F%d", n - 103);
  } else if (n == 15) {
    return "S-Tab";
  } else if (n >= 16 && n <= 25) {
    std::snprintf(b, sizeof b, "Alt%c", kTop1[n - 16]);
  } else if (n >= 30 && n <= 38) {
    std::snprintf(b, sizeof b, "Alt%c", kTop2[n - 30]);
  } else if (n >= 44 && n <= 50) {
    std::snprintf(b, sizeof b, "Alt%c", kTop3[n - 44]);
  } else if (n >= 120 && n <= 129) {
    std::snprintf(b, sizeof b, "Alt%d", (n - 119) % 10);
  } else {
    switch (n) {
      case 71: return "Home";
      case 72: return "Up";
      case 73: return "PgUp";
      case 75: return "Left";
      case 77: return "Right";
      case 79: return "End";
      case 80: return "Down";
      case 81: return "PgDn";
      case 82: return "Insert";
      case 83: return "Delete";
      case 114: return "C-PrtScr";
      case 115: return "C-Left";
      case 116: return "C-Right";
      case 117: return "C-End";
      case 118: return "C-PgDn";
      case 119: return "C-Home";
      case 132: return "C-PgUp";
      case 133: return "F11";
      case 134: return "F12";
      case 135: return "S-F11";
      case 136: return "S-F12";
      case 137: return "C-F11";
      case 138: return "C-F12";
      case 139: return "A-F11";
      case 140: return "A-F12";
      default: std::snprintf(b, sizeof b, "Ext_H%X", static_cast<unsigned>(n)); break;
    }
  }
  return b;
}

inline uint8_t* entry(uint8_t* map, bool extended, uint32_t index) {
  return map + (extended ? EXTENDED : PLAIN) + index * ENTRY;
}
inline void set_function(uint8_t* e, uint8_t code) {
  std::memset(e, 0, ENTRY);
  e[0] = LOCAL;
  e[9] = code;
}
inline bool is_function(const uint8_t* e) { return e[0] == LOCAL && e[9] != 0; }

// The initial tables: every plain entry i the single byte i (entry 127
// empty), the extended and grey tables clear, the local functions on
// their default keys.  The path is left as it is.
inline void initial_tables(uint8_t* map) {
  std::memset(map, 0, PATH);
  for (uint32_t i = 0; i < PLAIN_ENTRIES; ++i)
    if (i % 256 != 127) map[PLAIN + i * ENTRY] = static_cast<uint8_t>(i % 256);
  for (const LocalFunction& f : kLocal) set_function(entry(map, true, f.key), f.code);
}

// The map file of a terminal type.
inline const char* map_file(int type) {
  switch (type) {
    case 0: return "VT100.KB2";
    case 1: return "SIM3278.KB2";
    case 2: return "DATALYNX.KB2";
    case 3: return "7171.KB2";
    case 5: return "AEA3174.KB2";
    case 6: return "AS400.KB2";
    case 14: return "TELNET.KB2";
    default: return "TEMP.KB2";
  }
}

}  // namespace qn::term::keymap

namespace qn::term {

// --- the session's key maps (one set per process) ---

// The working map image (BYTES bytes; its path field is the current map
// path).
QN_API uint8_t* key_tables();
// Initialises the key tables (session set-up, before the map is loaded).
QN_API void keymap_init();
// Loads the map of a terminal type through the file search; a file that
// is missing, not exactly 6060 bytes or whose path has no NUL leaves the
// tables as they are and shows the could-not-open screen.  True when
// loaded.
QN_API bool keymap_load_type(int16_t type);
QN_API bool keymap_changed();
QN_API void keymap_set_changed(bool changed);
QN_API int keymap_type();

struct KeyIndex {
  uint16_t index;
  bool extended;
};
QN_API KeyIndex translate_key(uint16_t key);
// The send translation table (code page 437 to the host's set).
QN_API uint8_t send_translation(uint8_t c);

// Sends one key through the tables: 1 when something was sent.  A local
// function key runs its function; those the loop does itself (END's quit
// after the working map is saved, DSPCTL's receive mode) are reported in
// *function (0 when the key ran none).
QN_API int16_t send_key(uint16_t key, uint8_t* function);
// The enter sequence of a block-mode family (typed by the script): 1 ESC
// "OM" CR, 2 ESC "Om", 3 ESC "OM", 4 ESC "L" ESC "OM"; 5 and 6 (3174 and
// AS/400) ESC "OM"; nothing for 0.
QN_API const char* enter_sequence(int family);

// The keystroke script TABLEMUR.QEX (current directory), typed through
// the key tables: requested at set-up, then one character a call.  LF
// becomes CR, other control characters but TAB are skipped, the first
// character after a line break waits (the first-break pause once per
// process, else the between-line pause), and block-mode families get
// their enter sequence and the eighth-line pause as the script starts and
// after every eighth line break.  Pauses in hundredths of a second.
struct ScriptPauses {
  uint16_t between = 0, first = 0, eighth = 0;
};
QN_API void script_request(ScriptPauses pauses, int family);
// 0 none, 1 requested, 2 running.
QN_API int script_state();
// The next character to send, 0 when none is to be sent on this call.  A
// script that cannot be opened prints its message and waits for a key.
QN_API uint8_t script_character();
QN_API void script_stop();

// TEMP.KB2 in the current directory when the map changed: true when
// written.
QN_API bool save_working_map();
// The file commands of the editor, by a name already cut and typed.
// Load: the tables only, the name becomes the current map path; save:
// the tables and the name as path.  0 done, -1 the file failed.
QN_API int load_map_file(const char* name);
QN_API int save_map_file(const char* name);
QN_API int write_listing(const char* name, bool byte_values);
// Reads a file name at (row, column) through the console: Backspace
// erases, CR or "." ends, Esc cancels (false); at most 260 characters.
// The name is cut at its first "." and `type` appended.
QN_API bool read_file_name(int row, int column, const char* type, char* out, size_t size);

// The host key an entry's text stands for, by the terminal type of the
// loaded map (-1: none loaded, the VT names); null when it is none.
QN_API const char* host_key_name(int type, const uint8_t* entry);
// The family word of the definitions screen: "3278", "Datalynx", "7171"
// or "VT".
QN_API const char* family_word(int type);

// The key-map editor (local function EDITOR) and the key definitions
// screen (HELP, the editor's F6) with its subject text (list 4 entry).
QN_API void keymap_editor();
QN_API void key_definitions_screen(int subject_entry);

}  // namespace qn::term
