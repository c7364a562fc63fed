#include "qn/menu.h"

#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "qn/log.h"
#include "win_internal.h"

namespace qn::menu {
namespace {

struct Item {
  uint16_t id;  // the command, or the popup's handle for MF_POPUP
  std::string text;
  unsigned flags;
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

struct Registered {
  const TemplateItem* items;
  size_t count;
};

struct State {
  std::map<hmenu, Menu> menus;
  std::map<win::hwnd, hmenu> owners;
  std::map<std::pair<std::string, uint16_t>, Registered> templates;
  hmenu next = 0x2000;
  Tracking track;
};

State& st() {
  static State s;
  return s;
}

// The bits an item keeps of the flags it was given.
constexpr unsigned kKept = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK |
                           MF_SEPARATOR;
constexpr unsigned kState = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK;

Menu* menu_of(hmenu m) {
  auto it = st().menus.find(m);
  return it == st().menus.end() ? nullptr : &it->second;
}

// Where an item lies: its menu and position.
struct Place {
  hmenu menu = 0;
  int pos = -1;
  Item* item() const {
    Menu* mm = menu_of(menu);
    return mm && pos >= 0 && pos < int(mm->items.size()) ? &mm->items[size_t(pos)] : nullptr;
  }
};

// The item of command id in m or the popups below it (depth first, as a
// search by command goes), with the popups passed on the way in path.
bool find_command(hmenu m, uint16_t id, Place* at, std::vector<Place>* path, int depth = 0) {
  Menu* mm = menu_of(m);
  if (!mm || depth > 16) return false;
  for (size_t i = 0; i < mm->items.size(); ++i) {
    const Item& it = mm->items[i];
    if (it.flags & MF_POPUP) {
      if (path) path->push_back(Place{m, int(i)});
      if (find_command(it.id, id, at, path, depth + 1)) return true;
      if (path) path->pop_back();
    } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
      *at = Place{m, int(i)};
      return true;
    }
  }
  return false;
}

Place locate(hmenu m, int position, unsigned flags) {
  if (flags & MF_BYPOSITION) {
    Place p{m, position};
    return p.item() ? p : Place{};
  }
  Place p;
  return find_command(m, uint16_t(position), &p, nullptr) ? p : Place{};
}

Item make_item(uint16_t id, const char* text, unsigned flags) {
  flags &= kKept;
  if (flags & MF_SEPARATOR) return Item{0, "", flags & MF_SEPARATOR};
  return Item{id, text ? text : "", flags};
}

// Whether menu h is m or holds m in a popup below it.
bool holds(hmenu h, hmenu m, int depth = 0) {
  if (h == m) return true;
  Menu* mm = menu_of(h);
  if (!mm || depth > 16) return false;
  for (const Item& i : mm->items)
    if ((i.flags & MF_POPUP) && holds(i.id, m, depth + 1)) return true;
  return false;
}

// Whether an item may be added to m: its popup must exist and must not
// hold m, which would make a loop.
bool fits(hmenu m, const Item& item) {
  if (!(item.flags & MF_POPUP)) return true;
  return menu_of(item.id) != nullptr && !holds(item.id, m);
}

hmenu add_menu(bool popup) {
  State& s = st();
  while (s.menus.count(s.next) || s.next == 0) ++s.next;
  hmenu m = s.next++;
  s.menus[m].popup = popup;
  return m;
}

// The letter after the '&' of an item's text, upper-cased; 0 for none.
char mnemonic(const std::string& t) {
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '&') continue;
    if (t[i + 1] == '&') {
      ++i;
      continue;
    }
    return char(std::toupper(static_cast<unsigned char>(t[i + 1])));
  }
  return 0;
}

uint32_t select_lparam(unsigned flags, hmenu m) { return uint32_t(flags & 0xFFFF) | uint32_t(m) << 16; }

