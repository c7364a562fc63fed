// The console window: its class, creation, window procedure, painting,
// caret, font and size.
#include <algorithm>
#include <cstring>
#include <string>

#include "console_internal.h"
#include "qn/console.h"
#include "qn/console_colours.h"
#include "qn/engine_control.h"
#include "qn/gdi.h"
#include "qn/global.h"
#include "qn/host_data.h"
#include "qn/keyboard.h"
#include "qn/profile.h"
#include "qn/win.h"

extern "C" {
__attribute__((visibility("default"))) uint16_t _HWNDSTDIO = 0;
__attribute__((visibility("default"))) uint16_t _HWNDSTDIOPARENT = 0;
__attribute__((visibility("default"))) uint16_t _HSTDIOINST = 0;
__attribute__((visibility("default"))) int16_t _STDIOCURROW = 0;
__attribute__((visibility("default"))) int16_t _STDIOCURCOL = 0;
__attribute__((visibility("default"))) int16_t _NSTDIOCHARWIDTH = 8;
__attribute__((visibility("default"))) int16_t _NSTDIOCHARHEIGHT = 16;
__attribute__((visibility("default"))) int16_t _BSTDIOHASFOCUS = 0;
__attribute__((visibility("default"))) int16_t _CURSTATE = 1;
__attribute__((visibility("default"))) int16_t _IPAINTBYCOMPARE = 0;
__attribute__((visibility("default"))) int16_t _IPAINTBUFFEROFFSET = 0;
__attribute__((visibility("default"))) int16_t _IPAINTCHARCOUNT = 0;
}

namespace qn::console {
namespace detail {

Console& state() {
  static Console c;
  return c;
}

}  // namespace detail

namespace {

using detail::state;
constexpr const char* kClassName = "qn_stdio";
constexpr const char* kDefaultFace = "Swiss Monospaced";

uint8_t* cell_at(uint8_t* buffer, int i) { return buffer + cell::BYTES * static_cast<uint32_t>(i); }

// The console font: [FONT] NAME of WQUARN.INI, the kept point size at
// the kept vertical resolution, fixed pitch.
void fill_logfont(uint8_t* lf) {
  std::memset(lf, 0, gdi::logfont::BYTES);
  std::string face = profile::get("FONT", "NAME", kDefaultFace, "WQUARN.INI");
  if (face.size() > gdi::logfont::FACE_SIZE - 1) face.resize(gdi::logfont::FACE_SIZE - 1);
  int size = state().point_size;
  if (size == 12 && face == kDefaultFace) size = 13;
  gdi::logfont::HEIGHT.set(lf, static_cast<int16_t>(-(size * state().pixels_y / 72)));
  gdi::logfont::WEIGHT.set(lf, gdi::FW_NORMAL);
  gdi::logfont::CHARSET.set(lf, gdi::DEFAULT_CHARSET);
  gdi::logfont::PITCH_AND_FAMILY.set(lf, gdi::FIXED_PITCH);
  std::memcpy(lf + gdi::logfont::FACE_NAME, face.data(), face.size());
}

// Makes the console font and measures its cell.
void measure_font() {
  detail::Console& c = state();
  fill_logfont(c.logfont);
  if (c.font) gdi::delete_font(c.font);
  c.font = gdi::create_font(c.logfont);
  gdi::TextMetrics tm;
  if (c.font && gdi::font_metrics(c.font, &tm)) {
    _NSTDIOCHARWIDTH = static_cast<int16_t>((tm.pitch_and_family & gdi::TMPF_TRUETYPE) ? tm.max_char_width
                                                                                       : tm.ave_char_width);
    _NSTDIOCHARHEIGHT = static_cast<int16_t>(tm.height);
  }
  key::set_cell_size(_NSTDIOCHARWIDTH, _NSTDIOCHARHEIGHT);
}

// The window size that holds 80 by 25 cells.
void fixed_size(uint16_t wnd, int* width, int* height) {
  int fw = 0, fh = 0;
  win::frame_size(win::style_of(wnd), &fw, &fh);
  *width = kColumns * _NSTDIOCHARWIDTH + fw;
  *height = kRows * _NSTDIOCHARHEIGHT + fh;
  if (win::window_rect(wnd).height() == 0) *height += 2;
}

bool create_buffers() {
  detail::Console& c = state();
  c.buffer = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, kBufferBytes);
  c.shadow = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, kBufferBytes);
  if (c.buffer == 0 || c.shadow == 0) return false;
  c.cells_far = global::lock(c.buffer);
  farptr shadow_far = global::lock(c.shadow);
  c.cells = mem::ptr(c.cells_far, kBufferBytes);
  c.shadow_cells = mem::ptr(shadow_far, kBufferBytes);
  return c.cells != nullptr && c.shadow_cells != nullptr;
}

