// The painter's menu bar and command dispatch (menu_bar.h).
#include "menu_bar.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "area.h"
#include "block.h"
#include "canvas.h"
#include "colours.h"
#include "entry.h"
#include "field_pick.h"
#include "fields.h"
#include "file_cmds.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "paint_run.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/log.h"
#include "qn/popup.h"
#include "rows_paint.h"
#include "rpaint_area.h"
#include "rpaint_canvas.h"
#include "rpaint_commands.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace pp = qn::popup;

namespace {

constexpr uint16_t kRpaintTitles = 950, kRpaintItems = 953, kRpaintStatusTexts = 525;
constexpr int kRpaintMenus = 5, kRpaintBarWidth = 80;
constexpr uint16_t kTitles = 900, kHelpLines = 903, kItems = 904, kPrompts = 955, kStatusTexts = 524,
                   kTwoAtOneLevel = 991, kBlockMenu = 91, kOverField = 55;
constexpr int kStatusRow = 24;
constexpr int kBarWidth = 79;
// The pull-downs are narrow (margin 1): an item takes its text and a
// column either side inside the frame, as wide as the text + 5 allows.
constexpr int16_t kBarKind = 0x124, kPulldownKind = 0x126 | pp::FLAG_NARROW, kOpen = 0x80, kNotSaved = 0x0001;
constexpr uint8_t kTick = 251;
constexpr int kWindowColour = 2;
// menu_run leaves this scan code when the bar is left without a command, and treats a command that
// leaves it as cancelled too.
constexpr uint8_t kF10 = 68;

// Scan codes.
enum Scan : uint8_t {
  AltR = 19, AltI = 23, AltA = 30, AltS = 31, AltC = 46, AltB = 48, AltM = 50, F1 = 59, F2 = 60, F3 = 61, F4 = 62,
  F5 = 63, F6 = 64, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81,
  AltF3 = 106, AltF4 = 107, CtrlEnd = 117, CtrlPgDn = 118, CtrlHome = 119, Alt8 = 127, CtrlPgUp = 132
};
// Puts the scan code in the high byte with character 0, so F1 is 59 * 256 = 15104. The plain
// characters in the key tables are all below 256 and cannot be mistaken for such a word.
constexpr int16_t ext(uint8_t scan) { return int16_t(scan << 8); }

// A key word, either a plain character or an ext() value, with the menu and item it stands for.
// Both count from 0 and index the command table of the same mode.
struct Hot {
  int16_t word;
  int8_t menu, item;
};
// The keys the open bar takes in PAINT mode after Enter, F1, Esc, Alt-M.
constexpr Hot kPaintHot[] = {
    {ext(F4), 0, 2},    {ext(AltF4), 0, 3}, {ext(AltR), 0, 5}, {ext(AltF3), 0, 10}, {ext(F3), 0, 11},
    {21, 1, 0},         {15, 1, 1},         {16, 1, 2},        {23, 1, 3},          {ext(F6), 3, 0},
    {ext(AltI), 3, 1},  {ext(F5), 3, 2},    {ext(Alt8), 3, 8}, {ext(AltC), 4, 0},   {ext(AltB), 4, 2},
    {5, 4, 4},          {19, 4, 5},         {6, 4, 6},         {14, 4, 7},          {20, 5, 0},
    {ext(AltA), 5, 1},  {ext(AltS), 5, 3},
};
// The four keys of kFirstFour come before these in the list handed to the bar. set_item_states
// runs k up to kHotKeys and reads this table at k - 4, so the sizes must agree.
static_assert(std::size(kPaintHot) + 4 == kHotKeys);
// RPAINT mode's keys.
constexpr Hot kRpaintHot[] = {
    {ext(F4), 0, 2},   {ext(AltF4), 0, 3}, {ext(AltR), 0, 5}, {ext(AltF3), 0, 9}, {ext(F3), 0, 10}, {21, 1, 0},
    {15, 1, 1},        {16, 1, 2},         {23, 1, 3},        {ext(F6), 3, 0},    {ext(AltI), 3, 1}, {ext(F5), 3, 2},
    {ext(Alt8), 3, 7}, {20, 4, 0},         {ext(AltA), 4, 1}, {ext(AltS), 4, 3},
};
static_assert(std::size(kRpaintHot) + 4 == 20);
// The order fixes the answers menu_run tests for: 0 is Enter and takes the highlighted item, 1 is
// F1 and asks for help, 2 and 3 are Esc and Alt-M and leave the bar. The hot keys therefore start
// at answer 4.
constexpr int16_t kFirstFour[4] = {13, ext(F1), 27, ext(AltM)};

// An entry that stands for a key: menu_dispatch leaves the character and scan code pending for the
// painter's loop and runs nothing itself.
MenuEntry key_item(int16_t character, int16_t scan, int16_t flags = 0, int16_t help = 0) {
  return {flags, character, scan, help};
}
// An entry with kInternal in place of the character, which sends menu_dispatch to run_command with
// number n.
MenuEntry command(int16_t n, int16_t flags = 0, int16_t help = 0) { return {flags, kInternal, n, help}; }

// The item texts come from message 904 and the actions from here, joined only by position. An item
// moved in the message must move here too, and also in kPaintHot and in the numbers
// set_item_states uses.
void fill_paint_table(MenuEntry (&t)[kMenus][kMenuItems]) {
  for (auto& menu : t)
    for (MenuEntry& e : menu) e = MenuEntry{};
  t[0][0] = command(13);
  t[0][1] = command(14);
  t[0][2] = key_item(0, F4);
  t[0][3] = key_item(0, AltF4);
  t[0][5] = key_item(0, AltR);
  t[0][7] = key_item(25, 0);
  t[0][8] = key_item(17, 0);
  t[0][10] = key_item(0, AltF3);
  t[0][11] = key_item(0, F3);
  t[1][0] = command(4, 1, 5);
  t[1][1] = command(3, 1, 5);
  t[1][2] = command(5, 0, 5);
  t[1][3] = command(2, 1, 5);
  t[1][5] = command(12, 9, 13);
  t[1][7] = command(18);
  t[1][8] = command(23);
  t[2][0] = command(21);
  t[2][2] = command(25);
  t[2][3] = command(15);
  t[3][0] = key_item(0, F6, 4, 1);
  t[3][1] = key_item(0, AltI, 2, 3);
  t[3][2] = key_item(0, F5, 2, 2);
  t[3][4] = command(11);
  t[3][5] = command(22);
  t[3][6] = command(29);
  t[3][7] = MenuEntry{9, 0, 0, 0};
  t[3][8] = command(17, 0, 12);
  t[3][9] = command(28);
  t[3][10] = command(30);
  t[4][0] = key_item(0, AltC);
  t[4][1] = command(1, 2, 4);
  t[4][2] = key_item(0, AltB, 1, 5);
  t[4][4] = command(9);
  t[4][5] = command(8);
  t[4][6] = command(10);
  t[4][7] = command(27);
  t[5][0] = key_item(20, 0);
  t[5][1] = key_item(0, AltA, 1, 10);
  t[5][3] = key_item(0, AltS);
  t[5][5] = command(6);
  t[5][6] = command(7);
  t[5][8] = command(31);
  t[5][9] = command(32);
  t[5][10] = command(33);
}

// The positions follow message 953 and differ from PAINT mode: the text menus stop at five and the
// items shift, so an index valid in one table may name another command in the other.
void fill_rpaint_table(MenuEntry (&t)[kMenus][kMenuItems]) {
  for (auto& menu : t)
    for (MenuEntry& e : menu) e = MenuEntry{};
  t[0][0] = command(13);
  t[0][1] = command(14);
  t[0][2] = key_item(0, F4);
  t[0][3] = key_item(0, AltF4);
  t[0][5] = key_item(0, AltR);
  t[0][7] = key_item(25, 0);
  t[0][9] = key_item(0, AltF3);
  t[0][10] = key_item(0, F3);
  t[1][0] = command(4, 1, 5);
  t[1][1] = command(3, 1, 5);
  t[1][2] = command(5, 0, 5);
  t[1][3] = command(2, 1, 5);
  t[1][5] = command(12, 9, 13);
  t[1][7] = command(18);
  t[1][8] = command(23);
  t[1][10] = command(26, 9);
  t[2][0] = command(21);
  t[2][2] = command(15);
  // Items 4 to 6 share one command; run_command subtracts 4 from the chosen item to get section 0
  // to 2.
  for (int k = 4; k <= 6; ++k) t[2][k] = command(24, 9);
  t[3][0] = key_item(0, F6, 4, 1);
  t[3][1] = key_item(0, AltI, 2, 3);
  t[3][2] = key_item(0, F5, 2, 2);
  t[3][4] = command(22);
  t[3][5] = command(29);
  t[3][6] = MenuEntry{9, 0, 0, 12};
  t[3][7] = command(17);
  t[4][0] = key_item(20, 0);
  t[4][1] = key_item(0, AltA, 1, 10);
  t[4][3] = key_item(0, AltS);
}

int menu_count() { return rpaint_mode() ? kRpaintMenus : kMenus; }

// The cursor moved by a step, or to a screen row and column, in the mode's
// way.
void cursor_step(int dr, int dc) {
  if (rpaint_mode()) rpaint_cursor_move(dr, dc);
  else paint_cursor_move(dr, dc);
}
void cursor_to(int row, int column) {
  // The movers that take steps of -1 to 1 from cursor_step also take positions, sent with 100 or
  // 101 added. Screen row 5, column 10 goes to paint_cursor_move as 106 and 110. RPAINT mode
  // counts the row from the first canvas row and adds the view's offset to the column.
  if (rpaint_mode()) rpaint_cursor_move(101 + row - view().first_screen_row, 101 + view().offset + column);
  else paint_cursor_move(101 + row, 100 + column);
}
void refresh_field_line() {
  if (rpaint_mode()) rpaint_field_line();
  else field_line_refresh();
}

uint8_t* area_at(uint32_t offset, uint32_t n) { return mem::at(menu_state().area + offset, n); }
uint8_t* bar() { return area_at(menuarea::BAR, menuarea::RECORD_BYTES); }
uint8_t* pulldown(int m) { return area_at(menuarea::pulldown(m), menuarea::RECORD_BYTES); }

// The counted text of item i of menu m.
farptr item_text(int m, int i) {
  // The lists form one flat table of 4-byte far pointers with kMenuItems slots for each menu, used
  // or not. Item 3 of menu 2 is slot 2 * kMenuItems + 3.
  return ld<uint32_t>(area_at(menuarea::ITEM_LISTS + 4 * uint32_t(m * kMenuItems + i), 4));
}
farptr title_text(int m) { return ld<uint32_t>(area_at(menuarea::TITLE_LIST + 4 * uint32_t(m), 4)); }

// The first byte of a counted text holds its length and the disabled bit together. Anything that
// reads the length has to mask it with TEXT_LENGTH, or a greyed item would seem far too long.
void grey(farptr text, bool greyed) {
  if (text == 0) return;
  uint8_t* t = mem::at(text, 1);
  *t = uint8_t(greyed ? (*t | pp::TEXT_DISABLED) : (*t & pp::TEXT_LENGTH));
}
// The tick overwrites the first character of the text, so an item that can be ticked must keep
// that column for it. An empty text has no such character and is left alone.
void tick(farptr text, bool ticked) {
  if (text == 0) return;
  uint8_t* t = mem::at(text, 2);
  if ((t[0] & pp::TEXT_LENGTH) > 0) t[1] = ticked ? kTick : ' ';
}
// Slots from item_count on are ignored, so the state code can name items that the message lacks or
// that build cut off.
void grey_item(int m, int i, bool greyed) {
  if (i < menu_state().item_count[m]) grey(item_text(m, i), greyed);
}
void tick_item(int m, int i, bool ticked) {
  if (i < menu_state().item_count[m]) tick(item_text(m, i), ticked);
}

void set_colours(uint8_t* record) {
  pp::NORMAL_COLOUR_1.set(record, penvir::PAINT_TEXT_COLOUR_1.get());
  pp::NORMAL_COLOUR_2.set(record, penvir::PAINT_TEXT_COLOUR_2.get());
  pp::HIGHLIGHT_COLOUR_2.set(record, penvir::PAINT_HIGHLIGHT_COLOUR_2.get());
  pp::HIGHLIGHT_COLOUR_1.set(record, penvir::PAINT_HIGHLIGHT_COLOUR_1.get());
}

// The order matters: the table and hot keys first, then the area, then the item texts, and the
// pull-downs last because their sizes come from those texts. The callers test built, so this is
// done once until menu_run_start resets the state. The blocks come from allocate and stay on the
// run's memory chain.
void build() {
  MenuState& s = menu_state();
  const bool rpaint = rpaint_mode();
  const int menus = menu_count(), bar_width = rpaint ? kRpaintBarWidth : kBarWidth;
  if (rpaint) fill_rpaint_table(s.table);
  else fill_paint_table(s.table);
  const Hot* hot = rpaint ? kRpaintHot : kPaintHot;
  const size_t hot_count = rpaint ? std::size(kRpaintHot) : std::size(kPaintHot);
  // Word 0 is the count and the keys follow, so answer a belongs to hot_keys[1 + a], hot_menu[a]
  // and hot_item[a]. In PAINT mode F4 is the first hot key: word 5, answer 4, menu 0, item 2.
  s.hot_keys[0] = int16_t(hot_count + 4);
  for (int k = 0; k < 4; ++k) s.hot_keys[1 + k] = kFirstFour[k];
  for (size_t k = 0; k < hot_count; ++k) {
    s.hot_keys[5 + k] = hot[k].word;
    s.hot_menu[4 + k] = hot[k].menu;
    s.hot_item[4 + k] = hot[k].item;
  }
  s.area = allocate(menuarea::BYTES);
  uint8_t* b = bar();
  pp::TOP.set(b, 0);
  pp::LEFT.set(b, 0);
  pp::HEIGHT.set(b, 3);
  pp::WIDTH.set(b, int16_t(bar_width));
  set_colours(b);
  pp::FLAGS.set(b, kBarKind);
  // Sized in two-byte cells with room beyond the bar itself: for width 79 that is 5 * 82 + 2 = 412
  // cells, or 824 bytes. The pull-downs use the same formula with their own height and width.
  const farptr bar_save = allocate(uint32_t(((3 + 2) * (bar_width + 3) + 2) * 2));
  pp::SAVE_BUFFER.set(bar(), bar_save);
  // The titles and the items of the mode's messages.
  const uint16_t title_message = rpaint ? kRpaintTitles : kTitles, item_message = rpaint ? kRpaintItems : kItems;
  const farptr titles = find_message(title_message);
  const farptr items = find_message(item_message);
  if (titles == 0) message_missing(title_message);
  if (items == 0) message_missing(item_message);
  // A line starting with "*" ends a menu. The lines "A", "B", "*", "C" give menu 0 two items and
  // menu 1 one. Other lines take the next slot, and those past kMenuItems are dropped.
  int m = 0, i = 0;
  const int lines = items != 0 ? textblock::COUNT.get(mem::at(items, 4)) : 0;
  for (int k = 1; k <= lines && m < menus; ++k) {
    const std::string line = block_line(items, k);
    if (!line.empty() && line[0] == '*') {
      s.item_count[m] = i;
      ++m;
      i = 0;
      continue;
    }
    if (i >= kMenuItems) continue;
    const farptr text = block_counted(items, k);
    st<uint32_t>(area_at(menuarea::ITEM_LISTS + 4 * uint32_t(m * kMenuItems + i), 4), text);
    ++i;
  }
  // Covers a message whose last menu has no closing "*". When m has reached the number of menus,
  // each count was already stored at its "*" and i belongs to no menu.
  if (m < menus) s.item_count[m] = i;
  // PAINT for an existing master: the new-field kinds and master-field
  // items of menu 5 are not offered.
  if (!rpaint && headcm::DESIGN_NEW_MASTER.get() == 0) s.item_count[5] = std::min(s.item_count[5], 7);
  for (int k = 0; k < menus; ++k) {
    const farptr title = block_counted(titles, k + 1);
    st<uint32_t>(area_at(menuarea::TITLE_LIST + 4 * uint32_t(k), 4), title);
    int longest = 0;
    for (int j = 0; j < s.item_count[k]; ++j) {
      const farptr t = item_text(k, j);
      if (t != 0) longest = std::max<int>(longest, *mem::at(t, 1) & pp::TEXT_LENGTH);
    }
    // The frame adds two rows. Eight items with a longest text of 20 give a height of 10 and a
    // width of 25, and a save buffer of (12 * 28 + 2) * 2 = 676 bytes.
    const int height = s.item_count[k] + 2, width = longest + 5;
    const farptr save = allocate(uint32_t(((height + 2) * (width + 3) + 2) * 2));
    uint8_t* p = pulldown(k);
    pp::HEIGHT.set(p, int16_t(height));
    pp::WIDTH.set(p, int16_t(width));
    set_colours(p);
    pp::FLAGS.set(p, kPulldownKind);
    pp::SAVE_BUFFER.set(p, save);
    pp::ITEM_COUNT.set(p, int16_t(s.item_count[k]));
    pp::ITEMS.set(p, mem::add(s.area, menuarea::ITEM_LISTS + 4 * uint32_t(k * kMenuItems)));
    st<uint32_t>(area_at(menuarea::PULLDOWN_LIST + 4 * uint32_t(k), 4), mem::add(s.area, menuarea::pulldown(k)));
  }
  free_text_block(titles);
  free_text_block(items);
  b = bar();
  pp::TITLE_COUNT.set(b, int16_t(menus));
  pp::TITLES.set(b, mem::add(s.area, menuarea::TITLE_LIST));
  pp::ITEM_COUNT.set(b, int16_t(menus));
  // The bar uses the same kind of record as a pull-down, but its item list points to the pull-down
  // records instead of to texts.
  pp::ITEMS.set(b, mem::add(s.area, menuarea::PULLDOWN_LIST));
  s.built = true;
}

bool canvas_has_fields() { return field_count() > 0; }
// A count in RECDES is not enough by itself; the run must also have a master in use.
bool master_fields_exist() { return paint_run().master_in_use && recdes::OWN_FIELDS.get() > 0; }

void set_rpaint_item_states() {
  MenuState& s = menu_state();
  const MenuOptions& o = menu_options();
  const BlockFiles& b = blocks();
  const RpaintSections& r = rpaint_sections();
  const bool fields = canvas_has_fields();
  const bool request = r.current == kRequestSection;
  for (int k = 0; k < kRpaintSections; ++k) {
    // Each section shows whether it is enabled, and the one being edited is greyed so that it
    // cannot be switched off from under the cursor.
    tick_item(2, 4 + k, section_enabled(k));
    grey_item(2, 4 + k, k == r.current);
  }
  grey(title_text(3), request);
  grey(title_text(4), request);
  tick_item(3, 4, o.keep_placing);
  tick_item(3, 5, o.layout_29);
  grey_item(3, 5, !o.layout_list);
  tick_item(2, 2, s.status_shown);
  grey_item(4, 0, r.current != 0);
  // The request section takes none of these commands. The later lines for items 2 and 8 must keep
  // that result, which is why item 8 is set again only outside the request section.
  for (int k : {0, 1, 3, 5, 8}) grey_item(1, k, request);
  grey_item(1, 2, request || !clipboard().full);
  if (!request) grey_item(1, 8, b.new_file);
  grey_item(1, 7, b.new_file || b.count <= 1);
  grey_item(3, 1, !fields);
  grey_item(3, 2, !fields);
  // The words are taken afresh from the constant table, so a key switched off earlier comes back
  // when its condition holds again. A switched-off key becomes 0 and keeps its place, because the
  // answers are positions in this list.
  for (size_t k = 0; k < std::size(kRpaintHot); ++k) {
    int16_t word = kRpaintHot[k].word;
    if (word == 16 && !clipboard().full) word = 0;
    if ((word == ext(AltI) || word == ext(F5)) && !fields) word = 0;
    if (word == 20 && r.current != 0) word = 0;
    s.hot_keys[5 + k] = word;
  }
}

// Derives ticks, greyed items and hot keys from the current options, clipboard, blocks and fields.
// It has to run before each display of the bar or use of the hot keys, since nothing updates these
// texts when the state behind them changes.
void set_item_states() {
  if (rpaint_mode()) {
    set_rpaint_item_states();
    return;
  }
  MenuState& s = menu_state();
  const MenuOptions& o = menu_options();
  const PlacementOptions& po = placement_options();
  const BlockFiles& b = blocks();
  const bool fields = canvas_has_fields();
  tick_item(2, 2, o.segment_check);
  tick_item(4, 4, po.ask_colour);
  tick_item(4, 5, penvir::DESIGN_OWN_COLOURS_ONLY.get() != 0);
  tick_item(4, 6, penvir::DESIGN_FIELD_COLOUR_KEPT.get() != 0);
  tick_item(4, 7, paint_rows().colours_off);
  tick_item(3, 4, po.ask_label);
  tick_item(3, 5, o.keep_placing);
  tick_item(3, 6, o.layout_29);
  grey_item(3, 6, !o.layout_list);
  tick_item(2, 3, s.status_shown);
  // The three items act as one choice: exactly the one equal to new_field_kind is ticked when that
  // is 0 to 2. Without a new master, build has cut them off.
  if (headcm::DESIGN_NEW_MASTER.get() != 0)
    for (int k = 0; k < 3; ++k) tick_item(5, 8 + k, po.new_field_kind == k);
  grey_item(1, 2, !clipboard().full);
  grey_item(1, 8, b.new_file || view().variable_form);
  // A single block normally leaves nothing to page through, but in the variable form the paging
  // menu stays open for it. A new file greys it in either case.
  grey_item(1, 7, b.new_file || (b.count <= 1 && !view().variable_form));
  grey_item(3, 1, !fields);
  grey_item(3, 2, !fields);
  grey_item(5, 5, !fields);
  grey_item(5, 6, !fields);
  grey_item(4, 1, !fields);
  const bool masters = master_fields_exist();
  for (int k = 8; k <= 10; ++k) grey_item(3, k, !masters);
  tick_item(3, 9, o.layout_28);
  tick_item(3, 10, o.layout_30);
  // The hot keys of commands that have nothing to work on now.
  for (int k = 4; k < kHotKeys; ++k) {
    // k counts answers here: the table starts at answer 4 and the list has its count in front,
    // hence k - 4 and 1 + k.
    int16_t word = kPaintHot[k - 4].word;
    if (word == 16 && !clipboard().full) word = 0;
    if ((word == ext(AltI) || word == ext(F5)) && !fields) word = 0;
    s.hot_keys[1 + k] = word;
  }
}

void open_flag(uint8_t* record, bool open) {
  const int16_t f = pp::FLAGS.get(record);
  pp::FLAGS.set(record, int16_t(open ? f | kOpen : f & ~kOpen));
}

void close_pulldown() {
  MenuState& s = menu_state();
  // open_menu is -1 when nothing is down, so callers may close without checking first.
  if (s.open_menu < 0) return;
  TPBYE(pulldown(s.open_menu));
  open_flag(bar(), false);
  s.open_menu = -1;
}

void close_bar() {
  MenuState& s = menu_state();
  // The pull-down was drawn after the bar and goes first, the reverse of the drawing order.
  close_pulldown();
  if (!s.bar_up) return;
  uint8_t* b = bar();
  pp::FLAGS.set(b, int16_t(pp::FLAGS.get(b) & ~kOpen));
  TPBYE(b);
  s.bar_up = false;
}

// The pull-down of menu m drawn again with item i highlighted.
void reopen(int m, int i) {
  MenuState& s = menu_state();
  uint8_t* b = bar();
  // The flag depends on bar_up: a bar still on the screen is marked as drawn, one that is not is
  // marked as not saved. menu_run makes the same choice before TPOPHZA.
  if (s.bar_up) pp::FLAGS.set(b, int16_t(pp::FLAGS.get(b) | pp::FLAG_DRAWN));
  else pp::FLAGS.set(b, int16_t(pp::FLAGS.get(b) | kNotSaved));
  uint8_t* p = pulldown(m);
  pp::FLAGS.set(p, int16_t(pp::FLAGS.get(p) | kNotSaved));
  const int16_t menu = int16_t(m);
  TPHZDISP(&menu, bar());
  s.bar_up = true;
  s.open_menu = m;
  open_flag(bar(), true);
  // TPHILIT counts items from 1, the tables from 0.
  const int16_t line = int16_t(i + 1);
  TPHILIT(&line, pulldown(m));
}

// ---- the status row -------------------------------------------------------------

void write_status_row(const std::string& text, uint8_t attribute) {
  CursorKept keep;
  // Writes the full width, with blanks after the text, so that nothing of a longer earlier line
  // remains.
  for (int c = 0; c < kScreenColumns; ++c) {
    scr_set_cursor(kStatusRow, c);
    scr_put_cell(c < int(text.size()) ? uint8_t(text[size_t(c)]) : ' ', attribute);
  }
}

void draw_status(bool shown) {
  if (!shown) {
    write_status_row("", colours().background);
    return;
  }
  const farptr texts = find_message(rpaint_mode() ? kRpaintStatusTexts : kStatusTexts);
  const std::string marks = block_line(texts, 1), line = block_line(texts, 2);
  free_text_block(texts);
  write_status_row(line, colours().text);
  CursorKept keep;
  // Keeps only the foreground half of the attribute, so 0x71 becomes 0x01.
  const uint8_t key_colour = uint8_t(colours().text & 0x0F);
  for (int c = 0; c < std::min<int>(int(marks.size()), kScreenColumns); ++c)
    if (marks[size_t(c)] != ' ') {
      scr_set_cursor(kStatusRow, c);
      scr_put_cell(uint8_t(marks[size_t(c)]), key_colour);
    }
}

// ---- positions ---------------------------------------------------------------------

void remember_command_position() {
  MenuState& s = menu_state();
  const View& v = view();
  s.command_line = v.top_line + painter().row - v.first_screen_row;
  s.command_column = painter().column;
  s.command_top = v.top_line;
  s.command_attribute = painter().attribute;
}

void to_command_position() {
  MenuState& s = menu_state();
  View& v = view();
  // The remembered part of the canvas is brought back first, since the row below is computed from
  // the current top line. The clamp handles a line that is still off the screen, as an area's
  // upper edge may be.
  if (v.top_line != s.command_top) {
    mode_store_view(false);
    mode_show(s.command_top, true);
  }
  const int row = std::clamp<int>(s.command_line - v.top_line + v.first_screen_row, 0, v.last_screen_row);
  cursor_to(row, s.command_column);
}

// One of the eight cursor keys as a step: false for another key.
bool step_of(int scan, int* dr, int* dc) {
  // The four corner keys move diagonally. For another key the steps stay as the caller set them.
  switch (scan) {
    case Home: *dr = -1, *dc = -1; return true;
    case Up: *dr = -1, *dc = 0; return true;
    case PgUp: *dr = -1, *dc = 1; return true;
    case Left: *dr = 0, *dc = -1; return true;
    case Right: *dr = 0, *dc = 1; return true;
    case End: *dr = 1, *dc = -1; return true;
    case Down: *dr = 1, *dc = 0; return true;
    case PgDn: *dr = 1, *dc = 1; return true;
    default: return false;
  }
}

bool field_cell_at(int row, int column) {
  // A cell is read as two bytes, the character first; only that one decides, so the colour of a
  // field does not matter.
  uint8_t cell[2] = {};
  cells_read_at(row, column, cell, 1);
  return cell[0] == kFieldCell || cell[0] == kMarkerCell;
}

// The position prompt before an item chosen from the menu: 0 accepted, -1
// Esc.
int position_prompt(const MenuEntry& e) {
  close_pulldown();
  close_bar();
  // Blanks the row without changing status_shown, so a later status_line_redraw brings the user's
  // setting back.
  status_line(-1);
  const farptr prompts = find_message(kPrompts);
  const farptr help = e.help > 0 ? find_message(kHelpLines) : 0;
  std::string text = block_line(prompts, 1) + " ";
  if (e.flags & kOnField) text += block_line(prompts, 2) + " ";
  if (help != 0) {
    const std::string h = block_line(help, e.help);
    if (!h.empty()) text += h + " ";
  }
  text += block_line(prompts, 3);
  free_text_block(prompts);
  free_text_block(help);
  write_status_row(text, colours().text);
  to_command_position();
  // Only Esc or an Enter at a suitable place ends the loop. An Enter elsewhere asks on, with a
  // message when the place had to be free of fields.
  for (;;) {
    const int key = read_key_scan();
    if (key == 27) return -1;
    if (key == 13) {
      const int row = painter().row, column = painter().column;
      if ((e.flags & kOnField) && !field_cell_at(row, column)) continue;
      if (e.flags & kFreeOfFields) {
        // The cell and both its neighbours must be free, so at column 10 the columns 9 to 11 are
        // tested. Column 0 is refused outright.
        bool free = column >= 1;
        for (int c = std::max(column - 1, 0); free && c <= std::min(column + 1, kScreenColumns - 1); ++c)
          if (field_cell_at(row, c)) free = false;
        if (!free) {
          show_message(kOverField, kWindowColour);
          continue;
        }
      }
      // Only an accepted place is remembered; Esc leaves the earlier command position as it was.
      remember_command_position();
      return 0;
    }
    int dr = 0, dc = 0;
    if (key == 0 && step_of(last_scan_code(), &dr, &dc)) cursor_step(dr, dc);
  }
}

// The clipboard's outline at the cursor; Enter 13, Esc -1.
int choose_target() {
  const Clipboard& c = clipboard();
  // An empty clipboard counts as one cell, so there is still a mark to steer.
  const int w = std::max<int>(c.width, 1), h = std::max<int>(c.row_count, 1);
  struct Mark {
    int row, column;
    uint8_t character;
    uint8_t saved[2];
  };
  std::vector<Mark> marks;
  auto place = [&] {
    const int r = painter().row, k = painter().column;
    marks.clear();
    // The marks show only the corners, or the two ends of a single row or column. A clipboard 5
    // wide and 3 high at row 4, column 10 is marked at columns 10 and 14 of rows 4 and 6.
    if (w >= 2 && h >= 2) {
      marks = {{r, k, 201, {}}, {r, k + w - 1, 187, {}}, {r + h - 1, k, 200, {}}, {r + h - 1, k + w - 1, 188, {}}};
    } else if (w >= 2) {
      marks = {{r, k, 186, {}}, {r, k + w - 1, 186, {}}};
    } else if (h >= 2) {
      marks = {{r, k, 205, {}}, {r + h - 1, k, 205, {}}};
    } else {
      marks = {{r, k, 215, {}}};
    }
    for (Mark& m : marks) {
      // A mark that falls outside the screen gets row -1, which tells take_away that no cell was
      // saved for it.
      if (m.row < 0 || m.row >= kScreenRows || m.column < 0 || m.column >= kScreenColumns) {
        m.row = -1;
        continue;
      }
      cells_read_at(m.row, m.column, m.saved, 1);
      // The mark keeps the colour of the cell beneath; the saved pair restores both bytes.
      const uint8_t cell[2] = {m.character, m.saved[1]};
      cells_write_at(m.row, m.column, cell, 1);
    }
  };
  auto take_away = [&] {
    for (auto it = marks.rbegin(); it != marks.rend(); ++it)
      if (it->row >= 0) cells_write_at(it->row, it->column, it->saved, 1);
    marks.clear();
  };
  place();
  for (;;) {
    int key = 0;
    // The marks are written over the canvas cells themselves, so they must come off even when
    // reading the key throws, or they would stay behind as content.
    try {
      key = read_key_scan();
    } catch (...) {
      take_away();
      throw;
    }
    if (key == 13 || key == 27) {
      take_away();
      return key == 13 ? 13 : -1;
    }
    int dr = 0, dc = 0;
    if (key == 0 && step_of(last_scan_code(), &dr, &dc)) {
      // The marks come off before the step, because the saved cells are right only for the
      // position and view they were read from.
      take_away();
      cursor_step(dr, dc);
      place();
    }
  }
}

// Target positions until the paste is taken: 13, or -1 on Esc.
int paste_at_target() {
  MenuState& s = menu_state();
  View& v = view();
  if (v.top_line != s.command_top) {
    mode_store_view(false);
    mode_show(s.command_top, true);
  }
  for (;;) {
    if (choose_target() < 0) return -1;
    // Any result but 1 lets the user choose another target; the canvas is marked as modified only
    // after a paste that was taken.
    if (area_paste() == 1) {
      run().modified = true;
      remember_command_position();
      return 13;
    }
  }
}

// Commands 2, 3 and 4: mark, take out or copy, then (2, 3) put it down.
int area_command(int code, const MenuEntry& e) {
  close_pulldown();
  close_bar();
  AreaState& a = area_state();
  const bool in_menu = paint_run().menu_mode;
  // area_mark returns 0 when the area stands. Otherwise a command started by its key gives up,
  // while one from the menu asks for a new starting place until Esc.
  for (;;) {
    a.command = int16_t(code);
    a.menu_mode = in_menu;
    const int marked = area_mark(kMarkCopy);
    // menu_mode is lent to area_mark for this one call and taken back on either outcome.
    a.menu_mode = false;
    if (marked == 0) break;
    a.command = 0;
    to_command_position();
    if (!in_menu) return -1;
    if (position_prompt(e) < 0) return -1;
  }
  MenuState& s = menu_state();
  s.command_line = std::min(a.anchor_line, a.line);
  s.command_column = std::min(a.anchor_column, a.column);
  // Command 4 only fills the clipboard; 2 and 3 continue with the target.
  if (code == 4) return 13;
  const farptr prompts = find_message(kPrompts);
  write_status_row(block_line(prompts, 4), colours().text);
  free_text_block(prompts);
  to_command_position();
  return paste_at_target();
}

// The segment-path check: two segments of the fields at one level.
void segment_path_check() {
  // Holds the first segment met at each level, 0 for none. A field of segment 2 and one of segment
  // 3, both at level 2, raise the question once and end the check. Levels are clamped to the
  // array, and ids that are not fields of the master are skipped.
  int level_segment[256] = {};
  for (int k = 0; k < field_count(); ++k) {
    const FieldEntry f = field_get(k);
    if (f.id <= 0 || f.id > recdes::OWN_FIELDS.get()) continue;
    const int segment = recdes::FIELD_SEGMENT.at(uint32_t(f.id)).get();
    if (segment < 1 || segment > int(levcm::MAX_SEGMENTS)) continue;
    const int level = std::clamp<int>(levcm::LEVEL.at(uint32_t(segment)).get(), 0, 255);
    if (level_segment[level] == 0) {
      level_segment[level] = segment;
    } else if (level_segment[level] != segment) {
      ask_question(kTwoAtOneLevel, kWindowColour);
      return;
    }
  }
}

// The block menu: the paging keys.
int block_menu() {
  const int answer = message_menu(kBlockMenu, kBlockMenu, kWindowColour);
  close_pulldown();
  MenuState& s = menu_state();
  // Indexed by the menu's answer, so the order must be that of the items in message 91. The paging
  // itself is left to the painter's loop, which receives the key.
  constexpr uint8_t keys[4] = {CtrlPgDn, CtrlPgUp, CtrlHome, CtrlEnd};
  if (answer < 0 || answer > 3) return -1;
  s.pending_character = 0;
  s.pending_scan = keys[answer];
  return 13;
}

// Returns the new value, which lets command 25 run the segment check only when it has just been
// switched on.
bool toggle(bool& option) { return option = !option; }

// Runs internal command n; 13, or -1.  *left_key is set when the command
// leaves a key for the loop.
int run_command(int n, const MenuEntry& e, bool* left_key) {
  MenuOptions& o = menu_options();
  PlacementOptions& po = placement_options();
  MenuState& s = menu_state();
  // In menu_run, 13 closes the bar and -1 shows it again. menu_dispatch clears the pending key
  // unless left_key was set, so a case that leaves a key must set it.
  switch (n) {
    case 1:
      close_pulldown();
      close_bar();
      if (!rpaint_mode()) colour_key_line();
      return 13;
    case 24:
      if (!rpaint_mode()) return 13;
      section_toggle(s.item - 4);
      close_pulldown();
      close_bar();
      section_apply_layout();
      remember_command_position();
      return 13;
    case 26: {
      if (!rpaint_mode()) return 13;
      const int k = section_menu();
      if (k < 0) return -1;
      // Choosing the section already shown leaves the canvas as it is and still counts as done.
      if (k != rpaint_sections().current) {
        close_pulldown();
        close_bar();
        section_switch(k, true);
        canvas_show(view().top_line, true);
      }
      remember_command_position();
      return 13;
    }
    case 2:
    case 3:
    case 4:
    case 5:
      if (rpaint_mode()) {
        close_pulldown();
        close_bar();
        return rpaint_area_command(n);
      }
      // Command 5 pastes what the clipboard already holds, so it skips the marking.
      if (n != 5) return area_command(n, e);
      close_pulldown();
      close_bar();
      return paste_at_target();
    case 6:
      close_pulldown();
      colours_apply(false);
      run().modified = true;
      return 13;
    case 7:
      close_pulldown();
      colours_reset();
      run().modified = true;
      return 13;
    case 8:
      penvir::DESIGN_OWN_COLOURS_ONLY.put(penvir::DESIGN_OWN_COLOURS_ONLY.get() != 0 ? 0 : 1);
      run().modified = true;
      return 13;
    case 9: toggle(po.ask_colour); return 13;
    case 10:
      penvir::DESIGN_FIELD_COLOUR_KEPT.put(penvir::DESIGN_FIELD_COLOUR_KEPT.get() != 0 ? 0 : 1);
      close_pulldown();
      colours_reapply();
      return 13;
    case 11: toggle(po.ask_label); return 13;
    case 12:
      // The drawing menu over the pull-down, then where to draw: Ctrl-B
      // (a box) or F2 (line drawing) left for the loop.
      for (;;) {
        // Esc at the position prompt returns to the drawing menu; only leaving the drawing menu
        // itself goes back to the bar.
        const int answer = draw_menu(s.item);
        if (answer < 0) return -1;
        if (position_prompt(e) < 0) continue;
        s.pending_character = answer == 0 ? 2 : 0;
        s.pending_scan = answer == 0 ? 0 : F2;
        *left_key = true;
        return 13;
      }
    case 13:
    case 14:
    case 16:
    case 21: {
      close_pulldown();
      close_bar();
      if (n == 13) file_open();
      else if (n == 14) file_new();
      else if (n == 16) os_command();
      else comment_line_edit();
      return 13;
    }
    case 15:
      status_line(s.status_shown ? 0 : 1);
      return 13;
    case 17:
      // The automatic layout asks its segment itself: the loop's key.
      close_pulldown();
      s.pending_character = 0;
      s.pending_scan = Alt8;
      *left_key = true;
      return 13;
    case 18: {
      const int r = block_menu();
      *left_key = r == 13;
      return r;
    }
    case 22: toggle(o.keep_placing); return 13;
    case 23:
      close_pulldown();
      close_bar();
      screen_page(3);
      return 13;
    case 25:
      if (toggle(o.segment_check)) segment_path_check();
      return 13;
    case 27: toggle(paint_rows().colours_off); return 13;
    case 28: toggle(o.layout_28); return 13;
    case 29: toggle(o.layout_29); return 13;
    case 30: toggle(o.layout_30); return 13;
    case 31:
    case 32:
    // Commands 31 to 33 become kinds 0 to 2, the values set_item_states compares with items 8 to
    // 10 of menu 5.
    case 33: po.new_field_kind = n - 31; return 13;
    default:
      close_pulldown();
      log::writef("QNDESIGN: menu command %d is not in this painter yet", n);
      return 13;
  }
}

}  // namespace

