// The character translation table: the byte that each byte of the
// engine's text becomes in text handed to other programs (the direct-data
// answer and the DDE data answer).  Entries 0 to 32 are the OEM-to-ANSI
// conversion of the code itself, entries 33 to 254 come from [EIS]
// TRANSLATE of WQUARN.EIS when it holds a valid table (222 characters),
// else from the same conversion; entry 255 is 0.  The dialog EISXLATE
// edits entries 33 to 254.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Loads the table: 1 when WQUARN.EIS is marked initialised but its table
// is not valid (the default table is then in use), else 0.  A file never
// initialised gets the default table written.
QN_EXPORT int16_t _GETXLATETABLE();
// [EIS] INITIALIZED of WQUARN.EIS (0 when absent).
QN_EXPORT int16_t _CHECKXLATEINIT();
// Writes entries 33 to 254 (up to the first 0) and INITIALIZED = 1; 1 when
// the file was written.
QN_EXPORT int16_t _WRITEXLATETABLE();
// The procedure of the dialog EISXLATE.
QN_EXPORT int32_t XLATTABLEDLGPROC(uint16_t dlg, uint16_t message, uint16_t wparam, uint32_t lparam);

namespace qn::host {

// The 256 entries, loaded on first use when nothing has loaded them yet.
QN_API const uint8_t* xlate_table();

// The dialog's controls.
enum : uint16_t {
  IDC_XLATE_ANSI = 401,
  IDC_XLATE_OEM = 402,
  IDC_XLATE_OEM_LABEL = 403,
  IDC_XLATE_ANSI_LABEL = 404,
  IDC_XLATE_SET = 405,
  IDC_XLATE_DONE = 406,
};

}  // namespace qn::host
