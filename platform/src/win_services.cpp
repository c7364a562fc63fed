// The message loop's services around the window core: GetMessage and
// the pump step every loop shares (pre-translate filters, then dispatch),
// registered message numbers, WH_MSGFILTER hooks, cursors, the desktop
// window and the help engine's stand-in.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/dosname.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/win.h"

namespace qn::win {
namespace {

std::string upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

struct Services {
  std::vector<Filter> filters;  // oldest first
  // The atom table: names by number from 0xC000, numbers by upper-case
  // name.
  std::vector<std::string> atoms;
  std::map<std::string, uint16_t> atom_numbers;
  struct Hook {
    hhook id;
    int kind;
    HookProc proc;
  };
  std::vector<Hook> hooks;  // newest first
  hhook next_hook = 1;
  uint16_t msg_record = 0;  // the selector of the message record hooks read
  hcursor cursor = 0;
  std::vector<std::string> cursors;  // names by handle - 1
  hwnd desktop = 0;
  std::vector<HelpCall> help;
};

Services& services() {
  static Services s;
  return s;
}

}  // namespace

// --- the message loop ---

bool get_message(Msg* out) {
  Msg m;
  while (!peek(&m, true)) wait();
  if (out) *out = m;
  return m.message != WM_QUIT;
}

bool translate_message(const Msg& m) {
  return m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN || m.message == WM_KEYUP ||
         m.message == WM_SYSKEYUP;
}

void add_filter(Filter f) {
  if (f && std::find(services().filters.begin(), services().filters.end(), f) == services().filters.end())
    services().filters.push_back(f);
}

void remove_filter(Filter f) { std::erase(services().filters, f); }

size_t filter_count() { return services().filters.size(); }

bool pre_translate(Msg& m) {
  // A copy of the list: a filter may add or remove filters.
  const std::vector<Filter> now = services().filters;
  for (auto it = now.rbegin(); it != now.rend(); ++it)
    if ((*it)(m)) return true;
  return false;
}

int32_t pump_message(Msg& m) {
  if (pre_translate(m)) return 0;
  translate_message(m);
  return dispatch(m);
}

uint16_t register_message(const char* name) {
  Services& s = services();
  const std::string key = upper(name);
  if (key.empty() || key.size() > 255) return 0;
  if (auto it = s.atom_numbers.find(key); it != s.atom_numbers.end()) return it->second;
  if (s.atoms.size() >= 0x4000) return 0;
  const uint16_t n = uint16_t(0xC000 + s.atoms.size());
  s.atoms.push_back(name);
  s.atom_numbers[key] = n;
  return n;
}

std::string atom_name(uint16_t atom) {
  const Services& s = services();
  if (atom < 0xC000 || size_t(atom - 0xC000) >= s.atoms.size()) return {};
  return s.atoms[atom - 0xC000];
}

// --- hooks ---

hhook set_hook(int kind, HookProc proc) {
  if (kind != WH_MSGFILTER || proc == nullptr) return 0;
  Services& s = services();
  const hhook h = s.next_hook++;
  s.hooks.insert(s.hooks.begin(), Services::Hook{h, kind, proc});
  return h;
}

int32_t call_next_hook(hhook h, int code, uint16_t wparam, uint32_t lparam) {
  const std::vector<Services::Hook> chain = services().hooks;
  auto it = std::find_if(chain.begin(), chain.end(), [h](const Services::Hook& k) { return k.id == h; });
  if (it == chain.end()) return 0;
  const int kind = it->kind;
  for (++it; it != chain.end(); ++it)
    if (it->kind == kind) return it->proc(code, wparam, lparam);
  return 0;
}

bool unhook(hhook h) {
  return std::erase_if(services().hooks, [h](const Services::Hook& k) { return k.id == h; }) != 0;
}

size_t hook_count(int kind) {
  return size_t(std::count_if(services().hooks.begin(), services().hooks.end(),
                              [kind](const Services::Hook& k) { return k.kind == kind; }));
}

bool call_msg_filter(const Msg& m, int code) {
  Services& s = services();
  if (hook_count(WH_MSGFILTER) == 0) return false;
  // The record lies in emulated memory, so that the hook gets a far
  // pointer as the message's lparam; one record serves every call (a hook
  // that opens a modal loop of its own gets a record of its own).
  uint16_t sel = 0;
  bool own = false;
  if (s.msg_record == 0 || !mem::valid(s.msg_record)) {
    s.msg_record = mem::alloc(msgrec::BYTES);
    if (s.msg_record == 0) return false;
  }
  static int depth = 0;
  if (depth > 0) {
    sel = mem::alloc(msgrec::BYTES);
    if (sel == 0) return false;
    own = true;
  } else {
    sel = s.msg_record;
  }
  const farptr fp = farptr(sel) << 16;
  uint8_t* r = mem::ptr(fp, msgrec::BYTES);
  msgrec::WND.set(r, m.wnd);
  msgrec::MESSAGE.set(r, m.message);
  msgrec::WPARAM.set(r, m.wparam);
  msgrec::LPARAM.set(r, m.lparam);
  msgrec::TIME.set(r, m.time);
  msgrec::X.set(r, 0);
  msgrec::Y.set(r, 0);
  ++depth;
  const std::vector<Services::Hook> chain = services().hooks;
  int32_t result = 0;
  for (const Services::Hook& k : chain)
    if (k.kind == WH_MSGFILTER) {
      result = k.proc(code, 0, fp);
      break;
    }
  --depth;
  if (own) mem::free(sel);
  return result != 0;
}

// --- cursors and the desktop ---

namespace {

hcursor cursor_of(const std::string& name) {
  Services& s = services();
  auto it = std::find(s.cursors.begin(), s.cursors.end(), name);
  if (it != s.cursors.end()) return hcursor(it - s.cursors.begin() + 1);
  s.cursors.push_back(name);
  return hcursor(s.cursors.size());
}

}  // namespace

hcursor load_cursor(hinstance instance, uint16_t id) {
  if (instance != 0) return 0;
  switch (id) {
    case IDC_ARROW: return cursor_of("ARROW");
    case IDC_IBEAM: return cursor_of("IBEAM");
    case IDC_WAIT: return cursor_of("WAIT");
    default: return 0;
  }
}

hcursor load_cursor(hinstance instance, const char* name) {
  const std::string n = upper(name);
  if (n.empty()) return 0;
  if (instance == 0 && n != "ARROW" && n != "IBEAM" && n != "WAIT") return 0;
  return cursor_of(n);
}

hcursor set_cursor(hcursor c) {
  Services& s = services();
  const hcursor old = s.cursor;
  if (c == 0 || size_t(c) <= s.cursors.size()) s.cursor = c;
  return old;
}

hcursor cursor() { return services().cursor; }

std::string cursor_name(hcursor c) {
  const Services& s = services();
  return c >= 1 && size_t(c) <= s.cursors.size() ? s.cursors[c - 1] : std::string();
}

hwnd desktop_window() {
  Services& s = services();
  if (!is_window(s.desktop)) {
    s.desktop = create("#32769", nullptr);
    set_window_pos(s.desktop, 0, 0, 0, system_metrics(SM_CXSCREEN), system_metrics(SM_CYSCREEN),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return s.desktop;
}

// --- help ---

bool help(hwnd wnd, const char* file, uint16_t command, uint32_t data) {
  const std::string name = file ? file : "";
  bool answer = command == HELP_QUIT;
  if (!answer && !name.empty()) {
    // The help file is named as the system names files (a DOS name,
    // relative to the current directory or absolute).
    const dos::Resolved r = dos::resolve(name, dos::Want::Existing);
    struct stat st{};
    answer = r.error == 0 && !r.native.empty() && ::stat(r.native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  log::writef("WINHELP: %s command %u data %u: %s", name.empty() ? "(no file)" : name.c_str(), unsigned(command),
              unsigned(data), answer ? "answered" : "no such help file");
  services().help.push_back(HelpCall{wnd, name, command, data, answer});
  return answer;
}

const std::vector<HelpCall>& help_calls() { return services().help; }

}  // namespace qn::win
