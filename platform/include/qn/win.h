// Windows and the message queue, headless.
//
// One thread.  Window classes carry a window procedure; windows are
// objects with a position, a size, a caption and a visible state, and a
// drawing surface (qn/gdi.h).  Messages are posted to one queue and
// handed to the procedure of their window by dispatch(); send() calls
// the procedure at once.  When the queue is empty, peek() asks the
// registered input sources (the terminal, piped standard input, sockets)
// for more, then fires the timers that are due, then produces the paint
// message of a visible window that has something to repaint.
//
// Keyboard and mouse input is injected as the device would produce it
// (key_event, char_event, mouse_event): the key state table follows the
// keys, the messages go to the window that has the keyboard or the
// mouse capture.  Tests use the same calls.
//
// Records that travel with a message (the size limits of
// WM_GETMINMAXINFO, the new position of WM_WINDOWPOSCHANGING) lie in
// emulated memory; the message's lparam is their far pointer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::win {

using hwnd = uint16_t;
using hinstance = uint16_t;
using WndProc = int32_t (*)(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
using TimerProc = void (*)(hwnd wnd, uint16_t message, uint16_t id, uint32_t time);

struct Msg {
  hwnd wnd = 0;
  uint16_t message = 0;
  uint16_t wparam = 0;
  uint32_t lparam = 0;
  uint32_t time = 0;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

enum : uint16_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_SETCURSOR = 0x0020,
  WM_GETMINMAXINFO = 0x0024,
  WM_WINDOWPOSCHANGING = 0x0046,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_NCACTIVATE = 0x0086,
  WM_GETDLGCODE = 0x0087,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_INITMENU = 0x0116,
  WM_INITMENUPOPUP = 0x0117,
  WM_MENUSELECT = 0x011F,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_USER = 0x0400,
};

// Class styles.
enum : uint16_t {
  CS_VREDRAW = 0x0001,
  CS_HREDRAW = 0x0002,
  CS_SAVEBITS = 0x0800,
  CS_BYTEALIGNCLIENT = 0x1000,
  CS_BYTEALIGNWINDOW = 0x2000,
  CS_GLOBALCLASS = 0x4000,
};

// Window styles.
enum : uint32_t {
  WS_OVERLAPPED = 0x00000000,
  WS_TABSTOP = 0x00010000,  // (a control's; a frame's MAXIMIZEBOX)
  WS_MAXIMIZEBOX = 0x00010000,
  WS_GROUP = 0x00020000,  // (a control's; a frame's MINIMIZEBOX)
  WS_MINIMIZEBOX = 0x00020000,
  WS_THICKFRAME = 0x00040000,
  WS_SYSMENU = 0x00080000,
  WS_HSCROLL = 0x00100000,
  WS_VSCROLL = 0x00200000,
  WS_BORDER = 0x00800000,
  WS_CAPTION = 0x00C00000,
  WS_MAXIMIZE = 0x01000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_DISABLED = 0x08000000,
  WS_VISIBLE = 0x10000000,
  WS_MINIMIZE = 0x20000000,
  WS_CHILD = 0x40000000,
  WS_POPUP = 0x80000000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000,
};

// Show commands.
enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWMINNOACTIVE = 7,
  SW_SHOWNA = 8,
  SW_RESTORE = 9,
};

// System commands (WM_SYSCOMMAND).
enum : uint16_t { SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };

// set_window_pos flags.
enum : uint16_t {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOACTIVATE = 0x0010,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
};

// Virtual-key codes.
enum : uint8_t {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_CANCEL = 0x03,
  VK_MBUTTON = 0x04,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_F4 = 0x73,
  VK_F10 = 0x79,
  VK_F16 = 0x7F,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  VK_OEM_1 = 0xBA,       // ;:
  VK_OEM_PLUS = 0xBB,    // =+
  VK_OEM_COMMA = 0xBC,   // ,<
  VK_OEM_MINUS = 0xBD,   // -_
  VK_OEM_PERIOD = 0xBE,  // .>
  VK_OEM_2 = 0xBF,       // /?
  VK_OEM_3 = 0xC0,       // `~
  VK_OEM_4 = 0xDB,       // [{
  VK_OEM_5 = 0xDC,       // \|
  VK_OEM_6 = 0xDD,       // ]}
  VK_OEM_7 = 0xDE,       // '"
};

