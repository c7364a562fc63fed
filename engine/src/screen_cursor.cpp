// Cursor shapes, the bell and the screen size.
#include "qn/blocks/penvir.h"
#include "qn/msgbox.h"
#include "qn/screen_services.h"
#include "screen_calls.h"

// The host's beep service, bound when the host offers it.
extern "C" __attribute__((weak)) uint16_t DOSBEEP(uint16_t frequency, uint16_t duration);

namespace {
void shape(int s) {
  const qn::screen::ScreenModule* m = qn::screen::screen_module();
  if (m && m->screen) m->screen(0x17, s);
}
}  // namespace

QN_EXPORT void CURSOR_ON() { shape(1); }
QN_EXPORT void CURSOR_OFF() { shape(0); }
QN_EXPORT void CURSOR_BLOCK() { shape(2); }

QN_EXPORT void RINGBELL() {
  if (DOSBEEP)
    DOSBEEP(750, 400);
  else
    qn::ui::beep();
}

QN_EXPORT int32_t RETCOL() { return qn::penvir::SCREEN_COLUMNS.get(); }
QN_EXPORT int32_t RETROW() { return qn::penvir::SCREEN_ROWS.get(); }
