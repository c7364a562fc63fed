// Windows and the message queue, headless.  One thread: messages are
// posted to a queue and handed to the window procedure of their window by
// dispatch(); send() calls the procedure at once.  When the queue is empty
// the pump asks the registered input sources (the terminal, piped standard
// input, sockets) for more.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"

namespace qn::win {

using hwnd = uint16_t;
using WndProc = int32_t (*)(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);

struct Msg {
  hwnd wnd = 0;
  uint16_t message = 0;
  uint16_t wparam = 0;
  uint32_t lparam = 0;
  uint32_t time = 0;
};

enum : uint16_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_SHOWWINDOW = 0x0018,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_USER = 0x0400,
};

// Creates a window with its procedure; 0 on failure.
QN_API hwnd create(const char* class_name, WndProc proc, hwnd parent = 0);
QN_API bool destroy(hwnd wnd);
QN_API bool is_window(hwnd wnd);
QN_API hwnd parent(hwnd wnd);
QN_API std::string class_of(hwnd wnd);

QN_API bool post(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_API int32_t send(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
// Takes the next message (remove) or looks at it; false when none is
// waiting after the input sources were polled once.
QN_API bool peek(Msg* out, bool remove);
QN_API int32_t dispatch(const Msg& m);

// An input source: polled by peek() when the queue is empty; it returns
// true when it produced input (posted messages, typed keys).
using Source = bool (*)();
QN_API void add_source(Source s);
QN_API void remove_source(Source s);

// Milliseconds since the process started (the message time base).
QN_API uint32_t tick_count();

}  // namespace qn::win
