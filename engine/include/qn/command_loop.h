// The command engine's entry and its command loop.
//
// ROOT is the entry the engine host binds by name and calls with the
// command tail (a length byte and the text): the first call, while the
// command counter (WENVIR 0) is below 1, runs the start-up once (the
// effective command text from the settings, the configuration file and
// the tail; options; the user name; the verb table through PCINIT), then
// every call runs the command loop.  The loop reads one command word at a
// time, looks it up in the verb table of FUNCM and runs what the verb
// number selects; it returns to its caller when the command limit
// (WENVIR 2, 1000 = none) is reached, on the stop request (WENVIR 8), or
// after the end of the session.  ROOTIN enters the loop at its top.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void ROOT(const uint8_t* command_tail);
QN_EXPORT void ROOTIN();

// The integer of the settings key (the text up to its first blank, at most
// 80 characters) in section MISC of WQUARN.INI, or the default.
QN_EXPORT int32_t INIFLAG(const char* key, const int16_t* deflt);
