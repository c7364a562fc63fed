// The window core: classes, windows, the message queue, timers, focus,
// capture, key state, input injection and the caret.
#include "qn/win.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <vector>

#include "qn/code.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/win_order.h"
#include "win_internal.h"

namespace qn::win {
namespace {

using detail::Window;

// next is a deadline on the wrapping 32-bit tick_count clock, so it is compared by signed
// difference. With no proc, the WM_TIMER message goes to the window's own procedure.
struct Timer {
  hwnd wnd = 0;
  uint16_t id = 0;
  uint32_t elapse = 0;
  uint32_t next = 0;
  TimerProc proc = nullptr;
};

struct KeyState {
  bool down = false;
  bool toggled = false;
};

// All the window state of the process sits here without a lock, so these functions must be called
// from one thread. The windows are in a std::map: a Window pointer survives the insertion of
// others and dies only when its own entry is erased.
struct State {
  std::map<std::string, WndClass> classes;  // by upper-case name
  std::map<hwnd, Window> windows;
  std::vector<hwnd> z;  // the top-level windows, the topmost first
  std::deque<Msg> queue;
  std::vector<Source> sources;
  std::vector<Waiter> waiters;  // each source's, nullptr when it has none
  std::vector<Idle> idles;
  int wake_ms = -1;  // asked by an idle routine that held its work back (-1: none)
  std::vector<Timer> timers;
  // When the sources were last asked, in steady-clock ticks; a wait()
  // or a new source makes the next peek ask them again at once.
  uint32_t sources_asked = 0;  // coarse_ms()
  bool ask_sources = true;
  hwnd next = 0x0100;
  uint16_t next_timer = 1;
  bool quit = false;
  int quit_code = 0;
  hwnd focus = 0;
  hwnd capture = 0;
  hwnd active = 0;
  bool alt_alone = false;  // Alt went down and no other key since
  int cursor_count = 0;
  KeyState keys[256];
  Caret caret;
};

State& state() {
  static State s;
  return s;
}

// Only ASCII letters are raised. A null name becomes the empty string, which register_class
// refuses as a key.
std::string upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// A record in emulated memory for the time of one message.
struct Scratch {
  // Stays 0 when no memory could be had; p is then null, and users of the record must test p
  // before filling or sending it.
  uint16_t sel = 0;
  uint8_t* p = nullptr;
  explicit Scratch(uint32_t n) {
    sel = mem::alloc(n);
    p = sel ? mem::ptr(mkfp(sel, 0), n) : nullptr;
  }
  ~Scratch() {
    if (sel) mem::free(sel);
  }
  farptr far() const { return mkfp(sel, 0); }
};

// The screen position of a window's client origin.
void client_origin(hwnd wnd, int* x, int* y) {
  *x = *y = 0;
  // A child's rect is relative to its parent's client area, so the client offsets add up along the
  // parent chain. A window with a thick frame and caption has fw 8 and fh 26, which puts its
  // client origin 4 right of and 22 below its corner.
  for (hwnd h = wnd; h != 0; h = parent(h)) {
    Window* w = detail::find(h);
    if (!w) break;
    int fw = 0, fh = 0;
    frame_size(w->style, &fw, &fh);
    bool caption = (w->style & WS_CAPTION) == WS_CAPTION;
    *x += w->rect.left + fw / 2;
    *y += w->rect.top + (caption ? fh - fw / 2 : fh / 2);
  }
}

}  // namespace

namespace detail {

// The pointer is good until the window is erased. A message handler may destroy windows, so code
// that sends a message must look the window up again before using it further.
Window* find(hwnd wnd) {
  auto it = state().windows.find(wnd);
  return it == state().windows.end() ? nullptr : &it->second;
}

// A disabled ancestor blocks its whole subtree. An unknown handle gives false, while the walk
// reaching 0 gives true; the step limit keeps it finite.
bool takes_input(hwnd wnd) {
  for (int n = 0; wnd != 0 && n < 256; ++n) {
    const Window* w = find(wnd);
    if (!w) return false;
    if (w->disabled) return false;
    wnd = w->parent;
  }
  return true;
}

void client_size(const Window& w, int* cx, int* cy) {
  int fw = 0, fh = 0;
  frame_size(w.style, &fw, &fh);
  *cx = std::max(0, w.rect.width() - fw);
  *cy = std::max(0, w.rect.height() - fh);
}

// Resizes the window's cell grid to cover the client area, keeping the overlapping part of the old
// contents when the cell size is unchanged.
void fit_surface(Window& w, int cell_width, int cell_height) {
  gdi::Surface& s = w.surface;
  cell_width = std::max(1, cell_width);
  cell_height = std::max(1, cell_height);
  int cx = 0, cy = 0;
  client_size(w, &cx, &cy);
  // Rounded up so that a partly covered cell still exists: a client area of 100 by 40 with cells
  // of 8 by 16 gives 13 columns and 3 rows.
  int cols = (cx + cell_width - 1) / cell_width;
  int rows = (cy + cell_height - 1) / cell_height;
  bool same_cells = s.cell_width == cell_width && s.cell_height == cell_height;
  if (same_cells && cols == s.cols && rows == s.rows) return;
  std::vector<gdi::Cell> cells(static_cast<size_t>(cols * rows));
  // With another cell size the old cells would no longer match their pixels, so the grid then
  // starts afresh.
  if (same_cells) {
    for (int r = 0; r < std::min(rows, s.rows); ++r)
      for (int c = 0; c < std::min(cols, s.cols); ++c)
        cells[static_cast<size_t>(r * cols + c)] = s.cells[static_cast<size_t>(r * s.cols + c)];
  }
  s.cell_width = cell_width;
  s.cell_height = cell_height;
  s.cols = cols;
  s.rows = rows;
  s.cells = std::move(cells);
  // Counted up on each replacement of the grid and left alone by the early return, so a changed
  // value means that the cells were reallocated.
  ++s.generation;
}

}  // namespace detail

// A cheap clock that moves in kernel ticks, used to limit how often sources are asked. Its zero
// point differs from that of tick_count, so values of the two must not be compared.
uint32_t coarse_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Counts from about the first call and wraps after some 49.7 days; differences must be taken in
// 32-bit arithmetic.
uint32_t tick_count() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

// --- classes ---

bool register_class(const WndClass& c) {
  std::string key = upper(c.name.c_str());
  // Names differing only in ASCII case are the same class, and a second registration is refused
  // rather than replacing the first.
  if (key.empty() || c.proc == nullptr || state().classes.count(key)) return false;
  state().classes[key] = c;
  return true;
}

bool unregister_class(const char* name, hinstance) {
  // Existing windows go on working, because each carries its own copy of the class name and
  // procedure.
  return state().classes.erase(upper(name)) != 0;
}

bool class_info(const char* name, WndClass* out) {
  auto it = state().classes.find(upper(name));
  if (it == state().classes.end()) return false;
  if (out) *out = it->second;
  return true;
}

// --- windows ---

namespace {

// Gives the window a free handle, puts a parentless one on top of the z order and makes its first
// surface with cells of 8 by 16.
hwnd insert_window(Window w) {
  State& s = state();
  hwnd h = s.next;
  // The first handle is 0x0102, and a wrapped value starts again at 0x0100. Handles stay even, so
  // they do not meet the odd ones of begin_defer. The loop passes over handles still in use.
  do {
    h = static_cast<hwnd>(h + 2);
    if (h < 0x0100) h = 0x0100;
  } while (s.windows.count(h));
  s.next = h;
  // This reads w.parent, so it has to come before w is moved into the map.
  if (w.parent == 0) s.z.insert(s.z.begin(), h);
  detail::fit_surface(s.windows[h] = std::move(w), 8, 16);
  return h;
}

}  // namespace

// Builds the window from its class, then lets the procedure accept it through WM_CREATE, and shows
// it last. Returns 0 for an unknown class, a bad parent, a refusal, or a window that is gone after
// WM_CREATE.
hwnd create_window(const char* class_name, const char* title, uint32_t style, int x, int y, int width,
                   int height, hwnd parent_wnd, hinstance instance) {
  WndClass c;
  if (!class_info(class_name, &c)) return 0;
  if (parent_wnd != 0 && !is_window(parent_wnd)) return 0;
  Window w;
  w.cls = c.name;
  w.proc = c.proc;
  w.parent = parent_wnd;
  // Visibility and the disabled state live in fields of their own, which style_of turns back into
  // style bits. The window starts hidden and is made visible by show below, so that the show
  // messages are sent.
  w.style = style & ~(WS_VISIBLE | WS_DISABLED);
  w.disabled = (style & WS_DISABLED) != 0;
  // The extra bytes start as zero and are limited to 4096; a negative request gives none.
  w.extra.assign(size_t(std::clamp(c.wnd_extra, 0, 4096)), 0);
  w.instance = instance;
  w.text = title ? title : "";
  w.rect = Rect{x, y, x + std::max(0, width), y + std::max(0, height)};
  // A window's own bars start at 0 of 0..100; a scroll-bar control's
  // range starts empty.
  w.vbar = detail::ScrollBar{0, 100, 0, (style & WS_VSCROLL) != 0};
  w.hbar = detail::ScrollBar{0, 100, 0, (style & WS_HSCROLL) != 0};
  w.ctl = detail::ScrollBar{0, 0, 0, true};
  hwnd h = insert_window(std::move(w));
  // An answer of -1 refuses the creation. The window is then removed without a WM_DESTROY.
  if (c.proc(h, WM_CREATE, 0, 0) == -1) {
    state().windows.erase(h);
    std::erase(state().z, h);
    return 0;
  }
  // The procedure may have destroyed its own window while handling WM_CREATE.
  if (!is_window(h)) return 0;
  if (style & WS_VISIBLE) show(h, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return h;
}

// Unlike create_window, this looks up no class, does not check the parent and ignores the answer
// to WM_CREATE.
hwnd create(const char* class_name, WndProc proc, hwnd parent_wnd) {
  Window w;
  w.cls = class_name ? class_name : "";
  w.proc = proc;
  w.parent = parent_wnd;
  hwnd h = insert_window(std::move(w));
  if (proc) proc(h, WM_CREATE, 0, 0);
  return h;
}

bool destroy(hwnd wnd) {
  State& s = state();
  if (!is_window(wnd)) return false;
  // The window first, then its children, deepest last.
  std::vector<hwnd> order{wnd};
  // The list grows while it is walked, which collects the tree level by level: A with children B
  // and C, and D under B, gives A, B, C, D.
  for (size_t i = 0; i < order.size(); ++i)
    for (auto& [h, w] : s.windows)
      if (w.parent == order[i]) order.push_back(h);
  // Every window in the list is told before the first is erased here, so a WM_DESTROY handler can
  // still reach its children. The fresh lookup allows for a handler that destroyed one of them
  // itself.
  for (hwnd h : order) {
    Window* w = detail::find(h);
    if (w && w->proc) w->proc(h, WM_DESTROY, 0, 0);
  }
  // Whatever refers to the handle goes with it, since insert_window may give the same number to a
  // later window. Focus and activation are cleared here without messages.
  for (hwnd h : order) {
    s.windows.erase(h);
    std::erase(s.z, h);
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](const Msg& m) { return m.wnd == h; }),
                  s.queue.end());
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.wnd == h; }),
                   s.timers.end());
    if (s.focus == h) s.focus = 0;
    if (s.capture == h) s.capture = 0;
    if (s.active == h) s.active = 0;
    if (s.caret.owner == h) s.caret = Caret{};
  }
  return true;
}

