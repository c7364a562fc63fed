// BRWMENU, BRWKEYS, BRWPICK, BRWMBOX, BRWASK, BRWYESNO, BRWHELP: the
// BROWSE menu bar and its pull-down menus, the keys read while no menu is
// open, the pick lists (files, forms, segments), the message boxes and the
// question pop-ups, and the action each chosen item stands for.
//
// Row 1 holds the five titles; the open menu's items drop below its
// title in a framed box.  Left and Right move between menus, Up and Down
// between items (separators "-" and disabled items are passed over),
// Enter chooses, Esc closes the bar, F3 leaves BROWSE.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "front_step.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/rowcm.h"
#include "qn/browse_front.h"
#include "qn/dosname.h"
#include "qn/messages.h"

namespace qn::browse::front::step {

// A message box of the text's lines; with `wait`, the press-a-key line
// is added, a key read and the screen put back.
void BRWMBOX(const std::string& t, bool bright, bool wait, int near) {
  pop::message(t, bright, wait, near);
}

// A report of SCAN's or of counts, after a line was sent: a command key
// that closes it is then taken as typed.
void report_box(const std::string& t, bool bright) { pop::message(t, bright, true, -1, true); }

MenuPlace& place() {
  static MenuPlace p;
  return p;
}

bool item_enabled(int menu, int item) {
  State& s = st();
  const std::string t = text(kMenuList[menu], item);
  if (t.empty() || t == "-") return false;
  if (s.file_name.empty() && menu != 0) return false;
  // The MULTI display offers the file, record and options menus only, and
  // of the file menu saving, returning, the hold line and leaving.
  if (s.multi_active && (menu == 2 || menu == 3)) return false;
  if (s.multi_active && menu == 0 && item != 1 && item != 3 && item != 8 && item != 9) return false;
  switch (menu) {
    case 0:
      if (item == 3) return s.menu_caller == 6 || s.menu_caller == 222 || s.menu_caller == 223 || s.menu_caller == 225;
      if (item == 0) return !(s.has_form && last_form().options.fixed_file);
      return item == 1 || item == 5 || item == 6 || item == 8 || item == 9;
    case 1:
      if (item == 1 || item == 2) return !s.no_input;
      if (item == 4) return s.positioned && !s.read_only && !(s.has_form && last_form().options.no_delete);
      return (item == 0 || item == 5) && s.positioned && !s.read_only;
    case 2:
      if (item == 5 || item == 6) return !s.conditions.empty();
      if (item == 9) return BRWBKCNT() > 0;
      return item == 0 || item == 1 || item == 2 || item == 4 || item == 7 || (item == 10 && s.positioned);
    case 3: return item == 2 || (item == 0 && last_form().forms > 0) || (item == 1 && s.positioned && !(s.has_form && last_form().options.no_multi));
    case 4:
      if (item == 3 || item == 4) return !s.read_only;
      return item == 0 || item == 1 || (item >= 5 && item != 8 && item != 12);
    default: return false;
  }
}

std::string item_text(int menu, int item) {
  std::string t = text(kMenuList[menu], item);
  if (menu == 4 && t.size() >= 2) {
    Settings& c = settings();
    int16_t v = -1;
    switch (item) {
      case 0: v = c.default_relation; break;
      case 3: v = c.allow_key_change; break;
      case 4: v = c.edit_on_display; break;
      case 5: v = c.keep_case; break;
      case 6: v = c.show_markers; break;
      case 7: v = c.keep_values; break;
      case 9: v = c.confirm_changes; break;
      case 10: v = c.save_settings; break;
      case 11: v = c.key_line; break;
      default: break;
    }
    if (v >= 0) t[0] = v != 0 ? char(kCheck) : ' ';
    if (item == 1) {
      const size_t eq = t.find('=');
      if (eq != std::string::npos) t = t.substr(0, eq + 1) + " " + text(8, std::clamp<int>(c.value_list_mode, 0, 2));
    }
  }
  return t;
}

int first_enabled(int menu, int from, int step) {
  const int count = int(list_texts(kMenuList[menu]).size());
  for (int k = 0, i = from; k < count; ++k, i = (i + step + count) % count)
    if (item_enabled(menu, i)) return i;
  return -1;
}

// A list of items under a title (a pop-up beside `near`); the index
// chosen (Enter), or -1 (Esc).  Disabled items cannot be chosen.
int pick_list(const std::string& title, const std::vector<std::string>& items, const std::vector<bool>& enabled,
              int first, pop::Use use, int near, bool stay) {
  std::vector<pop::Item> list;
  for (size_t i = 0; i < items.size(); ++i) list.push_back({items[i], i >= enabled.size() || !enabled[i]});
  return pop::list(use, title, list, first, near, stay);
}

// The question pop-ups: the three answers of list 7 (cancel, save,
// discard) under the question title, or the two of list 6 under a title
// of their own; the answer's index, 0 when cancelled.
int BRWASK(int first) {
  const int k = pick_list(text(11, 0), list_texts(7), {true, true, true}, first > 2 ? 0 : first, pop::QUESTIONS, -1);
  return std::max(k, 0);
}

int BRWYESNO(const std::string& title, int first) {
  const int k = pick_list(title, list_texts(6), {true, true}, first > 1 ? 1 : first, pop::QUESTIONS, -1);
  return std::max(k, 0);
}

// The segments of the file, those in use enabled: the index chosen, or
// -1.
int segment_list() {
  std::vector<std::string> items;
  std::vector<bool> enabled;
  const int count = std::min<int>(levcm::SEGMENT_COUNT.get(), 64);
  for (int k = 1; k <= count; ++k) {
    std::string name(reinterpret_cast<const char*>(levcm::segment_name(uint32_t(k)).ptr()), 8);
    name.erase(name.find_last_not_of(' ') + 1);
    items.push_back(name);
    const uint8_t* used = levcm::USED_SEGMENTS.ptr();
    enabled.push_back((used[(k - 1) / 8] & (0x80 >> ((k - 1) % 8))) != 0);
  }
  if (items.empty()) return -1;
  return pick_list(text(11, 21), items, enabled, 0);
}

// The names (extension cut) of the files of the current directory that
// match `pattern` ("*.MAS"), at most 110, each once.
std::vector<std::string> files_like(const std::string& pattern) {
  std::vector<std::string> names;
  const dos::Resolved r = dos::resolve(pattern, dos::Want::Pattern);
  if (r.error != 0) return names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(r.native, ec)) {
    if (names.size() >= 110) break;
    const std::string n = e.path().filename().string();
    if (!e.is_regular_file(ec) || !dos::match(r.pattern, n)) continue;
    std::string base = n.substr(0, n.rfind('.'));
    for (char& c : base) c = char(std::toupper(uint8_t(c)));
    if (std::find(names.begin(), names.end(), base) == names.end()) names.push_back(base);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The text of the last file chosen in a file pick list (at most 66
// characters); empty when the last list was cancelled or its first item
// chosen.
std::string& picked() {
  static std::string p;
  return p;
}

// A file pick list: the files matching `pattern` under `title`, `first`
// (when not empty) as item 0, beside the open menu; `stay` keeps the list
// on the screen after the choice.  The chosen item's text is remembered
// and its length is the result; choosing `first` forgets it and gives 0;
// a cancel forgets it and gives -1.  With no master file the no-masters
// note is shown and the result is -4.
int BRWPICK(const std::string& title, const std::string& first, const std::string& pattern, bool stay,
              pop::Use use, int near) {
  std::vector<std::string> items;
  std::vector<bool> enabled;
  if (!first.empty()) {
    items.push_back(first);
    enabled.push_back(true);
  }
  const std::vector<std::string> found = files_like(pattern);
  for (const std::string& f : found) {
    items.push_back(f);
    enabled.push_back(true);
  }
  if (found.empty()) {
    if (pattern == "*.MAS") {
      picked().clear();
      BRWMBOX(text(11, 13), false, true, pop::MENUS);
      return -4;
    }
    items.push_back(text(11, 14));
    enabled.push_back(false);
  }
  const int k = pick_list(title, items, enabled, 0, use, near, stay);
  if (k < 0 || size_t(k) >= items.size() || !enabled[size_t(k)] || (k == 0 && !first.empty())) {
    picked().clear();
    return k < 0 ? -1 : 0;
  }
  picked() = items[size_t(k)].substr(0, 66);
  return int(picked().size());
}

// The remembered pick: its file part (after the last directory
// separator) for mode 0, the whole text for a negative mode.
std::string picked_copy(int mode) {
  const std::string& p = picked();
  if (mode < 0) return p;
  const size_t cut = p.find_last_of("\\/:");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// A master and then one of the browse forms: false when either list was
// left with Esc (or there is no master).
bool choose_master_and_form() {
  State& s = st();
  // The master list stays while the form list beside it is open.
  if (BRWPICK(text(11, 6), std::string(), "*.MAS", true) <= 0) {
    pop::close(pop::LISTS);
    return false;
  }
  const std::string master = picked_copy(0);
  const int f = BRWPICK(text(11, 9), text(11, 10), "*.BRC", false, pop::QUESTIONS, pop::LISTS);
  pop::close(pop::LISTS);
  if (f < 0) return false;
  s.file_name = master;
  s.chosen_form_file = f == 0 ? std::string() : picked_copy(-1);
  return true;
}

// The action of a chosen item: 0 or more closes the bar; -3 stays.
int choose(int menu, int item) {
  State& s = st();
  Settings& c = settings();
  switch (menu) {
    case 0:
      if (item == 1) {
        BRWCFGW();
        return -3;
      }
      if (item == 9) return 99;
      if (item == 3) return -1;
      if (item == 0) return choose_master_and_form() ? 278 : -3;
      if (item == 5) return 284;
      if (item == 6) return 286;
      if (item == 8) HOLDLN();
      return -3;
    case 2:
      if (item == 0) return 221;
      if (item == 1) return 281;
      if (item == 2) return 280;
      if (item == 4) return 222;
      if (item == 5) return s.conditions.empty() ? -3 : 224;
      if (item == 6) {
        s.conditions.clear();
        return -3;
      }
      if (item == 7) return 223;
      if (item == 9 || item == 10) {
        const int b = BRWBOOK(item == 10);
        if (b < 0) return -3;
        s.bookmark = b;
        return item == 10 ? 282 : 283;
      }
      return -3;
    case 1:
      if (item == 0) return 225;
      if (item == 1) {
        if (s.in_editor) return s.read_only ? 906 : 225;
        return s.no_input ? -3 : 227;
      }
      if (item == 2) return s.no_input ? -3 : 701;
      if (item == 4) {
        // One segment's instance: the segment is chosen from a list.
        const int k = segment_list();
        if (k < 0) return -3;
        s.del_segment = k + 1;
        BRWBKCLR();
        return 702;
      }
      if (item == 5) {
        // Deleting the record is asked about when changes are confirmed.
        if (c.confirm_changes && BRWYESNO(text(11, 0), 0) != 1) return -3;
        BRWBKCLR();
        return 703;
      }
      return -3;
    case 3:
      if (item == 2) BRWMBOX(s.file_name, false, true, pop::MENUS);
      if (item == 0) {
        // One of the forms of the file's form file.
        std::vector<std::string> titles = last_form().titles;
        titles.resize(size_t(std::max(last_form().forms, 0)));
        for (size_t k = 0; k < titles.size(); ++k)
          if (titles[k].empty()) titles[k] = text(11, 11) + " " + std::to_string(k + 1);
        if (titles.empty()) return -3;
        // The form shown has the check mark in the first column.
        const int current = std::clamp<int>(rowcm::BROWSE_FORM.get(), 0, int(titles.size()) - 1);
        for (size_t k = 0; k < titles.size(); ++k) titles[k] = (int(k) == current ? char(kCheck) : ' ') + titles[k];
        const int k = pick_list(text(11, 20), titles, std::vector<bool>(titles.size(), true), current);
        if (k < 0) return -3;
        s.chosen_form = k;
        // The form shown anew: the bar comes back at once.
        place().first_key_off = true;
        return 287;
      }
      if (item == 1) {
        const int k = segment_list();
        if (k < 0) return -3;
        s.multi_segment = k;
        return 700;
      }
      return -3;
    case 4: return BRWSETM(item);
    default: return -3;
  }
}

// The help of a menu item: its entry of QNBRWORK.ERR in a pop-up until a
// key.
void BRWHELP(const std::string& item) { pop::help(item); }

// Runs the bar for the editor `caller` (-1: none); the action chosen,
// or -1 when it was closed.  With `first_key` (and from the second entry
// on) a key is waited for first, and the bar opens only on Alt-M or F10.
// Without an editor, Esc in the bar goes back to waiting for a key.
int BRWMENU(int caller, int first_key) {
  State& s = st();
  MenuPlace& p = place();
  ++p.opened;
  if (p.first_key_off) {
    p.first_key_off = false;
    first_key = 0;
  }
  if (p.opened > 1 && first_key == 1) {
    const int a = BRWKEYS(caller);
    if (a >= 0) return a;
  }
  s.menu_caller = caller;
  // The first entry after a start opens on the file menu without a file,
  // else on the search menu.
  if (p.menu < 0 || p.opened == 1) p.menu = s.file_name.empty() ? 0 : 2, p.item = 0;
  if (s.file_name.empty()) p.menu = 0;
  // From the search menu's LOCATE items the bar comes back on "locate
  // again" while conditions are kept; the MULTI display opens on the
  // options.
  if (p.menu == 2 && !s.conditions.empty() && (p.item == 4 || p.item == 7)) p.item = 5;
  if (s.multi_active) p.menu = 4, p.item = 0;
  p.item = std::max(first_enabled(p.menu, p.item, 1), 0);
  std::vector<std::string> titles = list_texts(0);
  titles.resize(5);
  for (;;) {
    if (oscom::BREAK.get() != 0) return -1;
    std::vector<std::vector<pop::Item>> menus(5);
    for (int m = 0; m < 5; ++m) {
      const int count = int(list_texts(kMenuList[m]).size());
      for (int i = 0; i < count; ++i) menus[size_t(m)].push_back({item_text(m, i), !item_enabled(m, i)});
    }
    int16_t entry = int16_t(p.menu), item = int16_t(p.item);
    const int key = pop::bar(titles, menus, kBarKeys, &entry, &item);
    if (key < 0) {
      pop::close_bar();
      return -1;  // nothing could be shown
    }
    p.menu = std::clamp<int>(entry, 0, 4);
    p.item = std::max<int>(item, 0);
    // The item a key stands for; the highlighted one for Enter and the
    // keys without one of their own.
    int menu = p.menu, chosen = p.item;
    switch (key) {
      case BAR_ESC: {
        pop::close_bar();
        if (caller != -1) return caller;
        const int a = BRWKEYS(caller);
        if (a >= 0) return a;
        continue;
      }
      case BAR_F1:
        // The help of the highlighted item, the item kept highlighted
        // under it; then the bar opens again.
        pop::highlight_open_item(p.item);
        BRWHELP(item_text(p.menu, p.item));
        pop::close_bar();
        continue;
      case BAR_F3: menu = 0, chosen = 9; break;
      case BAR_ALT_N: case BAR_F8: menu = 2, chosen = 0; break;
      case BAR_F2: menu = 1, chosen = 1; break;
      case BAR_F7: menu = 2, chosen = 2; break;
      case BAR_F9: menu = 2, chosen = 1; break;
      case BAR_ALT_F3: menu = 0, chosen = 8; break;
      case BAR_CTRL_F6: menu = 2, chosen = 6; break;
      case BAR_F6: menu = 2, chosen = 7; break;
      case BAR_F5: menu = 2, chosen = 5; break;
      case BAR_ALT_F2: menu = 1, chosen = 2; break;
      default: break;
    }
    int r = -3;
    if (item_enabled(menu, chosen)) r = choose(menu, chosen);
    pop::close_bar();
    if (r >= 0) return r;
    if (r == -1) {
      // Back to the editor: the next entry opens where that editor's
      // items stand.
      switch (caller) {
        case 6: p.menu = 1, p.item = 1; break;
        case 222: p.menu = 2, p.item = 4; break;
        case 223: p.menu = 2, p.item = 7; break;
        case 225: p.menu = 1, p.item = 0; break;
        default: break;
      }
      return -1;
    }
  }
}

// Keys while no menu is open: the action of the first key that has one,
// or -3 to open the menu bar (Alt-M, F10).
int BRWKEYS(int caller) {
  State& s = st();
  if (!key_fn()) return 99;
  for (;;) {
    if (oscom::BREAK.get() != 0) return 99;
    const int16_t k = key_fn()();
    const uint8_t ch = uint8_t(k & 0xFF), scan = uint8_t((uint16_t(k) >> 8) & 0xFF);
    if (ch == 0x1B) return 99;
    if (ch != 0 && ch != 0xE0) continue;
    switch (scan) {
      case 0x3D: return 99;          // F3
      case 0x42: case 0x31: return 221;  // F8, Alt-N
      case 0x41: return 280;         // F7
      case 0x3C:                     // F2
        if (!s.no_input) return caller == 6 ? 225 : 227;
        break;
      case 0x43: return 281;         // F9
      case 0x40: return 223;         // F6: locate from the top
      case 0x3F: case 0x59: return 222;  // F5, Shift-F6: locate from here
      case 0x63: s.conditions.clear(); break;  // Ctrl-F6
      case 0x6A: HOLDLN(); break;    // Alt-F3: the hold line
      case 0x69:                     // Alt-F2: a new record
        if (!s.no_input) return 701;
        break;
      case 0x44: case 0x32: return -3;  // F10, Alt-M: the menu bar
      case 0x51:                     // PgDn
        if (s.page < last_page()) FRMDRAW(s.page + 1);
        break;
      case 0x49:                     // PgUp
        if (s.page > 0) FRMDRAW(s.page - 1);
        break;
      default: break;
    }
  }
}

// Waiting for a key with no editor, the bar on Alt-M: the action chosen;
// 99 (leave) when neither keys nor the bar can be had.
int key_loop() {
  int a = BRWMENU(-1, 1);
  // (a bar that cannot be shown leaves the keys alone to act)
  while (a < 0) {
    if (!key_fn() || oscom::BREAK.get() != 0) return 99;
    a = BRWKEYS(-1);
    if (a == -3) a = BRWMENU(-1, 0);
  }
  return a;
}

}  // namespace qn::browse::front::step

// A text of SCAN's in the message box, bright, at the default place, until
// a key; a length below 1 takes the text up to its NUL.
QN_EXPORT void SCANBOX(const uint8_t* text, int16_t length) {
  if (!text) return;
  const size_t n = length < 1 ? std::strlen(reinterpret_cast<const char*>(text)) : size_t(length);
  qn::browse::front::step::BRWMBOX(std::string(reinterpret_cast<const char*>(text), n), true, true);
}

// Engine message `number` in the message box, without its 10-character
// prefix.
QN_EXPORT void ERRBOX(int16_t number) {
  const int32_t n = number;
  char buffer[160] = {};
  int32_t length = 0;
  ERRFSC(&n, buffer, &length);
  length = std::clamp<int32_t>(length, 0, int32_t(sizeof buffer) - 1);
  if (length <= 10) return;
  SCANBOX(reinterpret_cast<const uint8_t*>(buffer) + 10, int16_t(length - 10));
}
