#include "qn/dialog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "qn/msgbox.h"

namespace qn::dlg {
namespace {

struct Ctl {
  uint16_t id = 0;
  Kind kind = Kind::Button;
  win::hwnd wnd = 0;
  std::string text;  // caption, or the edit field
  std::vector<std::string> items;
  int selection = CB_ERR;
  int limit = 0;
};

struct Dialog {
  const Template* tpl = nullptr;
  DlgProc proc = nullptr;
  std::vector<Ctl> controls;
  bool ended = false;
  int result = 0;
};

struct State {
  std::map<std::string, std::vector<Template>> templates;  // module -> templates
  std::map<win::hwnd, Dialog> dialogs;
  std::vector<win::hwnd> stack;  // dialogs being shown, innermost last
  std::deque<std::vector<Step>> scripts;
  std::vector<Shown> shown;
  bool env_read = false;
  Presenter presenter = nullptr;
};

State& st() {
  static State s;
  return s;
}

std::string upper(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// QUARN_DIALOGS: the button pressed in each dialog shown, in turn.
void read_env(State& s) {
  if (s.env_read) return;
  s.env_read = true;
  const char* e = std::getenv("QUARN_DIALOGS");
  if (e == nullptr) return;
  while (*e) {
    char* end = nullptr;
    long v = std::strtol(e, &end, 10);
    if (end == e) break;
    s.scripts.push_back({Step{Step::Click, static_cast<uint16_t>(v), 0, {}}});
    e = end;
    while (*e == ',' || *e == ' ') ++e;
  }
}

Dialog* dialog(win::hwnd d) {
  auto it = st().dialogs.find(d);
  return it == st().dialogs.end() ? nullptr : &it->second;
}

Ctl* control(win::hwnd d, uint16_t id) {
  Dialog* g = dialog(d);
  if (g == nullptr) return nullptr;
  for (Ctl& c : g->controls)
    if (c.id == id) return &c;
  return nullptr;
}

bool is_combo(const Ctl* c) { return c && (c->kind == Kind::DropList || c->kind == Kind::Combo); }

int32_t dialog_wndproc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  Dialog* g = dialog(wnd);
  if (g && g->proc) return g->proc(wnd, message, wparam, lparam);
  return 0;
}

int32_t control_wndproc(win::hwnd, uint16_t, uint16_t, uint32_t) { return 0; }

void command(win::hwnd d, const Ctl& c, uint16_t code) {
  win::send(d, win::WM_COMMAND, c.id, static_cast<uint32_t>(code) << 16 | c.wnd);
}

// Plays one step; false when it names no control it can act on.
bool play(win::hwnd d, const Step& s) {
  Ctl* c = control(d, s.id);
  if (c == nullptr) return false;
  switch (s.op) {
    case Step::Click:
      if (c->kind != Kind::Button && c->kind != Kind::DefaultButton) return false;
      command(d, *c, BN_CLICKED);
      return true;
    case Step::Select:
      if (!is_combo(c) || s.index < 0 || s.index >= static_cast<int>(c->items.size())) return false;
      c->selection = s.index;
      c->text = c->items[static_cast<size_t>(s.index)];
      command(d, *c, CBN_SELCHANGE);
      return true;
    case Step::Type:
      if (c->kind != Kind::Combo) return false;
      c->text = s.text;
      if (c->limit > 0 && static_cast<int>(c->text.size()) > c->limit) c->text.resize(static_cast<size_t>(c->limit));
      command(d, *c, CBN_EDITCHANGE);
      return true;
  }
  return false;
}

void say(const Template& t, const char* what, bool scripted) {
  if (ui::quiet()) return;
  std::fflush(stdout);  // what was written before comes first
  std::fprintf(stderr, "[%s] dialog %s: %s%s\n", t.caption ? t.caption : "", t.name ? t.name : "", what,
               scripted ? "" : " (default)");
}

}  // namespace

void add_templates(const char* module, const Template* t, size_t count) {
  auto& v = st().templates[upper(module)];
  for (size_t i = 0; i < count; ++i) v.push_back(t[i]);
}

const Template* find_template(const char* module, const char* name) {
  auto it = st().templates.find(upper(module));
  if (it == st().templates.end()) return nullptr;
  std::string n = upper(name);
  for (const Template& t : it->second)
    if (upper(t.name) == n) return &t;
  return nullptr;
}

int dialog_box(const char* module, const char* name, win::hwnd owner, DlgProc proc, uint32_t param) {
  const Template* t = find_template(module, name);
  if (t == nullptr || proc == nullptr) return -1;
  State& s = st();
  read_env(s);
  win::hwnd d = win::create("#32770", &dialog_wndproc, owner);
  if (d == 0) return -1;
  win::set_text(d, t->caption);
  Dialog& g = s.dialogs[d];
  g.tpl = t;
  for (size_t i = 0; i < t->count; ++i) {
    Ctl c;
    c.id = t->controls[i].id;
    c.kind = t->controls[i].kind;
    c.text = t->controls[i].text ? t->controls[i].text : "";
    c.wnd = win::create("qn_dlgitem", &control_wndproc, d);
    g.controls.push_back(c);
  }
  s.stack.push_back(d);
  // The procedure is set only now, so that creating the windows sends it
  // nothing before WM_INITDIALOG.
  g.proc = proc;
  proc(d, WM_INITDIALOG, 0, param);

  bool scripted = false;
  if (!dialog(d)->ended && !s.scripts.empty()) {
    std::vector<Step> steps = s.scripts.front();
    s.scripts.pop_front();
    scripted = true;
    for (const Step& step : steps) {
      if (dialog(d)->ended) break;
      if (!play(d, step)) {
        char what[80];
        std::snprintf(what, sizeof what, "no control %u for this step", step.id);
        say(*t, what, true);
      }
    }
  }
  // The user, where a face shows the dialog; asked again while the
  // dialog stays open (a button that only changes something in it).
  bool asked = false;
  for (int round = 0; s.presenter && !dialog(d)->ended && round < 1000; ++round) {
    View v;
    v.caption = win::text_of(d);
    for (const Ctl& c : dialog(d)->controls) v.fields.push_back({c.id, c.kind, c.text, c.items, c.selection, c.limit});
    std::vector<Step> steps;
    if (!s.presenter(v, &steps) || steps.empty()) break;
    asked = true;
    for (const Step& step : steps) {
      if (dialog(d)->ended) break;
      if (step.op == Step::Click)
        if (const Ctl* c = control(d, step.id)) say(*t, (c->text + " pressed").c_str(), true);
      play(d, step);
    }
  }
  if (asked) scripted = true;
  if (!dialog(d)->ended) {
    // Nobody answers: the default button is pressed.
    for (const Ctl& c : dialog(d)->controls) {
      if (c.kind != Kind::DefaultButton) continue;
      char what[128];
      std::snprintf(what, sizeof what, "%s pressed", c.text.c_str());
      say(*t, what, false);
      command(d, c, BN_CLICKED);
      break;
    }
  }
  Dialog& done = *dialog(d);
  if (!done.ended) {
    say(*t, "closed, nothing ended it", false);
    done.ended = true;
    done.result = ui::IDCANCEL;
  }
  Shown sh;
  sh.name = t->name ? t->name : "";
  sh.caption = win::text_of(d);
  sh.result = done.result;
  sh.scripted = scripted;
  for (const Ctl& c : done.controls) sh.texts.emplace_back(c.id, c.text);
  int result = done.result;
  s.stack.pop_back();
  for (const Ctl& c : done.controls) win::destroy(c.wnd);
  s.dialogs.erase(d);
  win::destroy(d);
  s.shown.push_back(std::move(sh));
  return result;
}

bool end_dialog(win::hwnd d, int result) {
  Dialog* g = dialog(d);
  if (g == nullptr) return false;
  g->ended = true;
  g->result = result;
  return true;
}

win::hwnd current() { return st().stack.empty() ? 0 : st().stack.back(); }

win::hwnd item(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return c ? c->wnd : 0;
}

bool set_item_text(win::hwnd d, uint16_t id, const char* text) {
  Ctl* c = control(d, id);
  if (c == nullptr) return false;
  c->text = text ? text : "";
  return true;
}

std::string item_text(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return c ? c->text : std::string();
}

int combo_add(win::hwnd d, uint16_t id, const std::string& text) {
  Ctl* c = control(d, id);
  if (!is_combo(c)) return CB_ERR;
  c->items.push_back(text);
  return static_cast<int>(c->items.size()) - 1;
}

int combo_insert(win::hwnd d, uint16_t id, int index, const std::string& text) {
  Ctl* c = control(d, id);
  if (!is_combo(c) || index > static_cast<int>(c->items.size())) return CB_ERR;
  if (index < 0) index = static_cast<int>(c->items.size());
  c->items.insert(c->items.begin() + index, text);
  if (c->selection >= index) ++c->selection;
  return index;
}

int combo_delete(win::hwnd d, uint16_t id, int index) {
  Ctl* c = control(d, id);
  if (!is_combo(c) || index < 0 || index >= static_cast<int>(c->items.size())) return CB_ERR;
  c->items.erase(c->items.begin() + index);
  if (c->selection == index) c->selection = CB_ERR;
  else if (c->selection > index) --c->selection;
  return static_cast<int>(c->items.size());
}

int combo_count(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return is_combo(c) ? static_cast<int>(c->items.size()) : CB_ERR;
}

std::string combo_item(win::hwnd d, uint16_t id, int index) {
  Ctl* c = control(d, id);
  if (!is_combo(c) || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[static_cast<size_t>(index)];
}

int combo_select(win::hwnd d, uint16_t id, int index) {
  Ctl* c = control(d, id);
  if (!is_combo(c)) return CB_ERR;
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    c->selection = CB_ERR;
    return CB_ERR;
  }
  c->selection = index;
  c->text = c->items[static_cast<size_t>(index)];
  return index;
}

int combo_selection(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return is_combo(c) ? c->selection : CB_ERR;
}

bool combo_limit(win::hwnd d, uint16_t id, int chars) {
  Ctl* c = control(d, id);
  if (!is_combo(c)) return false;
  c->limit = chars < 0 ? 0 : chars;
  return true;
}

void push_script(const std::vector<Step>& steps) { st().scripts.push_back(steps); }

void set_presenter(Presenter p) { st().presenter = p; }

std::vector<Shown>& shown() { return st().shown; }

}  // namespace qn::dlg