bool is_window(hwnd wnd) { return detail::find(wnd) != nullptr; }

hwnd parent(hwnd wnd) {
  Window* w = detail::find(wnd);
  return w ? w->parent : 0;
}

hwnd find_window(const char* class_name) {
  std::string want = upper(class_name);
  // The map is ordered by handle, so among several windows of the class the one with the lowest
  // handle is found.
  for (auto& [h, w] : state().windows)
    if (upper(w.cls.c_str()) == want) return h;
  return 0;
}

std::string class_of(hwnd wnd) {
  Window* w = detail::find(wnd);
  return w ? w->cls : std::string();
}

uint32_t style_of(hwnd wnd) {
  Window* w = detail::find(wnd);
  if (!w) return 0;
  uint32_t style = w->style;
  if (w->visible) style |= WS_VISIBLE;
  if (w->maximized) style |= WS_MAXIMIZE;
  if (w->minimized) style |= WS_MINIMIZE;
  if (w->disabled) style |= WS_DISABLED;
  return style;
}

hinstance instance_of(hwnd wnd) {
  Window* w = detail::find(wnd);
  return w ? w->instance : 0;
}

// Returns the window itself when it has no parent, and 0 for a handle that is no window.
hwnd top_level(hwnd wnd) {
  hwnd top = 0;
  for (hwnd h = wnd; h != 0 && is_window(h); h = parent(h)) top = h;
  return top;
}

bool set_text(hwnd wnd, const char* text) {
  Window* w = detail::find(wnd);
  if (!w) return false;
  w->text = text ? text : "";
  return true;
}

std::string text_of(hwnd wnd) {
  Window* w = detail::find(wnd);
  return w ? w->text : std::string();
}

