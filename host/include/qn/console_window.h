// The console text window: the engine's 80 by 25 character screen.
//
// A child window of the main program's frame, class "qn_stdio", that
// holds a buffer of 2080 character cells (80 columns, 26 rows; the 26th
// lies below the visible 25) in emulated memory, and a shadow buffer of
// what was last painted.  A cell is two bytes: the character (OEM code
// page) and the attribute (foreground colour in the low four bits,
// background in the high four).  The teletype writer (WPUTS, NWPUTS,
// OUTCHAR) and the OS/2-style video services (qn/console_vio.h) write the
// cells; painting draws the cells that changed, runs of one attribute at
// a time, in the colours of the palette in use (qn/console_colours.h).
// The window procedure turns keys into key records of the keyboard ring
// and mouse drags into arrow keys.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

// --- exported data ---

QN_EXPORT uint16_t _HWNDSTDIO;        // the console window
QN_EXPORT uint16_t _HWNDSTDIOPARENT;  // its parent, the main program's frame
QN_EXPORT uint16_t _HSTDIOINST;       // the instance that registered the class
QN_EXPORT int16_t _STDIOCURROW;       // cursor row, 0 to 24
QN_EXPORT int16_t _STDIOCURCOL;       // cursor column, 0 to 80 (80: the next character wraps)
QN_EXPORT int16_t _NSTDIOCHARWIDTH;   // character cell size in pixels
QN_EXPORT int16_t _NSTDIOCHARHEIGHT;
QN_EXPORT int16_t _BSTDIOHASFOCUS;    // 1 while the window has the keyboard
QN_EXPORT int16_t _CURSTATE;          // caret height: 0 hidden, 1 or 3 pixels
QN_EXPORT int16_t _IPAINTBYCOMPARE;   // paint mode (1 compare, 2 cursor cell, 3 run)
QN_EXPORT int16_t _IPAINTBUFFEROFFSET;  // first cell of the paint-mode-3 run
QN_EXPORT int16_t _IPAINTCHARCOUNT;     // its length in cells

// --- the window ---

QN_EXPORT int16_t STDIOINIT(uint16_t instance);
QN_EXPORT uint16_t CREATESTDIOWINDOW(const char* title, uint32_t style, int16_t x, int16_t y, int16_t width,
                                     int16_t height, uint16_t parent, uint16_t instance, int16_t quit_flag);
QN_EXPORT int32_t STDIOWNDPROC(uint16_t wnd, uint16_t message, uint16_t wparam, uint32_t lparam);

// --- the teletype writer ---

QN_EXPORT int16_t WPUTS(const char* text);
QN_EXPORT int16_t NWPUTS(const char* text, int16_t count);
QN_EXPORT int16_t WINPUTS(const char* text);
QN_EXPORT int16_t OUTWINMESSAGE(const char* text);
QN_EXPORT void OUTCHAR(int16_t row, int16_t column, int16_t character);
QN_EXPORT void SETROWCOL(int16_t row, int16_t column);
QN_EXPORT void GETROWCOL(int16_t* row, int16_t* column);
QN_EXPORT int16_t WINSETCOLOR(int16_t attribute);

// --- painting, cursor, font, title ---

QN_EXPORT void _STDIOPAINTNOW(uint16_t wnd);
QN_EXPORT uint32_t _GETVIOBUFFER();
QN_EXPORT void _SETCURSHAPE(int16_t type);
QN_EXPORT void _INILOGFONT(uint8_t* logfont);
QN_EXPORT void _INIPIXELSY(uint16_t dc);
QN_EXPORT void _RESETFONTSIZE(int16_t point_size, uint16_t wnd);
QN_EXPORT void REFRESHTITLEBAR();
// The title text of the main program (256 bytes, NUL-terminated).
QN_EXPORT uint32_t GETVERSIONSTRING();
QN_EXPORT int16_t GETVERSIONSTRINGSIZE();

namespace qn::console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;         // visible rows
inline constexpr int kBufferRows = 26;   // rows held in the buffer
inline constexpr int kCells = kColumns * kBufferRows;  // 2080
inline constexpr int kScreenCells = kColumns * kRows;  // 2000
inline constexpr uint32_t kBufferBytes = 4374;         // each buffer's allocation
inline constexpr int kPaintMessage = 4024;             // private message: paint now

// A cell of the buffer: cell i lies at byte 2 i.
namespace cell {
inline constexpr At<uint8_t> CHAR{0};
inline constexpr At<uint8_t> ATTR{1};
inline constexpr At<uint16_t> WORD{0};
inline constexpr uint32_t BYTES = 2;
}  // namespace cell

// Native address of the cell buffer (kCells cells), nullptr while there
// is no window.
QN_API uint8_t* cells();
// Repaints a run of cells (paint mode 3).
void paint_run(int first, int count);
// The character cell size in pixels.
QN_API int cell_width();
QN_API int cell_height();
// The instance QNHOST registers the window class with.
QN_API uint16_t host_instance();

}  // namespace qn::console

namespace qn::host {

// Ctrl+C in the console window opens the interrupt dialog through this
// hook; until a dialog is installed it only counts the requests.
using InterruptDialog = void (*)();
QN_API void set_interrupt_dialog(InterruptDialog open);
void open_interrupt_dialog();
QN_API int interrupt_requests();

// Ctrl+Break in the console window: while the engine is loaded its break
// is marked pending (QNCORE's BREAK_HIT) and its break-signal routine
// QUARNBREAK runs, here between two steps of the command that pumps the
// messages.
QN_API void break_key();

}  // namespace qn::host
