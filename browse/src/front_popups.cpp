// The BROWSE front end's pop-ups (front_popups.h).
#include "front_popups.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "front_internal.h"
#include "qn/browse_front.h"
#include "qn/blocks/penvir.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/popup.h"
#include "qn/screen_services.h"
#include "qn/virtual_screen.h"

namespace qn::browse::front::pop {

namespace {

namespace pp = qn::popup;

// QNSHARE's menu routines, bound by name once.
struct Share {
  using RecFn = void(uint8_t*);
  using AllocFn = uint32_t(uint8_t*);
  using SizeFn = int32_t(uint8_t*);
  using LinesFn = int32_t(const uint8_t*, const int16_t*, uint8_t*, uint8_t*, const int16_t*);
  using HelpFn = int32_t(const uint8_t*, const int16_t*, const uint8_t*);
  RecFn* set_default = host::bind<RecFn>("SET_MENU_DEFAULT", "QNSHARE");
  AllocFn* tpalloc = host::bind<AllocFn>("TPALLOC", "QNSHARE");
  SizeFn* width = host::bind<SizeFn>("CALC_TP_WIDTH", "QNSHARE");
  SizeFn* height = host::bind<SizeFn>("PLIST_LEN", "QNSHARE");
  LinesFn* lines = host::bind<LinesFn>("LINE_TO_LIST", "QNSHARE");
  HelpFn* help = host::bind<HelpFn>("POPHELP", "QNSHARE");
  bool complete() const { return set_default && tpalloc && width && height && lines && help; }
};

const Share& share() {
  static const Share s;
  return s;
}

// The segment of a use: its record at 0, the menu records of the bar from
// 64, the bar's title and entry arrays, each menu's item array, the title
// lines and then the texts.
namespace area {
inline constexpr uint16_t RECORD = 0;
inline constexpr uint16_t MENU_RECORDS = 64;  // 5 records of 64 bytes
inline constexpr uint16_t BAR_TITLES = 384;    // 5 far pointers
inline constexpr uint16_t BAR_ENTRIES = 416;   // 5 far pointers
inline constexpr uint16_t ITEMS = 512;         // up to 128 far pointers
inline constexpr uint16_t MENU_ITEMS = 1024;   // 5 arrays of 32 far pointers
inline constexpr uint16_t TITLE_LINES = 2048;  // LINE_TO_LIST's area
inline constexpr uint16_t TEXTS = 4096;
// The grid's cell editor and row label, copies of its record, in the
// grid's segment where a menu bar keeps its menu records.
inline constexpr uint16_t CELL_RECORD = 64;
inline constexpr uint16_t LABEL_RECORD = 128;
inline constexpr uint16_t CELL_REPORT = 192;  // the change count and cursor
inline constexpr uint16_t LABEL_ITEMS = 196;  // one far pointer
inline constexpr uint16_t LABEL_TEXT = 200;   // a counted text
inline constexpr uint16_t CELL_TEXT = 61440;  // the cell's characters
inline constexpr uint16_t kCellMax = 4096;
// The field edit record's segment: its record at 0, the change report,
// then the field's characters.
inline constexpr uint16_t FIELD_REPORT = 64;
inline constexpr uint16_t FIELD_TEXT = 128;
inline constexpr uint32_t BYTES = 65536;
inline constexpr int kMenus = 5, kMenuItems = 32, kItems = 128;
}  // namespace area

constexpr int kUses = 7;
// The style of the grid's cell editor and row label: one line, no frame,
// the texts measured by length arrays, F1 ends the edit.
constexpr int16_t kCellStyle = 0x111D;
// The style of a form field's edit record: length arrays, Esc as an end
// key, narrow, no frame, not saved; numeric fields add the numeric bit and
// the line editor's fresh start (a number typed into before the cursor
// moved in it replaces the old one, which stands at the field's right).
constexpr int16_t kFieldStyle = 0x1419;
constexpr int16_t kNumericFieldStyle = 0x1619 | LINEDIT_FRESH;
// The smallest size each work area has (the areas the front end allocates
// itself; in the engine's shared block they are at least as large).
constexpr uint32_t kWorkAreaBytes[4] = {500, 3100, 3100, 3100};

struct Slot {
  uint16_t sel = 0;
  uint32_t save = 0;  // the record's save buffer
  uint16_t next_text = area::TEXTS;
  bool shown = false;
};

Slot& slot(Use use) {
  static Slot slots[kUses];
  return slots[use];
}

uint8_t* base(Use use) { return mem::at(mkfp(slot(use).sel, 0), area::BYTES); }
uint8_t* record(Use use) { return base(use) + area::RECORD; }
farptr far_of(Use use, uint16_t offset) { return mkfp(slot(use).sel, offset); }

// The use's segment and save buffer; false when memory cannot be had.
bool take(Use use) {
  Slot& s = slot(use);
  if (!share().complete()) return false;
  if (s.sel == 0) s.sel = mem::alloc(area::BYTES);
  if (s.sel == 0) return false;
  s.next_text = area::TEXTS;
  if (s.save == 0) {
    // Sized for the whole screen: the record is not yet sized.
    share().set_default(record(use));
    s.save = share().tpalloc(record(use));
  }
  return true;
}

// The work area a use saves the screen in (SCAN sets the four up for its
// run): 0 the bar, 1 the pull-downs, 2 the lists and the message box, 3
// the questions and the bookmark list; -1 for the grid, which saves
// nothing.
int work_area_of(Use use) {
  switch (use) {
    case BAR: return 0;
    case MENUS: return 1;
    case LISTS: case NOTE: return 2;
    case QUESTIONS: return 3;
    default: return -1;
  }
}

// The save buffer of a sized record: its work area when the box's cells
// fit there, else the use's own buffer (which holds the whole screen).
void give_save_buffer(Use use, uint8_t* rec) {
  const int h = pp::HEIGHT.get(rec), w = pp::WIDTH.get(rec);
  const bool shadow = (pp::FLAGS.get(rec) & pp::SHADOW) != 0;
  const uint32_t need = uint32_t(std::max(h, 0) + (shadow ? 1 : 0)) * uint32_t(std::max(w, 0) + (shadow ? 2 : 0)) * 2;
  const int k = work_area_of(use);
  if (k >= 0 && need <= kWorkAreaBytes[k]) {
    const int16_t area = int16_t(k);
    if (const uint32_t fp = WORKAREA(&area); fp != 0 && mem::ptr(fp, need) != nullptr) {
      pp::SAVE_BUFFER.set(rec, fp);
      return;
    }
  }
  pp::SAVE_BUFFER.set(rec, slot(use).save);
}

// A counted text in the use's segment; 0 when the segment is full.  A text
// longer than a length byte holds is cut at 127 characters.
farptr put_text(Use use, const std::string& t, bool disabled) {
  Slot& s = slot(use);
  const size_t n = std::min<size_t>(t.size(), pp::TEXT_LENGTH);
  if (uint32_t(s.next_text) + 1 + n > area::BYTES) return 0;
  uint8_t* p = base(use) + s.next_text;
  p[0] = uint8_t(n | (disabled ? pp::TEXT_DISABLED : 0));
  std::memcpy(p + 1, t.data(), n);
  const farptr f = far_of(use, s.next_text);
  s.next_text = uint16_t(s.next_text + 1 + n);
  return f;
}

// Prepares the use's record: the defaults, the title lines, the items,
// the width and height of a list and the save buffer.
uint8_t* prepare(Use use, const std::string& title, const std::vector<Item>& items, int16_t flags) {
  if (!take(use)) return nullptr;
  uint8_t* rec = record(use);
  share().set_default(rec);
  pp::FLAGS.set(rec, flags);
  if (!title.empty()) {
    const int16_t n = int16_t(std::min<size_t>(title.size(), 4000)), max = 10;
    share().lines(reinterpret_cast<const uint8_t*>(title.data()), &n, rec, base(use) + area::TITLE_LINES, &max);
  }
  const size_t count = std::min<size_t>(items.size(), area::kItems);
  for (size_t k = 0; k < count; ++k)
    st<uint32_t>(base(use), uint32_t(area::ITEMS + 4 * k), put_text(use, items[k].text, items[k].disabled));
  pp::ITEM_COUNT.set(rec, int16_t(count));
  pp::ITEMS.set(rec, far_of(use, area::ITEMS));
  share().width(rec);
  share().height(rec);
  give_save_buffer(use, rec);
  return rec;
}

// The bar's entry whose menu is on the screen.
int& open_entry() {
  static int k = -1;
  return k;
}

// Beside the box of `near` (right of it, else left of it, else over it),
// or centred when no box is shown there.
void place(uint8_t* rec, int near) {
  const uint8_t* other = nullptr;
  if (near == MENUS) {
    // The bar's open menu.
    if (slot(BAR).shown && open_entry() >= 0 && open_entry() < area::kMenus)
      other = base(BAR) + area::MENU_RECORDS + 64 * open_entry();
  } else if (near >= 0 && near < kUses && near != BAR && slot(Use(near)).shown) {
    other = record(Use(near));
  }
  if (other == nullptr) return;
  const int top = pp::TOP.get(other), left = pp::LEFT.get(other), width = pp::WIDTH.get(other);
  const int mine = pp::WIDTH.get(rec) + 2;
  int at = left + width + 2;
  if (at + mine > screen::kColumns) at = left - mine;
  if (at < 0) at = std::max(0, screen::kColumns - mine);
  pp::LEFT.set(rec, int16_t(at));
  pp::TOP.set(rec, int16_t(std::clamp(top + 1, 0, std::max(0, screen::kRows - pp::HEIGHT.get(rec) - 1))));
}

}  // namespace

int list(Use use, const std::string& title, const std::vector<Item>& items, int first, int near, bool stay) {
  uint8_t* rec = prepare(use, title, items, int16_t(pp::SHADOW | (stay ? pp::FLAG_STAY : 0)));
  if (rec == nullptr) return -1;
  place(rec, near);
  bool choosable = false;
  for (const Item& i : items) choosable = choosable || (!i.disabled && i.text != "@");
  if (!choosable) {
    // Nothing can be chosen: the list is shown until Enter, F3 or Esc.
    const int16_t wait = 1;
    TDISP(&wait, rec);
    return -1;
  }
  int16_t item = int16_t(std::clamp<int>(first, 0, std::max<int>(int(items.size()) - 1, 0)));
  const int32_t r = TPOPVT(&item, rec);
  slot(use).shown = stay;
  // A list left without a choice does not stay.
  if (r < 0) close(use);
  return r >= 0 ? int(r) : -1;
}

void close(Use use) {
  Slot& s = slot(use);
  if (!s.shown || s.sel == 0) return;
  TPBYE(record(use));
  s.shown = false;
}

void message(const std::string& text, bool bright, bool wait, int near, bool pass_command_key) {
  std::vector<std::string> lines;
  size_t a = 0;
  while (a <= text.size() && lines.size() < 10) {
    size_t b = text.find_first_of("\r\n", a);
    if (b == std::string::npos) b = text.size();
    lines.push_back(text.substr(a, b - a));
    a = b + 1;
  }
  size_t widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  if (wait) {
    const std::string press = front::text(11, 30);
    widest = std::max(widest, press.size());
    lines.emplace_back();
    lines.push_back(std::string((widest - std::min(widest, press.size())) / 2, ' ') + press);
  }
  std::vector<Item> items;
  for (const std::string& l : lines) items.push_back({l.empty() ? std::string(" ") : l, false});
  uint8_t* rec = prepare(NOTE, std::string(), items, int16_t(pp::SHADOW | pp::FLAG_STAY));
  if (rec == nullptr) return;
  // The width of the longest line + 7; as high as its lines.
  pp::WIDTH.set(rec, int16_t(std::min<int>(int(widest) + 7, screen::kColumns)));
  pp::HEIGHT.set(rec, int16_t(std::min<int>(int(items.size()) + 2, screen::kRows)));
  give_save_buffer(NOTE, rec);
  const int first = bright ? 4 : 2;  // PENVIR words 202/204, else 198/200
  pp::NORMAL_COLOUR_1.set(rec, penvir::DISPLAY_COLOURS[first].get());
  pp::NORMAL_COLOUR_2.set(rec, penvir::DISPLAY_COLOURS[first + 1].get());
  place(rec, near);
  const int16_t no_wait = 0;
  TDISP(&no_wait, rec);
  // A box that does not wait is drawn over by what comes next.
  if (!wait) return;
  if (!pass_command_key) {
    if (auto* key = host::bind<int16_t()>("GETKEY", "QNKEYIN")) key();
    TPBYE(rec);
    return;
  }
  uint8_t record[key::RECORD_BYTES] = {};
  KBDCHARIN(record, 0, 0);
  TPBYE(rec);
  const uint8_t ch = key::CHAR.get(record), scan = key::SCAN.get(record);
  if (!((ch == 0 || ch == 0xE0) && scan != 0)) return;
  // The key goes back in front of any typed after it.
  std::vector<std::array<uint8_t, key::RECORD_BYTES>> after;
  while (key::pending() > 0) {
    std::array<uint8_t, key::RECORD_BYTES> r{};
    KBDCHARIN(r.data(), 1, 0);
    after.push_back(r);
  }
  KEYBOARD(key::PUT, record);
  for (auto& r : after) KEYBOARD(key::PUT, r.data());
}

int bar(const std::vector<std::string>& titles, const std::vector<std::vector<Item>>& menus, const int16_t* keys,
        int16_t* entry, int16_t* item) {
  if (!take(BAR) || !take(MENUS)) return -1;
  uint8_t* b = base(BAR);
  uint8_t* rec = record(BAR);
  share().set_default(rec);
  pp::FLAGS.set(rec, int16_t(pp::FLAG_STAY | pp::FLAG_SINGLE_FRAME));
  const int n = std::min<int>(int(std::min(titles.size(), menus.size())), area::kMenus);
  for (int k = 0; k < n; ++k) {
    st<uint32_t>(b, uint32_t(area::BAR_TITLES + 4 * k), put_text(BAR, " " + titles[size_t(k)] + " ", false));
    uint8_t* menu = b + area::MENU_RECORDS + 64 * k;
    share().set_default(menu);
    pp::FLAGS.set(menu, int16_t(pp::SHADOW | pp::FLAG_STAY));
    const std::vector<Item>& items = menus[size_t(k)];
    const int count = std::min<int>(int(items.size()), area::kMenuItems);
    const uint16_t array = uint16_t(area::MENU_ITEMS + 4 * area::kMenuItems * k);
    for (int i = 0; i < count; ++i) {
      const Item& it = items[size_t(i)];
      // A separator is drawn as a tee line across the menu.
      const bool separator = it.text == "-" || it.text.empty();
      st<uint32_t>(b, uint32_t(array + 4 * i), put_text(BAR, separator ? std::string("@") : it.text, it.disabled));
    }
    pp::ITEM_COUNT.set(menu, int16_t(count));
    pp::ITEMS.set(menu, far_of(BAR, array));
    share().width(menu);
    pp::HEIGHT.set(menu, int16_t(std::min<int>(count + 2, screen::kRows - 4)));
    give_save_buffer(MENUS, menu);
    st<uint32_t>(b, uint32_t(area::BAR_ENTRIES + 4 * k), far_of(BAR, uint16_t(area::MENU_RECORDS + 64 * k)));
  }
  // Three rows high and as wide as the screen, under the top line.
  pp::TOP.set(rec, 1);
  pp::LEFT.set(rec, 0);
  pp::HEIGHT.set(rec, 3);
  pp::WIDTH.set(rec, int16_t(screen::kColumns));
  pp::TITLE_COUNT.set(rec, int16_t(n));
  pp::TITLES.set(rec, far_of(BAR, area::BAR_TITLES));
  pp::ITEM_COUNT.set(rec, int16_t(n));
  pp::ITEMS.set(rec, far_of(BAR, area::BAR_ENTRIES));
  give_save_buffer(BAR, rec);
  const int32_t r = TPOPHZA(keys, entry, item, rec);
  // With a hot-key list a negative result means nothing was drawn.
  slot(BAR).shown = r >= 0;
  open_entry() = *entry;
  return r;
}

void highlight_open_item(int item) {
  if (!slot(BAR).shown) return;
  const int k = open_entry();
  if (k < 0 || k >= std::min<int>(pp::ITEM_COUNT.get(record(BAR)), area::kMenus)) return;
  const int16_t line = int16_t(item + 1);
  TPHILIT(&line, base(BAR) + area::MENU_RECORDS + 64 * k);
}

void close_bar() {
  if (!slot(BAR).shown) return;
  slot(BAR).shown = false;
  // The open menu first (it lies over the bar), then the bar.
  const int k = open_entry();
  if (k >= 0 && k < std::min<int>(pp::ITEM_COUNT.get(record(BAR)), area::kMenus))
    TPBYE(base(BAR) + area::MENU_RECORDS + 64 * k);
  TPBYE(record(BAR));
}

bool help(const std::string& item_text) {
  if (!share().complete()) return false;
  // The key: the text without a one-letter prefix (a check-mark column),
  // cut before the first blank followed by a blank or "=".
  std::string key = item_text;
  if (key.size() > 3 && key[1] == ' ') key = key.substr(2);
  size_t end = key.size();
  for (size_t i = 0; i + 1 < key.size(); ++i)
    if (key[i] == ' ' && (key[i + 1] == ' ' || key[i + 1] == '=')) {
      end = i;
      break;
    }
  while (end > 0 && key[end - 1] == ' ') --end;
  if (end == 0) return false;
  const int16_t index = int16_t(end - 1);
  static const uint8_t kFile[] = "QNBRWORKERR";
  return share().help(reinterpret_cast<const uint8_t*>(key.data()), &index, kFile) == 1;
}

int grid(const std::vector<std::string>& headings, const std::vector<std::string>& lines, int width, int height,
         int16_t style) {
  if (!take(GRID)) return -1;
  std::string title;
  for (size_t k = 0; k < headings.size(); ++k) title += (k ? "\r" : "") + headings[k].substr(0, size_t(width));
  std::vector<Item> items;
  for (const std::string& l : lines) items.push_back({l.empty() ? std::string(" ") : l.substr(0, size_t(width)), false});
  uint8_t* rec = prepare(GRID, title, items, style);
  if (rec == nullptr) return -1;
  pp::SAVE_BUFFER.set(rec, 0);  // the form is drawn again when the grid goes
  pp::WIDTH.set(rec, int16_t(std::min(width + 3, int(screen::kColumns))));
  pp::HEIGHT.set(rec, int16_t(height));
  pp::LEFT.set(rec, int16_t(std::max(0, (screen::kColumns - pp::WIDTH.get(rec)) / 2)));
  pp::TOP.set(rec, int16_t(std::max(1, screen::kRows - height - 3)));
  const int16_t no_wait = 0;
  TDISP(&no_wait, rec);
  return pp::TOP.get(rec);
}

namespace {

// A copy of the grid's record for one line at row, column over `width`
// characters: no frame, no titles, nothing saved (the grid is drawn again
// over it).
uint8_t* grid_copy(uint16_t offset, int row, int column, int width) {
  if (slot(GRID).sel == 0 || pp::HEIGHT.get(record(GRID)) <= 0) return nullptr;
  uint8_t* copy = base(GRID) + offset;
  std::memcpy(copy, record(GRID), pp::RECORD_BYTES);
  pp::FLAGS.set(copy, kCellStyle);
  pp::TOP.set(copy, int16_t(row));
  pp::LEFT.set(copy, int16_t(column));
  pp::HEIGHT.set(copy, 1);
  pp::WIDTH.set(copy, int16_t(width));
  pp::SAVE_BUFFER.set(copy, 0);
  pp::TITLE_COUNT.set(copy, 0);
  pp::TITLES.set(copy, 0);
  pp::TITLE_LENGTHS.set(copy, 0);
  pp::ITEM_LENGTHS.set(copy, 0);
  pp::FIRST_SHOWN.set(copy, 0);
  return copy;
}

}  // namespace

int cell(int row, int column, int width, std::string& value, const int16_t* end_keys) {
  if (width <= 0 || width > area::kCellMax) return -1;
  uint8_t* rec = grid_copy(area::CELL_RECORD, row, column, width);
  if (rec == nullptr) return -1;
  uint8_t* text = base(GRID) + area::CELL_TEXT;
  std::memset(text, ' ', size_t(width));
  std::memcpy(text, value.data(), std::min(value.size(), size_t(width)));
  pp::ITEM_COUNT.set(rec, int16_t(width));
  pp::ITEMS.set(rec, far_of(GRID, area::CELL_TEXT));
  std::memset(base(GRID) + area::CELL_REPORT, 0, 4);
  pp::EDIT_REPORT.set(rec, far_of(GRID, area::CELL_REPORT));
  const int32_t code = TPEDITA(end_keys, rec);
  value.assign(reinterpret_cast<const char*>(text), size_t(width));
  return code;
}

int field(int row, int column, int width, uint8_t attr, bool numeric, std::string& value, const int16_t* end_keys,
          int16_t* changes) {
  if (width <= 0 || width > area::kCellMax || row < 0 || column < 0 || row >= screen::kRows ||
      column + width > screen::kColumns)
    return kFieldNotRun;
  if (!take(FIELD)) return kFieldNotRun;
  uint8_t* rec = record(FIELD);
  std::memset(rec, 0, pp::RECORD_BYTES);
  share().set_default(rec);
  pp::FLAGS.set(rec, numeric ? kNumericFieldStyle : kFieldStyle);
  pp::TOP.set(rec, int16_t(row));
  pp::LEFT.set(rec, int16_t(column));
  pp::HEIGHT.set(rec, 1);
  pp::WIDTH.set(rec, int16_t(width));
  // The field's own attribute, kept as given (colour words 255).
  pp::NORMAL_COLOUR_1.set(rec, 255);
  pp::NORMAL_COLOUR_2.set(rec, 255);
  pp::HIGHLIGHT_COLOUR_1.set(rec, 255);
  pp::HIGHLIGHT_COLOUR_2.set(rec, 255);
  pp::NORMAL_ATTRIBUTE.set(rec, attr);
  pp::HIGHLIGHT_ATTRIBUTE.set(rec, attr);
  pp::SAVE_BUFFER.set(rec, 0);
  pp::TITLE_COUNT.set(rec, 0);
  pp::TITLES.set(rec, 0);
  pp::TITLE_LENGTHS.set(rec, 0);
  pp::FIRST_SHOWN.set(rec, 0);
  uint8_t* text = base(FIELD) + area::FIELD_TEXT;
  std::memset(text, ' ', size_t(width));
  std::memcpy(text, value.data(), std::min(value.size(), size_t(width)));
  pp::ITEM_COUNT.set(rec, int16_t(width));
  pp::ITEMS.set(rec, far_of(FIELD, area::FIELD_TEXT));
  std::memset(base(FIELD) + area::FIELD_REPORT, 0, 4);
  pp::EDIT_REPORT.set(rec, far_of(FIELD, area::FIELD_REPORT));
  const int32_t code = TPEDITA(end_keys, rec);
  value.assign(reinterpret_cast<const char*>(text), size_t(width));
  if (changes) *changes = pp::REPORT_CHANGES.get(base(FIELD) + area::FIELD_REPORT);
  return code < 0 ? -1 : code;
}

void label(int row, int column, const std::string& label) {
  const size_t n = std::min<size_t>(label.size(), pp::TEXT_LENGTH);
  uint8_t* rec = grid_copy(area::LABEL_RECORD, row, column, int(n));
  if (rec == nullptr || n == 0) return;
  uint8_t* t = base(GRID) + area::LABEL_TEXT;
  t[0] = uint8_t(n);
  std::memcpy(t + 1, label.data(), n);
  st<uint32_t>(base(GRID), area::LABEL_ITEMS, far_of(GRID, area::LABEL_TEXT));
  pp::ITEM_COUNT.set(rec, 1);
  pp::ITEMS.set(rec, far_of(GRID, area::LABEL_ITEMS));
  const int16_t no_wait = 0;
  TDISP(&no_wait, rec);
}

}  // namespace qn::browse::front::pop
