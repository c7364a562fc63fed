// QNCORE's bindings to the outside screen and keyboard modules.
#pragma once
#include <cstdint>

namespace qn::screen {

using ScreenFn = void (*)(const int16_t*, ...);
using QrnscrFn = int16_t (*)(int, ...);
using WashFn = void (*)(int);
using GetkeyFn = int16_t (*)();
using KeyenterFn = int16_t (*)(const int16_t*);
using IsAltKeyFn = int16_t (*)(const int16_t*);
using KbdflushFn = void (*)();
using MessagFn = void (*)(const char*);

struct ScreenModule {
  ScreenFn screen = nullptr;
  QrnscrFn qrnscr = nullptr;
  WashFn vidwash = nullptr;
  const int16_t* rows = nullptr;
  const int16_t* cols = nullptr;
  const int16_t* size = nullptr;
  uint32_t* col_attr = nullptr;
  const uint8_t* colour_attributes = nullptr;
  const uint8_t* mono_attributes = nullptr;
};

// The screen module's entries, bound on first use; null while the module
// cannot be loaded.
const ScreenModule* screen_module();
GetkeyFn getkey();
KeyenterFn keyenter();
IsAltKeyFn is_alt_key();
KbdflushFn kbdflush();
MessagFn messag();

// SCREEN with its function code and the further arguments as they are
// (by reference); nothing without the module.
template <typename... A>
void call(int16_t function, A... args);

// The screen module's current attribute (7 without the module).
int current_attribute();
// Columns and rows of the screen.
int columns();
int rows();

template <typename... A>
void call(int16_t function, A... args) {
  const ScreenModule* m = screen_module();
  if (m && m->screen) m->screen(&function, args...);
}

}  // namespace qn::screen
