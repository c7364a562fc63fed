// The terminal face: raw mode, drawing, keys, boxes and dialogs, lending
// the terminal to a program, and giving the terminal back.
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/codepage.h"
#include "qn/dialog.h"
#include "qn/ending.h"
#include "qn/gdi.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/session.h"
#include "terminal_dialog.h"
#include "terminal_keys.h"
#include "terminal_screen.h"

namespace qn::wquarn::terminal {
namespace {

constexpr int kRows = 25;     // the console's visible rows
constexpr int kColumns = 80;
constexpr int kDrawEveryMs = 16;   // while output streams: about 60 frames a second
constexpr int kEscapeWaitMs = 40;  // a lone Esc is the Esc key after this pause

struct Face {
  bool on = false;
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
void update_title(std::string* out) {
  std::string caption = win::text_of(face.frame);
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

// The console's palette in use, when it is the character-mode one: its
// colours stand for the attributes' colour numbers.  (The Windows
// palette's colours are meant as they look.)
const gdi::colorref* console_text_palette() {
  static const uint32_t* colours = nullptr;
  static const int16_t* select = nullptr;
  if (colours == nullptr) {
    mod::hmodule host = mod::handle("QNHOST");
    if (host == 0) return nullptr;
    colours = static_cast<const uint32_t*>(mod::sym(host, "_FORCOLOR"));
    select = static_cast<const int16_t*>(mod::sym(host, "_COLORSELECT"));
    if (colours == nullptr || select == nullptr) {
      colours = nullptr;
      return nullptr;
    }
  }
  return *select == 0 ? colours : nullptr;
}

// The DDE server's status window, while it is shown: its lines in a box
// in the console's lower right corner.
bool status_panel(Overlay* out, uint64_t* generation) {
  win::hwnd w = win::find_window("QuarnServerWClass");
  if (w == 0 || !win::is_visible(w)) return false;
  const gdi::Surface* s = gdi::surface(w);
  if (s == nullptr) return false;
  std::string text;
  int last = -1;
  std::vector<std::string> rows;
  for (int r = 0; r < s->rows; ++r) {
    std::string row;
    for (int c = 0; c < s->cols; ++c) row += static_cast<char>(s->at(r, c).ch);
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) last = r;
    rows.push_back(row);
  }
  for (int r = 0; r <= last && r < kRows - 4; ++r) text += rows[static_cast<size_t>(r)].substr(0, 60) + "\n";
  *out = TerminalPrompt::for_panel(win::text_of(w), text).render(kRows, kColumns);
  out->top = std::max(0, kRows - out->rows);
  out->left = std::max(0, kColumns - out->cols);
  *generation = s->generation;
  return true;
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
      cursor.row = std::clamp(std::max(0, caret.y - 1) / s->cell_height, 0, kRows - 1);
      cursor.col = std::clamp(caret.x / s->cell_width, 0, kColumns - 1);
      cursor.block = caret.height > 1;
    }
    face.painter.set_palette(console_text_palette());
    if (with_panel) {
      // The caret stays the console's.
      panel.cursor_row = cursor.visible ? cursor.row : -1;
      panel.cursor_col = cursor.col;
    }
    out += face.painter.frame(*s, kRows, kColumns, cursor, with_panel ? &panel : nullptr);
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

void post(const KeyEvent& e) {
  struct Modifier {
    bool held;
    uint8_t vk, scan;
  } mods[] = {{e.shift, win::VK_SHIFT, 0x2A}, {e.ctrl, win::VK_CONTROL, 0x1D}, {e.alt, win::VK_MENU, 0x38}};
  for (const Modifier& m : mods)
    if (m.held) win::key_event(m.vk, m.scan, false, true);
  if (e.vk) {
    win::press(e.vk, e.scan, e.extended, e.ch);
  } else if (e.ch) {
    win::char_event(e.ch, e.scan, e.extended);
  }
  for (int i = 2; i >= 0; --i)
    if (mods[i].held) win::key_event(mods[i].vk, mods[i].scan, false, false);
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
  KeyEvent e;
  while (face.keys.next(&e, idle)) {
    post(e);
    produced = true;
  }
  draw(false);
  return produced;
}

// What the pump's wait waits on: the terminal's keys; a half-read key
// sequence only until the pause that ends it.
void wait_for_keys(win::WaitSet& set) {
  if (!face.on || face.lent || face.modal) return;
  if (resized || continued) set.within(0);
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

// A box or a dialog over the console until a button is pressed: its
// frames drawn straight away, the terminal's keys given to it.  False
// when the terminal can no longer be read (the default answer is taken
// then).
bool run_modal(TerminalPrompt& prompt) {
  if (!face.on || face.lent || face.modal) return false;
  face.modal = true;
  gdi::Surface blank;
  blank.rows = kRows;
  blank.cols = kColumns;
  blank.cells.assign(static_cast<size_t>(kRows * kColumns), gdi::Cell{' ', 0, 0});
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
    const gdi::Surface* s = gdi::surface(face.console);
    if (s == nullptr || s->rows < kRows || s->cols < kColumns) s = &blank;
    Overlay o = prompt.render(kRows, kColumns);
    face.painter.set_palette(console_text_palette());
    write_all(face.painter.frame(*s, kRows, kColumns, Cursor{}, &o));
    bool done = false;
    bool broken = false;
    KeyEvent e;
    bool idle = std::chrono::steady_clock::now() - last_input >= std::chrono::milliseconds(kEscapeWaitMs);
    while (!done && face.keys.next(&e, idle)) done = prompt.key(e);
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
  return run_modal(prompt) ? prompt.answer() : 0;
}

bool present_dialog(const dlg::View& view, std::vector<dlg::Step>* steps) {
  TerminalPrompt prompt = TerminalPrompt::for_dialog(view);
  if (!run_modal(prompt)) return false;
  *steps = prompt.steps();
  return true;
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

bool start(win::hwnd console, win::hwnd frame) {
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
  face.console = console;
  face.frame = frame;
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
  std::atexit(&stop);
  win::add_source(&poll_terminal, &wait_for_keys);
  win::add_idle(&draw_before_wait);
  return true;
}

void flush() { draw(true); }

void stop() {
  if (!face.on) return;
  draw(true, true);
  if (face.lent) take_back();
  face.on = false;
  session::set_terminal_lender({});
  ui::set_box_presenter(nullptr);
  dlg::set_presenter(nullptr);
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

}  // namespace qn::wquarn::terminal
