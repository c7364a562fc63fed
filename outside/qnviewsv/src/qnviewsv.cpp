// QNVIEWSV, the engine's side of the hot screen: the engine's report
// output reaches QNVIEW1 through it.
//
//   LAUNCHHOT(forms state)        GETSTORENAME, then LAUNCHHOTINSTANCE
//   ADDTOHOT(length, record, go)  the record without its carriage-control
//                                 byte, as one line (ADDHOTLINE)
//   TO_HOTSCRN(text, length, go)  a formatted line, as one line
//   SVTABFL(name, 8 bytes)        the file name read after FILE, kept as
//                                 the window's title
//   SETHOTTITLE(name)             the same for a zero-ended name (VIEW HOT)
//   HSEOR()                       the end of the report: FLASHSCREEN,
//                                 SETSCROLL and the title
//   SETHOTDONE()                  called by QNVIEW1 when the user ended
//                                 the hot screen: logged; the next launch
//                                 starts a new one
//
// QNVIEW1 is loaded by name at the first launch; without it every entry
// is a logged no-op and the engine goes on as without a hot screen.  A
// line of no bytes goes as one blank, since the hot screen takes no line
// of length 0; a line of more than 32,766 bytes goes in pieces of that
// size, in order.
#include <cstdint>
#include <cstring>
#include <string>

#include "qn/api.h"
#include "qn/log.h"
#include "qn/module.h"

QN_EXPORT void LAUNCHHOT(const uint8_t* forms_state);
QN_EXPORT void ADDTOHOT(const int16_t* length, const uint8_t* record, const int16_t* flag);
QN_EXPORT void TO_HOTSCRN(const uint8_t* text, const int16_t* length, const int16_t* flag);
QN_EXPORT void SVTABFL(const char* name);
QN_EXPORT void SETHOTTITLE(const char* name);
QN_EXPORT void HSEOR();
QN_EXPORT void SETHOTDONE();

namespace {

using namespace qn;

struct View1 {
  uint16_t (*launch)(const char*) = nullptr;
  void (*add)(int16_t, const char*, const int16_t*) = nullptr;
  void (*flash)() = nullptr;
  void (*scroll)() = nullptr;
  const char* (*store_name)() = nullptr;
  void (*title)(const char*) = nullptr;
  bool ok = false;
};

// QNVIEW1's entries, bound once; a missing module or entry is logged once.
const View1& view1() {
  static const View1 v = [] {
    View1 r;
    const mod::hmodule h = mod::load("QNVIEW1");
    if (h == 0) {
      log::write("QNVIEWSV: QNVIEW1 cannot be loaded; the hot screen is not shown");
      return r;
    }
    r.launch = reinterpret_cast<uint16_t (*)(const char*)>(mod::sym(h, "LAUNCHHOTINSTANCE"));
    r.add = reinterpret_cast<void (*)(int16_t, const char*, const int16_t*)>(mod::sym(h, "ADDHOTLINE"));
    r.flash = reinterpret_cast<void (*)()>(mod::sym(h, "FLASHSCREEN"));
    r.scroll = reinterpret_cast<void (*)()>(mod::sym(h, "SETSCROLL"));
    r.store_name = reinterpret_cast<const char* (*)()>(mod::sym(h, "GETSTORENAME"));
    r.title = reinterpret_cast<void (*)(const char*)>(mod::sym(h, "SETWINDOWNAME"));
    r.ok = r.launch && r.add && r.flash && r.scroll && r.store_name && r.title;
    if (!r.ok) log::write("QNVIEWSV: QNVIEW1 lacks an entry of the hot screen; the hot screen is not shown");
    return r;
  }();
  return v;
}

bool launched = false;
bool user_done = false;  // the user ended the last hot screen
std::string title;

void add_line(const char* text, size_t n) {
  const View1& v = view1();
  if (!v.ok || !launched) return;
  const int16_t go = 1;
  if (n == 0) {
    v.add(1, " ", &go);
    return;
  }
  constexpr size_t kMost = 32766;
  for (size_t at = 0; at < n; at += kMost) {
    const size_t piece = n - at < kMost ? n - at : kMost;
    v.add(static_cast<int16_t>(piece), text + at, &go);
  }
}

}  // namespace

void LAUNCHHOT(const uint8_t*) {
  const View1& v = view1();
  if (!v.ok) return;
  const char* name = v.store_name();
  if (name == nullptr || *name == '\0') {
    log::write("QNVIEWSV: no store file can be made for the hot screen; it is not shown");
    launched = false;
    return;
  }
  user_done = false;
  launched = v.launch(name) != 0;
  if (!launched) log::writef("QNVIEWSV: the hot screen did not open on %s", name);
  title.clear();
}

void ADDTOHOT(const int16_t* length, const uint8_t* record, const int16_t* flag) {
  if (!length || !record || !flag || *flag == 0 || *length <= 0) return;
  add_line(reinterpret_cast<const char*>(record) + 1, static_cast<size_t>(*length - 1));
}

void TO_HOTSCRN(const uint8_t* text, const int16_t* length, const int16_t* flag) {
  if (!length || !text || !flag || *flag == 0 || *length < 0) return;
  add_line(reinterpret_cast<const char*>(text), static_cast<size_t>(*length));
}

void SVTABFL(const char* name) {
  if (!name) return;
  std::string n(name, strnlen(name, 8));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  title = n;
}

void SETHOTTITLE(const char* name) { title = name ? name : ""; }

// Whether the user ended the hot screen last launched.
QN_EXPORT int16_t HOTDONE() { return user_done ? 1 : 0; }

void HSEOR() {
  const View1& v = view1();
  if (!v.ok || !launched) return;
  v.flash();
  v.scroll();
  if (!title.empty()) v.title(title.c_str());
}

void SETHOTDONE() {
  log::write("QNVIEWSV: SETHOTDONE: the user ended the hot screen");
  user_done = true;
}
