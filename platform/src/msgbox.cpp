#include "qn/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace qn::ui {
namespace {

struct State {
  std::deque<int> answers;
  std::vector<Box> shown;
  bool quiet = false;
  bool env_read = false;
  int beeps = 0;
  void (*bell)() = nullptr;
  BoxPresenter presenter = nullptr;
};

State& state() {
  static State s;
  return s;
}

void read_env(State& s) {
  if (s.env_read) return;
  s.env_read = true;
  const char* e = std::getenv("QUARN_ANSWERS");
  if (e == nullptr) return;
  while (*e) {
    char* end = nullptr;
    long v = std::strtol(e, &end, 10);
    if (end == e) break;
    s.answers.push_back(static_cast<int>(v));
    e = end;
    while (*e == ',' || *e == ' ') ++e;
  }
}

int default_answer(unsigned style) {
  size_t def = 0;
  std::vector<Button> b = buttons_of(style, &def);
  return b[def].answer;
}

const char* answer_name(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

}  // namespace

std::vector<Button> buttons_of(unsigned style, size_t* default_index) {
  static const Button kOk{IDOK, "&OK"}, kCancel{IDCANCEL, "&Cancel"}, kAbort{IDABORT, "&Abort"},
      kRetry{IDRETRY, "&Retry"}, kIgnore{IDIGNORE, "&Ignore"}, kYes{IDYES, "&Yes"}, kNo{IDNO, "&No"};
  std::vector<Button> b;
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: b = {kOk, kCancel}; break;
    case MB_ABORTRETRYIGNORE: b = {kAbort, kRetry, kIgnore}; break;
    case MB_YESNOCANCEL: b = {kYes, kNo, kCancel}; break;
    case MB_YESNO: b = {kYes, kNo}; break;
    case MB_RETRYCANCEL: b = {kRetry, kCancel}; break;
    default: b = {kOk}; break;
  }
  size_t def = (style & MB_DEFMASK) >> 8;
  if (def >= b.size()) def = b.size() - 1;
  if (default_index) *default_index = def;
  return b;
}

void set_box_presenter(BoxPresenter p) { state().presenter = p; }

int message_box(unsigned owner, const char* text, const char* caption, unsigned style) {
  State& s = state();
  read_env(s);
  Box b;
  b.text = text ? text : "";
  b.caption = caption ? caption : "Error";
  b.style = style;
  if (!s.answers.empty()) {
    b.answer = s.answers.front();
    s.answers.pop_front();
    b.scripted = true;
  } else if (int chosen = s.presenter ? s.presenter(b) : 0; chosen != 0) {
    b.answer = chosen;
    b.asked = true;
  } else {
    b.answer = default_answer(style);
  }
  // Standard output is buffered: what was written before the box comes
  // first when both streams go to one place.
  if (!s.quiet) std::fflush(stdout);
  if (!s.quiet)
    std::fprintf(stderr, "[%s] %s -> %s%s\n", b.caption.c_str(), b.text.c_str(),
                 answer_name(b.answer), b.scripted || b.asked ? "" : " (default)");
  s.shown.push_back(b);
  return b.answer;
}

void beep() {
  ++state().beeps;
  if (state().bell) state().bell();
}
int beep_count() { return state().beeps; }
void set_bell(void (*bell)()) { state().bell = bell; }

void push_answer(int id) { state().answers.push_back(id); }
std::vector<Box>& boxes() { return state().shown; }
void clear_boxes() { state().shown.clear(); }
void set_quiet(bool quiet) { state().quiet = quiet; }
bool quiet() { return state().quiet; }

}  // namespace qn::ui