// Returns whether the window was visible before, not whether the command succeeded. The placement
// for SW_SHOWMAXIMIZED comes before the visible flag and WM_SHOWWINDOW, so the window appears at
// its final size.
bool show(hwnd wnd, int command) {
  Window* w = detail::find(wnd);
  if (!w) return false;
  bool was = w->visible;
  if (command == SW_HIDE) {
    if (was) {
      send(wnd, WM_SHOWWINDOW, 0, 0);
      // The window still counts as visible while it handles this message, and it may be gone
      // afterwards.
      if ((w = detail::find(wnd)) != nullptr) w->visible = false;
    }
    return was;
  }
  switch (command) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w->minimized = true;
      w->maximized = false;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      w->minimized = false;
      w->maximized = false;
      break;
    case SW_SHOWMAXIMIZED: {
      w->minimized = false;
      w->maximized = true;
      // The parent's client area, or the screen, as the window limits it.
      int cx = system_metrics(SM_CXSCREEN);
      int cy = system_metrics(SM_CYSCREEN);
      // A top-level window has no parent to find, so the screen size stands for it.
      if (Window* p = detail::find(w->parent)) detail::client_size(*p, &cx, &cy);
      Scratch mm(minmax::BYTES);
      int x = 0, y = 0;
      // Without the record the window is not asked, and it fills the whole area from 0,0.
      if (mm.p) {
        minmax::MAX_SIZE_X.set(mm.p, static_cast<int16_t>(cx));
        minmax::MAX_SIZE_Y.set(mm.p, static_cast<int16_t>(cy));
        minmax::MAX_POSITION_X.set(mm.p, 0);
        minmax::MAX_POSITION_Y.set(mm.p, 0);
        minmax::MIN_TRACK_X.set(mm.p, static_cast<int16_t>(system_metrics(SM_CXMIN)));
        minmax::MIN_TRACK_Y.set(mm.p, static_cast<int16_t>(system_metrics(SM_CYMIN)));
        minmax::MAX_TRACK_X.set(mm.p, static_cast<int16_t>(cx));
        minmax::MAX_TRACK_Y.set(mm.p, static_cast<int16_t>(cy));
        // The window's procedure may change the record, so size and position are read back from it
        // afterwards.
        send(wnd, WM_GETMINMAXINFO, 0, mm.far());
        cx = minmax::MAX_SIZE_X.get(mm.p);
        cy = minmax::MAX_SIZE_Y.get(mm.p);
        x = minmax::MAX_POSITION_X.get(mm.p);
        y = minmax::MAX_POSITION_Y.get(mm.p);
      }
      set_window_pos(wnd, 0, x, y, cx, cy, SWP_NOZORDER);
      break;
    }
    default: break;
  }
  // The messages sent while maximizing may have destroyed the window.
  if ((w = detail::find(wnd)) == nullptr) return was;
  if (!was) {
    // Set before the message, so that a handler asking is_visible already sees the new state.
    w->visible = true;
    send(wnd, WM_SHOWWINDOW, 1, 0);
  }
  invalidate(wnd);
  if (command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE) {
    // A window made active while hidden is told now that it shows.
    if (!was && top_level(wnd) == wnd && state().active == wnd) state().active = 0;
    // activate does nothing for a window that is already the active one, which is why the line
    // above clears the active handle first. Showing a child activates its top-level window.
    detail::activate(top_level(wnd));
  }
  return was;
}

// A window's own flag is not enough: one hidden ancestor makes the whole subtree invisible.
bool is_visible(hwnd wnd) {
  if (!is_window(wnd)) return false;
  for (hwnd h = wnd; h != 0; h = parent(h)) {
    Window* w = detail::find(h);
    if (!w || !w->visible) return false;
  }
  return true;
}

bool is_maximized(hwnd wnd) {
  Window* w = detail::find(wnd);
  return w && w->maximized;
}

bool is_minimized(hwnd wnd) {
  Window* w = detail::find(wnd);
  return w && w->minimized;
}

Rect window_rect(hwnd wnd) {
  Window* w = detail::find(wnd);
  return w ? w->rect : Rect{};
}

Rect client_rect(hwnd wnd) {
  Window* w = detail::find(wnd);
  if (!w) return Rect{};
  int cx = 0, cy = 0;
  detail::client_size(*w, &cx, &cy);
  return Rect{0, 0, cx, cy};
}

// Gives the total added by both sides. A thick frame of 4 and a caption of 18 make 8 in width and
// 26 in height; a plain border with the caption makes 2 and 20.
void frame_size(uint32_t style, int* extra_width, int* extra_height) {
  int side = (style & WS_THICKFRAME) ? system_metrics(SM_CXFRAME) : (style & WS_BORDER) ? 1 : 0;
  // WS_CAPTION consists of more than one bit and shares one with WS_BORDER, so the whole mask is
  // compared; a test for non-zero would give bordered windows a caption.
  int caption = (style & WS_CAPTION) == WS_CAPTION ? system_metrics(SM_CYCAPTION) : 0;
  if (extra_width) *extra_width = 2 * side;
  if (extra_height) *extra_height = 2 * side + caption;
}

