// The QWTERM driver table and _INIT_DRV.
//
// The table is 15 code handles of 4 bytes, the 14 exported slots first,
// in the export's order, then the telnet open routine:
//
//   +0 _GETC_DRV  +4 _PUTS_DRV  +8 _PUTC_DRV  +12 _WAITC_DRV  +16 _XOFF_DRV
//   +20 _XON_DRV  +24 _BUFCNT_DRV  +28 _FLUSH_DRV  +32 _SEND_BREAK_DRV
//   +36 _SET_READONLY_DRV  +40 _RAISE_DTR_DRV  +44 _LOWER_DTR_DRV
//   +48 _TRICK_DRV  +52 _CLOSE_DRV  +56 (telnet open, not exported)
//
// The symbols are laid out in one data block so that their order holds.
#include <cstdint>

#include "qn/code.h"
#include "qn/module.h"
#include "qn/qnnetdrv.h"
#include "qn/qwserial.h"
#include "qn/qwterm.h"
#include "qn/zrahost.h"

asm(R"(
  .section .data.qwterm_driver_table,"aw"
  .balign 4
  .globl _GETC_DRV
  .globl _PUTS_DRV
  .globl _PUTC_DRV
  .globl _WAITC_DRV
  .globl _XOFF_DRV
  .globl _XON_DRV
  .globl _BUFCNT_DRV
  .globl _FLUSH_DRV
  .globl _SEND_BREAK_DRV
  .globl _SET_READONLY_DRV
  .globl _RAISE_DTR_DRV
  .globl _LOWER_DTR_DRV
  .globl _TRICK_DRV
  .globl _CLOSE_DRV
  .type _GETC_DRV,@object
  .type _PUTS_DRV,@object
  .type _PUTC_DRV,@object
  .type _WAITC_DRV,@object
  .type _XOFF_DRV,@object
  .type _XON_DRV,@object
  .type _BUFCNT_DRV,@object
  .type _FLUSH_DRV,@object
  .type _SEND_BREAK_DRV,@object
  .type _SET_READONLY_DRV,@object
  .type _RAISE_DTR_DRV,@object
  .type _LOWER_DTR_DRV,@object
  .type _TRICK_DRV,@object
  .type _CLOSE_DRV,@object
  .size _GETC_DRV,4
  .size _PUTS_DRV,4
  .size _PUTC_DRV,4
  .size _WAITC_DRV,4
  .size _XOFF_DRV,4
  .size _XON_DRV,4
  .size _BUFCNT_DRV,4
  .size _FLUSH_DRV,4
  .size _SEND_BREAK_DRV,4
  .size _SET_READONLY_DRV,4
  .size _RAISE_DTR_DRV,4
  .size _LOWER_DTR_DRV,4
  .size _TRICK_DRV,4
  .size _CLOSE_DRV,4
qwterm_driver_table:
_GETC_DRV: .long 0
_PUTS_DRV: .long 0
_PUTC_DRV: .long 0
_WAITC_DRV: .long 0
_XOFF_DRV: .long 0
_XON_DRV: .long 0
_BUFCNT_DRV: .long 0
_FLUSH_DRV: .long 0
_SEND_BREAK_DRV: .long 0
_SET_READONLY_DRV: .long 0
_RAISE_DTR_DRV: .long 0
_LOWER_DTR_DRV: .long 0
_TRICK_DRV: .long 0
_CLOSE_DRV: .long 0
qwterm_open_tel: .long 0
  .text
)");

extern "C" uint32_t _GETC_DRV;

