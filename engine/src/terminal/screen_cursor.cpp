// Cursor shapes, the bell and the screen size.
#include "qn/blocks/penvir.h"
#include "qn/dossys.h"
#include "qn/screen_services.h"
#include "terminal/screen_calls.h"

namespace {
// Sets the cursor shape through SCREEN, which takes it by reference, so shape() passes the address
// of its own copy; the bell and size calls stand apart.
void shape(int16_t s) { qn::screen::call(0x17, &s); }
}  // namespace

QN_EXPORT void CURSOR_ON() { shape(1); }
QN_EXPORT void CURSOR_OFF() { shape(0); }
QN_EXPORT void CURSOR_BLOCK() { shape(2); }

QN_EXPORT void RINGBELL() { DOSBEEP(750, 400); }

QN_EXPORT int32_t RETCOL() { return qn::penvir::SCREEN_COLUMNS.get(); }
QN_EXPORT int32_t RETROW() { return qn::penvir::SCREEN_ROWS.get(); }
