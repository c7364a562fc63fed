// The engine environment table and the small services beside it.
//
// The table is a private array of far pointers to NAME=value texts in
// emulated memory, with a mark per entry saying whether the table owns the
// text (a copy it made, freed when the entry is replaced or removed).  The
// process environment is copied once, at INITENV, into one block that the
// table never frees; its entries are not owned.  Look-ups and changes see
// only this table, never the process environment.
#include "qn/environment.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "qn/blocks/bins2.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"

extern char** environ;

namespace {

namespace mem = qn::mem;
using qn::farptr;

struct EnvTable {
  bool initialised = false;
  int capacity = 0;
  int count = 0;
  std::vector<farptr> text;      // capacity + 1; the entry after the last is 0
  std::vector<uint16_t> owned;   // capacity + 1
  bool copy_mode = false;        // on only while KEEPENV enters its text
};

EnvTable& table() {
  static EnvTable t;
  return t;
}

// The name a caller asks for: the whole text, or the text between a
// leading "%" and the next one.
bool wanted_name(const char* name, std::string_view* out) {
  if (name == nullptr || *name == 0) return false;
  if (name[0] == '%') {
    const char* close = std::strchr(name + 1, '%');
    if (close == nullptr) return false;
    *out = std::string_view(name + 1, close - (name + 1));
  } else {
    *out = std::string_view(name);
  }
  return !out->empty();
}

// Index of the first entry whose name (the text before its "=") is name.
int find_entry(std::string_view name, size_t* value_at = nullptr) {
  EnvTable& t = table();
  for (int i = 0; i < t.count && t.text[i] != 0; ++i) {
    std::string_view s;
    if (!mem::text_at(t.text[i], &s)) continue;
    size_t eq = s.find('=');
    if (eq == std::string_view::npos || eq != name.size()) continue;
    if (s.compare(0, eq, name) != 0) continue;
    if (value_at) *value_at = eq + 1;
    return i;
  }
  return -1;
}

farptr lookup(const char* name) {
  EnvTable& t = table();
  std::string_view n;
  if (!t.initialised || !wanted_name(name, &n)) return 0;
  size_t value_at = 0;
  int i = find_entry(n, &value_at);
  return i < 0 ? 0 : mem::add(t.text[i], static_cast<int64_t>(value_at));
}

void release(int i) {
  EnvTable& t = table();
  if (t.owned[i] && t.text[i] != 0) mem::free(qn::fpsel(t.text[i]));
  t.owned[i] = 0;
}

// The far pointer an entry keeps for a text: a copy in copy mode, else
// the caller's own text, which must lie wholly in emulated memory.
bool entry_text(const char* text, farptr* fp) {
  size_t len = std::strlen(text);
  if (table().copy_mode) {
    *fp = mem::copy_text(std::string_view(text, len));
    return *fp != 0;
  }
  farptr own = mem::far(text);
  if (own == 0 || mem::ptr(own, static_cast<uint32_t>(len + 1)) == nullptr) return false;
  *fp = own;
  return true;
}

int16_t put_text(const char* text) {
  EnvTable& t = table();
  if (!t.initialised || text == nullptr || *text == 0) return -1;
  const char* eq = std::strchr(text, '=');
  if (eq == nullptr || eq == text) return -1;
  std::string_view name(text, eq - text);
  bool has_value = eq[1] != 0;
  int i = find_entry(name);
  if (i >= 0) {
    if (has_value) {
      farptr fp = 0;
      if (!entry_text(text, &fp)) return -1;
      release(i);
      t.text[i] = fp;
      t.owned[i] = t.copy_mode ? 1 : 0;
    } else {
      // An empty value removes the variable.
      release(i);
      for (int k = i; k < t.count; ++k) {
        t.text[k] = t.text[k + 1];
        t.owned[k] = t.owned[k + 1];
      }
      --t.count;
    }
    return 0;
  }
  if (!has_value) return 0;
  if (t.count >= t.capacity) return -1;
  farptr fp = 0;
  if (!entry_text(text, &fp)) return -1;
  t.text[t.count] = fp;
  t.owned[t.count] = t.copy_mode ? 1 : 0;
  ++t.count;
  t.text[t.count] = 0;
  t.owned[t.count] = 0;
  return 0;
}

// The process environment copied into one block; no text crosses a 64 KB
// boundary, so each is addressable through one selector.
bool copy_environment(std::vector<farptr>* texts) {
  std::vector<std::string_view> src;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    size_t len = std::strlen(*e);
    if (len + 1 <= mem::kUnit) src.emplace_back(*e, len);
  }
  std::vector<uint32_t> at;
  uint32_t pos = 0;
  for (std::string_view s : src) {
    uint32_t need = static_cast<uint32_t>(s.size() + 1);
    if (pos % mem::kUnit + need > mem::kUnit) pos += mem::kUnit - pos % mem::kUnit;
    at.push_back(pos);
    pos += need;
  }
  if (src.empty()) return true;
  uint32_t units = (pos + mem::kUnit - 1) / mem::kUnit;
  uint16_t sel = units <= 1 ? mem::alloc(pos) : mem::alloc_huge(units, pos);
  if (sel == 0) return false;
  farptr base = qn::mkfp(sel, 0);
  uint8_t* p = mem::at(base, pos);
  for (size_t i = 0; i < src.size(); ++i) {
    std::memcpy(p + at[i], src[i].data(), src[i].size());
    p[at[i] + src[i].size()] = 0;
    texts->push_back(mem::add(base, at[i]));
  }
  return true;
}

}  // namespace