namespace qn::term {
namespace {

// Writes "Internal Error." on the terminal screen's first row and answers
// 0: what every slot does until a channel binds it.
int32_t driver_unbound() {
  static const char text[] = "Internal Error.";
  VIOWRTCHARSTR(text, sizeof text - 1, 0, 0, 0);
  return 0;
}

uint32_t* table() { return &_GETC_DRV; }

struct Loaded {
  Loaded() {
    const uint32_t h = unbound_handle();
    for (int i = 0; i < kSlots; ++i) table()[i] = h;
  }
} loaded;

template <typename F>
F* bound(Slot s) {
  const uint32_t h = *slot(s);
  if (h == unbound_handle()) return nullptr;
  return code::as<F>(h);
}

}  // namespace

uint32_t unbound_handle() {
  static const uint32_t h = code::of(&driver_unbound);
  return h;
}

uint32_t* slot(Slot s) { return table() + s; }

int16_t drv_getc() {
  if (auto* f = bound<int16_t()>(GETC)) return f();
  return static_cast<int16_t>(driver_unbound());
}

int16_t drv_puts(const char* text) {
  if (auto* f = bound<int16_t(const char*)>(PUTS)) return f(text);
  return static_cast<int16_t>(driver_unbound());
}

void drv_putc(int16_t byte) {
  if (auto* f = bound<void(int16_t)>(PUTC)) return f(byte);
  driver_unbound();
}

int16_t drv_bufcnt() {
  if (auto* f = bound<int16_t()>(BUFCNT)) return f();
  return static_cast<int16_t>(driver_unbound());
}

void drv_flush() {
  if (auto* f = bound<void()>(FLUSH)) return f();
  driver_unbound();
}

void drv_send_break() {
  if (auto* f = bound<void()>(SEND_BREAK)) return f();
  driver_unbound();
}

void drv_close(int16_t a, int16_t b) {
  if (auto* f = bound<void(int16_t, int16_t)>(CLOSE)) return f(a, b);
  driver_unbound();
}

}  // namespace qn::term

using namespace qn::term;

QN_EXPORT int32_t _INIT_DRV(int16_t type, uint8_t* record, int16_t* status) {
  using qn::code::of;
  if (type == 1) {
    // The serial driver writes the status word itself.
    const int32_t result = _OPEN_COM(record, status);
    if (result == 0) return 0;
    *slot(GETC) = of(&_GETC_COM);
    *slot(PUTS) = of(&_PUTS_COM);
    *slot(PUTC) = of(&_PUTC_COM);
    *slot(WAITC) = unbound_handle();
    *slot(XOFF) = unbound_handle();
    *slot(XON) = unbound_handle();
    *slot(BUFCNT) = of(&_BUFCNT_COM);
    *slot(FLUSH) = of(&_FLUSH_COM);
    *slot(SEND_BREAK) = of(&_SEND_BREAK_COM);
    *slot(RAISE_DTR) = of(&_RAISE_DTR_COM);
    *slot(LOWER_DTR) = of(&_LOWER_DTR_COM);
    return result;
  }
  if (type == 2) {
    if (status) *status = 0;
    *slot(GETC) = of(&_GETC_LAT);
    *slot(PUTS) = of(&_PUTS_LAT);
    *slot(PUTC) = of(&_PUTC_LAT);
    *slot(BUFCNT) = of(&_BUFCNT_LAT);
    *slot(FLUSH) = of(&_FLUSH_LAT);
    *slot(SEND_BREAK) = of(&_SEND_BREAK_LAT);
    *slot(CLOSE) = of(&_CLOSE_LAT);
    return 1;
  }
  if (type == 4) {
    // The telnet driver, loaded by name; it stays loaded.
    const qn::mod::hmodule lib = qn::mod::load("QNRMTDRV.DLL");
    if (lib == 0) return 0;  // the loader answers 0 where Windows answers below 32
    const uint32_t open = qn::mod::proc(lib, "_open_tel");
    if (open == 0) return 0;
    *slot(OPEN_TEL) = open;
    const int16_t result = qn::code::as<int16_t(uint8_t*)>(open)(record);
    if (status) *status = result;
    if (result != 0) return 0;
    static const char* const names[] = {"_getc_tel", "_puts_tel", "_putc_tel", "_bufcnt_tel",
                                        "_flush_tel", "_send_break_tel", "_close_tel"};
    static const Slot slots[] = {GETC, PUTS, PUTC, BUFCNT, FLUSH, SEND_BREAK, CLOSE};
    for (int i = 0; i < 7; ++i) {
      const uint32_t h = qn::mod::proc(lib, names[i]);
      if (h == 0) return 0;
      *slot(slots[i]) = h;
    }
    return 1;
  }
  if (status) *status = 1;
  return 0;
}