void free_buffers() {
  detail::Console& c = state();
  for (uint16_t* h : {&c.buffer, &c.shadow}) {
    if (*h) {
      global::unlock(*h);
      global::free(*h);
      *h = 0;
    }
  }
  c.cells = c.shadow_cells = nullptr;
  c.cells_far = 0;
}

// Draws cells [first, first + count) from the cell buffer, one text-out
// per run of one attribute on one row, and copies them to the shadow
// when asked.
void draw(gdi::hdc dc, int first, int count, bool to_shadow) {
  detail::Console& c = state();
  if (!c.cells) return;
  int end = std::min(kCells, first + count);
  char run[kColumns];
  int i = std::max(0, first);
  while (i < end) {
    int row = i / kColumns;
    int row_end = std::min(end, (row + 1) * kColumns);
    uint8_t attr = cell::ATTR.get(cell_at(c.cells, i));
    int j = i, n = 0;
    while (j < row_end && cell::ATTR.get(cell_at(c.cells, j)) == attr) {
      uint8_t ch = cell::CHAR.get(cell_at(c.cells, j));
      run[n++] = static_cast<char>(ch == 0 || ch == 0xFF ? ' ' : ch);
      ++j;
    }
    gdi::set_text_color(dc, palette_colour(attr & 0x0F));
    gdi::set_bk_color(dc, palette_colour(attr >> 4));
    gdi::text_out(dc, (i % kColumns) * _NSTDIOCHARWIDTH, row * _NSTDIOCHARHEIGHT, run, n);
    if (to_shadow) std::memcpy(cell_at(c.shadow_cells, i), cell_at(c.cells, i), cell::BYTES * static_cast<uint32_t>(n));
    i = j;
  }
}

gdi::hdc console_dc(uint16_t wnd) {
  gdi::hdc dc = gdi::get_dc(wnd);
  if (dc) {
    gdi::select_font(dc, state().font);
    gdi::set_bk_mode(dc, gdi::OPAQUE);
  }
  return dc;
}

// Paint mode 1: from the first cell that differs from the shadow on,
// every differing cell, in runs of neighbours of one attribute.
void paint_by_compare(gdi::hdc dc) {
  detail::Console& c = state();
  int i = 0;
  while (i < kCells && cell::WORD.get(cell_at(c.cells, i)) == cell::WORD.get(cell_at(c.shadow_cells, i))) ++i;
  while (i < kCells) {
    if (cell::WORD.get(cell_at(c.cells, i)) == cell::WORD.get(cell_at(c.shadow_cells, i))) {
      ++i;
      continue;
    }
    int row_end = (i / kColumns + 1) * kColumns;
    uint8_t attr = cell::ATTR.get(cell_at(c.cells, i));
    int j = i + 1;
    while (j < row_end && cell::ATTR.get(cell_at(c.cells, j)) == attr &&
           cell::WORD.get(cell_at(c.cells, j)) != cell::WORD.get(cell_at(c.shadow_cells, j)))
      ++j;
    draw(dc, i, j - i, true);
    i = j;
  }
}