MenuOptions& menu_options() {
  static MenuOptions options;
  return options;
}

MenuState& menu_state() {
  static MenuState state;
  return state;
}

void menu_run_start() {
  // The whole state is replaced, the area pointer included, because the menu's blocks belong to
  // the memory chain of a single run.
  menu_state() = MenuState{};
  menu_options() = MenuOptions{};
  file_run_start();
}

// Call this before menu_hot_keys, whose words are right only for the state at the last refresh.
void menu_prepare() {
  if (!menu_state().built) build();
  set_item_states();
}

const int16_t* menu_hot_keys() { return menu_state().hot_keys; }

std::string menu_item_text(int m, int i) {
  if (!menu_state().built || m < 0 || m >= kMenus || i < 0 || i >= menu_state().item_count[m]) return {};
  const farptr t = item_text(m, i);
  if (t == 0) return {};
  // The mask makes a greyed item read like any other. The n + 1 bytes taken next include the
  // length byte, so the text starts one further on.
  const int n = *mem::at(t, 1) & pp::TEXT_LENGTH;
  const uint8_t* p = mem::at(t, uint32_t(n + 1));
  return std::string(reinterpret_cast<const char*>(p + 1), size_t(n));
}

bool menu_item_greyed(int m, int i) {
  if (!menu_state().built || i >= menu_state().item_count[m]) return false;
  const farptr t = item_text(m, i);
  return t != 0 && (*mem::at(t, 1) & pp::TEXT_DISABLED) != 0;
}

