// The terminal face: raw mode, drawing, keys, boxes and dialogs, lending
// the terminal to a program, and giving the terminal back.
#include "qn/face.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qn/codepage.h"
#include "qn/dialog.h"
#include "qn/ending.h"
#include "qn/gdi.h"
#include "qn/modal_keys.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/session.h"
#include "qn/win_order.h"
#include "qn/face/prompt.h"
#include "qn/commdlg.h"
#include "qn/face/common_face.h"
#include "qn/face/compose.h"
#include "qn/face/dialog_face.h"
#include "qn/face/keys.h"
#include "qn/face/screen.h"

namespace qn::face {
namespace {

constexpr int kDrawEveryMs = 16;   // while output streams: about 60 frames a second
constexpr int kEscapeWaitMs = 40;  // a lone Esc is the Esc key after this pause
constexpr uint8_t kF12 = win::VK_F1 + 11;

struct Face {
  bool on = false;
  int rows = 25, cols = 80;  // the cell window's shown rows and columns
  win::hwnd console = 0;
  win::hwnd frame = 0;
  termios saved{};
  int saved_stderr = -1;
  int log_stderr = -1;  // the log, while standard error is lent back
  ScreenPainter painter;
  KeyDecoder keys;
  uint64_t drawn_generation = ~0ull;
  win::Caret drawn_caret;
  bool drawn_visible = false;
  std::string title;
  std::chrono::steady_clock::time_point last_draw{}, last_input{};
  bool lent = false;   // a program runs on the terminal meanwhile
  bool modal = false;  // a box or dialog takes the keys meanwhile
  bool drawn_panel = false;  // the DDE server's status window is drawn
  uint64_t drawn_panel_generation = 0;
  // Drawing whole frames (no cell window of its own): the frame last
  // sized to the terminal and at what size, and where the focus was in
  // each top-level window and each modeless dialog when it was left.
  win::hwnd sized = 0;
  int sized_rows = 0, sized_cols = 0;
  std::map<win::hwnd, win::hwnd> frame_focus, dialog_focus;
  KeyEvent held;         // the key whose modifiers are still down
  bool holding = false;
  bool more = false;     // keys may wait in the decoder
};

Face face;

// What the signal handlers need, kept where they can reach it without
// allocating: the terminal modes and the bytes that end the face.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
termios saved_modes{};
termios raw_modes{};
bool modes_saved = false;
char restore_text[64] = "";
size_t restore_length = 0;
// What a signal that ends the process leaves: the screen cleared, the
// cursor at its top, the modes and the title as they were, so that the
// shell's next lines stand alone and nothing of a full screen (SCAN's,
// a form, a box) stays under them.
constexpr char kCleared[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[2J\x1b[H\x1b[23;0t";

void write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void write_all(const std::string& s) { write_all(s.data(), s.size()); }

// Leaves the cursor on the line below the console's last used row, in
// default colours, and the terminal's modes as they were.
void set_restore_text(int last_used_row, int terminal_rows) {
  int row = last_used_row + 2;  // 1-based: the line after it
  std::snprintf(restore_text, sizeof restore_text, "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[%d;1H%s\x1b[23;0t",
                std::min(row, std::max(1, terminal_rows)), row > terminal_rows ? "\n" : "");
  restore_length = std::strlen(restore_text);
}

volatile sig_atomic_t lent_out = 0;  // the terminal is lent to a program

// Async-signal-safe.
void give_back() {
  if (restore_length) write_all(restore_text, restore_length);
  if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

// Async-signal-safe: the terminal given back by a signal that ends the
// process.  While it is lent, the screen is the program's and is left as
// it stands.
void give_back_cleared() {
  if (restore_length == 0 || lent_out) {
    give_back();
    return;
  }
  write_all(kCleared, sizeof kCleared - 1);
  if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

void handle(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void on_fatal_signal(int sig) {
  give_back();
  handle(sig, SIG_DFL);
  raise(sig);
}

// SIGQUIT, sent to end the process at once: the terminal is given back
// cleared, then the signal takes its default course.
void on_quit_signal(int sig) {
  give_back_cleared();
  handle(sig, SIG_DFL);
  raise(sig);
}

// An end signal: what the streams hold is written out and the work files
// are removed before the terminal is given back, cleared.
void on_end_signal(int sig) {
  // A run that holds the end signals ends its work first; the engine ends
  // at its next pump.
  if (ending::defer_end_signal(sig)) return;
  ending::hard_end();
  on_quit_signal(sig);
}

void on_stop_signal(int);

void on_continue(int) {
  if (modes_saved && !lent_out) tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  handle(SIGTSTP, on_stop_signal);
  continued = 1;
}

// Stopped from outside: the shell gets its terminal back meanwhile.
void on_stop_signal(int) {
  give_back();
  handle(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
}

void on_resize(int) { resized = 1; }

void terminal_size(int* rows, int* cols) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *cols = ws.ws_col;
  } else {
    *rows = 24;
    *cols = 80;
  }
}

void bell() {
  if (face.on) write_all("\a", 1);
}

// The frame's caption as the terminal's title (printable characters).
// The top-level window the screen shows: the program's own frame when it
// shows a cell window, else the active window (the topmost visible one
// when none is).
win::hwnd shown_top() {
  win::hwnd a = win::active_window();
  if (face.console) {
    // A program window of its own (an editor, a viewer) made active over
    // the console is shown in its place until the console's frame is
    // active again (a dialog on its own goes over the console).
    const win::hwnd top = a ? top_of(a) : 0;
    if (top && top != face.frame && win::is_visible(top) && win::class_of(top) != "#32770") return top;
    return face.frame;
  }
  if (a && win::is_visible(a)) return a;
  for (win::hwnd h : win::top_windows())
    if (win::is_visible(h)) return h;
  return 0;
}

void update_title(std::string* out) {
  std::string caption = win::text_of(shown_top());
  if (caption == face.title) return;
  face.title = caption;
  std::string t = "\x1b]0;";
  for (char c : caption) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b != 0x7F) t += cp::utf8(cp::ansi_to_unicode(b));
  }
  t += "\a";
  *out += t;
}

PaletteSource palette_source = nullptr;
std::vector<PanelSource> panel_sources;

const gdi::colorref* console_text_palette() { return palette_source ? palette_source() : nullptr; }

// The first panel shown: its lines in a box in the screen's lower right
// corner.
bool status_panel(Overlay* out, uint64_t* generation) {
  for (PanelSource source : panel_sources) {
    Panel panel;
    if (!source(&panel)) continue;
    std::string text;
    size_t at = 0;
    for (int r = 0; at < panel.text.size() && r < face.rows - 4; ++r) {
      size_t nl = panel.text.find('\n', at);
      if (nl == std::string::npos) nl = panel.text.size();
      text += panel.text.substr(at, std::min<size_t>(nl - at, 60)) + "\n";
      at = nl + 1;
    }
    *out = TerminalPrompt::for_panel(panel.caption, text).render(face.rows, face.cols);
    out->top = std::max(0, face.rows - out->rows);
    out->left = std::max(0, face.cols - out->cols);
    *generation = panel.generation;
    return true;
  }
  return false;
}

// Sizes the frame shown to the terminal: its client area the screen's
// cells (8 by 16 pixels each) less the menu bar's row.  Its children
// follow through WM_SIZE.  Only the size changes.
void size_to_terminal(win::hwnd top) {
  const int rows = face.painter.rows(), cols = face.painter.cols();
  if (top == face.sized && rows == face.sized_rows && cols == face.sized_cols) return;
  face.sized = top;
  face.sized_rows = rows;
  face.sized_cols = cols;
  if (!win::is_window(top)) return;
  int fw = 0, fh = 0;
  win::frame_size(win::style_of(top), &fw, &fh);
  const int client_rows = std::max(0, rows - menu_rows(top));
  win::set_window_pos(top, 0, 0, 0, cols * 8 + fw, client_rows * 16 + fh,
                      win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

// The screen of a program without a cell window of its own: the active
// frame with its children, dialogs and menus, and the panel.
Overlay composed_screen() {
  const win::hwnd top = shown_top();
  size_to_terminal(top);
  Overlay screen = compose(top, face.painter.rows(), face.painter.cols(), face.painter);
  Overlay panel;
  uint64_t panel_generation = 0;
  if (status_panel(&panel, &panel_generation)) {
    panel.cursor_row = panel.cursor_col = -1;
    blit(screen, panel);
  }
  return screen;
}

void draw_composed(bool force) {
  auto now = std::chrono::steady_clock::now();
  std::string out;
  update_title(&out);
  if (force || now - face.last_draw >= std::chrono::milliseconds(kDrawEveryMs)) {
    face.painter.set_palette(console_text_palette());
    const Overlay screen = composed_screen();
    gdi::Surface blank;
    blank.rows = screen.rows;
    blank.cols = screen.cols;
    blank.cells.assign(static_cast<size_t>(blank.rows * blank.cols), gdi::Cell{' ', 0, 0});
    out += face.painter.frame(blank, screen.rows, screen.cols, Cursor{}, &screen);
    face.last_draw = now;
    set_restore_text(face.painter.last_used_row(), face.painter.rows());
  }
  if (!out.empty()) write_all(out);
}

// Draws what changed on the console while it is shown.  The last frame
// (final) is drawn however the console stands: when the engine has ended
// and hidden it, what it wrote last stays on the terminal above the
// shell's next line.
void draw(bool force, bool final = false) {
  if (!face.on) return;
  auto now = std::chrono::steady_clock::now();
  // A new size, or the terminal back from the shell after a suspend: the
  // whole screen is drawn again now, whether anything changed on the
  // console or not.
  bool redraw = false;
  if (resized || continued) {
    if (continued) write_all(std::string("\x1b[22;0t\x1b[?7l"));
    resized = 0;
    continued = 0;
    int rows = 0, cols = 0;
    terminal_size(&rows, &cols);
    face.painter.resize(rows, cols);
    face.painter.invalidate();
    force = true;
    redraw = true;
  }
  if (!face.console || shown_top() != face.frame) {
    draw_composed(force);
    // The console is drawn whole when it is shown again.
    face.drawn_visible = false;
    return;
  }
  const gdi::Surface* s = gdi::surface(face.console);
  bool visible = s && (final || win::is_visible(face.console));
  win::Caret caret = win::caret();
  Overlay panel;
  uint64_t panel_generation = 0;
  bool with_panel = status_panel(&panel, &panel_generation);
  if (with_panel != face.drawn_panel || (with_panel && panel_generation != face.drawn_panel_generation)) redraw = true;
  bool changed = visible && (redraw || s->generation != face.drawn_generation || caret.x != face.drawn_caret.x ||
                             caret.y != face.drawn_caret.y || caret.visible() != face.drawn_caret.visible() ||
                             caret.height != face.drawn_caret.height || !face.drawn_visible);
  std::string out;
  update_title(&out);
  if (changed && (force || now - face.last_draw >= std::chrono::milliseconds(kDrawEveryMs))) {
    Cursor cursor;
    if (caret.visible() && caret.owner == face.console && s->cell_width > 0 && s->cell_height > 0) {
      // The caret sits on the bottom edge of its cell.
      cursor.visible = true;
      cursor.row = std::clamp(std::max(0, caret.y - 1) / s->cell_height, 0, face.rows - 1);
      cursor.col = std::clamp(caret.x / s->cell_width, 0, face.cols - 1);
      cursor.block = caret.height > 1;
    }
    face.painter.set_palette(console_text_palette());
    if (with_panel) {
      // The caret stays the console's.
      panel.cursor_row = cursor.visible ? cursor.row : -1;
      panel.cursor_col = cursor.col;
    }
    out += face.painter.frame(*s, face.rows, face.cols, cursor, with_panel ? &panel : nullptr);
    face.drawn_panel = with_panel;
    face.drawn_panel_generation = panel_generation;
    face.drawn_generation = s->generation;
    face.drawn_caret = caret;
    face.drawn_visible = true;
    face.last_draw = now;
    set_restore_text(face.painter.last_used_row(), face.painter.rows());
  }
  if (!visible) face.drawn_visible = false;
  if (!out.empty()) write_all(out);
}

bool takes_focus(win::hwnd wnd) { return win::is_window(wnd) && win::is_visible(wnd) && win::is_enabled(wnd); }

// The focus into a modeless dialog: where it was when the dialog was
// left, else its first control that takes it.
void focus_dialog(win::hwnd d) {
  win::hwnd want = face.dialog_focus[d];
  if (takes_focus(want) && dialog_of(want) == d) {
    win::set_focus(want);
    return;
  }
  for (const dlg::Field& f : dlg::view_of(d).fields) {
    if (!f.visible || !f.enabled || f.kind == dlg::Kind::Label || f.kind == dlg::Kind::Static ||
        f.kind == dlg::Kind::GroupBox)
      continue;
    win::set_focus(dlg::item(d, f.id));
    return;
  }
}

// The focus back into a top-level window where it was outside its
// dialogs, else to the window itself.
void focus_frame(win::hwnd top) {
  win::hwnd want = face.frame_focus[top];
  win::set_focus(takes_focus(want) && top_of(want) == top && dialog_of(want) == 0 ? want : top);
}

// Ctrl+F12 (by 1) or Ctrl+Shift+F12 (by -1): the focus goes through the
// modeless dialogs of the active window, then the next top-level window
// in z-order among the visible and enabled ones is made active (the
// active one goes to the bottom), or the bottom one comes to the top.
// Both windows are told, and the focus goes back to where it was in the
// window made active.
void next_window(int by) {
  const win::hwnd top = shown_top();
  if (!top) return;
  const win::hwnd f = win::focus();
  const win::hwnd in_dialog = dialog_of(f);
  if (f && top_of(f) == top) (in_dialog ? face.dialog_focus[in_dialog] : face.frame_focus[top]) = f;
  std::vector<win::hwnd> dialogs;
  for (win::hwnd d : modeless_dialogs(top))
    if (win::is_enabled(d)) dialogs.push_back(d);
  const int at = static_cast<int>(std::find(dialogs.begin(), dialogs.end(), in_dialog) - dialogs.begin());
  const int count = static_cast<int>(dialogs.size());
  std::vector<win::hwnd> others;
  for (win::hwnd h : win::top_windows())
    if (h != top && win::is_visible(h) && win::is_enabled(h)) others.push_back(h);
  if (by > 0) {
    const int next = in_dialog ? at + 1 : 0;
    if (next < count) {
      focus_dialog(dialogs[static_cast<size_t>(next)]);
      return;
    }
    if (others.empty()) {
      focus_frame(top);
      return;
    }
    win::send_to_bottom(top);
    win::set_active_window(others.front());
    focus_frame(others.front());
    return;
  }
  if (in_dialog) {
    if (at > 0)
      focus_dialog(dialogs[static_cast<size_t>(at - 1)]);
    else
      focus_frame(top);
    return;
  }
  if (others.empty()) {
    if (count > 0) focus_dialog(dialogs.back());
    return;
  }
  win::set_active_window(others.back());
  focus_frame(others.back());
}

struct Modifier {
  bool held;
  uint8_t vk, scan;
};

void modifiers_of(const KeyEvent& e, Modifier (&mods)[3]) {
  mods[0] = {e.shift, win::VK_SHIFT, 0x2A};
  mods[1] = {e.ctrl, win::VK_CONTROL, 0x1D};
  mods[2] = {e.alt, win::VK_MENU, 0x38};
}

void release(const KeyEvent& e) {
  Modifier mods[3];
  modifiers_of(e, mods);
  for (int i = 2; i >= 0; --i)
    if (mods[i].held) win::key_event(mods[i].vk, mods[i].scan, false, false);
}

// The key with its Shift, Ctrl and Alt down around it.  With hold, the
// modifiers stay down until release(): a program that reads the key state
// as it takes the key (an accelerator table) finds them held.
void post(const KeyEvent& e, bool hold = false) {
  Modifier mods[3];
  modifiers_of(e, mods);
  for (const Modifier& m : mods)
    if (m.held) win::key_event(m.vk, m.scan, false, true);
  if (e.vk) {
    win::press(e.vk, e.scan, e.extended, e.ch);
  } else if (e.ch) {
    win::char_event(e.ch, e.scan, e.extended);
  }
  if (!hold) release(e);
}

// Whether a visible, enabled top-level window other than the console's
// frame is there to switch to.
bool other_windows() {
  for (win::hwnd h : win::top_windows())
    if (h != face.frame && win::is_visible(h) && win::is_enabled(h)) return true;
  return false;
}

// The pump's input source: the terminal's keys, then the drawing.
bool poll_terminal() {
  if (!face.on || face.lent || face.modal) return false;
  bool produced = false;
  auto now = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    face.keys.feed(buf, static_cast<size_t>(n));
    face.last_input = now;
  }
  bool idle = now - face.last_input >= std::chrono::milliseconds(kEscapeWaitMs);
  // Frames of the program's own take one key a round, its modifiers held
  // until the key's messages have been taken.
  if (face.holding) {
    face.holding = false;
    release(face.held);
  }
  face.more = false;
  KeyEvent e;
  while (face.keys.next(&e, idle)) {
    // Ctrl+F12 and Ctrl+Shift+F12 move among the windows; a program that
    // shows a cell window of its own gets every key.
    if (e.vk == kF12 && e.ctrl && !e.alt && (!face.console || other_windows())) {
      next_window(e.shift ? -1 : 1);
      draw(true);
      continue;
    }
    produced = true;
    const win::hwnd shown = shown_top();
    if (face.console && shown != face.frame && shown != 0 && top_of(win::focus()) == face.frame) {
      // The engine took the focus back to its console when it went on
      // waiting; the keys belong to the window the screen shows.
      focus_frame(shown);
    } else if (face.console && shown == face.frame && (win::focus() == 0 || !win::is_window(win::focus()))) {
      // The window that had the keyboard is gone (a program window closed
      // over the console): the keys go to the console again.
      win::set_focus(face.console);
    }
    // A program that gave the focus to a dialog itself means the dialog's
    // keys: they go to where it was in the dialog, else its first control.
    if (win::is_window(win::focus()) && win::class_of(win::focus()) == "#32770") focus_dialog(win::focus());
    if (!face.console || shown != face.frame) {
      post(e, true);
      face.held = e;
      face.holding = true;
      face.more = true;
      break;
    }
    post(e);
  }
  draw(false);
  return produced;
}

// What the pump's wait waits on: the terminal's keys; a half-read key
// sequence only until the pause that ends it.
void wait_for_keys(win::WaitSet& set) {
  if (!face.on || face.lent || face.modal) return;
  if (resized || continued || face.holding || face.more) set.within(0);
  set.add(STDIN_FILENO, POLLIN);
  if (face.keys.pending()) {
    auto since = std::chrono::steady_clock::now() - face.last_input;
    int waited = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    set.within(kEscapeWaitMs - waited + 1);
  }
}

// Before the engine waits for a key the terminal shows the console as
// it stands.
void draw_before_wait() {
  if (face.on && !face.lent && !face.modal) draw(true);
}

// A box or a dialog over the screen (the console, or the program window
// shown in its place) until a button is pressed: its
// frames drawn straight away, the terminal's keys given to it.  False
// when the terminal can no longer be read (the default answer is taken
// then).
template <typename Prompt>
bool run_modal(Prompt& prompt, bool box = false) {
  if (!face.on || face.lent || face.modal) return false;
  face.modal = true;
  gdi::Surface blank;
  auto blank_for = [&](int rows, int cols) {
    if (blank.rows == rows && blank.cols == cols) return;
    blank.rows = rows;
    blank.cols = cols;
    blank.cells.assign(static_cast<size_t>(rows * cols), gdi::Cell{' ', 0, 0});
  };
  blank_for(face.rows, face.cols);
  bool answered = false;
  auto last_input = std::chrono::steady_clock::now();
  for (;;) {
    if (resized || continued) {
      if (continued) write_all(std::string("\x1b[22;0t\x1b[?7l"));
      resized = 0;
      continued = 0;
      int rows = 0, cols = 0;
      terminal_size(&rows, &cols);
      face.painter.resize(rows, cols);
      face.painter.invalidate();
    }
    face.painter.set_palette(console_text_palette());
    if (face.console && shown_top() == face.frame) {
      const gdi::Surface* s = gdi::surface(face.console);
      if (s == nullptr || s->rows < face.rows || s->cols < face.cols) s = &blank;
      Overlay o = prompt.render(face.rows, face.cols);
      write_all(face.painter.frame(*s, face.rows, face.cols, Cursor{}, &o));
    } else {
      // Over everything: the frame as it stands under the box.
      Overlay screen = composed_screen();
      screen.cursor_row = screen.cursor_col = -1;
      blit(screen, prompt.render(screen.rows, screen.cols));
      blank_for(screen.rows, screen.cols);
      write_all(face.painter.frame(blank, screen.rows, screen.cols, Cursor{}, &screen));
    }
    bool done = false;
    bool broken = false;
    KeyEvent e;
    bool idle = std::chrono::steady_clock::now() - last_input >= std::chrono::milliseconds(kEscapeWaitMs);
    while (!done && face.keys.next(&e, idle)) {
      // A box's keys go through its own loop first: a hook there may take
      // one (help on F1).
      const uint8_t vk = e.vk ? e.vk : static_cast<uint8_t>(std::toupper(e.ch));
      if (box && vk != 0 && ui::box_key_taken(vk)) continue;
      done = prompt.key(e);
    }
    if (done) {
      answered = true;
      break;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = poll(&p, 1, face.keys.pending() ? kEscapeWaitMs : 250);
    if (n > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
      if (got > 0) {
        face.keys.feed(buf, static_cast<size_t>(got));
        last_input = std::chrono::steady_clock::now();
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        broken = true;
      }
    } else if (n > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      broken = true;
    }
    if (broken) break;
  }
  face.modal = false;
  // The console as it stands comes back where the box was.
  face.drawn_visible = false;
  draw(true);
  return answered;
}

int present_box(const ui::Box& box) {
  TerminalPrompt prompt = TerminalPrompt::for_box(box);
  return run_modal(prompt, true) ? prompt.answer() : 0;
}

bool present_dialog(const dlg::View& view, std::vector<dlg::Step>* steps) {
  if (DialogFace::placed(view)) {
    DialogFace placed(view);
    if (!run_modal(placed)) return false;
    *steps = placed.steps();
    return true;
  }
  TerminalPrompt prompt = TerminalPrompt::for_dialog(view);
  if (!run_modal(prompt)) return false;
  *steps = prompt.steps();
  return true;
}

// The open and save dialogs: rounds of the dialog face until an answer
// (a directory entered, a filter chosen, a pattern typed redraw it).
bool present_file(const cdlg::FileView& view, cdlg::FileAnswer* answer) {
  FileFace files(view);
  for (int round = 0; round < 10000; ++round) {
    DialogFace d(files.view());
    d.pick_lists_on_enter();
    if (!run_modal(d)) return false;
    if (files.take(d.steps(), answer)) return true;
  }
  return false;
}

// The colour dialog: a basic colour chosen from the list.
bool present_colour(uint32_t initial, cdlg::ColorAnswer* answer) {
  const dlg::View view = colour_view(initial);
  for (int round = 0; round < 10000; ++round) {
    DialogFace d(view);
    d.pick_lists_on_enter();
    if (!run_modal(d)) return false;
    int chosen = view.fields[1].selection;
    bool ok = false, cancel = false;
    for (const dlg::Step& s : d.steps()) {
      if ((s.op == dlg::Step::Select || s.op == dlg::Step::DoubleClick) && s.id == view.fields[1].id) chosen = s.index;
      if (s.op == dlg::Step::DoubleClick || (s.op == dlg::Step::Click && s.id == ui::IDOK)) ok = true;
      if (s.op == dlg::Step::Click && s.id == ui::IDCANCEL) cancel = true;
    }
    if (cancel) {
      answer->ok = false;
      return true;
    }
    if (ok && chosen >= 0 && chosen < static_cast<int>(basic_colours().size())) {
      answer->ok = true;
      answer->rgb = basic_colours()[static_cast<size_t>(chosen)].rgb;
      return true;
    }
  }
  return false;
}

// While the terminal is lent, an interrupt or a stop typed there is the
// program's: quarn neither ends nor stops for it.  (A caught signal is
// back at its default in the program started.)
void ignore_signal(int) {}

// Lends the terminal to a program that runs on it: the modes it had,
// the default colours, a clear screen with the cursor shown, and
// standard error back on it.
bool lend() {
  if (!face.on || face.lent) return false;
  face.lent = true;
  lent_out = 1;
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) handle(sig, ignore_signal);
  write_all(std::string("\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[2J\x1b[H"));
  if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  if (face.saved_stderr >= 0) {
    std::fflush(stderr);
    face.log_stderr = dup(STDERR_FILENO);
    dup2(face.saved_stderr, STDERR_FILENO);
  }
  return true;
}

// Takes the terminal back: quarn's process group in the foreground again
// (a shell with job control moves it), raw mode, standard error to the
// log, and the whole console drawn again.
void take_back() {
  if (!face.lent) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (face.log_stderr >= 0) {
    std::fflush(stderr);
    dup2(face.log_stderr, STDERR_FILENO);
    close(face.log_stderr);
    face.log_stderr = -1;
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  handle(SIGINT, on_end_signal);
  handle(SIGQUIT, on_quit_signal);
  handle(SIGTSTP, on_stop_signal);
  face.lent = false;
  lent_out = 0;
  write_all(std::string("\x1b[22;0t\x1b[?7l\x1b[?25l"));
  face.title.clear();
  int rows = 0, cols = 0;
  terminal_size(&rows, &cols);
  face.painter.resize(rows, cols);
  face.painter.invalidate();
  face.drawn_visible = false;
  draw(true);
}

}  // namespace

bool start(const Options& options) {
  if (face.on) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  if (tcgetattr(STDIN_FILENO, &face.saved) != 0) return false;
  saved_modes = face.saved;
  raw_modes = face.saved;
  raw_modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw_modes.c_cflag |= CS8;
  raw_modes.c_cc[VMIN] = 0;
  raw_modes.c_cc[VTIME] = 0;
  modes_saved = true;
  face.console = options.cells;
  face.frame = options.frame;
  face.rows = options.rows;
  face.cols = options.cols;
  face.on = true;

  int rows = 0, cols = 0;
  terminal_size(&rows, &cols);
  face.painter.resize(rows, cols);
  set_restore_text(-1, rows);

  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE}) handle(sig, on_fatal_signal);
  handle(SIGQUIT, on_quit_signal);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) handle(sig, on_end_signal);
  handle(SIGTSTP, on_stop_signal);
  handle(SIGCONT, on_continue);
  handle(SIGWINCH, on_resize, SA_RESTART);

  tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  // Save the title, no wrapping at the right margin, cursor hidden, a
  // clear screen.
  write_all(std::string("\x1b[22;0t\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J\x1b[H"));

  if (isatty(STDERR_FILENO)) {
    std::string log = profile::windir() + "/quarn.log";
    // As the log writer opens it: never through a link, and only a regular
    // file.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0) {
      std::fflush(stderr);
      face.saved_stderr = dup(STDERR_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
  }
  ui::set_bell(&bell);
  session::set_terminal_lender({&lend, &take_back});
  ui::set_box_presenter(&present_box);
  dlg::set_presenter(&present_dialog);
  cdlg::set_file_presenter(&present_file);
  cdlg::set_color_presenter(&present_colour);
  std::atexit(&stop);
  win::add_source(&poll_terminal, &wait_for_keys);
  win::add_idle(&draw_before_wait);
  return true;
}

void flush() { draw(true); }

bool running() { return face.on; }

void set_palette_source(PaletteSource source) { palette_source = source; }

void add_panel(PanelSource source) {
  if (std::find(panel_sources.begin(), panel_sources.end(), source) == panel_sources.end())
    panel_sources.push_back(source);
}

void remove_panel(PanelSource source) { std::erase(panel_sources, source); }

void stop() {
  if (!face.on) return;
  draw(true, true);
  if (face.lent) take_back();
  face.on = false;
  session::set_terminal_lender({});
  ui::set_box_presenter(nullptr);
  dlg::set_presenter(nullptr);
  cdlg::set_file_presenter(nullptr);
  cdlg::set_color_presenter(nullptr);
  win::remove_source(&poll_terminal);
  win::remove_idle(&draw_before_wait);
  ui::set_bell(nullptr);
  give_back();
  restore_length = 0;
  modes_saved = false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE, SIGTSTP,
                  SIGCONT, SIGWINCH})
    handle(sig, SIG_DFL);
  if (face.saved_stderr >= 0) {
    std::fflush(stderr);
    dup2(face.saved_stderr, STDERR_FILENO);
    close(face.saved_stderr);
    face.saved_stderr = -1;
  }
}

}  // namespace qn::face