namespace {

// One move of set_window_pos or a deferred gathering.
struct Move {
  hwnd wnd = 0;
  hwnd insert_after = 0;
  int x = 0, y = 0, width = 0, height = 0;
  uint16_t flags = 0;
  bool told = false;  // WM_WINDOWPOSCHANGING was sent (its record could be made)
  // Worked out by place() from the old and new rectangles, and read by announce() to pick the
  // messages.
  bool moved = false, sized = false;
};

// The record has 16-bit fields, so coordinates and sizes are cut to 16 bits on the way into it.
void fill_windowpos(uint8_t* p, const Move& mv) {
  windowpos::WND.set(p, mv.wnd);
  windowpos::INSERT_AFTER.set(p, mv.insert_after);
  windowpos::X.set(p, static_cast<int16_t>(mv.x));
  windowpos::Y.set(p, static_cast<int16_t>(mv.y));
  windowpos::CX.set(p, static_cast<int16_t>(mv.width));
  windowpos::CY.set(p, static_cast<int16_t>(mv.height));
  windowpos::FLAGS.set(p, mv.flags);
}

// WM_WINDOWPOSCHANGING (the procedure may change the record), then the
// window takes its new place; false when the window is gone.
bool place(Move& mv) {
  Window* w = detail::find(mv.wnd);
  if (!w) return false;
  // The window's current values stand in for the parts that are not to change, so the record shows
  // the procedure real numbers.
  if (mv.flags & SWP_NOMOVE) mv.x = w->rect.left, mv.y = w->rect.top;
  if (mv.flags & SWP_NOSIZE) mv.width = w->rect.width(), mv.height = w->rect.height();
  {
    Scratch pos(windowpos::BYTES);
    mv.told = pos.p != nullptr;
    if (pos.p) {
      fill_windowpos(pos.p, mv);
      send(mv.wnd, WM_WINDOWPOSCHANGING, 0, pos.far());
      if ((w = detail::find(mv.wnd)) == nullptr) return false;
      // The flags are read back first, because the procedure may have set or cleared SWP_NOMOVE or
      // SWP_NOSIZE. Values are taken from the record only for the parts that the flags now allow
      // to change.
      mv.flags = windowpos::FLAGS.get(pos.p);
      if (!(mv.flags & SWP_NOMOVE)) mv.x = windowpos::X.get(pos.p), mv.y = windowpos::Y.get(pos.p);
      if (!(mv.flags & SWP_NOSIZE)) mv.width = windowpos::CX.get(pos.p), mv.height = windowpos::CY.get(pos.p);
    }
  }
  Rect old = w->rect;
  w->rect = Rect{mv.x, mv.y, mv.x + std::max(0, mv.width), mv.y + std::max(0, mv.height)};
  mv.moved = old.left != w->rect.left || old.top != w->rect.top;
  mv.sized = old.width() != w->rect.width() || old.height() != w->rect.height();
  // Refitted with the cell size in use, which keeps the contents that still fit.
  if (mv.sized) detail::fit_surface(*w, w->surface.cell_width, w->surface.cell_height);
  // show() sends messages of its own, so the window may be gone when place returns true;
  // announce() checks for that.
  if (mv.flags & SWP_SHOWWINDOW) show(mv.wnd, SW_SHOW);
  if (mv.flags & SWP_HIDEWINDOW) show(mv.wnd, SW_HIDE);
  return true;
}

// WM_WINDOWPOSCHANGED, WM_MOVE and WM_SIZE as the move made them due.
void announce(const Move& mv) {
  // Each message may destroy the window, hence the repeated checks.
  const hwnd wnd = mv.wnd;
  if (!is_window(wnd)) return;
  // WM_WINDOWPOSCHANGED is sent only as the second half of a pair whose WM_WINDOWPOSCHANGING went
  // out.
  if (mv.told) {
    Scratch pos(windowpos::BYTES);
    if (pos.p) {
      fill_windowpos(pos.p, mv);
      send(wnd, WM_WINDOWPOSCHANGED, 0, pos.far());
    }
  }
  if (!is_window(wnd)) return;
  // Going through uint16_t keeps a negative x out of the upper word: x -1 and y 2 pack to
  // 0x0002FFFF.
  if (mv.moved) send(wnd, WM_MOVE, 0, uint32_t(uint16_t(mv.x)) | uint32_t(uint16_t(mv.y)) << 16);
  if (mv.sized && is_window(wnd)) {
    Rect c = client_rect(wnd);
    // The lparam carries the client size, not the outer size held in mv, and wparam 2 stands for
    // maximized.
    send(wnd, WM_SIZE, is_maximized(wnd) ? 2 : 0, uint32_t(uint16_t(c.right)) | uint32_t(uint16_t(c.bottom)) << 16);
    WndClass cls;
    // Only a class with one of the redraw styles is invalidated as a whole on a size change. If
    // the class is no longer registered, nothing is invalidated here.
    if (class_info(class_of(wnd).c_str(), &cls) && (cls.style & (CS_HREDRAW | CS_VREDRAW))) invalidate(wnd);
  }
}

// The gatherings of begin_defer, by handle.
std::map<hdwp, std::vector<Move>>& deferred() {
  static std::map<hdwp, std::vector<Move>> d;
  return d;
}

}  // namespace

bool set_window_pos(hwnd wnd, hwnd insert_after, int x, int y, int width, int height, uint16_t flags) {
  Move mv{wnd, insert_after, x, y, width, height, flags};
  // False means that the window did not exist or went away during WM_WINDOWPOSCHANGING. True does
  // not promise that it outlived the later messages.
  if (!place(mv)) return false;
  announce(mv);
  return true;
}

// The count is only a hint for the reservation, capped at 256; more windows than that can still be
// added.
hdwp begin_defer(int count) {
  if (count < 0) {
    log::writef("BEGINDEFERWINDOWPOS: %d windows", count);
    return 0;
  }
  auto& d = deferred();
  // Takes the lowest free odd handle, so the number of a finished gathering is used again.
  hdwp h = 0x0101;
  while (d.count(h)) h = hdwp(h + 2);
  d[h].reserve(size_t(std::min(count, 256)));
  return h;
}

// Only records the move; nothing is sent or placed before end_defer. The caller must go on with
// the returned handle, which is 0 once the gathering is unknown or dropped.
hdwp defer_window_pos(hdwp h, hwnd wnd, hwnd insert_after, int x, int y, int width, int height, uint16_t flags) {
  auto& d = deferred();
  auto it = d.find(h);
  if (it == d.end()) {
    log::writef("DEFERWINDOWPOS: no gathering %u", unsigned(h));
    return 0;
  }
  if (!is_window(wnd)) {
    // As Windows does, a false window drops the whole gathering.
    log::writef("DEFERWINDOWPOS: no window %u; the gathering %u is dropped", unsigned(wnd), unsigned(h));
    d.erase(it);
    return 0;
  }
  it->second.push_back(Move{wnd, insert_after, x, y, width, height, flags});
  return h;
}

bool end_defer(hdwp h) {
  auto& d = deferred();
  auto it = d.find(h);
  if (it == d.end()) {
    log::writef("ENDDEFERWINDOWPOS: no gathering %u", unsigned(h));
    return false;
  }
  // Taken out of the map before any message is sent, since a window procedure may begin or end
  // gatherings itself and change the map.
  std::vector<Move> moves = std::move(it->second);
  d.erase(it);
  std::vector<Move> made;
  // All the windows are placed before the first is announced, so a WM_SIZE handler finds its
  // siblings at their new places. Windows that vanished are left out of the second round.
  for (Move& mv : moves)
    if (place(mv)) made.push_back(mv);
  for (const Move& mv : made) announce(mv);
  return true;
}

// With repaint the whole client area is invalidated; without it, a repaint comes only from what
// the move itself causes, such as a class redraw style.
bool move_window(hwnd wnd, int x, int y, int width, int height, bool repaint) {
  bool ok = set_window_pos(wnd, 0, x, y, width, height, SWP_NOZORDER);
  if (ok && repaint) invalidate(wnd);
  return ok;
}

bool bring_to_top(hwnd wnd) {
  if (!is_window(wnd)) return false;
  detail::activate(top_level(wnd));
  return true;
}

// --- activation ---

