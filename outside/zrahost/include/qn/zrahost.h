// ZRAHOST, the console library the terminal session draws, reads keys and
// waits through: one window of 25 rows by 80 cells (character, attribute),
// a keyboard fed by the caller (a test types key records; a terminal face
// feeds real keys the same way), pauses, and the OS/2-style services of
// those names.  Its exports bear the same names as QNHOST's and QNSCREEN's
// console services; it is loaded with RTLD_LOCAL and linked with
// -Bsymbolic, so each library binds its own.
//
// Positions: rows 0 to 24, columns 0 to 79, linear position row x 80 +
// column.  Writes are cut at the end of the screen (cell 2000), reads too.
// The trailing handle argument of the Vio and Kbd services is ignored.
//
// _QRNSCR takes its function word and its arguments by value:
//   0x1100 (cell word)                 the whole screen filled with the
//                                      cell (attribute x 256 + character)
//   0x0300 (position, n, cell word)    the cell n times from the position
//                                      on (n 0: once)
// SCREEN takes the function word by reference:
//   0x1300 (3-byte block, text)        the text written at row (byte 0),
//                                      column (byte 1); mode (byte 2) 0
//                                      keeps the cells' attributes, 8
//                                      writes the window's normal
//                                      attribute 0x07 with the characters
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::zra {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCells = kRows * kColumns;

// Key record of KBDCHARIN (10 bytes).
namespace keyrec {
inline constexpr At<uint8_t> CHAR{0};
inline constexpr At<uint8_t> SCAN{1};
inline constexpr At<uint8_t> STATUS{2};  // 0x40: the record holds a key
inline constexpr At<uint16_t> SHIFT{4};
inline constexpr At<uint32_t> TIME{6};
inline constexpr uint32_t BYTES = 10;
inline constexpr uint8_t HAS_KEY = 0x40;
}  // namespace keyrec

// Keyboard status record of KBDGETSTATUS and KBDSETSTATUS (10 bytes).
namespace kbdstatus {
inline constexpr At<uint16_t> LENGTH{0};
inline constexpr At<uint16_t> MASK{2};  // input mode in its low four bits;
                                        // 0x10 on a set: change the shift state only
inline constexpr At<uint16_t> TURNAROUND{4};
inline constexpr At<uint16_t> INTERIM{6};
inline constexpr At<uint16_t> SHIFT_STATE{8};
inline constexpr uint32_t BYTES = 10;
inline constexpr uint16_t SHIFT_ONLY = 0x10;
}  // namespace kbdstatus

// Cursor record of VIOGETCURTYPE and VIOSETCURTYPE; attribute -1 hides.
namespace curtype {
inline constexpr At<uint16_t> START{0};
inline constexpr At<uint16_t> END{2};
inline constexpr At<uint16_t> WIDTH{4};
inline constexpr At<uint16_t> ATTRIBUTE{6};
inline constexpr uint32_t BYTES = 8;
}  // namespace curtype

// Mode record of VIOGETMODE.
namespace modeinfo {
inline constexpr At<uint16_t> LENGTH{0};
inline constexpr At<uint8_t> TYPE{2};
inline constexpr At<uint8_t> COLOURS{3};
inline constexpr At<uint16_t> COLUMNS{4};
inline constexpr At<uint16_t> ROWS{6};
inline constexpr uint32_t BYTES = 12;
}  // namespace modeinfo

// Configuration record of VIOGETCONFIG (32 bytes are passed).
namespace configinfo {
inline constexpr At<uint16_t> LENGTH{0};
inline constexpr At<uint16_t> ADAPTER{2};
inline constexpr At<uint16_t> DISPLAY{4};  // 0 or 3 monochrome, 1 colour
inline constexpr uint32_t BYTES = 32;
}  // namespace configinfo

// --- what a test (or the face) reads and feeds ---

// The cell at a position, attribute x 256 + character.
QN_API uint16_t cell(int row, int column);
// The characters of a row as they stand (80 bytes, code page 437).
QN_API std::string row_text(int row);
QN_API void cursor(int* row, int* column);
QN_API bool cursor_visible();
// Types one key: scan code, character, shift state of that moment.
QN_API void type_key(uint8_t scan, uint8_t character, uint16_t shift);
QN_API size_t keys_waiting();
// The display type VIOGETCONFIG answers (1 colour by default).
QN_API void set_display_type(uint16_t type);
// Milliseconds asked of DOSSLEEP so far, and the calls of _GOODWINDOWAPP.
QN_API uint64_t slept_ms();
QN_API uint32_t window_app_calls();
// Called at the end of every _GOODWINDOWAPP (a test reads the screen of a
// loop that waits for keys there and types the next ones); null: none.
QN_API void set_window_app_hook(void (*hook)());
// Every cell blank in attribute 0x07, cursor home and shown, keys dropped.
QN_API void reset();
// Writes that changed cells since the last call (a face repaints them).
QN_API uint32_t take_changes();

}  // namespace qn::zra

