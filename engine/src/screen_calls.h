// QNCORE's bindings to the outside screen and keyboard modules.
#pragma once
#include <cstdint>

namespace qn::screen {

using ScreenFn = int16_t (*)(int16_t, ...);
using WashFn = void (*)(int);
using GetkeyFn = int16_t (*)();
using KeyenterFn = int16_t (*)(int);

struct ScreenModule {
  ScreenFn screen = nullptr;
  ScreenFn qrnscr = nullptr;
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

// The screen module's current attribute (7 without the module).
int current_attribute();
// Columns of the screen.
int columns();

}  // namespace qn::screen