int32_t paint_message(uint16_t wnd) {
  detail::settle();
  gdi::PaintInfo ps;
  gdi::begin_paint(wnd, &ps);
  gdi::select_font(ps.dc, state().font);
  gdi::set_bk_mode(ps.dc, gdi::OPAQUE);
  int cw = std::max<int>(1, _NSTDIOCHARWIDTH), ch = std::max<int>(1, _NSTDIOCHARHEIGHT);
  int c0 = std::max(0, ps.area.left / cw), c1 = std::min(kColumns, (ps.area.right + cw - 1) / cw);
  int r0 = std::max(0, ps.area.top / ch), r1 = std::min(kBufferRows, (ps.area.bottom + ch - 1) / ch);
  for (int r = r0; r < r1 && c1 > c0; ++r) draw(ps.dc, r * kColumns + c0, c1 - c0, false);
  gdi::end_paint(wnd, ps);
  detail::place_caret();
  return 0;
}

void set_focus_state(uint16_t wnd, bool has) {
  if (has) {
    _BSTDIOHASFOCUS = 1;
    win::create_caret(wnd, _NSTDIOCHARWIDTH, 1);
    detail::place_caret();
  } else {
    _BSTDIOHASFOCUS = 0;
    if (win::caret().owner == wnd) win::destroy_caret();
    key::end_capture();
  }
  detail::clear_ctrl_alt();
}

// Showing and hiding for the engine's run (the seams of engine control).
void show_maximized() {
  if (_HWNDSTDIOPARENT && !win::is_visible(_HWNDSTDIOPARENT)) win::show(_HWNDSTDIOPARENT, win::SW_SHOWMAXIMIZED);
  if (_HWNDSTDIO) win::show(_HWNDSTDIO, win::SW_SHOWMAXIMIZED);
}
void hide() {
  if (_HWNDSTDIO) win::show(_HWNDSTDIO, win::SW_HIDE);
}
void take_focus() {
  if (_HWNDSTDIO) win::set_focus(_HWNDSTDIO);
}

// Painting held back while output streams: the cells changed since the
// last paint by comparison are painted at most once a frame, before the
// engine waits for input, and whenever someone reads the window's
// surface, never once per line.
constexpr uint32_t kFrameMs = 16;
bool paint_held = false;
uint32_t last_paint = 0;  // win::coarse_ms()

void paint_held_cells() {
  detail::settle();
  if (!paint_held) return;
  paint_held = false;
  last_paint = win::coarse_ms();
  uint16_t wnd = _HWNDSTDIO;
  detail::Console& c = state();
  if (wnd == 0 || !c.cells) return;
  bool caret_shown = win::caret().owner == wnd && win::caret().visible();
  if (caret_shown) win::hide_caret(wnd);
  gdi::hdc dc = console_dc(wnd);
  paint_by_compare(dc);
  gdi::release_dc(wnd, dc);
  detail::place_caret();
}

// Before the pump blocks: the held cells are painted once a frame has
// passed since the last paint; sooner, the wait is asked to end when it
// has, so that input read line after line from a pipe or a file is not
// painted once per line while the screen still catches up at once when
// the engine really waits.
void paint_when_due() {
  if (!paint_held) return;
  const uint32_t since = win::coarse_ms() - last_paint;
  if (since < kFrameMs) {
    win::wake_within(int(kFrameMs - since));
    return;
  }
  paint_held_cells();
}

// Stream output of the console: the teletype rules, a repaint by
// comparison (held back as above) and a pump of the message queue.  In
// line mode the console is on no screen: the text is held for the cells
// (detail::defer) and the queue is pumped once in a few writes.
constexpr int kLineWritesPerPump = 16;
int line_writes = 0;

void write_stream(const char* text, size_t n) {
  if (line_mode()) {
    detail::defer(text, n);
    if (_HWNDSTDIO) paint_held = true;
    if (++line_writes < kLineWritesPerPump) return;
    line_writes = 0;
    _GOODWINDOWAPP();
    return;
  }
  detail::teletype(reinterpret_cast<const uint8_t*>(text), n);
  if (_HWNDSTDIO) {
    // The paint by comparison that the write asks for leaves the paint
    // mode at 0 whenever it is done.
    _IPAINTBYCOMPARE = 0;
    paint_held = true;
    if (_BSTDIOHASFOCUS) detail::place_caret();
    if (win::coarse_ms() - last_paint >= kFrameMs) paint_held_cells();
  }
  _GOODWINDOWAPP();
}

}  // namespace