// Mouse message key flags (wparam).
enum : uint16_t { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010 };

// Key message lparam: repeat count, scan code, extended flag, context
// (Alt held), previous state, transition (key up).
constexpr uint32_t key_lparam(uint8_t scan, bool extended, bool alt, bool up) {
  return 1u | uint32_t(scan) << 16 | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) |
         (up ? 3u << 30 : 0);
}
constexpr uint8_t lparam_scan(uint32_t lp) { return static_cast<uint8_t>(lp >> 16); }
constexpr bool lparam_extended(uint32_t lp) { return (lp >> 24) & 1; }

// Size limits of WM_GETMINMAXINFO (five points of two 16-bit words).
namespace minmax {
inline constexpr At<int16_t> MAX_SIZE_X{4}, MAX_SIZE_Y{6};
inline constexpr At<int16_t> MAX_POSITION_X{8}, MAX_POSITION_Y{10};
inline constexpr At<int16_t> MIN_TRACK_X{12}, MIN_TRACK_Y{14};
inline constexpr At<int16_t> MAX_TRACK_X{16}, MAX_TRACK_Y{18};
inline constexpr uint32_t BYTES = 20;
}  // namespace minmax

// New position of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
namespace windowpos {
inline constexpr At<uint16_t> WND{0}, INSERT_AFTER{2};
inline constexpr At<int16_t> X{4}, Y{6}, CX{8}, CY{10};
inline constexpr At<uint16_t> FLAGS{12};
inline constexpr uint32_t BYTES = 14;
}  // namespace windowpos

// --- classes ---

struct WndClass {
  uint16_t style = 0;
  WndProc proc = nullptr;
  hinstance instance = 0;
  std::string icon;
  std::string cursor;
  bool background = false;  // the class has a background brush
  std::string name;
  int wnd_extra = 0;  // bytes of window words each window of the class has
};

// RegisterClass: false when the name is empty, there is no procedure, or
// a class of that name exists.  Class names are found without regard to
// case.
QN_API bool register_class(const WndClass& c);
QN_API bool unregister_class(const char* name, hinstance instance);
QN_API bool class_info(const char* name, WndClass* out);

// --- windows ---

// CreateWindow: the class's procedure gets WM_CREATE (a result of -1
// fails the creation) and, with WS_VISIBLE, the window is shown.  Child
// positions are relative to the parent's client area.  0 on failure.
QN_API hwnd create_window(const char* class_name, const char* title, uint32_t style, int x, int y,
                          int width, int height, hwnd parent, hinstance instance);
// A window with its own procedure and no class (a helper window).
QN_API hwnd create(const char* class_name, WndProc proc, hwnd parent = 0);
// Destroys the window and its children (children first get WM_DESTROY
// after their parent); its queued messages, timers, caret and focus go.
QN_API bool destroy(hwnd wnd);
QN_API bool is_window(hwnd wnd);
QN_API hwnd parent(hwnd wnd);
QN_API std::string class_of(hwnd wnd);
// FindWindow: the first window of the class (without regard to case), 0
// when there is none.
QN_API hwnd find_window(const char* class_name);
QN_API uint32_t style_of(hwnd wnd);
hinstance instance_of(hwnd wnd);
// The top-level window a window belongs to.
hwnd top_level(hwnd wnd);

QN_API bool set_text(hwnd wnd, const char* text);
QN_API std::string text_of(hwnd wnd);

// ShowWindow: true when the window was visible before.  Showing sends
// WM_SHOWWINDOW and repaints the whole client area; maximizing sizes the
// window to its parent's client area (the screen for a top-level window)
// as limited by WM_GETMINMAXINFO.
QN_API bool show(hwnd wnd, int command);
// Own visible flag and all ancestors visible.
QN_API bool is_visible(hwnd wnd);
QN_API bool is_maximized(hwnd wnd);
bool is_minimized(hwnd wnd);

