// The painter's menu bar: the six pull-down menus of PAINT mode over the
// top of the screen, the hot keys the open bar takes, the check marks and
// greyed items, the position prompt some items ask first, the status line
// of key help on the prompt row, and the dispatcher that runs one of the
// internal commands or hands a key to the key loop as if it had been
// typed.
//
// The bar and its menus are pop-up records of the engine's pop-up package
// (TPOPHZA, TPHZDISP, TPHILIT, TPBYE) in one block of the run's chain:
//
//   +0    the bar record (60 bytes): word 28 the title count, 30 the far
//         pointer of the title list, word 34 the menu count, 36 the far
//         pointer of the list of the menus' records
//   +60   the pull-down record of menu m at +60 + 60 m (m 0-5)
//   +420  the list of the six pull-down records' far pointers
//   +444  the list of the six titles' far pointers
//   +468  per menu 15 far pointers to its item texts
//
// Titles and items are counted texts (a length byte, the characters, a
// NUL); bit 7 of the length byte greys the text, and an item's first
// character is its check-mark column (251 when ticked).
//
// Hot keys are a count word and key words as the pop-up package reads
// keys: an ordinary key is its character, an extended key its scan code
// x 256.  The first four are Enter, F1, Esc and Alt-M, so that the bar's
// answer is 0 (an item chosen), 1, 2, 3, or 4 and up for the mode's own
// keys; a word of 0 is a key the bar does not take now.
#pragma once
#include <cstdint>
#include <string>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::design {

inline constexpr int kMenus = 6;
inline constexpr int kMenuItems = 15;
inline constexpr int kHotKeys = 4 + 22;

namespace menuarea {
inline constexpr uint32_t RECORD_BYTES = 60;
inline constexpr uint32_t BAR = 0;
inline constexpr uint32_t PULLDOWNS = 60;
inline constexpr uint32_t PULLDOWN_LIST = 420;
inline constexpr uint32_t TITLE_LIST = 444;
inline constexpr uint32_t ITEM_LISTS = 468;
inline constexpr uint32_t BYTES = ITEM_LISTS + 4 * kMenus * kMenuItems;
inline constexpr uint32_t pulldown(int m) { return PULLDOWNS + RECORD_BYTES * uint32_t(m); }
}  // namespace menuarea

// Flags of a menu entry.
inline constexpr int16_t kAskPosition = 1, kOnField = 2, kFreeOfFields = 4, kNeverAsk = 8;
inline constexpr int16_t kInternal = 255;

// One entry of the menu table.
struct MenuEntry {
  int16_t flags = 0;
  int16_t key = 0;   // the character of the key, or kInternal
  int16_t code = 0;  // the key's scan code, or the internal command
  int16_t help = 0;  // the line of message 903 the position prompt shows
};

// The options the internal commands switch (beside PENVIR's 228 and 266,
// the placing options of field_pick.h and the rows' colours switch).
struct MenuOptions {
  bool keep_placing = false;   // 22
  bool segment_check = false;  // 25
  bool layout_28 = false, layout_29 = false, layout_30 = false;
  // Whether the automatic layout has its list (option 29 greyed without).
  bool layout_list = false;
};
MenuOptions& menu_options();

struct MenuState {
  bool built = false;
  farptr area = 0;
  int menu = 0, item = 0;
  int item_count[kMenus] = {};
  MenuEntry table[kMenus][kMenuItems];
  int16_t hot_keys[1 + kHotKeys] = {};
  int8_t hot_menu[kHotKeys] = {}, hot_item[kHotKeys] = {};
  bool bar_up = false;
  int open_menu = -1;
  // The key handed to the key loop: character and scan code.
  uint8_t pending_character = 0, pending_scan = 0;
  // Where the command began: canvas line (from 0), screen column, top line.
  int command_line = 0, command_column = 1, command_top = 0;
  uint8_t command_attribute = 0x07;
  bool status_shown = true;
};
MenuState& menu_state();
// A run starts: the tables are built again on first use.
void menu_run_start();

// The menu while menu mode is on: 13 with the key in the out values (both
// 0 after an internal command), -1 when the menu was left.
int menu_run(uint8_t* character, uint8_t* scan);
// Runs the current menu item: 13 or -1 as menu_run.
int menu_dispatch();
// 1 shown, 0 hidden, -1 hidden with the mode kept.
void status_line(int mode);
void status_line_redraw();

// The hot-key list as the bar takes it (after the item states are set).
const int16_t* menu_hot_keys();
// The text of item i of menu m (the check-mark column first); empty beyond
// the menu.
std::string menu_item_text(int m, int i);
bool menu_item_greyed(int m, int i);
bool menu_title_greyed(int m);
// The tables built (once a run) and the item states set.
void menu_prepare();

// What the PAINT key loop calls: the choice as a key event (false: the
// menu was left), the prompt row's status line, one item run through the
// dispatcher, option 9 switched (Ctrl-E).
bool menu_bar_choice(uint8_t* character, uint8_t* scan);
void menu_prompt_draw();
void menu_item_run(int menu, int item);
void menu_option_toggle();

}  // namespace qn::design