// The active window changes: the one losing it gets WM_NCACTIVATE 0 and
// WM_ACTIVATE WA_INACTIVE (lparam: the new one, and whether it is
// minimized), then the one gaining it WM_NCACTIVATE 1 and WM_ACTIVATE
// WA_ACTIVE.  Only a visible window is told: a hidden one has no caption
// to show the change, so one made active before it is shown (as focus
// does) changes silently.
void detail::activate(hwnd top) {
  State& s = state();
  // A stale handle counts as no active window, so nothing is sent to it.
  const hwnd old = is_window(s.active) ? s.active : 0;
  if (top == old || (top != 0 && !is_window(top))) return;
  // The new state is stored before any message goes out, so handlers asking active_window() get
  // the new window.
  s.active = top;
  if (top) {
    std::erase(s.z, top);
    s.z.insert(s.z.begin(), top);
  }
  if (old && is_visible(old)) {
    send(old, WM_NCACTIVATE, 0, 0);
    if (is_window(old)) send(old, WM_ACTIVATE, WA_INACTIVE, uint32_t(top) | uint32_t(is_minimized(old)) << 16);
  }
  // A handler of the old window may have activated yet another one. That inner call has then sent
  // its own messages, and this one must not announce top any more.
  if (top && is_visible(top) && s.active == top) {
    send(top, WM_NCACTIVATE, 1, 0);
    if (is_window(top) && s.active == top)
      send(top, WM_ACTIVATE, WA_ACTIVE, uint32_t(old) | uint32_t(is_minimized(top)) << 16);
  }
}

void detail::forget_alt() { state().alt_alone = false; }

std::vector<hwnd> top_windows() {
  std::vector<hwnd> out;
  for (hwnd h : state().z)
    if (is_window(h) && parent(h) == 0) out.push_back(h);
  return out;
}

bool send_to_bottom(hwnd wnd) {
  State& s = state();
  if (!is_window(wnd) || parent(wnd) != 0) return false;
  // Changes the order only; the active window and the focus stay as they are.
  std::erase(s.z, wnd);
  s.z.push_back(wnd);
  return true;
}

std::vector<hwnd> children(hwnd wnd) { return detail::children_of(wnd); }

std::vector<hwnd> detail::children_of(hwnd wnd) {
  std::vector<hwnd> out;
  for (auto& [h, w] : state().windows)
    if (w.parent == wnd) out.push_back(h);
  return out;
}

// Returns the window that was active before, or 0 when there was none or wnd is no window. A child
// stands for its top-level window.
hwnd set_active_window(hwnd wnd) {
  const hwnd old = active_window();
  if (!is_window(wnd)) return 0;
  detail::activate(top_level(wnd));
  return old;
}

hwnd active_window() { return is_window(state().active) ? state().active : 0; }

// --- messages ---

bool post(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  // Handle 0 is accepted for messages without a window; dispatch calls nothing for these but the
  // procedure of a timer.
  if (wnd != 0 && !is_window(wnd)) return false;
  state().queue.push_back(Msg{wnd, message, wparam, lparam, tick_count()});
  return true;
}

// Calls the procedure directly, ahead of everything in the queue, and returns its answer. Since
// the procedure can destroy any window, a Window pointer held across this call must be fetched
// again.
int32_t send(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  Window* w = detail::find(wnd);
  if (!w || w->proc == nullptr) return 0;
  return w->proc(wnd, message, wparam, lparam);
}

namespace {

void fire_timers() {
  State& s = state();
  if (s.timers.empty()) return;
  uint32_t now = tick_count();
  for (Timer& t : s.timers) {
    // The signed difference holds across the wrap of the clock: at 0xFFFFFFFE a timer due at 5
    // gives -7 and is not yet due.
    if (static_cast<int32_t>(now - t.next) < 0) continue;
    // Counted from now rather than from the missed time, so a late pump gets one message and not
    // one for each lapsed period.
    t.next = now + t.elapse;
    // A timer whose message still waits is not posted twice.
    bool waiting = std::any_of(s.queue.begin(), s.queue.end(), [&](const Msg& m) {
      return m.message == WM_TIMER && m.wnd == t.wnd && m.wparam == t.id;
    });
    if (!waiting)
      s.queue.push_back(Msg{t.wnd, WM_TIMER, t.id, t.proc ? code::of(t.proc) : 0, now});
  }
}

// WM_PAINT is made from the invalid flag and not queued, so the same window is reported again
// until validate() clears the flag. Among several, the lowest handle comes first.
bool paint_message(Msg* out) {
  for (auto& [h, w] : state().windows) {
    // A window not shown itself is not visible: the walk up its parents
    // is only made for one that is (the pump asks this at every record).
    if (w.invalid && w.visible && !w.minimized && is_visible(h)) {
      *out = Msg{h, WM_PAINT, 0, 0, tick_count()};
      return true;
    }
  }
  return false;
}

// Asks the input sources for more.  Output that streams pumps the queue
// after every line; asking every source (each a system call or more)
// that often would cost more than the output, so between waits they
// are asked once a tick of the coarse clock (a few milliseconds).
void ask_sources(State& s) {
  if (s.sources.empty()) return;
  uint32_t now = coarse_ms();
  // Within one coarse tick the sources are not asked again, unless wait(), add_source() or a
  // source that produced something has set the flag.
  if (!s.ask_sources && now == s.sources_asked) return;
  s.ask_sources = false;
  s.sources_asked = now;
  // The calls run over a copy, because a source may add or remove sources while it is being asked.
  Source copy[16];
  size_t n = std::min(s.sources.size(), std::size(copy));
  std::copy_n(s.sources.begin(), n, copy);
  bool produced = false;
  // The |= does not cut short, so every source in the copy is asked even after one has produced
  // something.
  for (size_t i = 0; i < n; ++i) produced |= copy[i]();
  // A source that gave something may have more at once.
  if (produced) s.ask_sources = true;
}

}  // namespace

// Serves queued messages first, then quit, then painting, and timers last. The queue is therefore
// worked off before WM_QUIT appears, and timers are looked at only when no window needs painting.
bool peek(Msg* out, bool remove) {
  State& s = state();
  if (s.queue.empty()) ask_sources(s);
  if (s.queue.empty()) {
    Msg m;
    if (s.quit) {
      m = Msg{0, WM_QUIT, static_cast<uint16_t>(s.quit_code), 0, tick_count()};
      // A look without removal leaves the quit flag set, so WM_QUIT is reported again.
      if (remove) s.quit = false;
      if (out) *out = m;
      return true;
    }
    if (paint_message(&m)) {
      if (out) *out = m;
      return true;
    }
    // Due timers go into the queue, so the first of them is returned by this same call.
    fire_timers();
  }
  if (s.queue.empty()) return false;
  if (out) *out = s.queue.front();
  if (remove) s.queue.pop_front();
  return true;
}

