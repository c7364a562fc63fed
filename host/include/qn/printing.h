// Printing: the printer the user chose, the print job that report lines
// go to, and the printer settings the desktop reads and changes.
//
// The engine hands over each line with its carriage-control byte first:
// '0' skips a line before it, '1' or 255 starts a new page (a page
// without lines is not ended); a line that would fall below the page's
// last line starts a new page as well.  The first line opens the job
// "Quarn Output" on the chosen printer (the default printer when none was
// chosen); ENDPRINTJOB ends it.  Extra copies are printed from the kept
// lines: page by page when collation is off, the whole document at the
// end when it is on.  Setting up a printer writes the page geometry into
// PENVIR 466 to 473.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

// The printer's device context (kept when keep is non-zero, else deleted
// again and 0), 0 when no printer can be set up.
QN_EXPORT uint16_t SETUPPRINTERDEFAULT(int16_t keep);
QN_EXPORT void PRTDFT();
QN_EXPORT int16_t SETUPPRINTERPORT();
QN_EXPORT void _RELEASEPRINTERRESOURCES();
// Far pointer to the print-dialog record of the chosen printer, else 0.
QN_EXPORT qn::farptr _GETQUARNPRINTDLG();
// The chosen printer's names and device mode into a buffer of *size
// bytes: 1 when copied (a null buffer: *size := the bytes needed), 0 when
// no printer is chosen or the buffer is too small (it is then emptied).
QN_EXPORT int16_t _GETQUARNPRINTERDRIVERNAME(char* buffer, int16_t* size);
QN_EXPORT int16_t _GETQUARNPRINTERDEVICENAME(char* buffer, int16_t* size);
QN_EXPORT int16_t _GETQUARNPRINTERPORTNAME(char* buffer, int16_t* size);
QN_EXPORT int16_t _GETQUARNPRINTERDEVMODE(uint8_t* buffer, int16_t* size);
// The four page-geometry words as three-character fields at 0, 4, 8, 12.
QN_EXPORT void _RESETPRINTDEFAULTS(char* text);
// Has the printer driver update the given device mode (68 bytes); the
// driver's result, 0 when a step fails.
QN_EXPORT int16_t _SETPRINTERDEVICEMODE(uint8_t* devmode);
QN_EXPORT int16_t _SETPRINTERORIENTATION(int16_t orientation);
QN_EXPORT int16_t _SETPRINTERPAPER(int16_t paper);
QN_EXPORT void SETUPPRINTERFONT();
// One line: its carriage-control byte, then length - 1 bytes of text in
// the OEM code page.  0, or 1 when no job could be opened.
QN_EXPORT int16_t LINETOPRINTJOB(const int16_t* length, const uint8_t* line);
QN_EXPORT int16_t ENDPRINTJOB();

namespace qn::host {
// The most lines kept for extra copies of one job.
inline constexpr int kMaxKeptLines = 16384;
// Whether a print job is open.
bool print_job_open();
}  // namespace qn::host
