/*
 * Settles message boxes without drawing them. message_box takes the first answer it gets from a
 * queued key script, then a queued number, then a presenter if one is set, and last the default
 * button of the style; it then logs the box and adds it to a list that callers can read back. Key
 * scripts run through a message loop of their own, so hooks and filters see each key before the
 * box does. The queues, the list and the settings live in one process-wide State, so scripts must
 * be pushed before the box they are meant for.
 */
#include "qn/msgbox.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cctype>
#include <deque>

#include "qn/modal_keys.h"
#include "qn/win.h"

namespace qn::ui {
namespace {

struct State {
  std::deque<int> answers;
  std::deque<std::vector<uint8_t>> keys;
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

// Runs at the first box, so numbers from the environment queue up behind answers pushed before it.
// "6, 7,2" gives 6, 7 and 2; "6,x,2" gives only 6, because parsing ends at the first piece that is
// not a number.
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

// buttons_of returns at least one button and an index inside the list, so b[def] needs no check.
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

// The answer a key gives in a box of this style; 0 for none.
int key_answer(unsigned style, uint16_t vk) {
  size_t def = 0;
  const std::vector<Button> b = buttons_of(style, &def);
  if (vk == win::VK_RETURN) return b[def].answer;
  if (vk == win::VK_ESCAPE) {
    // Escape gives Cancel where the box has it and OK where OK is the only button. A Yes/No box
    // has neither, so the key gives 0 and the box stays open.
    for (const Button& x : b)
      if (x.answer == IDCANCEL) return IDCANCEL;
    return b.size() == 1 && b[0].answer == IDOK ? IDOK : 0;
  }
  // The letter behind the ampersand answers its button: the key code of a letter is its upper-case
  // ASCII code, so 'Y' (0x59) matches "&Yes".
  for (const Button& x : b) {
    const char* amp = std::strchr(x.text, '&');
    if (amp && amp[1] && std::toupper(static_cast<unsigned char>(amp[1])) == vk) return x.answer;
  }
  return 0;
}

int32_t box_proc(win::hwnd, uint16_t, uint16_t, uint32_t) { return 0; }

// Plays the keys through the box's loop: a window of the box has the
// focus, each key goes down and up as input, and every message the loop
// takes passes the hooks and the filters first.  The answer a key gave,
// 0 when none did.
int play_keys(unsigned style, const std::vector<uint8_t>& keys) {
  const win::hwnd back = win::focus();
  const win::hwnd box = win::create("#32770", &box_proc, 0);
  // Without a window the script gives no answer, and message_box goes on to its next source.
  if (box == 0) return 0;
  win::set_focus(box);
  int answer = 0;
  for (uint8_t vk : keys) {
    if (answer != 0) break;
    win::key_event(vk, 0, false, true);
    win::key_event(vk, 0, false, false);
    win::Msg m;
    bool quit = false;
    // The loop ends when the queue is empty or an answer came. The limit of 10000 messages per key
    // stops it even when handlers keep posting new ones.
    for (int n = 0; n < 10000 && answer == 0 && win::peek(&m, true); ++n) {
      // A quit message belongs to the loop outside, so it is posted again, and the remaining keys
      // are dropped.
      if (m.message == win::WM_QUIT) {
        win::post_quit(m.wparam);
        quit = true;
        break;
      }
      if (win::call_msg_filter(m, win::MSGF_DIALOGBOX)) continue;
      if (win::pre_translate(m)) continue;
      if (m.wnd == box && m.message == win::WM_KEYDOWN) answer = key_answer(style, m.wparam);
      else if (m.wnd != box) win::dispatch(m);
    }
    if (quit) break;
  }
  win::destroy(box);
  // A handler may have destroyed the old focus window meanwhile.
  if (win::is_window(back)) win::set_focus(back);
  return answer;
}

}  // namespace

// Sends one key to a temporary box and tells whether a hook or filter took its key-down message.
// Taking only the key-up does not count, and the box gives no answer here.
bool box_key_taken(uint8_t vk) {
  const win::hwnd back = win::focus();
  const win::hwnd box = win::create("#32770", &box_proc, 0);
  if (box == 0) return false;
  win::set_focus(box);
  win::key_event(vk, 0, false, true);
  win::key_event(vk, 0, false, false);
  bool taken = false;
  win::Msg m;
  for (int n = 0; n < 10000 && win::peek(&m, true); ++n) {
    if (m.message == win::WM_QUIT) {
      win::post_quit(m.wparam);
      break;
    }
    const bool key_down = m.message == win::WM_KEYDOWN || m.message == win::WM_SYSKEYDOWN;
    if (win::call_msg_filter(m, win::MSGF_DIALOGBOX) || win::pre_translate(m)) {
      taken = taken || key_down;
      continue;
    }
    if (m.wnd != box) win::dispatch(m);
  }
  win::destroy(box);
  if (win::is_window(back)) win::set_focus(back);
  return taken;
}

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
  // The default index is held to the last button: index 2 in a two-button box becomes 1.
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
  int keyed = 0;
  if (!s.keys.empty()) {
    const std::vector<uint8_t> keys = s.keys.front();
    // The script leaves the queue before it is played, so a box opened by a hook meanwhile starts
    // with the next script.
    s.keys.pop_front();
    keyed = play_keys(style, keys);
  }
  if (keyed != 0) {
    b.answer = keyed;
    b.scripted = true;
  } else if (!s.answers.empty()) {
    b.answer = s.answers.front();
    s.answers.pop_front();
    b.scripted = true;
  } else if (int chosen = s.presenter ? s.presenter(b) : 0; chosen != 0) {
    // A presenter's 0 means no choice and leads to the default button. Only that last case is
    // logged as "(default)".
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

// Beeps are counted even when no bell is set.
void beep() {
  ++state().beeps;
  if (state().bell) state().bell();
}
int beep_count() { return state().beeps; }
void set_bell(void (*bell)()) { state().bell = bell; }

void push_answer(int id) { state().answers.push_back(id); }
void push_keys(const std::vector<uint8_t>& keys) { state().keys.push_back(keys); }
std::vector<Box>& boxes() { return state().shown; }
void clear_boxes() { state().shown.clear(); }
void set_quiet(bool quiet) { state().quiet = quiet; }
bool quiet() { return state().quiet; }

}  // namespace qn::ui
