// Modal dialogs, headless.
#include "qn/dialog.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace qn::dlg {
namespace {

struct Running {
  std::map<uint16_t, std::string> items;
  bool ended = false;
  int result = 0;
};

struct State {
  std::vector<Template> templates;
  std::deque<Answer> answers;
  std::vector<Shown> shown;
  std::map<win::hwnd, Running> running;
};

State& S() {
  static State s;
  return s;
}

const Template* find(const char* module, const char* name) {
  for (const Template& t : S().templates)
    if (t.name == name && (module == nullptr || t.module == module)) return &t;
  return nullptr;
}

}  // namespace

void add_template(const Template& t) { S().templates.push_back(t); }

int dialog_box(const char* module, const char* name, win::hwnd owner, DlgProc proc, uint32_t param) {
  const Template* t = name ? find(module, name) : nullptr;
  if (t == nullptr || proc == nullptr) return -1;
  Template tpl = *t;
  win::hwnd dlg = win::create("#dialog", proc, owner);
  if (dlg == 0) return -1;
  win::set_text(dlg, tpl.caption.c_str());
  Running& r = S().running[dlg];
  uint16_t default_button = 2;  // Cancel when the template names no default
  for (const Control& c : tpl.controls) {
    r.items[c.id] = c.text;
    if (c.kind == Kind::DefaultButton) default_button = c.id;
  }
  proc(dlg, WM_INITDIALOG, 0, param);
  Shown s;
  s.name = tpl.name;
  s.caption = tpl.caption;
  s.items = S().running[dlg].items;
  Answer a;
  a.press = default_button;
  if (!S().answers.empty()) {
    a = S().answers.front();
    S().answers.pop_front();
    s.scripted = true;
  }
  if (!S().running[dlg].ended) {
    for (auto& [id, text] : a.items) S().running[dlg].items[id] = text;
    proc(dlg, win::WM_COMMAND, a.press, 0);
  }
  Running done = S().running[dlg];
  S().running.erase(dlg);
  win::destroy(dlg);
  s.result = done.ended ? done.result : 0;
  std::fprintf(stderr, "dialog %s \"%s\": button %u pressed%s, result %d\n", tpl.name.c_str(), tpl.caption.c_str(),
               unsigned(a.press), s.scripted ? "" : " (default)", s.result);
  S().shown.push_back(s);
  return s.result;
}

bool end_dialog(win::hwnd dlg, int result) {
  auto it = S().running.find(dlg);
  if (it == S().running.end()) return false;
  it->second.ended = true;
  it->second.result = result;
  return true;
}

bool set_item_text(win::hwnd dlg, uint16_t id, const char* text) {
  auto it = S().running.find(dlg);
  if (it == S().running.end()) return false;
  it->second.items[id] = text ? text : "";
  return true;
}

std::string item_text(win::hwnd dlg, uint16_t id) {
  auto it = S().running.find(dlg);
  if (it == S().running.end()) return {};
  auto item = it->second.items.find(id);
  return item == it->second.items.end() ? std::string() : item->second;
}

int32_t item_int(win::hwnd dlg, uint16_t id, bool* ok) {
  std::string t = item_text(dlg, id);
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  bool good = !t.empty() && end && *end == 0;
  if (ok) *ok = good;
  return good ? static_cast<int32_t>(v) : 0;
}

bool set_item_int(win::hwnd dlg, uint16_t id, int32_t value) {
  return set_item_text(dlg, id, std::to_string(value).c_str());
}

void push_answer(const Answer& a) { S().answers.push_back(a); }

std::vector<Shown>& shown() { return S().shown; }

}  // namespace qn::dlg
