// The terminal face: raw mode, drawing, keys, and giving the terminal
// back.
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include "qn/gdi.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "terminal_keys.h"
#include "terminal_screen.h"

namespace qn::wquarn::terminal {
namespace {

constexpr int kRows = 25;     // the console's visible rows
constexpr int kColumns = 80;
constexpr int kDrawEveryMs = 15;   // while output streams
constexpr int kEscapeWaitMs = 40;  // a lone Esc is the Esc key after this pause

struct Face {
  bool on = false;
  win::hwnd console = 0;
  win::hwnd frame = 0;
  termios saved{};
  int saved_stderr = -1;
  ScreenPainter painter;
  KeyDecoder keys;
  uint64_t drawn_generation = ~0ull;
  win::Caret drawn_caret;
  bool drawn_visible = false;
  std::string title;
  std::chrono::steady_clock::time_point last_draw{}, last_input{};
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

// Async-signal-safe.
void give_back() {
  if (restore_length) write_all(restore_text, restore_length);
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

void on_stop_signal(int);

void on_continue(int) {
  if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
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

// Draws what changed on the console while it is shown.  The last frame
// (final) is drawn however the console stands: when the engine has ended
// and hidden it, what it wrote last stays on the terminal above the
// shell's next line.
void draw(bool force, bool final = false) {
  if (!face.on) return;
  auto now = std::chrono::steady_clock::now();
  if (resized || continued) {
    if (continued) write_all(std::string("\x1b[22;0t\x1b[?7l"));
    resized = 0;
    continued = 0;
    int rows = 0, cols = 0;
    terminal_size(&rows, &cols);
    face.painter.resize(rows, cols);
    face.painter.invalidate();
    force = true;
  }
  const gdi::Surface* s = gdi::surface(face.console);
  bool visible = s && (final || win::is_visible(face.console));
  win::Caret caret = win::caret();
  bool changed = visible && (s->generation != face.drawn_generation || caret.x != face.drawn_caret.x ||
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
    out += face.painter.frame(*s, kRows, kColumns, cursor);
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
  if (!face.on) return false;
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

  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE})
    handle(sig, on_fatal_signal);
  handle(SIGTSTP, on_stop_signal);
  handle(SIGCONT, on_continue);
  handle(SIGWINCH, on_resize, SA_RESTART);

  tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  // Save the title, no wrapping at the right margin, cursor hidden, a
  // clear screen.
  write_all(std::string("\x1b[22;0t\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J\x1b[H"));

  if (isatty(STDERR_FILENO)) {
    std::string log = profile::windir() + "/quarn.log";
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::fflush(stderr);
      face.saved_stderr = dup(STDERR_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
  }
  ui::set_bell(&bell);
  std::atexit(&stop);
  win::add_source(&poll_terminal);
  return true;
}

void flush() { draw(true); }

void stop() {
  if (!face.on) return;
  draw(true, true);
  face.on = false;
  win::remove_source(&poll_terminal);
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
