// Starting, re-entering and ending the engine, the message pump it waits
// in, and its work with the desktop shell.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT int16_t _RUNQUARN();
QN_EXPORT int16_t _RERUNQUARN();
QN_EXPORT void _EXITQUARN();
QN_EXPORT int16_t _GOODWINDOWAPP();
QN_EXPORT int16_t _BQUARNLOOP;
QN_EXPORT void _REGISTERJMPBUF(const uint8_t* buffer);
QN_EXPORT void _GETJMPBUF(uint8_t* buffer);
QN_EXPORT void _EXIT(int16_t status);
QN_EXPORT void DOSEXIT(uint16_t action, uint16_t result);
QN_EXPORT void WINBYE();
QN_EXPORT void SETBUSYFLAG(const int16_t* busy);
QN_EXPORT int16_t SHELLCOMMAND(const char* text, const int16_t* length);
QN_EXPORT int16_t CSHELLCOMMAND(const char* text);
QN_EXPORT int16_t LOADSHELLCOMMAND(const char* text, const int16_t* length);
QN_EXPORT void SHOWQUARNWINDOW();
QN_EXPORT void SHOWQUARNWINDOWEXT(const int16_t* show);

namespace qn::host {
// True once _RUNQUARN has bound the engine.
bool engine_running();
// The console window's parent (the main program's frame), 0 when none.
uint16_t console_parent();
void set_console_parent(uint16_t wnd);
// Showing and hiding the console window (the window installs these).
struct ConsoleHooks {
  void (*show_maximized)() = nullptr;
  void (*hide)() = nullptr;
  void (*focus)() = nullptr;
};
void set_console_hooks(const ConsoleHooks& h);
QN_API const ConsoleHooks& console_hooks();
// The console window shown maximized (with the keyboard) or hidden
// through those hooks, and whether it is visible now.
QN_API void show_console_maximized();
QN_API void hide_console();
QN_API bool console_visible();
// Calls made around each re-entry of the engine for one command from
// outside (_RERUNQUARN): the line editor that waits meanwhile moves its
// half-typed line out of the command's way, and shows it again after.
struct ReentryHooks {
  void (*before)() = nullptr;
  void (*after)() = nullptr;
};
QN_API void set_reentry_hooks(const ReentryHooks& h);
}  // namespace qn::host
