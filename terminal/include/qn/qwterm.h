// QWTERM, the terminal session: what other libraries and tests reach.
//
// The driver table: 14 exported slots of 4 bytes, in this memory order,
// each a code handle (qn/code.h) of the routine bound to it, followed by
// a fifteenth, unexported slot for the telnet open routine.  At load
// every slot holds driver_unbound, which writes "Internal Error." at row
// 0, column 0 of the terminal screen and answers 0.  The table is never
// reset; a channel kind binds only its own slots.
//
// The emulator (the screen model and the escape-sequence parser) keeps
// one state per loaded library; it survives from one session to the next.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"

// Slot types: what QWTERM passes and relies on.
using qn_getc_fn = int16_t (*)();
using qn_puts_fn = int16_t (*)(const char* text);
using qn_putc_fn = void (*)(int16_t byte);
using qn_count_fn = int16_t (*)();
using qn_void_fn = void (*)();
using qn_close_fn = void (*)(int16_t a, int16_t b);

// The 14 exported slots are the data exports _GETC_DRV, _PUTS_DRV,
// _PUTC_DRV, _WAITC_DRV, _XOFF_DRV, _XON_DRV, _BUFCNT_DRV, _FLUSH_DRV,
// _SEND_BREAK_DRV, _SET_READONLY_DRV, _RAISE_DTR_DRV, _LOWER_DTR_DRV,
// _TRICK_DRV and _CLOSE_DRV.  Other modules reach them by name through the
// module loader; they are not declared here, since a program linked
// against them would get copies of its own.

namespace qn::term {

inline constexpr int kSlots = 15;
enum Slot : int {
  GETC, PUTS, PUTC, WAITC, XOFF, XON, BUFCNT, FLUSH, SEND_BREAK, SET_READONLY,
  RAISE_DTR, LOWER_DTR, TRICK, CLOSE, OPEN_TEL
};
// The slot's address (the 14 exported ones lie one after another).
QN_API uint32_t* slot(Slot s);
// The code handle of driver_unbound.
QN_API uint32_t unbound_handle();

// Calls through the table.
QN_API int16_t drv_getc();
QN_API int16_t drv_puts(const char* text);
QN_API void drv_putc(int16_t byte);
QN_API int16_t drv_bufcnt();
QN_API void drv_flush();
QN_API void drv_send_break();
QN_API void drv_close(int16_t a, int16_t b);

// --- the setup block (18 bytes, ezsetup.dat) ---
namespace setup {
enum : int {
  AUTO_WRAP = 0, ECHO = 1, CURSOR = 2, WARN_BELL = 3, PRINTER = 4, MODE = 5, STATUS = 6,
  DMA = 7, KEYCLICK = 8, EMULATION = 9, RESERVED = 10, NORMAL_COLOUR = 11, BOLD_COLOUR = 12,
  BLINK_COLOUR = 13, REVERSE_COLOUR = 14, UNDERLINE_COLOUR = 15, SCREEN_COLOUR = 16, BYTES = 18
};
}  // namespace setup
QN_API uint8_t* setup_block();
// ezsetup.dat in the current directory: 0 when all 18 bytes moved, -1
// otherwise (a short file has replaced the first part of the block).
QN_API int setup_save();
QN_API int setup_restore();

// --- the screen model ---
QN_API void vt_put_char(uint8_t byte);
// Returns the position after the NUL.
QN_API const char* vt_put_string(const char* text);
QN_API void vt_send_reply(const char* text);
QN_API void vt_set_cursor(uint16_t position);
QN_API void vt_init();
QN_API void vt_soft_reset();
QN_API void vt_reset_screen();
QN_API void vt_show_control_name(uint8_t code);
// The parser; its result is its state (0 ground, 1 inside, 2 complete).
QN_API int vt_parse(uint8_t byte);

// Screen save and restore around transfers and set-up screens.
QN_API void screen_save();
QN_API void screen_restore();

// What the session, the key path and tests read of the emulator.
struct View {
  uint16_t cursor;  // row x 256 + column
  bool pending_wrap;
  uint8_t top, bottom;
  uint8_t attribute, default_attribute, background_override;
  bool insert, origin, graphics, ibm, protect, cursor_keys, reverse_screen, dcs, printer;
  uint8_t designation;
  uint8_t parser_state;
  uint16_t sequence_length;
};
QN_API View vt_view();
QN_API uint16_t shadow_cell(int position);
QN_API uint8_t cell_flag(int position);
QN_API void set_ibm_mode(bool on);
QN_API void set_shadow_only(bool on);
QN_API void set_transfer_busy(bool on);
QN_API void set_monochrome(bool on);
// The sequence buffer as it stands (32 bytes).
QN_API const uint8_t* sequence_buffer();

// --- keys, pauses and timers ---
QN_API uint16_t key_read(bool wait);
QN_API uint16_t key_peek();
QN_API uint16_t key_get_nowait();
QN_API uint16_t key_get_wait();
QN_API void key_input_mode();
QN_API uint16_t lock_state();
QN_API uint16_t set_lock_state(uint16_t shift);
QN_API void pause_seconds(uint32_t n);
QN_API void pause_hundredths(uint32_t n);
QN_API void pause_ms(uint32_t n);
QN_API uint32_t timer_set(int32_t hundredths);
QN_API uint32_t timer_set_seconds(int32_t seconds);
QN_API int timer_running(uint32_t deadline);
QN_API void bell();
// 1 when no usable default printer can be had, 0 when one can.
QN_API int no_printer();
QN_API int char_hook(uint8_t c);

}  // namespace qn::term

QN_EXPORT int32_t _INIT_DRV(int16_t type, uint8_t* record, int16_t* status);