namespace detail {

void place_caret() {
  settle();
  uint16_t wnd = _HWNDSTDIO;
  win::Caret c = win::caret();
  if (wnd == 0 || c.owner != wnd) return;
  if (_BSTDIOHASFOCUS && _CURSTATE != 0) {
    win::set_caret_pos(_STDIOCURCOL * _NSTDIOCHARWIDTH, (_STDIOCURROW + 1) * _NSTDIOCHARHEIGHT);
    while (win::caret().hide_level > 0) win::show_caret(wnd);
  } else if (c.visible()) {
    win::hide_caret(wnd);
  }
}

void paint_now() {
  settle();
  uint16_t wnd = _HWNDSTDIO;
  Console& c = state();
  int mode = _IPAINTBYCOMPARE;
  if (mode == 0) return;
  if (mode < 1 || mode > 3) {
    win::message_beep();
    return;
  }
  if (wnd == 0 || !c.cells) return;
  bool caret_shown = win::caret().owner == wnd && win::caret().visible();
  if (caret_shown) win::hide_caret(wnd);
  gdi::hdc dc = console_dc(wnd);
  switch (mode) {
    case 1:
      paint_by_compare(dc);
      _IPAINTBYCOMPARE = 0;
      paint_held = false;
      break;
    case 2: {
      int col = std::min<int>(_STDIOCURCOL, kColumns - 1);
      draw(dc, _STDIOCURROW * kColumns + col, 1, true);
      break;
    }
    case 3: {
      int first = std::clamp<int>(_IPAINTBUFFEROFFSET, 0, kCells);
      int count = std::clamp<int>(_IPAINTCHARCOUNT, 0, kCells - first);
      draw(dc, first, count, true);
      _IPAINTBYCOMPARE = 0;
      break;
    }
    default: break;
  }
  gdi::release_dc(wnd, dc);
  place_caret();
}

}  // namespace detail

uint8_t* cells() {
  detail::settle();
  return state().cells;
}

void paint_run(int first, int count) {
  _IPAINTBYCOMPARE = 3;
  _IPAINTBUFFEROFFSET = static_cast<int16_t>(first);
  _IPAINTCHARCOUNT = static_cast<int16_t>(count);
  detail::paint_now();
}

int cell_width() { return _NSTDIOCHARWIDTH; }
int cell_height() { return _NSTDIOCHARHEIGHT; }

uint16_t host_instance() {
  static const uint16_t instance = fpsel(host::host_data(4).fp);
  return instance;
}

// QNHOST's library start registers the window class.
__attribute__((constructor)) static void register_console_class() { STDIOINIT(host_instance()); }

}  // namespace qn::console

using namespace qn;
using console::detail::state;

QN_EXPORT int16_t STDIOINIT(uint16_t instance) {
  if (instance == 0) return 0;
  win::WndClass c;
  c.style = win::CS_GLOBALCLASS | win::CS_HREDRAW | win::CS_VREDRAW;  // 0x4003
  c.proc = &STDIOWNDPROC;
  c.instance = instance;
  c.icon = "STDIO";
  c.cursor = "ARROW";
  c.background = false;
  c.name = console::kClassName;
  win::WndClass existing;
  if (win::class_info(c.name.c_str(), &existing)) {
    _HSTDIOINST = instance;
    return 1;
  }
  if (!win::register_class(c)) return 0;
  _HSTDIOINST = instance;
  return 1;
}

QN_EXPORT uint16_t CREATESTDIOWINDOW(const char* title, uint32_t style, int16_t x, int16_t y, int16_t width,
                                     int16_t height, uint16_t parent, uint16_t instance, int16_t quit_flag) {
  win::hwnd wnd = win::create_window(console::kClassName, title, style, x, y, width, height, parent, instance);
  if (wnd == 0) return 0;
  _HWNDSTDIO = wnd;
  _HWNDSTDIOPARENT = parent;
  state().quit_on_destroy = quit_flag != 0;
  console::detail::read_initial_keys();
  // Every size the window takes is the one that holds 80 by 25 cells.
  win::set_window_pos(wnd, 0, 0, 0, width, height, win::SWP_NOMOVE | win::SWP_NOZORDER);
  host::set_console_parent(parent);
  host::ConsoleHooks hooks;
  hooks.show_maximized = &console::show_maximized;
  hooks.hide = &console::hide;
  hooks.focus = &console::take_focus;
  host::set_console_hooks(hooks);
  console::set_writer(&console::write_stream);
  gdi::add_held_paint(&console::paint_held_cells);
  win::add_idle(&console::paint_when_due);
  return wnd;
}

