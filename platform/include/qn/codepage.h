// The two character sets the system meets: the OEM code page 437 of the
// engine's text screen and files, and the ANSI code page 1252 of window
// texts and typed characters.  Conversions go through Unicode; a
// character that the other code page lacks becomes its closest plain
// form (a letter without its accent, '+' for a box corner) or '?'.
// Bytes below 0x80 are the same in both code pages and convert to
// themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qn/api.h"

namespace qn::cp {

// The character a byte stands for as text (code page 437 or 1252).
// Bytes below 0x80 are ASCII; the five bytes that 1252 leaves undefined
// give the C1 control of the same number.
QN_API char32_t oem_to_unicode(uint8_t c);
QN_API char32_t ansi_to_unicode(uint8_t c);

// The glyph a PC text screen shows for a byte of code page 437: the
// control range 0x01-0x1F and 0x7F show their pictures (smileys, arrows,
// the house), 0x00 shows a blank.
QN_API char32_t oem_glyph(uint8_t c);

// The byte of a character in code page 437 or 1252, -1 when it has none.
QN_API int unicode_to_oem(char32_t u);
QN_API int unicode_to_ansi(char32_t u);

// AnsiToOem / OemToAnsi for one byte and for a buffer (src and dst may
// be the same).
QN_API uint8_t ansi_to_oem(uint8_t c);
QN_API uint8_t oem_to_ansi(uint8_t c);
QN_API void ansi_to_oem(const char* src, char* dst, size_t n);
QN_API void oem_to_ansi(const char* src, char* dst, size_t n);

// UTF-8 form of a character.
QN_API std::string utf8(char32_t u);

}  // namespace qn::cp
