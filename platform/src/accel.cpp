#include "qn/accel.h"

#include <cctype>
#include <map>
#include <string>

#include "qn/log.h"
#include "qn/menu.h"

namespace qn::accel {
namespace {

struct Registered {
  const Entry* entries = nullptr;
  size_t count = 0;
};

struct State {
  // By module and resource key ("#16385" for a number, the upper-cased
  // name otherwise).
  std::map<std::pair<std::string, std::string>, Registered> tables;
  std::map<std::pair<std::string, std::string>, haccel> loaded;
  std::map<haccel, Registered> handles;
  haccel next = 0x3000;
};

State& st() {
  static State s;
  return s;
}

std::string number_key(uint16_t id) { return "#" + std::to_string(id); }

std::string name_key(const char* name) {
  std::string k = name ? name : "";
  for (char& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

void add(const char* module, const std::string& key, const Entry* e, size_t n) {
  st().tables[{module ? module : "", key}] = Registered{e, n};
  // A table registered again is loaded afresh.
  st().loaded.erase({module ? module : "", key});
}

haccel load_key(const char* module, const std::string& key) {
  State& s = st();
  const std::pair<std::string, std::string> k{module ? module : "", key};
  if (auto it = s.loaded.find(k); it != s.loaded.end()) return it->second;
  auto t = s.tables.find(k);
  if (t == s.tables.end() || key.empty() || key == "#") {
    log::writef("LOADACCELERATORS: %s has no table %s", k.first.empty() ? "(no module)" : k.first.c_str(),
                key.empty() ? "(no name)" : key.c_str());
    return 0;
  }
  while (s.handles.count(s.next) || s.next == 0) ++s.next;
  const haccel h = s.next++;
  s.handles[h] = t->second;
  s.loaded[k] = h;
  return h;
}

// Whether an entry stands for the key message.  The key state table is
// live: it follows the keys as they are injected, not as their messages
// are taken from the queue, so a key message read after Ctrl went up
// would find Ctrl up.  Alt is therefore read from the message itself (its
// lparam's context bit, which WM_SYSKEYDOWN and WM_SYSCHAR always carry);
// Ctrl and Shift are in no key message, so they are read from the key
// state, which is right whenever the message is taken while the keys that
// made it are still down, as a pump does that runs between the keys.
bool matches(const Entry& e, const win::Msg& m) {
  const bool alt = (m.lparam & (1u << 29)) != 0;
  if (e.flags & FVIRTKEY) {
    if (m.message != win::WM_KEYDOWN && m.message != win::WM_SYSKEYDOWN) return false;
    if (m.wparam != e.key) return false;
    const bool ctrl = (win::key_state(win::VK_CONTROL) & 0x8000) != 0;
    const bool shift = (win::key_state(win::VK_SHIFT) & 0x8000) != 0;
    return ctrl == ((e.flags & FCONTROL) != 0) && shift == ((e.flags & FSHIFT) != 0) &&
           alt == ((e.flags & FALT) != 0);
  }
  if (m.message != win::WM_CHAR && m.message != win::WM_SYSCHAR) return false;
  return m.wparam == e.key && alt == ((e.flags & FALT) != 0);
}

}  // namespace

void add_table(const char* module, uint16_t id, const Entry* entries, size_t count) {
  add(module, number_key(id), entries, count);
}

void add_table(const char* module, const char* name, const Entry* entries, size_t count) {
  add(module, name_key(name), entries, count);
}

haccel load(const char* module, uint16_t id) { return load_key(module, number_key(id)); }

haccel load(const char* module, const char* name) { return load_key(module, name_key(name)); }

const Entry* entries(haccel table, size_t* count) {
  auto it = st().handles.find(table);
  if (count) *count = it == st().handles.end() ? 0 : it->second.count;
  return it == st().handles.end() ? nullptr : it->second.entries;
}

bool translate(win::hwnd wnd, haccel table, const win::Msg& msg) {
  auto it = st().handles.find(table);
  if (it == st().handles.end()) {
    log::writef("TRANSLATEACCELERATOR: no table %u", unsigned(table));
    return false;
  }
  if (!win::is_window(wnd)) {
    log::writef("TRANSLATEACCELERATOR: no window %u", unsigned(wnd));
    return false;
  }
  const Registered r = it->second;
  for (size_t i = 0; i < r.count; ++i) {
    const Entry& e = r.entries[i];
    if (!matches(e, msg)) continue;
    if (const menu::hmenu m = menu::of(wnd)) {
      win::send(wnd, win::WM_INITMENU, m, 0);
      // The frame sets its items' states on WM_INITMENU: read them after.
      const int state = menu::state(menu::of(wnd), e.cmd);
      if (state >= 0 && (state & (menu::MF_GRAYED | menu::MF_DISABLED))) return true;
    }
    if (win::is_window(wnd)) win::send(wnd, win::WM_COMMAND, e.cmd, 1u << 16);
    return true;
  }
  return false;
}

}  // namespace qn::accel
