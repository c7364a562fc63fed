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
  static const int buttons[6][3] = {{IDOK, IDOK, IDOK},          {IDOK, IDCANCEL, IDCANCEL},
                                    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                    {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
  unsigned type = style & MB_TYPEMASK;
  if (type > 5) type = 0;
  unsigned def = (style & MB_DEFMASK) >> 8;
  if (def > 2) def = 0;
  return buttons[type][def];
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
  } else {
    b.answer = default_answer(style);
  }
  // Standard output is buffered: what was written before the box comes
  // first when both streams go to one place.
  if (!s.quiet) std::fflush(stdout);
  if (!s.quiet)
    std::fprintf(stderr, "[%s] %s -> %s%s\n", b.caption.c_str(), b.text.c_str(),
                 answer_name(b.answer), b.scripted ? "" : " (default)");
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
