// Record I/O on named files: one record at a time to or from the file or
// device bound to a ddname (PUTREC, GETREC, GETREV), text files named by
// an 18-character name-type-mode name (ERRGET, ERRSEEK, ERRPUT), and the
// closing and reopening of files (FINIS, CLOSE, ERRCLO, OPEN, CLOSIO).
// PUTREC is also the road by which terminal output reaches the screen,
// with carriage control, screen paging, the hot-screen copy, the capture
// of error text and the shell echo.
//
// Conventions:
// - Every argument is passed by reference.  Record lengths, counts and
//   return codes are 16-bit words; record numbers and positions 32-bit.
// - Text records on disk end with CR LF; readers also accept LF alone.
//   A file written from its start gets a closing 0x1A when it is closed.
// - For the terminal and for ddname OFFLINE the first byte of a record is
//   its carriage control; other files get the record whole.
// - ERRGET assembles a line in the DF table's 512-byte scratch buffer: a
//   longer line comes as several records of at most 512 bytes, so the
//   caller's buffer must hold 512.
#pragma once
#include <cstdint>
#include <string_view>

#include "qn/api.h"

namespace qn::recio {

inline constexpr int kMaxTextRecord = 512;
// GETREC's limit for variable records without a record length.
inline constexpr int kDefaultLimit = 10000;

// The hot-screen flag: terminal lines also go to the hot-screen module
// while the desktop shell runs.
void set_hot_screen(bool on);
bool hot_screen();
// The start-up switch that keeps terminal lines out of the capture
// buffer.
void set_no_capture(bool on);
// The terminal line counter (lines since the last pause).
int16_t line_counter();
// Writes a text or n bytes to the engine's standard output stream.
void std_puts(const char* text);
void std_write(const void* bytes, size_t n);

}  // namespace qn::recio

QN_EXPORT void PUTREC(const int16_t* length, const uint8_t* ddname, const uint8_t* record,
                      int16_t* return_code);
QN_EXPORT void GETREC(int16_t* length, const uint8_t* ddname, uint8_t* buffer, int16_t* return_code);
QN_EXPORT void GETREV(const int32_t* position, const int16_t* length, int16_t* count,
                      const uint8_t* ddname, uint8_t* buffer, int16_t* return_code);
// The stream position after the record; -1 when the file cannot be opened.
QN_EXPORT int32_t ERRGET(const int32_t* record, const uint8_t* name, uint8_t* buffer, int16_t* length);
// As ERRGET, reading the record that starts at the 32-bit position in
// *position_length as record n; the record's length is written back there.
QN_EXPORT int32_t ERRSEEK(const int32_t* record, const uint8_t* name, uint8_t* buffer,
                          int32_t* position_length);
// Mode 1 starts the file anew; any other mode appends.
QN_EXPORT void ERRPUT(const int16_t* mode, const uint8_t* name, const uint8_t* record,
                      const int16_t* length, int16_t* return_code);
QN_EXPORT void LERPUT(const int16_t* mode, const uint8_t* name, const uint8_t* record,
                      const int16_t* length, int16_t* return_code);
QN_EXPORT void ERRCLO(const uint8_t* name, int32_t* position);
QN_EXPORT void FINIS(const uint8_t* name);
QN_EXPORT void CLOSE(const uint8_t* ddname, const void* ignored);
QN_EXPORT void OPEN(const uint8_t* ddname, const int16_t* mode, int16_t* return_code);
QN_EXPORT void CLOSIO();
QN_EXPORT void SETCNT();
QN_EXPORT void CCXLATE(uint8_t* carriage_control);