// WM_MENUSELECT for item pos of m being highlighted.
void send_select(win::hwnd frame, hmenu m, int pos) {
  Place p{m, pos};
  Item* it = p.item();
  if (!it) return;
  unsigned flags = (it->flags & kKept) | MF_HILITE;
  win::send(frame, win::WM_MENUSELECT, it->id, select_lparam(flags, m));
}

void send_closed(win::hwnd frame) { win::send(frame, win::WM_MENUSELECT, 0, select_lparam(0xFFFF, 0)); }

// WM_INITMENUPOPUP for the popup item pos of m opening.
void send_init_popup(win::hwnd frame, hmenu m, int pos) {
  Place p{m, pos};
  Item* it = p.item();
  if (!it) return;
  win::send(frame, win::WM_INITMENUPOPUP, it->id, uint32_t(uint16_t(pos)));
}

bool usable(const Item& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED)); }

}  // namespace

// --- menus ---

hmenu create() { return add_menu(false); }
hmenu create_popup() { return add_menu(true); }

bool is_menu(hmenu m) { return menu_of(m) != nullptr; }

bool destroy(hmenu m) {
  State& s = st();
  auto it = s.menus.find(m);
  if (it == s.menus.end()) return false;
  std::vector<Item> items = std::move(it->second.items);
  s.menus.erase(it);
  for (auto o = s.owners.begin(); o != s.owners.end();)
    o = o->second == m ? s.owners.erase(o) : std::next(o);
  if (!s.track.menus.empty() && s.track.menus.front() == m) s.track = Tracking{};
  for (const Item& i : items)
    if (i.flags & MF_POPUP) destroy(i.id);
  return true;
}

bool append(hmenu m, uint16_t id, const char* text, unsigned flags) {
  Menu* mm = menu_of(m);
  Item item = make_item(id, text, flags);
  if (!mm || !fits(m, item)) {
    log::writef("APPENDMENU: menu %u cannot take item %u", unsigned(m), unsigned(id));
    return false;
  }
  mm->items.push_back(std::move(item));
  return true;
}

bool insert(hmenu m, int position, unsigned flags, uint16_t id, const char* text) {
  Item item = make_item(id, text, flags);
  if (!menu_of(m) || !fits(m, item)) return false;
  Place at;
  if (flags & MF_BYPOSITION) {
    Menu* mm = menu_of(m);
    at = Place{m, position < 0 || position > int(mm->items.size()) ? int(mm->items.size()) : position};
  } else {
    at = locate(m, position, flags);
    if (!at.item()) at = Place{m, int(menu_of(m)->items.size())};  // no such command: appended
  }
  std::vector<Item>& items = menu_of(at.menu)->items;
  items.insert(items.begin() + at.pos, std::move(item));
  return true;
}

bool modify(hmenu m, int position, unsigned flags, uint16_t id, const char* text) {
  Place at = locate(m, position, flags);
  Item item = make_item(id, text, flags);
  if (!at.item() || !fits(at.menu, item)) return false;
  *at.item() = std::move(item);
  return true;
}

bool remove(hmenu m, int position, unsigned flags) {
  Place at = locate(m, position, flags);
  if (!at.item()) return false;
  std::vector<Item>& items = menu_of(at.menu)->items;
  items.erase(items.begin() + at.pos);
  return true;
}

bool delete_item(hmenu m, int position, unsigned flags) {
  Place at = locate(m, position, flags);
  Item* it = at.item();
  if (!it) return false;
  const Item gone = *it;
  std::vector<Item>& items = menu_of(at.menu)->items;
  items.erase(items.begin() + at.pos);
  if (gone.flags & MF_POPUP) destroy(gone.id);
  return true;
}

int item_count(hmenu m) {
  Menu* mm = menu_of(m);
  return mm ? int(mm->items.size()) : -1;
}

int item_id(hmenu m, int position) {
  Item* it = Place{m, position}.item();
  if (!it || (it->flags & MF_POPUP)) return -1;
  return it->id;
}

