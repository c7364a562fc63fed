// The engine's services on top of its text screen: the colour scheme,
// clearing and washing the screen, the colour hand-over to the host's
// console, cursor shapes, the bell, the screen size, the field line
// editor and three small text routines.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT int16_t _HAVEANSI;  // -1 until decided, then 1 (on) or 0 (off)
QN_EXPORT int16_t _ANSISC;

QN_EXPORT void SETCLR();
QN_EXPORT int32_t FCATTR();
QN_EXPORT void CRTCLR();
QN_EXPORT void STCOLR();
QN_EXPORT int32_t _SETANSI();
QN_EXPORT int32_t _INIT_ANSI();
QN_EXPORT void CURSOR_ON();
QN_EXPORT void CURSOR_OFF();
QN_EXPORT void CURSOR_BLOCK();
QN_EXPORT void RINGBELL();
QN_EXPORT int32_t RETCOL();
QN_EXPORT int32_t RETROW();

// Edits a field in place on the screen.  The result record is four
// words: end code, text length, cursor position, change count; with
// LINEDIT_WHOLE a fifth: 1 when a character typed past the field's last
// cell was refused (the text holds less than was typed), else 0.  The end
// keys are a count word followed by key words (null: Enter, Tab,
// Shift-Tab).  Returns the end code: the end key's place in the list,
// -1 for Esc, -2 for F3.
QN_EXPORT int32_t LINEDIT(int16_t cursor, int16_t text_length, int16_t field_length, int16_t position,
                          uint8_t* text, int16_t flags, const int16_t* end_keys, int16_t* result);
inline constexpr int16_t LINEDIT_NUMERIC = 0x200;     // digits and '.' only
inline constexpr int16_t LINEDIT_PAST_TEXT = 0x400;   // Right past the text; typing into the last position acts as Right
inline constexpr int16_t LINEDIT_FRESH = 0x2000;      // a character typed before any other key starts a new value
inline constexpr int16_t LINEDIT_UPPER = 0x4000;      // letters typed are taken in capitals
inline constexpr int16_t LINEDIT_WHOLE = int16_t(0x8000);  // the result record has the fifth word

QN_EXPORT void PATHLW(char* path);
QN_EXPORT int32_t PKVFAS(const uint8_t* text, const int16_t* position, const int16_t* count, const uint8_t* set,
                         const int16_t* set_length);
QN_EXPORT void UPCASE(const double* count, const uint8_t* source, uint8_t* destination);