int32_t dispatch(const Msg& m) {
  // In menu mode the keys are the menu's.
  if (detail::menu_mode_key(m)) return 0;
  // A timer procedure is called directly with the message's time as its last argument. If the
  // handle stands for no function, the message goes on to the window procedure.
  if (m.message == WM_TIMER && m.lparam != 0) {
    if (auto* proc = code::as<void(hwnd, uint16_t, uint16_t, uint32_t)>(m.lparam)) {
      proc(m.wnd, m.message, m.wparam, m.time);
      return 0;
    }
  }
  if (m.wnd == 0) return 0;
  int32_t r = send(m.wnd, m.message, m.wparam, m.lparam);
  // A window that does not paint is taken as painted.
  if (m.message == WM_PAINT) validate(m.wnd);
  return r;
}

// Sets a flag instead of queueing a message, which lets peek deliver WM_QUIT after what is still
// queued. The code is cut to 16 bits there.
void post_quit(int code) {
  state().quit = true;
  state().quit_code = code;
}

int32_t def_window_proc(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  switch (message) {
    case WM_SYSKEYDOWN:
      // Bit 29 of lparam says that Alt was held. The command goes to the top-level window, so
      // Alt+F4 in a child closes the whole window.
      if (wparam == VK_F4 && (lparam & (1u << 29))) post(top_level(wnd), WM_SYSCOMMAND, SC_CLOSE, 0);
      else menu::default_key(wnd, message, wparam, lparam);
      return 0;
    case WM_SYSKEYUP:
      // Alt let go with no other key since it went down opens the menu.
      if (wparam == VK_MENU && state().alt_alone) {
        state().alt_alone = false;
        menu::default_key(wnd, message, wparam, lparam);
      }
      return 0;
    case WM_SYSCHAR: menu::default_key(wnd, message, wparam, lparam); return 0;
    case WM_SYSCOMMAND:
      // The low four bits do not belong to the command, so 0xF063 is handled as 0xF060, SC_CLOSE.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: send(wnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: show(wnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: show(wnd, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: show(wnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    // Destroying is only the default: a procedure that handles WM_CLOSE itself can keep its
    // window.
    case WM_CLOSE: destroy(wnd); return 0;
    // Without this the window would stay invalid and be sent WM_PAINT again.
    case WM_PAINT: validate(wnd); return 0;
    default: return 0;
  }
}

size_t queued() { return state().queue.size(); }

// sources and waiters run in parallel, the same index in both belonging together. Adding a known
// source again only replaces its waiter.
void add_source(Source src, Waiter w) {
  State& s = state();
  auto it = std::find(s.sources.begin(), s.sources.end(), src);
  if (it == s.sources.end()) {
    s.sources.push_back(src);
    s.waiters.push_back(w);
  } else {
    s.waiters[static_cast<size_t>(it - s.sources.begin())] = w;
  }
  s.ask_sources = true;
}

void remove_source(Source src) {
  State& s = state();
  auto it = std::find(s.sources.begin(), s.sources.end(), src);
  if (it == s.sources.end()) return;
  // The waiter goes first, because its index is worked out from an iterator that erasing from
  // sources would make invalid.
  s.waiters.erase(s.waiters.begin() + (it - s.sources.begin()));
  s.sources.erase(it);
}

// --- waiting ---

void add_idle(Idle f) {
  std::vector<Idle>& v = state().idles;
  if (f && std::find(v.begin(), v.end(), f) == v.end()) v.push_back(f);
}
void remove_idle(Idle f) { std::erase(state().idles, f); }
void wake_within(int ms) {
  int& w = state().wake_ms;
  if (ms < 0) ms = 0;
  // The shortest request wins: 50 and then 20 leaves 20, and a later 80 changes nothing. A
  // negative ms was raised to 0 above, since -1 means that nothing was asked.
  if (w < 0 || ms < w) w = ms;
}

// Runs the idle routines, then sleeps in poll until a source's descriptor is ready or the time is
// up. It fetches no message itself; the caller goes back to peek for that.
void wait(int max_ms) {
  State& s = state();
  {
    // Run from a copy, so that an idle routine may remove itself or add another.
    Idle copy[16];
    size_t n = std::min(s.idles.size(), std::size(copy));
    std::copy_n(s.idles.begin(), n, copy);
    for (size_t i = 0; i < n; ++i) copy[i]();
  }
  // Read after the idle routines, which set it through wake_within, and reset so that it holds for
  // this wait alone.
  const int wake = s.wake_ms;
  s.wake_ms = -1;
  s.ask_sources = true;
  // The idle routines may have posted something, and sleeping now would delay it.
  if (!s.queue.empty() || s.quit) return;
  WaitSet set;
  // A negative max_ms sets no limit of its own.
  if (max_ms >= 0) set.within(max_ms);
  if (wake >= 0) set.within(wake);
  uint32_t now = tick_count();
  for (const Timer& t : s.timers) set.within(static_cast<int32_t>(t.next - now));
  // Goes over a copy, since a waiter may change the list of sources.
  for (Waiter w : std::vector<Waiter>(s.waiters)) {
    if (w)
      w(set);
    else
      set.within(1);  // a source that says nothing of what it reads is polled again soon
  }
  if (set.timeout_ms == 0) return;
  pollfd fds[std::size(set.fds)];
  for (int i = 0; i < set.count; ++i) fds[i] = pollfd{set.fds[i].fd, set.fds[i].events, 0};
  // An interrupted poll (a signal: the terminal's size changed) returns
  // too, and the pump looks at once.
  ::poll(fds, static_cast<nfds_t>(set.count), set.timeout_ms);
}

// --- timers ---

uint16_t set_timer(hwnd wnd, uint16_t id, uint32_t elapse, TimerProc proc) {
  State& s = state();
  if (wnd != 0 && !is_window(wnd)) return 0;
  // A period of 0 would leave the timer due again at once, so it becomes one millisecond.
  if (elapse == 0) elapse = 1;
  if (wnd == 0 || id == 0) {
    // With neither a window nor a procedure there would be no one to receive the timer.
    if (wnd == 0 && proc == nullptr) return 0;
    // With window 0 the caller's id is ignored and a fresh one is made. The loop skips 0, which
    // means failure to the caller, and ids this window already uses.
    do id = s.next_timer++;
    while (id == 0 || std::any_of(s.timers.begin(), s.timers.end(),
                                  [&](const Timer& t) { return t.wnd == wnd && t.id == id; }));
  }
  // Setting an existing timer again replaces it, and this call also drops its waiting message.
  kill_timer(wnd, id);
  s.timers.push_back(Timer{wnd, id, elapse, tick_count() + elapse, proc});
  return id;
}

bool kill_timer(hwnd wnd, uint16_t id) {
  State& s = state();
  auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.wnd == wnd && t.id == id; });
  if (it == s.timers.end()) return false;
  s.timers.erase(it);
  // Messages already queued go too, so the window gets no WM_TIMER from this queue for a timer it
  // has killed.
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                               [&](const Msg& m) { return m.message == WM_TIMER && m.wnd == wnd && m.wparam == id; }),
                s.queue.end());
  return true;
}

// --- painting ---