QN_EXPORT uint16_t _CREATEVSIWINDOW(const char* title, int16_t reserved);
QN_EXPORT uint16_t _CREATEVSIWINDOWEX(const char* title, int16_t reserved, int16_t option);
QN_EXPORT void _DESTROYVSIWINDOW(uint16_t window);
QN_EXPORT void _GOODWINDOWAPP();
// _SPRINTF formats into the caller's buffer, at most 256 bytes with the
// NUL; _PRINTF writes at most 256 characters at the cursor (teletype).
QN_EXPORT int16_t _SPRINTF(char* buffer, const char* format, ...);
QN_EXPORT int16_t _PRINTF(const char* format, ...);
QN_EXPORT int16_t _GETCH();
QN_EXPORT int16_t _PUTCH(int16_t character);
QN_EXPORT int16_t _QRNSCR(int function, ...);
QN_EXPORT void SCREEN(const int16_t* function, ...);

QN_EXPORT uint16_t VIOWRTCHARSTR(const char* text, uint16_t count, uint16_t row, uint16_t column,
                                 uint16_t handle);
QN_EXPORT uint16_t VIOWRTCHARSTRATT(const char* text, uint16_t count, uint16_t row, uint16_t column,
                                    const uint8_t* attribute, uint16_t handle);
QN_EXPORT uint16_t VIOWRTCELLSTR(const uint8_t* cells, uint16_t length, uint16_t row, uint16_t column,
                                 uint16_t handle);
QN_EXPORT uint16_t VIOWRTNCHAR(const uint8_t* character, uint16_t count, uint16_t row, uint16_t column,
                               uint16_t handle);
QN_EXPORT uint16_t VIOWRTNATTR(const uint8_t* attribute, uint16_t count, uint16_t row, uint16_t column,
                               uint16_t handle);
QN_EXPORT uint16_t VIOWRTNCELL(const uint8_t* cell, uint16_t count, uint16_t row, uint16_t column,
                               uint16_t handle);
QN_EXPORT uint16_t VIOWRTTTY(const char* text, uint16_t count, uint16_t handle);
QN_EXPORT uint16_t VIOREADCELLSTR(uint8_t* buffer, uint16_t* length, uint16_t row, uint16_t column,
                                  uint16_t handle);
QN_EXPORT uint16_t VIOSCROLLUP(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t handle);
QN_EXPORT uint16_t VIOSCROLLDN(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t handle);
QN_EXPORT uint16_t VIOSETCURPOS(uint16_t row, uint16_t column, uint16_t handle);
QN_EXPORT uint16_t VIOGETCURPOS(uint16_t* row, uint16_t* column, uint16_t handle);
QN_EXPORT uint16_t VIOGETCURTYPE(uint8_t* cursor, uint16_t handle);
QN_EXPORT uint16_t VIOSETCURTYPE(const uint8_t* cursor, uint16_t handle);
QN_EXPORT uint16_t VIOGETMODE(uint8_t* mode, uint16_t handle);
QN_EXPORT uint16_t VIOGETCONFIG(uint16_t reserved, uint8_t* config, uint16_t handle);

QN_EXPORT uint16_t KBDCHARIN(uint8_t* record, uint16_t no_wait, uint16_t handle);
QN_EXPORT uint16_t KBDFLUSHBUFFER(uint16_t handle);
QN_EXPORT uint16_t KBDGETSTATUS(uint8_t* status, uint16_t handle);
QN_EXPORT uint16_t KBDSETSTATUS(const uint8_t* status, uint16_t handle);

QN_EXPORT uint16_t DOSSLEEP(uint32_t milliseconds);
// A semaphore is a far address; DOSSEMSET sets it, DOSSEMCLEAR clears it,
// DOSSEMWAIT waits while it is set, at most `timeout` milliseconds (-1:
// without end): 0 once it is clear, 121 (ERROR_SEM_TIMEOUT) when the time
// ran out.  The waiting keeps the window's messages flowing.
QN_EXPORT uint16_t DOSSEMSET(uint32_t semaphore);
QN_EXPORT uint16_t DOSSEMCLEAR(uint32_t semaphore);
QN_EXPORT uint16_t DOSSEMWAIT(uint32_t semaphore, int32_t timeout);
// Device counts: item 0 printers, 1 serial ports, 2 diskette drives (a
// 16-bit count each), 3 a maths coprocessor (one byte, 1); other items
// leave the output alone.
QN_EXPORT uint16_t DOSDEVCONFIG(void* output, uint16_t item, uint16_t reserved);
// Ends the process with `result` (action 0, the thread, is the process
// here: the terminal session has one thread), what was written flushed.
QN_EXPORT void DOSEXIT(uint16_t action, uint16_t result);