QN_EXPORT int16_t INITENV() {
  EnvTable& t = table();
  if (t.initialised) return -1;
  if (environ == nullptr) return -1;
  try {
    std::vector<farptr> texts;
    if (!copy_environment(&texts)) return -1;
    int count = static_cast<int>(texts.size());
    t.capacity = count + qn::env::kExtraEntries;
    t.owned.assign(t.capacity + 1, 0);
    t.text.assign(t.capacity + 1, 0);
    for (int i = 0; i < count; ++i) t.text[i] = texts[i];
    t.count = count;
  } catch (const std::bad_alloc&) {
    t.text.clear();
    t.owned.clear();
    t.capacity = t.count = 0;
    return -1;
  }
  t.initialised = true;
  return 0;
}

QN_EXPORT uint32_t GETENV(const char* name) { return lookup(name); }
QN_EXPORT uint32_t _GETENV(const char* name) { return lookup(name); }

QN_EXPORT int16_t LOADENV(const char* name, char* buffer, int16_t* size) {
  if (!table().initialised || name == nullptr || buffer == nullptr || size == nullptr || *size < 1) return -1;
  const int room = *size;
  std::memset(buffer, 0, room);
  std::string_view value;
  if (!mem::text_at(lookup(name), &value)) {
    *size = 0;
    return -1;
  }
  int n = static_cast<int>(value.size());
  if (n + 1 <= room) {
    std::memcpy(buffer, value.data(), n);
    *size = static_cast<int16_t>(n);
    return static_cast<int16_t>(n);
  }
  std::memcpy(buffer, value.data(), room - 1);
  *size = static_cast<int16_t>(n);
  return -1;
}

QN_EXPORT int16_t _PUTENV(const char* text) { return put_text(text); }