// Window rectangle (in the parent's client coordinates, screen ones for a
// top-level window) and client rectangle (from 0, 0).
QN_API Rect window_rect(hwnd wnd);
QN_API Rect client_rect(hwnd wnd);
// The width and height the frame of a window of this style adds to its
// client area.
QN_API void frame_size(uint32_t style, int* extra_width, int* extra_height);
// SetWindowPos: sends WM_WINDOWPOSCHANGING (the procedure may change the
// record), applies it, sends WM_WINDOWPOSCHANGED, WM_MOVE and WM_SIZE as
// they apply.
QN_API bool set_window_pos(hwnd wnd, hwnd insert_after, int x, int y, int width, int height,
                           uint16_t flags);
QN_API bool move_window(hwnd wnd, int x, int y, int width, int height, bool repaint);
// BringWindowToTop: the window and its top-level window are activated.
QN_API bool bring_to_top(hwnd wnd);
QN_API hwnd active_window();
// SetActiveWindow: the window's top-level window becomes the active one;
// the old one gets WM_NCACTIVATE 0 and WM_ACTIVATE WA_INACTIVE, the new
// one WM_NCACTIVATE 1 and WM_ACTIVATE WA_ACTIVE (lparam: the other
// window, and in its high word whether the receiver is minimized).  Only
// a visible window is told.  Showing a window, bringing it to the top and
// giving it the focus activate it the same way.  Returns the old one, 0
// for a false handle.
QN_API hwnd set_active_window(hwnd wnd);
enum : uint16_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// --- deferred moves ---

// BeginDeferWindowPos / DeferWindowPos / EndDeferWindowPos: the moves
// gathered are made together at the end: each window gets
// WM_WINDOWPOSCHANGING and its new place, and only when all have moved
// does each get its one WM_WINDOWPOSCHANGED (then WM_MOVE and WM_SIZE as
// they apply).  defer_window_pos returns the handle to go on with, 0 (the
// gathering dropped, logged) for a false window or handle; end_defer is
// false for a false handle.
using hdwp = uint16_t;
QN_API hdwp begin_defer(int count);
QN_API hdwp defer_window_pos(hdwp h, hwnd wnd, hwnd insert_after, int x, int y, int width, int height,
                             uint16_t flags);
QN_API bool end_defer(hdwp h);

// --- scrolling ---

// ScrollWindow: the client area's cells (or those of rect) move by dx, dy
// pixels (whole cells), the area uncovered is invalidated; without a
// rectangle the child windows and the caret move with them.
QN_API bool scroll_window(hwnd wnd, int dx, int dy, const Rect* rect = nullptr, const Rect* clip = nullptr);

// Scroll bars: a window's own (SB_HORZ, SB_VERT: shown with WS_HSCROLL,
// WS_VSCROLL, range 0..100 at first) and a scroll-bar control's (SB_CTL,
// the window itself; its range starts empty, SBS_VERT in its style makes
// it vertical).  The position is kept within the range.  A window's bar
// given an empty range (min == max) is hidden, as ShowScrollBar(FALSE)
// does; a range wider than 32767 is refused.
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3 };
enum : uint16_t {
  SB_LINEUP = 0,
  SB_LINELEFT = 0,
  SB_LINEDOWN = 1,
  SB_LINERIGHT = 1,
  SB_PAGEUP = 2,
  SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3,
  SB_PAGERIGHT = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_LEFT = 6,
  SB_BOTTOM = 7,
  SB_RIGHT = 7,
  SB_ENDSCROLL = 8,
};
enum : uint32_t { SBS_HORZ = 0x0000, SBS_VERT = 0x0001 };
// SetScrollRange: false for a false window or bar or a range too wide.
QN_API bool set_scroll_range(hwnd wnd, int bar, int min, int max, bool redraw);
QN_API bool scroll_range(hwnd wnd, int bar, int* min, int* max);
// SetScrollPos: the old position (0 for a false window or bar).
QN_API int set_scroll_pos(hwnd wnd, int bar, int pos, bool redraw);
QN_API int scroll_pos(hwnd wnd, int bar);
// ShowScrollBar (SB_BOTH for both of a window's).
QN_API bool show_scroll_bar(hwnd wnd, int bar, bool show);
QN_API bool scroll_bar_shown(hwnd wnd, int bar);
// The user works a scroll bar: WM_VSCROLL or WM_HSCROLL with the SB_
// code and the thumb position is posted to the window (for its own bar,
// lparam's high word 0) or to the control's parent (high word the
// control).  The position is not moved: that is the receiver's affair.
// False, and nothing posted, for a bar that is not shown or a window
// that takes no input.
QN_API bool scroll_event(hwnd wnd, int bar, uint16_t code, int pos = 0);

