// The engine environment table: the engine's own copy of the process
// environment, looked up by name (also written as %NAME%) and changed
// while the engine runs without touching the process's environment; the
// load path of the main program; the expansion of %NAME% references in
// the start-up command text; the break-signal routine; the test whether
// operating-system commands are refused; and the mailbox table through
// which libraries publish 32-bit values (addresses of shared control
// blocks) to each other under 8-character names.
//
// Texts handed in are native pointers to NUL-terminated texts; the values
// handed out are far pointers into emulated memory.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Builds the table from the process environment: 0, or -1 when it was
// built already, there is no environment or memory runs out.
QN_EXPORT int16_t INITENV();
// Far pointer to the value of a variable (the text after its "="); null
// when absent or before INITENV.
QN_EXPORT uint32_t GETENV(const char* name);
QN_EXPORT uint32_t _GETENV(const char* name);
// Copies the value into buffer (at most *size - 1 characters, the rest
// zero); *size := the value's full length (0 when absent).  Result: the
// length, or -1 when absent, cut or refused.
QN_EXPORT int16_t LOADENV(const char* name, char* buffer, int16_t* size);
// Enters name=value as a copy the table owns; an empty value removes the
// variable.  0 or -1.
QN_EXPORT int16_t KEEPENV(const char* name, const char* value);
// Enters the caller's own NAME=value text (not copied); it must lie in
// emulated memory and outlive the entry.  0 or -1.
QN_EXPORT int16_t _PUTENV(const char* text);

// Records the main program's directory (with its trailing "\") as
// LOADPATH, "." when no main program is found.
QN_EXPORT int16_t _GETPROGP();
// Far pointer to the 128-byte load path buffer (null until _GETPROGP).
QN_EXPORT uint32_t _LOADPATH;

// Replaces the %NAME% references of the start-up command text in BINS2
// (length byte at 0, text from 1) by the values of the engine environment.
// The argument is the BINS2 block.
QN_EXPORT void EXPENV(uint8_t* bins2);

// The engine's break-signal routine; both arguments are ignored.
QN_EXPORT void QUARNBREAK(uint16_t signal_argument, uint16_t signal_number);

// 1 when operating-system commands are refused now (NEVERDOS, or NODOS
// while commands come from the terminal), else 0.
QN_EXPORT int16_t OSCMDNO();

// Mailboxes: 50 entries of an 8-character name and a 32-bit value.
QN_EXPORT void _MBXWRT(const uint8_t* name, const int32_t* value, int32_t* full);
QN_EXPORT void _MBXRD(const uint8_t* name, int32_t* value, int32_t* not_found);
QN_EXPORT int32_t _QNREGMBX(const uint8_t* name, int32_t value);
QN_EXPORT int32_t _QNQRYMBX(const uint8_t* name, int32_t* value);
// Level 2 (MBX_AGN) is the only level served; 1 is MBX_USR, 3 MBX_SRV.
QN_EXPORT void _MBXW(const uint8_t* name, int32_t value, int32_t level);
QN_EXPORT int32_t _MBXR(const uint8_t* name, int32_t level);

namespace qn::env {

inline constexpr int kExtraEntries = 64;
inline constexpr int kMailboxes = 50;

}  // namespace qn::env