QN_EXPORT int16_t KEEPENV(const char* name, const char* value) {
  EnvTable& t = table();
  if (!t.initialised || name == nullptr || value == nullptr) return -1;
  std::string built;
  try {
    built.reserve(std::strlen(name) + std::strlen(value) + 2);
    built.append(name).append("=").append(value);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  t.copy_mode = true;
  int16_t rc = put_text(built.c_str());
  t.copy_mode = false;
  return rc;
}

// ---- The load path -------------------------------------------------------

extern "C" {
QN_API uint32_t _LOADPATH = 0;
}

namespace {

constexpr uint32_t kLoadPathBytes = 128;
alignas(4) char load_path[kLoadPathBytes];

farptr load_path_far() {
  static uint16_t sel = mem::adopt(load_path, kLoadPathBytes);
  return sel == 0 ? 0 : qn::mkfp(sel, 0);
}

// The engine names files the DOS way: by the drive that covers the
// native path (drive C: is the root unless the settings map it).
std::string dos_path(const std::string& native) {
  std::string mapped = qn::dos::to_dos(native);
  if (!mapped.empty()) return mapped;
  std::string out = "C:";
  for (char c : native) out += c == '/' ? '\\' : c;
  return out;
}

int16_t no_load_path() {
  qn::ui::message_box(0, "Cannot find loadpath", "Error getproc",
                      qn::ui::MB_OK | qn::ui::MB_TASKMODAL | qn::ui::MB_ICONSTOP);
  std::memset(load_path, 0, kLoadPathBytes);
  load_path[0] = '.';
  _LOADPATH = load_path_far();
  KEEPENV("LOADPATH", ".");
  return 0;
}

}  // namespace

QN_EXPORT int16_t _GETPROGP() {
  qn::mod::hmodule h = 0;
  for (const char* program : {"WQUARN", "QNPDS", "QRNSHELL"})
    if ((h = qn::mod::handle(program)) != 0) break;
  std::string file = h != 0 ? qn::mod::file_name(h) : std::string();
  if (file.empty()) return no_load_path();
  std::string path = dos_path(file);
  size_t cut = path.find_last_of("\\:");
  std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  // The buffer must hold the whole directory; a shorter, cut one would
  // name another directory.
  if (dir.empty() || dir.size() + 1 > kLoadPathBytes) return no_load_path();
  std::memset(load_path, 0, kLoadPathBytes);
  std::memcpy(load_path, dir.data(), dir.size());
  _LOADPATH = load_path_far();
  return KEEPENV("LOADPATH", load_path);
}

// ---- Start-up text expansion ---------------------------------------------

QN_EXPORT void EXPENV(uint8_t* bins2) {
  namespace b2 = qn::bins2;
  if (bins2 == nullptr) return;
  farptr area = mem::far(bins2);
  if (area == 0 || mem::ptr(area, qn::block_size(qn::Blk::BINS2)) == nullptr) return;
  uint8_t* text = bins2;                   // length byte, then the text
  uint8_t* work = bins2 + b2::STARTUP_WORK;  // the same, while it is rewritten
  constexpr uint32_t kLast = b2::STARTUP_WORK - 2;  // last text position; the NUL may follow

  // The length byte holds the low 8 bits of the length; a longer text is
  // measured up to its NUL.
  uint32_t n = text[b2::STARTUP_TEXT_LENGTH.off];
  const void* nul = std::memchr(text + b2::STARTUP_TEXT, 0, kLast);
  uint32_t measured = nul ? uint32_t(static_cast<const uint8_t*>(nul) - (text + b2::STARTUP_TEXT)) : kLast;
  if (measured > n && (measured & 0xFF) == n) n = measured;
  if (n > kLast) n = kLast;
  if (n == 0 || std::memchr(text + b2::STARTUP_TEXT, '%', n) == nullptr) return;

  std::memcpy(work, text, n + 1);
  uint32_t i = 1, j = 1, high = 1;
  bool overflow = false;
  auto put = [&](const uint8_t* from, uint32_t len) {
    if (j + len - 1 > kLast) {
      overflow = true;
      return;
    }
    std::memmove(text + j, from, len);
    j += len;
    if (j > high) high = j;
  };
  while (i <= n && !overflow) {
    uint8_t c = work[i];
    const void* close = c == '%' ? std::memchr(work + i + 1, '%', n - i) : nullptr;
    if (close == nullptr) {
      put(&c, 1);
      ++i;
      continue;
    }
    uint32_t k = uint32_t(static_cast<const uint8_t*>(close) - (work + i));
    std::string ref(reinterpret_cast<const char*>(work + i), k + 1);  // "%NAME%"
    std::string_view value;
    if (mem::text_at(_GETENV(ref.c_str()), &value)) {
      put(reinterpret_cast<const uint8_t*>(value.data()), static_cast<uint32_t>(value.size()));
      i += k + 1;
    } else {
      // Unknown: the opening sign and the name stay; the closing sign is
      // read next and may open a further reference.
      put(work + i, k);
      i += k;
    }
  }
  if (overflow) {
    // The expanded text would run into the work area: keep the text as it
    // was, references and all.
    std::memcpy(text, work, n + 1);
    std::memset(text + n + 1, 0, (high > n + 1 ? high : n + 2) - (n + 1));
    return;
  }
  text[j] = 0;
  text[b2::STARTUP_TEXT_LENGTH.off] = static_cast<uint8_t>((j - 1) & 0xFF);
}

// ---- Break signal and operating-system command rule ----------------------

QN_EXPORT void QUARNBREAK(uint16_t, uint16_t) {
  uint32_t previous = 0;
  uint16_t previous_action = 0;
  DOSSETSIGHANDLER(0, &previous, &previous_action, 4, 1);
  DOSSETSIGHANDLER(0, &previous, &previous_action, 4, 4);
  qn::mod::hmodule keyboard = qn::mod::handle("QNKEYIN");
  if (keyboard == 0) keyboard = qn::mod::load("QNKEYIN");
  auto* flag = static_cast<int16_t*>(keyboard ? qn::mod::sym(keyboard, "_BREAK_HIT_FLAG") : nullptr);
  if (flag) *flag = 0;
  if (auto* break_ctl = qn::host::bind<void()>("BREAK_CTL", "QNCORE")) break_ctl();
  if (flag) *flag = 1;
}

QN_EXPORT int16_t OSCMDNO() {
  if (qn::block_far(qn::Blk::PENVIR) == 0 || qn::block_far(qn::Blk::ENVIR) == 0) return 0;
  int16_t rule = qn::penvir::OS_COMMAND_RULE.get();
  if (rule == 2) return 1;
  if (rule == 1 && qn::envir::PROCEDURE_INPUT.get() == 0) return 1;
  return 0;
}