bool menu_title_greyed(int m) {
  const farptr t = menu_state().built ? title_text(m) : 0;
  return t != 0 && (*mem::at(t, 1) & pp::TEXT_DISABLED) != 0;
}

void status_line(int mode) {
  MenuState& s = menu_state();
  // Modes 0 and 1 change the remembered setting; a negative mode blanks the row for now only.
  if (mode >= 0) s.status_shown = mode == 1;
  draw_status(mode == 1 || (mode < 0 ? false : s.status_shown));
}

void status_line_redraw() { draw_status(menu_state().status_shown); }

// Runs the item in s.menu and s.item, whether it was chosen in the bar or set by menu_item_run. A
// key entry only leaves its key pending, so it takes the same path as the key pressed directly; an
// internal command runs here. The result is 13, or -1 when the user backed out.
int menu_dispatch() {
  MenuState& s = menu_state();
  if (!s.built) build();
  const bool in_menu = paint_run().menu_mode;
  if (!in_menu) remember_command_position();
  const int m = std::clamp(s.menu, 0, kMenus - 1), i = std::clamp(s.item, 0, kMenuItems - 1);
  const MenuEntry e = s.table[m][i];
  // A place is asked for only in menu mode and when the entry has place conditions. Otherwise the
  // command works from the position remembered before.
  if (in_menu && e.flags != 0 && (e.flags & kNeverAsk) == 0) {
    if (position_prompt(e) < 0) return -1;
  }
  if (e.key != kInternal) {
    close_pulldown();
    // The entry for F6, for example, leaves character 0 and scan code 64.
    s.pending_character = uint8_t(e.key);
    s.pending_scan = uint8_t(e.code);
    return 13;
  }
  bool left_key = false;
  const int r = run_command(e.code, e, &left_key);
  // Without this a key left by an earlier command would be handed to the painter's loop again.
  if (!left_key) s.pending_character = s.pending_scan = 0;
  if (!in_menu) status_line_redraw();
  return r;
}