void invalidate(hwnd wnd, const Rect* r) {
  Window* w = detail::find(wnd);
  if (!w) return;
  Rect c = client_rect(wnd);
  // Without a rectangle the whole client area is meant. A given one is clipped to that area, and
  // one lying wholly outside changes nothing.
  Rect a = r ? *r : c;
  a.left = std::max(a.left, 0);
  a.top = std::max(a.top, 0);
  a.right = std::min(a.right, c.right);
  a.bottom = std::min(a.bottom, c.bottom);
  if (a.empty()) return;
  if (!w->invalid) {
    w->update = a;
  } else {
    // The update area is one bounding rectangle: 0,0,10,10 joined with 50,50,60,60 gives
    // 0,0,60,60, including the gap between them.
    w->update.left = std::min(w->update.left, a.left);
    w->update.top = std::min(w->update.top, a.top);
    w->update.right = std::max(w->update.right, a.right);
    w->update.bottom = std::max(w->update.bottom, a.bottom);
  }
  w->invalid = true;
}

void validate(hwnd wnd) {
  if (Window* w = detail::find(wnd)) {
    w->invalid = false;
    w->update = Rect{};
  }
}

bool update_rect(hwnd wnd, Rect* out) {
  Window* w = detail::find(wnd);
  // With nothing to paint, out is left untouched, so callers must test the result first.
  if (!w || !w->invalid) return false;
  if (out) *out = w->update;
  return true;
}

// Paints at once through send, without waiting for the queue to run empty as peek does. An
// invisible window keeps its invalid state until it is shown.
void update_window(hwnd wnd) {
  Window* w = detail::find(wnd);
  if (w && w->invalid && is_visible(wnd)) {
    send(wnd, WM_PAINT, 0, 0);
    validate(wnd);
  }
}

// --- focus, capture, key state ---

hwnd set_focus(hwnd wnd) {
  State& s = state();
  hwnd old = s.focus;
  if (wnd != 0 && !is_window(wnd)) return 0;
  if (wnd == old) return old;
  // Recorded before any message, so handlers see the new focus. The order is activation, then
  // WM_KILLFOCUS to the old window, then WM_SETFOCUS to the new one.
  s.focus = wnd;
  if (wnd) detail::activate(top_level(wnd));
  if (old && is_window(old)) send(old, WM_KILLFOCUS, wnd, 0);
  // The handlers above may have moved the focus elsewhere or destroyed wnd, and then it must not
  // be told that it has the focus.
  if (wnd && is_window(wnd) && s.focus == wnd) send(wnd, WM_SETFOCUS, old, 0);
  return old;
}

hwnd focus() { return is_window(state().focus) ? state().focus : 0; }

hwnd set_capture(hwnd wnd) {
  hwnd old = state().capture;
  // A handle that is no window releases the capture, just as 0 does.
  state().capture = is_window(wnd) ? wnd : 0;
  return old;
}

void release_capture() { state().capture = 0; }
hwnd capture() { return is_window(state().capture) ? state().capture : 0; }

int show_cursor(bool show) { return state().cursor_count += show ? 1 : -1; }

int16_t key_state(uint8_t vk) {
  const KeyState& k = state().keys[vk];
  // A key that is down and toggled gives 0x8001, which is negative as int16_t, so callers can test
  // the sign for "down".
  return static_cast<int16_t>((k.down ? 0x8000 : 0) | (k.toggled ? 1 : 0));
}

void set_key_state(uint8_t vk, bool down, bool toggled) {
  state().keys[vk] = KeyState{down, toggled};
}

// --- input injection ---

namespace {

// The active window stands in only when nothing has the focus. If the chosen window or an ancestor
// is disabled, the key is dropped, not passed on.
hwnd key_target() {
  hwnd t = focus();
  if (!t) t = active_window();
  return t && detail::takes_input(t) ? t : 0;
}

bool held(uint8_t vk) { return state().keys[vk].down; }

}  // namespace

void key_event(uint8_t vk, uint8_t scan, bool extended, bool down) {
  KeyState& k = state().keys[vk];
  if (down) {
    // Pressing Alt arms the menu, and pressing another key disarms it. def_window_proc reads this
    // when Alt is let go.
    state().alt_alone = vk == VK_MENU;
    k.toggled = !k.toggled;
    k.down = true;
  } else {
    k.down = false;
  }
  bool alt = held(VK_MENU);
  // Ctrl with Alt counts as an ordinary key press. Alt itself is tested by vk because at its
  // release the down state is already cleared, yet WM_SYSKEYUP is due.
  bool sys = (alt && !held(VK_CONTROL)) || vk == VK_MENU || vk == VK_F10;
  uint16_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Looked up after the key state is updated, so the state stays right even when no window takes
  // the key.
  hwnd target = key_target();
  if (target) post(target, message, vk, key_lparam(scan, extended, alt || vk == VK_MENU, !down));
}

void char_event(uint8_t ch, uint8_t scan, bool extended) {
  bool alt = held(VK_MENU);
  bool sys = alt && !held(VK_CONTROL);
  hwnd target = key_target();
  if (target) post(target, sys ? WM_SYSCHAR : WM_CHAR, ch, key_lparam(scan, extended, alt, false));
}

// The character goes between key down and key up, while the key still counts as held; ch 0 means a
// key without a character.
void press(uint8_t vk, uint8_t scan, bool extended, uint8_t ch) {
  key_event(vk, scan, extended, true);
  if (ch) char_event(ch, scan, extended);
  key_event(vk, scan, extended, false);
}