// --- messages ---

QN_API bool post(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_API int32_t send(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
// Takes the next message (remove) or looks at it; false when none is
// waiting after the input sources were polled once.
QN_API bool peek(Msg* out, bool remove);
QN_API int32_t dispatch(const Msg& m);
// PostQuitMessage: a WM_QUIT is produced once the queue is empty.
QN_API void post_quit(int code);
// What a window procedure hands on for the messages it does not serve:
// Alt+F4 becomes the close command of the top-level window, the close
// command becomes WM_CLOSE, WM_CLOSE destroys the window, WM_PAINT
// validates.
QN_API int32_t def_window_proc(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
// Messages waiting in the queue (for tests).
QN_API size_t queued();

// An input source: polled by peek() when the queue is empty; it returns
// true when it produced input (posted messages, typed keys).  Its waiter
// (see wait()) says what it reads; the wait for a source without one
// ends after a millisecond, so that it is polled again.
using Source = bool (*)();
struct WaitSet;
using Waiter = void (*)(WaitSet& set);
QN_API void add_source(Source s, Waiter w = nullptr);
QN_API void remove_source(Source s);

// Milliseconds since the process started (the message time base).
QN_API uint32_t tick_count();

// Milliseconds of a cheap clock a few milliseconds coarse, for pacing
// work that runs per line of output.
QN_API uint32_t coarse_ms();

// --- waiting ---

// While output streams the pump asks the input sources once a tick of
// the coarse clock; after a wait() it asks them at once.

// What a source reads, for wait(): its waiter adds the descriptors the
// source reads from (poll(2) events) and may shorten the wait, for a
// source that must look again after a while.
struct WaitSet {
  struct Fd {
    int fd;
    short events;
  };
  Fd fds[32];
  int count = 0;
  int timeout_ms = -1;  // -1: no limit
  void add(int fd, short events) {
    if (count < 32) fds[count++] = Fd{fd, events};
  }
  void within(int ms) {
    if (ms < 0) ms = 0;
    if (timeout_ms < 0 || ms < timeout_ms) timeout_ms = ms;
  }
};
// Routines run before the pump blocks: what was held back for speed
// (painting, buffered output) is brought up to date then.
using Idle = void (*)();
QN_API void add_idle(Idle f);
QN_API void remove_idle(Idle f);
// An idle routine that held its work back for now asks the wait that runs
// it to end within ms, so that it runs again and catches up.
QN_API void wake_within(int ms);
// Waits for input when the queue is empty: runs the idle routines, then
// blocks in one poll over the descriptors of every source's waiter until
// one of them is ready, the next timer is due, a signal arrives, or
// max_ms passed (-1: no limit).  Returns at once when messages wait.
QN_API void wait(int max_ms = -1);

// --- timers ---

// SetTimer: WM_TIMER every elapse milliseconds, produced by the pump;
// with a procedure, dispatch calls it instead of the window procedure.
// A window's timer is named by its id; with no window a fresh id is
// returned.  0 on failure.
QN_API uint16_t set_timer(hwnd wnd, uint16_t id, uint32_t elapse, TimerProc proc = nullptr);
QN_API bool kill_timer(hwnd wnd, uint16_t id);

// --- painting ---

// InvalidateRect (null: the whole client area).  A visible window with
// an invalid area gets WM_PAINT from the pump.
QN_API void invalidate(hwnd wnd, const Rect* r = nullptr);
QN_API void validate(hwnd wnd);
// GetUpdateRect: the invalid area; false when nothing is invalid.
QN_API bool update_rect(hwnd wnd, Rect* out);
// UpdateWindow: WM_PAINT at once when something is invalid.
QN_API void update_window(hwnd wnd);

// --- keyboard focus, capture, key state ---

// SetFocus: WM_KILLFOCUS to the old window, WM_SETFOCUS to the new one;
// returns the old one.
QN_API hwnd set_focus(hwnd wnd);
QN_API hwnd focus();
QN_API hwnd set_capture(hwnd wnd);
QN_API void release_capture();
QN_API hwnd capture();
// ShowCursor: the display count of the mouse pointer (shown while >= 0).
QN_API int show_cursor(bool show);

// GetKeyState: 0x8000 while the key is down, bit 0 toggled by each press.
QN_API int16_t key_state(uint8_t vk);
void set_key_state(uint8_t vk, bool down, bool toggled);

// --- input injection ---

// A key goes down or up: the key state follows, and WM_KEYDOWN/WM_KEYUP
// (WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held, for Alt itself and for
// F10) is posted to the window with the keyboard.
QN_API void key_event(uint8_t vk, uint8_t scan, bool extended, bool down);
// The character a key gives: WM_CHAR, or WM_SYSCHAR while Alt is held.
QN_API void char_event(uint8_t ch, uint8_t scan, bool extended);
// A key pressed and released with the character it gives (0 for none).
QN_API void press(uint8_t vk, uint8_t scan, bool extended, uint8_t ch);
// A mouse message at a client position of the window under the pointer
// (or the window with the capture).
QN_API void mouse_event(hwnd wnd, uint16_t message, uint16_t key_flags, int x, int y);

// --- caret ---

struct Caret {
  hwnd owner = 0;
  int width = 0, height = 0;
  int x = 0, y = 0;
  int hide_level = 1;  // shown while 0; a new caret starts hidden
  bool visible() const { return owner != 0 && hide_level == 0; }
};

QN_API bool create_caret(hwnd wnd, int width, int height);
QN_API bool destroy_caret();
QN_API bool set_caret_pos(int x, int y);
QN_API bool show_caret(hwnd wnd);
QN_API bool hide_caret(hwnd wnd);
QN_API Caret caret();

// --- system values ---

enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CYCAPTION = 4,
  SM_CXCURSOR = 13,  // the mouse pointer's size
  SM_CYCURSOR = 14,
  SM_CXFRAME = 32,
  SM_CYFRAME = 33,
  SM_CXMIN = 28,
  SM_CYMIN = 29,
};
QN_API int system_metrics(int index);

enum : int {
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
};
// GetSysColor: 0x00BBGGRR.
QN_API uint32_t sys_color(int index);

// MessageBeep.
QN_API void message_beep();

// --- the message loop ---

// GetMessage: the next message, waiting (wait()) while none is there;
// false for WM_QUIT.
QN_API bool get_message(Msg* out);
// TranslateMessage: the injected input already carries its characters
// (char_event), so no second WM_CHAR is made; true for a key message.
QN_API bool translate_message(const Msg& m);

// Pre-translate filters: each message a pump takes is offered to them,
// newest first, before it is dispatched; a filter that returns true has
// consumed it.  Every pump (get_message loops through pump_message,
// QNHOST's _GOODWINDOWAPP, modal loops, the engine's waits) offers them.
using Filter = bool (*)(Msg& m);
QN_API void add_filter(Filter f);
QN_API void remove_filter(Filter f);
QN_API size_t filter_count();
// Offers the message to the filters; true when one consumed it.
QN_API bool pre_translate(Msg& m);
// What a pump does with a message it took: the filters, then
// translate_message and dispatch.  The dispatch result (0 when consumed).
QN_API int32_t pump_message(Msg& m);

// RegisterWindowMessage: one number from 0xC000 on per name, the name
// found without regard to case, in the one atom table that clipboard
// formats share; 0 for an empty name or a full table.
QN_API uint16_t register_message(const char* name);
// The name of a registered number, empty when none.
QN_API std::string atom_name(uint16_t atom);

// --- hooks ---

enum : int { WH_MSGFILTER = -1 };
enum : int { MSGF_DIALOGBOX = 0, MSGF_MESSAGEBOX = 1, MSGF_MENU = 2 };
// A hook procedure: (code, wparam, lparam) as the hook kind gives them;
// for WH_MSGFILTER, lparam is the far pointer of the message record
// (msgrec) in emulated memory.  Non-zero consumes the message.
using HookProc = int32_t (*)(int code, uint16_t wparam, uint32_t lparam);
using hhook = uint32_t;
// SetWindowsHookEx: the newest hook runs first; 0 for an unknown kind or
// no procedure.
QN_API hhook set_hook(int kind, HookProc proc);
// CallNextHookEx: the hook after this one in the chain, 0 at its end.
QN_API int32_t call_next_hook(hhook h, int code, uint16_t wparam, uint32_t lparam);
QN_API bool unhook(hhook h);
QN_API size_t hook_count(int kind);
// What a modal loop does before it dispatches a message: the
// WH_MSGFILTER chain with the loop's code; true when a hook consumed it.
QN_API bool call_msg_filter(const Msg& m, int code);

// The message record a WH_MSGFILTER hook reads (MSG).
namespace msgrec {
inline constexpr At<uint16_t> WND{0}, MESSAGE{2}, WPARAM{4};
inline constexpr At<uint32_t> LPARAM{6}, TIME{10};
inline constexpr At<int16_t> X{14}, Y{16};
inline constexpr uint32_t BYTES = 18;
}  // namespace msgrec

// --- enabling, window words, subclassing ---

// EnableWindow: a disabled window takes no keyboard or mouse input and
// focus passes over it; WM_ENABLE tells the change.  Returns whether it
// was disabled before.
QN_API bool enable_window(hwnd wnd, bool enable);
QN_API bool is_enabled(hwnd wnd);

enum : int { GWL_WNDPROC = -4, GWW_HINSTANCE = -6, GWW_HWNDPARENT = -8, GWW_ID = -12, GWL_STYLE = -16 };
// Window words at byte offsets into the class's wnd_extra bytes (0 for
// an offset outside them, nothing written), or the negative indexes
// above.  GWL_WNDPROC reads and sets the procedure as a code handle:
// setting it (subclassing) returns the old one.
QN_API uint16_t get_window_word(hwnd wnd, int offset);
QN_API uint16_t set_window_word(hwnd wnd, int offset, uint16_t value);
QN_API uint32_t get_window_long(hwnd wnd, int offset);
QN_API uint32_t set_window_long(hwnd wnd, int offset, uint32_t value);
// CallWindowProc: the procedure a code handle stands for, 0 when none.
QN_API int32_t call_window_proc(uint32_t proc, hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);

// --- cursors and coordinates ---

enum : uint16_t { IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514 };
using hcursor = uint16_t;
// LoadCursor: a system cursor (instance 0 and an IDC_ number) or a
// library's own by name; 0 when unknown.
QN_API hcursor load_cursor(hinstance instance, uint16_t id);
QN_API hcursor load_cursor(hinstance instance, const char* name);
// SetCursor: returns the previous shape.
QN_API hcursor set_cursor(hcursor c);
QN_API hcursor cursor();
// The name a cursor was loaded by ("ARROW", "IBEAM", "WAIT" or the
// library's own name).
QN_API std::string cursor_name(hcursor c);

QN_API void client_to_screen(hwnd wnd, int* x, int* y);
QN_API void screen_to_client(hwnd wnd, int* x, int* y);
// GetDesktopWindow: the window standing for the whole screen.
QN_API hwnd desktop_window();
// MulDiv: a * b / c with the 64-bit product, rounded half away from
// zero; -1 for c == 0 or a result outside 32 bits.
QN_API int32_t mul_div(int32_t a, int32_t b, int32_t c);

// --- help ---

enum : uint16_t {
  HELP_CONTEXT = 0x0001,
  HELP_QUIT = 0x0002,
  HELP_INDEX = 0x0003,
  HELP_HELPONHELP = 0x0004,
  HELP_SETINDEX = 0x0005,
  HELP_KEY = 0x0101,
  HELP_PARTIALKEY = 0x0105,
};
// WinHelp: there is no help engine; the call is logged and listed.  1
// for HELP_QUIT or a help file that exists, else 0.
QN_API bool help(hwnd wnd, const char* file, uint16_t command, uint32_t data);
struct HelpCall {
  hwnd wnd;
  std::string file;
  uint16_t command;
  uint32_t data;
  bool answer;
};
QN_API const std::vector<HelpCall>& help_calls();

}  // namespace qn::win
