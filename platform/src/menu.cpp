#include "qn/menu.h"

#include <map>
#include <vector>

namespace qn::menu {
namespace {

struct Item {
  uint16_t id;
  std::string text;
  unsigned flags;
};

struct State {
  std::map<hmenu, std::vector<Item>> menus;
  std::map<win::hwnd, hmenu> owners;
  hmenu next = 0x2000;
};

State& st() {
  static State s;
  return s;
}

Item* find(hmenu m, uint16_t id) {
  auto it = st().menus.find(m);
  if (it == st().menus.end()) return nullptr;
  for (Item& i : it->second)
    if (i.id == id) return &i;
  return nullptr;
}

}  // namespace

hmenu create() {
  State& s = st();
  while (s.menus.count(s.next) || s.next == 0) ++s.next;
  hmenu m = s.next++;
  s.menus[m];
  return m;
}

bool destroy(hmenu m) {
  State& s = st();
  if (!s.menus.erase(m)) return false;
  for (auto it = s.owners.begin(); it != s.owners.end();)
    it = it->second == m ? s.owners.erase(it) : std::next(it);
  return true;
}

bool append(hmenu m, uint16_t id, const char* text, unsigned flags) {
  auto it = st().menus.find(m);
  if (it == st().menus.end()) return false;
  it->second.push_back({id, text ? text : "", flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)});
  return true;
}

bool set(win::hwnd wnd, hmenu m) {
  if (!win::is_window(wnd)) return false;
  if (m == 0) {
    st().owners.erase(wnd);
    return true;
  }
  if (!st().menus.count(m)) return false;
  st().owners[wnd] = m;
  return true;
}

hmenu of(win::hwnd wnd) {
  auto it = st().owners.find(wnd);
  if (it == st().owners.end() || !win::is_window(wnd)) return 0;
  return it->second;
}

int enable_item(hmenu m, uint16_t id, unsigned flags) {
  Item* i = find(m, id);
  if (i == nullptr) return -1;
  int old = static_cast<int>(i->flags & (MF_GRAYED | MF_DISABLED));
  i->flags = (i->flags & ~unsigned(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

int check_item(hmenu m, uint16_t id, unsigned flags) {
  Item* i = find(m, id);
  if (i == nullptr) return -1;
  int old = static_cast<int>(i->flags & MF_CHECKED);
  i->flags = (i->flags & ~unsigned(MF_CHECKED)) | (flags & MF_CHECKED);
  return old;
}

int state(hmenu m, uint16_t id) {
  Item* i = find(m, id);
  return i ? static_cast<int>(i->flags) : -1;
}

}  // namespace qn::menu
