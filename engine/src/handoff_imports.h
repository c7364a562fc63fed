// Routines of the command engine that the pipe verb calls but that live
// elsewhere in the engine and are not in this tree yet.  Each is declared
// weak: while it is absent its address is null and the pipe verb says so
// and goes on.  When a routine arrives its declaration here goes (its
// owner's header takes its place).
#pragma once
#include <cstdint>

#include "qn/api.h"

#define QN_WEAK_IMPORT extern "C" __attribute__((weak, visibility("default")))

// The next word of the current line, read to its end (length 0 when the
// line is used up).
QN_WEAK_IMPORT void NEXTB(int32_t* length, uint8_t* word);
// Writes one terminal line (its first character is carriage control).
QN_WEAK_IMPORT void TERMOT(const int16_t* length, const uint8_t* text, int16_t* status);