hmenu sub_menu(hmenu m, int position) {
  Item* it = Place{m, position}.item();
  return it && (it->flags & MF_POPUP) ? it->id : 0;
}

int text(hmenu m, int position, unsigned flags, char* out, int size) {
  Item* it = locate(m, position, flags).item();
  if (out && size > 0) out[0] = 0;
  if (!it) return 0;
  if (!out || size <= 0) return 0;
  size_t n = std::min(it->text.size(), size_t(size - 1));
  std::memcpy(out, it->text.data(), n);
  out[n] = 0;
  return int(n);
}

bool set(win::hwnd wnd, hmenu m) {
  if (!win::is_window(wnd)) return false;
  if (m == 0) {
    st().owners.erase(wnd);
    return true;
  }
  if (!st().menus.count(m)) {
    log::writef("SETMENU: no menu %u for window %u", unsigned(m), unsigned(wnd));
    return false;
  }
  st().owners[wnd] = m;
  return true;
}

hmenu of(win::hwnd wnd) {
  auto it = st().owners.find(wnd);
  if (it == st().owners.end() || !win::is_window(wnd)) return 0;
  return it->second;
}

int enable_item(hmenu m, uint16_t id, unsigned flags) {
  Item* i = locate(m, id, flags).item();
  if (i == nullptr) return -1;
  int old = static_cast<int>(i->flags & (MF_GRAYED | MF_DISABLED));
  i->flags = (i->flags & ~unsigned(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

int check_item(hmenu m, uint16_t id, unsigned flags) {
  Item* i = locate(m, id, flags).item();
  if (i == nullptr) return -1;
  int old = static_cast<int>(i->flags & MF_CHECKED);
  i->flags = (i->flags & ~unsigned(MF_CHECKED)) | (flags & MF_CHECKED);
  return old;
}

int state(hmenu m, uint16_t id, unsigned flags) {
  Item* i = locate(m, id, flags).item();
  if (!i) return -1;
  if (i->flags & MF_POPUP) {
    int n = item_count(i->id);
    return int((i->flags & (kState | MF_POPUP)) | unsigned(std::max(n, 0) & 0xFF) << 8);
  }
  return static_cast<int>(i->flags & (kState | MF_SEPARATOR));
}

// --- compiled-in menus ---

void add_template(const char* module, uint16_t id, const TemplateItem* items, size_t count) {
  st().templates[{module ? module : "", id}] = Registered{items, count};
}

hmenu load(const char* module, uint16_t id) {
  const std::string name = module ? module : "";
  auto it = st().templates.find({name, id});
  if (it == st().templates.end()) {
    log::writef("LOADMENU: %s has no menu %u", name.empty() ? "(no module)" : name.c_str(), unsigned(id));
    return 0;
  }
  hmenu bar = create();
  // The open popup of each level, the bar at level 0.
  std::vector<hmenu> open{bar};
  const Registered& r = it->second;
  for (size_t i = 0; i < r.count; ++i) {
    const TemplateItem& t = r.items[i];
    if (t.level < 0 || size_t(t.level) >= open.size()) {
      log::writef("LOADMENU: %s menu %u item %zu is out of its level", name.c_str(), unsigned(id), i);
      continue;
    }
    open.resize(size_t(t.level) + 1);
    if (t.flags & MF_POPUP) {
      hmenu p = create_popup();
      append(open.back(), p, t.text, t.flags);
      open.push_back(p);
    } else {
      append(open.back(), t.id, t.text, t.flags);
    }
  }
  return bar;
}

// --- choosing ---

bool choose(win::hwnd frame, uint16_t id) {
  hmenu bar = of(frame);
  Place at;
  std::vector<Place> path;
  if (!bar || !find_command(bar, id, &at, &path)) {
    log::writef("MENU: window %u has no menu item %u to choose", unsigned(frame), unsigned(id));
    return false;
  }
  win::send(frame, win::WM_INITMENU, bar, 0);
  for (const Place& p : path) {
    send_select(frame, p.menu, p.pos);
    send_init_popup(frame, p.menu, p.pos);
  }
  send_select(frame, at.menu, at.pos);
  // The menu may have changed under WM_INITMENU: the item is found again.
  Place now;
  bool enabled = find_command(bar, id, &now, nullptr) && usable(*now.item());
  send_closed(frame);
  if (!enabled) return false;
  win::send(frame, win::WM_COMMAND, id, 0);
  return true;
}

Tracking tracking() {
  Tracking& t = st().track;
  if (t.frame && (!win::is_window(t.frame) || t.menus.empty() || !is_menu(t.menus.front()))) t = Tracking{};
  return t;
}

namespace {

Tracking& track() { return st().track; }

void leave() {
  win::hwnd frame = track().frame;
  track() = Tracking{};
  if (win::is_window(frame)) send_closed(frame);
}

// The next position from pos in menu m by step that is no separator; -1
// when m has none.
int step_from(hmenu m, int pos, int step) {
  Menu* mm = menu_of(m);
  if (!mm || mm->items.empty()) return -1;
  int n = int(mm->items.size());
  for (int k = 1; k <= n; ++k) {
    int i = ((pos + step * k) % n + n) % n;
    if (!(mm->items[size_t(i)].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

void highlight(int pos) {
  Tracking& t = track();
  t.highlighted.back() = pos;
  if (pos >= 0) send_select(t.frame, t.menus.back(), pos);
}

// Opens the popup the highlighted item of the innermost menu opens, its
// first item highlighted.
void open_highlighted() {
  Tracking& t = track();
  Item* it = Place{t.menus.back(), t.highlighted.back()}.item();
  if (!it || !(it->flags & MF_POPUP)) return;
  const hmenu popup = it->id;
  send_init_popup(t.frame, t.menus.back(), t.highlighted.back());
  if (!track().frame) return;  // the frame left menu mode meanwhile
  track().menus.push_back(popup);
  track().highlighted.push_back(-1);
  highlight(step_from(popup, -1, 1));
}

// An item taken (Enter or its letter): a popup opens, a command is chosen.
void take(int pos) {
  Tracking& t = track();
  Item* it = Place{t.menus.back(), pos}.item();
  if (!it) return;
  if (t.highlighted.back() != pos) highlight(pos);
  if (it->flags & MF_POPUP) {
    open_highlighted();
    return;
  }
  const uint16_t id = it->id;
  const bool enabled = usable(*it);
  const win::hwnd frame = t.frame;
  leave();
  if (enabled && win::is_window(frame)) win::send(frame, win::WM_COMMAND, id, 0);
}

// Moves along the bar, the popup below reopened when one was open.
void along_bar(int step) {
  Tracking& t = track();
  const bool was_open = t.menus.size() > 1;
  t.menus.resize(1);
  t.highlighted.resize(1);
  highlight(step_from(t.menus[0], t.highlighted[0], step));
  if (was_open) open_highlighted();
}

bool track_key(const win::Msg& m) {
  Tracking& t = track();
  const bool down = m.message == win::WM_KEYDOWN || m.message == win::WM_SYSKEYDOWN;
  const bool character = m.message == win::WM_CHAR || m.message == win::WM_SYSCHAR;
  if (!down && !character) return true;  // key ups are the menu's too
  if (character) {
    const char want = char(std::toupper(m.wparam & 0xFF));
    Menu* mm = menu_of(t.menus.back());
    if (!mm) return true;
    for (size_t i = 0; i < mm->items.size(); ++i)
      if (mnemonic(mm->items[i].text) == want && want != 0) {
        take(int(i));
        return true;
      }
    win::message_beep();
    return true;
  }
  const size_t depth = t.menus.size();
  switch (m.wparam) {
    case win::VK_MENU:
    case win::VK_F10:
      // Alt's own key up must not open the menu again.
      win::detail::forget_alt();
      leave();
      break;
    case win::VK_ESCAPE:
      if (depth == 1) {
        leave();
      } else {
        t.menus.pop_back();
        t.highlighted.pop_back();
        highlight(t.highlighted.back());
      }
      break;
    case win::VK_LEFT:
      if (depth > 2) {
        t.menus.pop_back();
        t.highlighted.pop_back();
        highlight(t.highlighted.back());
      } else {
        along_bar(-1);
      }
      break;
    case win::VK_RIGHT: {
      Item* it = Place{t.menus.back(), t.highlighted.back()}.item();
      if (depth > 1 && it && (it->flags & MF_POPUP))
        open_highlighted();
      else
        along_bar(1);
      break;
    }
    case win::VK_DOWN:
      if (depth == 1)
        open_highlighted();
      else
        highlight(step_from(t.menus.back(), t.highlighted.back(), 1));
      break;
    case win::VK_UP:
      if (depth == 1)
        open_highlighted();
      else
        highlight(step_from(t.menus.back(), t.highlighted.back(), -1));
      break;
    case win::VK_RETURN:
      if (t.highlighted.back() >= 0) take(t.highlighted.back());
      break;
    default: break;
  }
  return true;
}

// Enters menu mode on the frame's bar, the first title highlighted.
bool enter(win::hwnd frame) {
  hmenu bar = of(frame);
  if (!bar || item_count(bar) <= 0) return false;
  win::send(frame, win::WM_INITMENU, bar, 0);
  if (of(frame) != bar) return false;
  Tracking& t = track();
  t = Tracking{frame, {bar}, {-1}};
  highlight(step_from(bar, -1, 1));
  return true;
}

}  // namespace

bool point_at(int pos) {
  Tracking& t = track();
  if (!t.frame || !Place{t.menus.back(), pos}.item()) return false;
  highlight(pos);
  return true;
}

void end_tracking() {
  if (track().frame) leave();
}

bool default_key(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  const win::hwnd frame = win::top_level(wnd);
  const bool alt = (lparam & (1u << 29)) != 0;
  switch (message) {
    case win::WM_SYSKEYDOWN: return wparam == win::VK_F10 && !alt && enter(frame);
    // The window core hands on Alt's key up only when no other key came
    // between.
    case win::WM_SYSKEYUP: return wparam == win::VK_MENU && enter(frame);
    case win::WM_SYSCHAR: {
      if (!alt || !of(frame) || item_count(of(frame)) <= 0) return false;
      if (!enter(frame)) return false;
      Menu* mm = menu_of(track().menus.front());
      const char want = char(std::toupper(wparam & 0xFF));
      for (size_t i = 0; mm && i < mm->items.size(); ++i)
        if (want != 0 && mnemonic(mm->items[i].text) == want) {
          take(int(i));
          return true;
        }
      win::message_beep();
      leave();
      return true;
    }
    default: return false;
  }
}

}  // namespace qn::menu

namespace qn::win::detail {

bool menu_mode_key(const Msg& m) {
  if (m.message < WM_KEYDOWN || m.message > WM_SYSCHAR + 1) return false;
  // The character of the key that ends menu mode (Enter choosing an item,
  // Esc leaving) is the menu's too: it must not reach the window that has
  // the focus after it, nor a dialog the chosen command opens, as a typed
  // key.  Any other key pressed since lets characters through again.
  static bool swallow = false;
  const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  const bool character = m.message == WM_CHAR || m.message == WM_SYSCHAR;
  if (character && swallow) {
    swallow = false;
    return true;
  }
  if (down) swallow = false;
  menu::Tracking t = menu::tracking();
  if (!t.frame) return false;
  swallow = down;
  const bool taken = menu::track_key(m);
  if (menu::tracking().frame) swallow = false;
  return taken;
}

}  // namespace qn::win::detail