// --- the Dos services Kermit uses ---
// Names are DOS paths (drive letters, "\", found without regard to
// case) through the platform's name layer; handles are ZRAHOST's own.
// Find records are those of QNHOST's DOSFINDFIRST (279 bytes each):
namespace qn::zra::find {
inline constexpr At<uint16_t> CREATE_DATE{0};
inline constexpr At<uint16_t> CREATE_TIME{2};
inline constexpr At<uint16_t> ACCESS_DATE{4};
inline constexpr At<uint16_t> ACCESS_TIME{6};
inline constexpr At<uint16_t> WRITE_DATE{8};
inline constexpr At<uint16_t> WRITE_TIME{10};
inline constexpr At<uint32_t> SIZE{12};
inline constexpr At<uint32_t> ALLOCATED{16};
inline constexpr At<uint16_t> ATTRIBUTE{20};
inline constexpr At<uint8_t> NAME_LENGTH{22};
inline constexpr uint32_t NAME = 23;  // NUL-terminated
inline constexpr uint32_t RECORD_BYTES = 279;
}  // namespace qn::zra::find
// Date-time record of DOSGETDATETIME (11 bytes).
namespace qn::zra::datetime {
inline constexpr At<uint8_t> HOURS{0};
inline constexpr At<uint8_t> MINUTES{1};
inline constexpr At<uint8_t> SECONDS{2};
inline constexpr At<uint8_t> HUNDREDTHS{3};
inline constexpr At<uint8_t> DAY{4};
inline constexpr At<uint8_t> MONTH{5};
inline constexpr At<uint16_t> YEAR{6};
inline constexpr At<int16_t> TIMEZONE{8};
inline constexpr At<uint8_t> WEEKDAY{10};
inline constexpr uint32_t BYTES = 11;
}  // namespace qn::zra::datetime

// DOSOPEN's open flag: low nibble when the file exists (0 fail, 1 open,
// 2 replace), high nibble when it does not (0 fail, 1 create); the open
// mode's low three bits 0 read, 1 write, 2 both.  Action 1 existed, 2
// created, 3 replaced.  Results: 0, 2 not found, 3 no path, 4 no handle
// left, 5 refused, 6 bad handle, 18 no more files, 110 open failed.
QN_EXPORT uint16_t DOSOPEN(const char* name, uint16_t* handle, uint16_t* action, uint32_t size,
                           uint16_t attribute, uint16_t open_flag, uint16_t open_mode, uint32_t reserved);
QN_EXPORT uint16_t DOSREAD(uint16_t handle, void* buffer, uint16_t count, uint16_t* read);
QN_EXPORT uint16_t DOSWRITE(uint16_t handle, const void* buffer, uint16_t count, uint16_t* written);
QN_EXPORT uint16_t DOSCHGFILEPTR(uint16_t handle, int32_t distance, uint16_t method, uint32_t* position);
QN_EXPORT uint16_t DOSCLOSE(uint16_t handle);
QN_EXPORT uint16_t DOSDELETE(const char* name, uint32_t reserved);
// Handle 0xFFFF asks for a new search handle; *count in: records wanted.
QN_EXPORT uint16_t DOSFINDFIRST(const char* pattern, uint16_t* handle, uint16_t attribute, uint8_t* buffer,
                                uint16_t length, uint16_t* count, uint32_t reserved);
QN_EXPORT uint16_t DOSFINDNEXT(uint16_t handle, uint8_t* buffer, uint16_t length, uint16_t* count);
QN_EXPORT uint16_t DOSFINDCLOSE(uint16_t handle);
QN_EXPORT uint16_t DOSCHDIR(const char* path, uint32_t reserved);
QN_EXPORT uint16_t DOSSELECTDISK(uint16_t drive);  // 1 = A
QN_EXPORT uint16_t DOSQCURDISK(uint16_t* drive, uint32_t* drive_map);
QN_EXPORT uint16_t DOSGETDATETIME(uint8_t* datetime);
// Control 2: `path` names an environment variable holding the path list.
QN_EXPORT uint16_t DOSSEARCHPATH(uint16_t control, const char* path, const char* name, char* buffer,
                                 uint16_t length);