QN_EXPORT int32_t STDIOWNDPROC(uint16_t wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  using namespace qn::win;
  switch (message) {
    case WM_CREATE:
      if (!console::create_buffers()) {
        console::free_buffers();
        return -1;
      }
      console::measure_font();
      return 0;
    case WM_DESTROY:
      if (caret().owner == wnd) destroy_caret();
      console::free_buffers();
      _BSTDIOHASFOCUS = 0;
      if (_HWNDSTDIO == wnd) {
        console::paint_held = false;
        _HWNDSTDIO = 0;
        console::set_writer(nullptr);
      }
      if (state().quit_on_destroy) post_quit(0);
      return 0;
    case WM_PAINT: return console::paint_message(wnd);
    case WM_SETFOCUS: console::set_focus_state(wnd, true); return 0;
    case WM_KILLFOCUS: console::set_focus_state(wnd, false); return 0;
    case WM_GETMINMAXINFO: {
      uint8_t* mm = mem::ptr(lparam, minmax::BYTES);
      if (mm) {
        int w = 0, h = 0;
        console::fixed_size(wnd, &w, &h);
        for (auto [fx, fy] : {std::pair{minmax::MAX_SIZE_X, minmax::MAX_SIZE_Y},
                              std::pair{minmax::MIN_TRACK_X, minmax::MIN_TRACK_Y},
                              std::pair{minmax::MAX_TRACK_X, minmax::MAX_TRACK_Y}}) {
          fx.set(mm, static_cast<int16_t>(w));
          fy.set(mm, static_cast<int16_t>(h));
        }
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      uint8_t* pos = mem::ptr(lparam, windowpos::BYTES);
      if (pos && !(windowpos::FLAGS.get(pos) & SWP_NOSIZE)) {
        int w = 0, h = 0;
        console::fixed_size(wnd, &w, &h);
        windowpos::CX.set(pos, static_cast<int16_t>(w));
        windowpos::CY.set(pos, static_cast<int16_t>(h));
      }
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR: return console::detail::key_message(wnd, message, wparam, lparam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return console::detail::mouse_message(wnd, message, wparam, lparam);
    default:
      if (message == console::kPaintMessage) {
        _STDIOPAINTNOW(wnd);
        return 0;
      }
      return def_window_proc(wnd, message, wparam, lparam);
  }
}

QN_EXPORT void _STDIOPAINTNOW(uint16_t) { console::detail::paint_now(); }

QN_EXPORT uint32_t _GETVIOBUFFER() {
  console::detail::settle();
  return state().cells_far;
}

QN_EXPORT void _SETCURSHAPE(int16_t type) {
  _CURSTATE = static_cast<int16_t>(type == 0 ? 0 : (type == 1 || type == 3) ? 1 : 3);
  uint16_t wnd = _HWNDSTDIO;
  if (wnd == 0 || !_BSTDIOHASFOCUS) return;
  if (win::caret().owner == wnd) win::destroy_caret();
  if (_CURSTATE != 0) win::create_caret(wnd, _NSTDIOCHARWIDTH, _CURSTATE);
  console::detail::place_caret();
}

QN_EXPORT void _INILOGFONT(uint8_t* logfont) {
  if (logfont) console::fill_logfont(logfont);
}

QN_EXPORT void _INIPIXELSY(uint16_t dc) {
  int y = gdi::device_caps(dc, gdi::LOGPIXELSY);
  if (y > 0) state().pixels_y = y;
}

QN_EXPORT void _RESETFONTSIZE(int16_t point_size, uint16_t wnd) {
  if (point_size > 0) state().point_size = point_size;
  console::measure_font();
  if (wnd == 0) wnd = _HWNDSTDIO;
  if (win::is_window(wnd)) {
    win::set_window_pos(wnd, 0, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOZORDER);
    win::invalidate(wnd);
  }
}
