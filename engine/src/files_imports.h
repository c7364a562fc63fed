// Routines the file layer calls that other parts of the engine provide
// (the terminal writer, the message shower, the fatal end), declared weak
// so that the file layer works before they are linked in; and the outside
// modules' entries it binds by name at run time (the keyboard and line
// editor, the screen, the hot-screen output) and QNHOST's print job.
#pragma once
#include <cstdint>

#include "qn/chain.h"

// In QNCORE.
extern "C" __attribute__((weak)) void TERMOT(const int16_t* length, const uint8_t* text,
                                             int16_t* status);
extern "C" __attribute__((weak)) void PCMSGS(const int16_t* number);
extern "C" __attribute__((weak, noreturn)) void BDEXIT();

namespace qn::files {

// An entry of an outside module, bound once by name; null when the module
// or the entry cannot be had.
template <typename F>
F* outside(const char* entry, const char* module) {
  return qn::host::bind<F>(entry, module);
}

// QNKEYIN.
using DoseditFn = void(uint8_t* buffer, int16_t* length, const int16_t* upper_case);
using KeyFn = int16_t();
using TextFn = void(const char* text);

// QNSCREEN: _QRNSCR(function, then its arguments), by value as
// qn/screen_module.h gives them.
using QrnscrFn = int16_t(int16_t function, ...);

// QNVIEWSV: ADDTOHOT(length, record, flag).
using AddToHotFn = void(const int16_t* length, const uint8_t* record, const int16_t* flag);

// QNHOST print job.
using LineToPrintJobFn = int16_t(const int16_t* length, const uint8_t* line);
using EndPrintJobFn = int16_t();

// The fatal end: BDEXIT when it is there, else the end the abort point
// catches.
[[noreturn]] void fatal_end();

// A line on the terminal (TERMOT, or SYSPRINT directly).
void terminal_line(const char* text);

// A diagnostic line to the keyboard module's debug output.
void debug_line(const char* text);

}  // namespace qn::files