void mouse_event(hwnd wnd, uint16_t message, uint16_t key_flags, int x, int y) {
  hwnd target = capture() ? capture() : wnd;
  if (!is_window(target) || !detail::takes_input(target)) return;
  // The point came relative to wnd's client area and must become relative to the capturing window.
  // With origins 100,50 for wnd and 80,40 for the target, the point 5,5 becomes 25,15.
  if (target != wnd && is_window(wnd)) {
    int wx = 0, wy = 0, tx = 0, ty = 0;
    client_origin(wnd, &wx, &wy);
    client_origin(target, &tx, &ty);
    x += wx - tx;
    y += wy - ty;
  }
  post(target, message, key_flags, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

// --- caret ---

bool create_caret(hwnd wnd, int width, int height) {
  if (!is_window(wnd)) return false;
  // There is one caret for the whole process, so a new one replaces that of any other window.
  state().caret = Caret{wnd, width, height, 0, 0, 1};
  return true;
}

bool destroy_caret() {
  if (state().caret.owner == 0) return false;
  state().caret = Caret{};
  return true;
}

bool set_caret_pos(int x, int y) {
  Caret& c = state().caret;
  if (c.owner == 0) return false;
  c.x = x;
  c.y = y;
  return true;
}

bool show_caret(hwnd wnd) {
  Caret& c = state().caret;
  if (c.owner == 0 || (wnd != 0 && wnd != c.owner)) return false;
  // Hiding nests: two calls of hide_caret need two of show_caret. Extra shows are not saved up, as
  // the level stops at 0.
  if (c.hide_level > 0) --c.hide_level;
  return true;
}

bool hide_caret(hwnd wnd) {
  Caret& c = state().caret;
  if (c.owner == 0 || (wnd != 0 && wnd != c.owner)) return false;
  ++c.hide_level;
  return true;
}

Caret caret() { return state().caret; }

// --- enabling, window words, subclassing ---

bool enable_window(hwnd wnd, bool enable) {
  Window* w = detail::find(wnd);
  if (!w) return false;
  const bool was_disabled = w->disabled;
  if (was_disabled == !enable) return was_disabled;
  w->disabled = !enable;
  if (!enable) {
    // Focus and capture leave a window that no longer takes input.
    State& s = state();
    // The walk up from the focus window also catches a focused descendant of the window being
    // disabled.
    for (hwnd h = s.focus; h != 0; h = parent(h))
      if (h == wnd) {
        set_focus(0);
        break;
      }
    if (s.capture == wnd) s.capture = 0;
  }
  send(wnd, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

bool is_enabled(hwnd wnd) {
  const Window* w = detail::find(wnd);
  return w && !w->disabled;
}

namespace {

// The bytes of a window word: nullptr when the offset and width do not lie
// inside the window's extra bytes.
uint8_t* window_bytes(hwnd wnd, int offset, size_t width) {
  Window* w = detail::find(wnd);
  // With 4 extra bytes and a width of 2, offsets 0 to 2 are valid and 3 is refused.
  if (!w || offset < 0 || size_t(offset) + width > w->extra.size()) return nullptr;
  return w->extra.data() + offset;
}

}  // namespace

uint16_t get_window_word(hwnd wnd, int offset) {
  Window* w = detail::find(wnd);
  if (!w) return 0;
  switch (offset) {
    case GWW_HINSTANCE: return w->instance;
    case GWW_HWNDPARENT: return w->parent;
    case GWW_ID: return w->id;
    default: break;
  }
  const uint8_t* p = window_bytes(wnd, offset, 2);
  return p ? ld<uint16_t>(p) : 0;
}

// The parent can be read through get_window_word but has no case here. A result of 0 can mean
// failure as well as an old value of 0.
uint16_t set_window_word(hwnd wnd, int offset, uint16_t value) {
  Window* w = detail::find(wnd);
  if (!w) return 0;
  uint16_t old = 0;
  switch (offset) {
    case GWW_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWW_HINSTANCE:
      old = w->instance;
      w->instance = value;
      return old;
    default: break;
  }
  uint8_t* p = window_bytes(wnd, offset, 2);
  if (!p) return 0;
  old = ld<uint16_t>(p);
  st<uint16_t>(p, value);
  return old;
}

uint32_t get_window_long(hwnd wnd, int offset) {
  Window* w = detail::find(wnd);
  if (!w) return 0;
  // Handed out as a code handle and not as a pointer; call_window_proc turns it back into a
  // function.
  if (offset == GWL_WNDPROC) return code::of(w->proc);
  if (offset == GWL_STYLE) return style_of(wnd);
  const uint8_t* p = window_bytes(wnd, offset, 4);
  return p ? ld<uint32_t>(p) : 0;
}

uint32_t set_window_long(hwnd wnd, int offset, uint32_t value) {
  Window* w = detail::find(wnd);
  if (!w) return 0;
  if (offset == GWL_WNDPROC) {
    // Subclassing: the new procedure must stand for a function; the old
    // one is handed back as a code handle for call_window_proc.
    WndProc proc = code::as<int32_t(hwnd, uint16_t, uint16_t, uint32_t)>(value);
    if (!proc) return 0;
    const uint32_t old = code::of(w->proc);
    w->proc = proc;
    return old;
  }
  if (offset == GWL_STYLE) {
    const uint32_t old = style_of(wnd);
    // The visible, maximized and minimized bits in the value are ignored, since show() governs
    // those states. The disabled bit is taken over without a WM_ENABLE.
    w->style = value & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE | WS_DISABLED);
    w->disabled = (value & WS_DISABLED) != 0;
    return old;
  }
  uint8_t* p = window_bytes(wnd, offset, 4);
  if (!p) return 0;
  const uint32_t old = ld<uint32_t>(p);
  st<uint32_t>(p, value);
  return old;
}

int32_t call_window_proc(uint32_t proc, hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto* f = code::as<int32_t(hwnd, uint16_t, uint16_t, uint32_t)>(proc);
  // A handle that stands for no function gives 0, the same as an ordinary answer of 0.
  return f ? f(wnd, message, wparam, lparam) : 0;
}

// --- coordinates ---

void client_to_screen(hwnd wnd, int* x, int* y) {
  int ox = 0, oy = 0;
  // For a handle that is no window the offsets stay 0, and the coordinates come back unchanged.
  if (is_window(wnd)) client_origin(wnd, &ox, &oy);
  if (x) *x += ox;
  if (y) *y += oy;
}

void screen_to_client(hwnd wnd, int* x, int* y) {
  int ox = 0, oy = 0;
  if (is_window(wnd)) client_origin(wnd, &ox, &oy);
  if (x) *x -= ox;
  if (y) *y -= oy;
}

// Multiplies in 64 bits, so only the final quotient can be too large. Returns -1 for division by
// zero and for a result outside 32 bits, which cannot be told from a true -1.
int32_t mul_div(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = int64_t(a) * int64_t(b);
  // c is widened before it is negated, because -INT32_MIN does not fit in 32 bits.
  const int64_t mag_p = p < 0 ? -p : p, mag_c = c < 0 ? -int64_t(c) : int64_t(c);
  // Adding half the divisor to the magnitudes rounds halves away from zero: 7 by 1 over 2 gives 4,
  // and -7 gives -4.
  int64_t q = (mag_p + mag_c / 2) / mag_c;
  if ((p < 0) != (c < 0)) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return int32_t(q);
}

// --- system values ---

int system_metrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CYCAPTION: return 18;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    default: return 0;
  }
}

// The values have blue in the high byte and red in the low one (0x00BBGGRR). An index not listed
// gets the light grey of the menu.
uint32_t sys_color(int index) {
  switch (index) {
    case COLOR_MENU: return 0xC0C0C0;
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_MENUTEXT: return 0x000000;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_APPWORKSPACE: return 0x808080;
    case COLOR_HIGHLIGHT: return 0x800000;  // dark blue
    case COLOR_HIGHLIGHTTEXT: return 0xFFFFFF;
    default: return 0xC0C0C0;
  }
}

void message_beep() { ui::beep(); }

}  // namespace qn::win
