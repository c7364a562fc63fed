// Message routines of the command engine: numbered messages shown, and
// the fatal end through BDBOOM.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Fatal internal error with a message number: shows it and ends the
// engine through its fatal exit.  Does not return.
QN_EXPORT __attribute__((noreturn)) void BDBOOM(const int32_t* number);
// Shows a NUL-terminated text in a pop-up.
QN_EXPORT void POPWIN(const char* text);
// Shows message number *number (show only).
QN_EXPORT void ERRMSG(const int32_t* number);
