// The frame window of the main program and the console inside it.
#include "desktop.h"

#include <cstring>

#include "qn/exit.h"
#include "qn/mem.h"

namespace qn::wquarn {
namespace {

constexpr const char* kFrameClass = "wquarn_frame";
constexpr const char* kTitle = "QUARN";

mod::hmodule host_module = 0;
win::hwnd console_window = 0;

template <typename F>
F* entry(const char* name) {
  return reinterpret_cast<F*>(mod::sym(host_module, name));
}

// Closing the frame (Alt+F4, the engine's WINBYE) ends the run: the
// engine's orderly end, and the abort point when the engine is not
// running.  The keyboard that comes to the frame goes on to the console.
int32_t frame_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_SETFOCUS) {
    if (win::is_window(console_window) && win::is_visible(console_window)) win::set_focus(console_window);
    return 0;
  }
  if (message == win::WM_CLOSE) {
    if (auto* exitquarn = entry<void()>("_EXITQUARN")) exitquarn();
    throw EngineExit{0, false};
  }
  return win::def_window_proc(wnd, message, wparam, lparam);
}

}  // namespace

bool open_desktop(mod::hmodule host, mod::hmodule program, Desktop* out, std::string* error) {
  host_module = host;
  win::WndClass c;
  c.name = kFrameClass;
  c.proc = &frame_proc;
  c.instance = program;
  c.icon = "WQUARN";
  c.background = true;
  win::register_class(c);
  out->frame = win::create_window(kFrameClass, kTitle, win::WS_OVERLAPPEDWINDOW, 0, 0,
                                  win::system_metrics(win::SM_CXSCREEN), win::system_metrics(win::SM_CYSCREEN), 0,
                                  program);
  auto* create = entry<uint16_t(const char*, uint32_t, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t, int16_t)>(
      "CREATESTDIOWINDOW");
  auto* title = entry<uint32_t()>("GETVERSIONSTRING");
  auto* refresh = entry<void()>("REFRESHTITLEBAR");
  if (out->frame == 0 || !create || !title || !refresh) {
    *error = "QNHOST lacks its console window";
    return false;
  }
  if (uint8_t* text = mem::ptr(title(), 256)) std::strcpy(reinterpret_cast<char*>(text), kTitle);
  const uint32_t shortages = mem::shortages();
  out->console = create("", win::WS_CHILD, 0, 0, 0, 0, out->frame, program, 1);
  if (out->console == 0) {
    *error = mem::shortages() != shortages ? "not enough memory for the console window"
                                           : "the console window cannot be created";
    return false;
  }
  console_window = out->console;
  refresh();
  // The frame comes up full screen with the console in it, and the
  // console has the keyboard: what the engine writes before its first
  // prompt is seen, and what is typed reaches the keyboard ring.
  win::show(out->frame, win::SW_SHOWMAXIMIZED);
  win::show(out->console, win::SW_SHOWMAXIMIZED);
  win::set_focus(out->console);
  return true;
}

}  // namespace qn::wquarn
