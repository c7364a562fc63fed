// What the file layer calls outside the engine's own routines: the
// outside modules' entries it binds by name at run time (the keyboard and
// line editor, the screen, the hot-screen output).
#pragma once
#include <cstdint>

#include "qn/chain.h"

namespace qn::files {

// An entry of an outside module, bound once by name; null when the module
// or the entry cannot be had.
template <typename F>
F* outside(const char* entry, const char* module) {
  return qn::host::bind<F>(entry, module);
}

// QNKEYIN.
using DoseditFn = int16_t(uint8_t* buffer, int16_t* length, const int16_t* upper_case);
using KeyFn = int16_t();
using TextFn = void(const char* text);

// QNSCREEN: _QRNSCR(function, then its arguments), by value as
// qn/screen_module.h gives them.
using QrnscrFn = int16_t(int function, ...);

// QNVIEWSV: ADDTOHOT(length, record, flag).
using AddToHotFn = void(const int16_t* length, const uint8_t* record, const int16_t* flag);

// A diagnostic line to the keyboard module's debug output.
inline void debug_line(const char* text) {
  static TextFn* debug = outside<TextFn>("DEBUG", "QNKEYIN");
  if (debug) debug(text);
}

}  // namespace qn::files
