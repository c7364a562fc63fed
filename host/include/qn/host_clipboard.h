// The clipboard, screen marking and the interrupt dialog of the console
// window.
//
// With marking allowed, a drag of the left mouse button over the console
// marks a rectangle of cells, shown inverted; the marked area or the whole
// screen is copied to the clipboard as text (each row ended by CR LF), and
// clipboard text is pasted into the keyboard ring as keys.  Ctrl+C opens
// the interrupt dialog (continue, kill the running command, switch typing
// or paging, quit, show the run's statistics).  The frame's menu commands
// 20488 Copy, 20489 Paste, 20493 typing and 20494 paging are enabled,
// disabled and checked here.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/dialog.h"

// --- exported data ---

QN_EXPORT int16_t _BMARKINGALLOWED;  // the main program allows marking
QN_EXPORT int16_t _BCLIPAREAMARKED;  // an area is marked and shown inverted
QN_EXPORT int16_t _BCLIPPING;        // a marking is under way (button held)

// --- marking and the clipboard ---

QN_EXPORT void INVERTCLIPAREACOLOR();
// 1 when the text went onto the clipboard, 0 when the clipboard could not
// be had (or, for the region, nothing is marked).
QN_EXPORT int16_t COPYSCREENTOCB();
QN_EXPORT int16_t COPYREGIONTOCB();
QN_EXPORT void NOALLOWCOPY();
QN_EXPORT void ALLOWPASTE(uint16_t menu);
QN_EXPORT void NOALLOWPASTE(uint16_t menu);
// Types the clipboard text into the keyboard ring; 1 when it was typed,
// 0 when there was nothing to paste or it did not fit (nothing typed).
QN_EXPORT int16_t COPYCBTOKEYBOARD();

// --- the switches and the interrupt ---

QN_EXPORT void TOGGLEMORESTATE();
QN_EXPORT void CHECKMORESTATE();
QN_EXPORT void TOGGLETYPINGSTATE();
QN_EXPORT void CHECKTYPINGSTATE();
QN_EXPORT void BRKKILLEXICUTION();
QN_EXPORT void SHOWNONZEROSTATS();
// A modal dialog of QNHOST's resources owned by the console window; its
// result (1 without showing it for "INTERUPT" while ENVIR 712 is set).
QN_EXPORT int16_t DODLG(const char* name, qn::dlg::DlgProc proc, uint32_t param, int16_t restore_focus);
QN_EXPORT int32_t INTERUPTQUARNDLG(uint16_t dlg, uint16_t message, uint16_t wparam, uint32_t lparam);

namespace qn::host {

// Menu command numbers of the frame.
enum : uint16_t { CMD_COPY = 20488, CMD_PASTE = 20489, CMD_TYPING = 20493, CMD_PAGING = 20494 };
// The interrupt dialog's buttons.
enum : uint16_t {
  IDC_CONTINUE = 1,
  IDC_KILL = 20492,
  IDC_TYPING = 20493,
  IDC_PAGING = 20494,
  IDC_QUIT = 20495,
  IDC_STATISTICS = 20496,
};

// The marked rectangle (rows 0-24, columns 0-79): false when none.
bool marked_area(int* top, int* left, int* bottom, int* right);
// Whether the paste command is enabled.
QN_API bool paste_allowed();

}  // namespace qn::host