int menu_run(uint8_t* character, uint8_t* scan) {
  MenuState& s = menu_state();
  if (!s.built) build();
  // Kept for the cancelled case, where the cursor and colour return to what they were before the
  // bar opened.
  const int row = painter().row, column = painter().column;
  const uint8_t attribute = painter().attribute;
  const bool scrolling = painter().scrolling;
  scr_set_scrolling(0);
  // With a pull-down still open the screen shows menu cells, so the view is stored only when none
  // is.
  if (s.open_menu < 0) mode_store_view(false);
  // A command chosen from the bar starts where the cursor stands.
  remember_command_position();
  int result = 13;
  try {
    for (;;) {
      status_line_redraw();
      set_item_states();
      // Copies, because TPOPHZA writes its choice back; a value outside the valid range then
      // leaves the last menu and item in place.
      int16_t menu = int16_t(s.menu), item = int16_t(s.item);
      uint8_t* b = bar();
      if (s.bar_up) pp::FLAGS.set(b, int16_t(pp::FLAGS.get(b) | pp::FLAG_DRAWN));
      else pp::FLAGS.set(b, int16_t(pp::FLAGS.get(b) | kNotSaved));
      for (int k = 0; k < kMenus; ++k) {
        uint8_t* p = pulldown(k);
        pp::FLAGS.set(p, int16_t(pp::FLAGS.get(p) | kNotSaved));
      }
      // The answer is a position in hot_keys without its count word: 0 to 3 are the keys of
      // kFirstFour, 4 and up the hot keys.
      const int32_t answer = TPOPHZA(s.hot_keys, &menu, &item, bar());
      s.bar_up = true;
      if (menu >= 0 && menu < kMenus) s.open_menu = menu;
      // A break while the bar was open ends the run (the bar read the key
      // the engine put into the ring for it).
      if (oscom::BREAK.get() != 0) end_run();
      if (menu >= 0 && menu < kMenus) {
        s.menu = menu;
        s.open_menu = menu;
        open_flag(bar(), true);
      }
      if (item >= 0) s.item = item;
      int dispatched = 0;
      if (answer < 0 || answer == 2 || answer == 3) {
        result = -1;
        break;
      }
      if (answer == 1) {
        // Help does not end the choice: the loop shows the bar again at the same menu and item.
        help_for_menu_item(s.menu, s.item);
        close_pulldown();
        continue;
      }
      if (answer >= 4) {
        close_pulldown();
        // A hot key may belong to another menu than the open one, so its own pull-down is drawn
        // with the item highlighted before the command runs.
        s.menu = s.hot_menu[answer];
        s.item = s.hot_item[answer];
        reopen(s.menu, s.item);
      }
      dispatched = menu_dispatch();
      // The user backed out of the command's prompt, so the bar comes back instead of closing.
      if (dispatched == -1) continue;
      if (s.pending_character == 0 && s.pending_scan == kF10) result = -1;
      break;
    }
  } catch (...) {
    // end_run and the commands may leave by an exception; the bar is taken off the screen before
    // it passes on.
    close_bar();
    throw;
  }
  close_bar();
  // Cancelling undoes the cursor moves made at prompts and reports F10 as the key, with the field
  // line brought back in step with the cursor.
  if (result == -1) {
    s.pending_character = 0;
    s.pending_scan = kF10;
    scr_set_cursor(row, column);
    scr_set_attr(attribute);
    refresh_field_line();
  }
  scr_set_scrolling(scrolling ? 1 : 0);
  status_line_redraw();
  scr_set_cursor(painter().row, painter().column);
  *character = s.pending_character;
  *scan = s.pending_scan;
  return result;
}

// Only a cancelled bar gives false; the key is filled in either way.
bool menu_bar_choice(uint8_t* character, uint8_t* scan) { return menu_run(character, scan) != -1; }

void menu_prompt_draw() { status_line_redraw(); }

void menu_item_run(int menu, int item) {
  // The result of the dispatch is dropped, so a key left by the item has to be taken from the
  // pending fields of the menu state.
  MenuState& s = menu_state();
  s.menu = menu;
  s.item = item;
  menu_dispatch();
}

void menu_option_toggle() { toggle(placement_options().ask_colour); }

}  // namespace qn::design
