// QWSERIAL, the serial-line driver of the terminal session.  The line is
// the record's line name (offset 124): "COMn", mapped by the entry COMn of
// the section [Ports] of WQUARN.INI to a device path, or a device path
// itself.  It must be a character device (a tty or a pty slave); it is
// set raw at the record's speed (78, 0 read as 9600), data bits (80, 7 or
// 8) and parity (76: 0 none, 1 odd, 2 even).
//
// Writes are buffered and flushed before every read or count call and
// whenever 4 KB are waiting.  An empty count or read waits up to 2 ms for
// a byte, so a loop that spins on them stays cheap.  Once the far side
// hangs up the count answers -1.
//
// The open's status word: 0 open; SERIAL_CANNOT_OPEN when the line cannot
// be opened (missing, busy, not allowed, no mapping for COMn);
// SERIAL_NOT_A_LINE when it is not a character device or cannot be set up
// as a terminal line.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::serial {
inline constexpr int16_t SERIAL_CANNOT_OPEN = static_cast<int16_t>(0x8100);
inline constexpr int16_t SERIAL_NOT_A_LINE = static_cast<int16_t>(0xD0FF);
inline constexpr int kWriteBuffer = 4096;
inline constexpr int kEmptyWaitMs = 2;
}  // namespace qn::serial

// Nonzero when the line is open; the status word as above.
QN_EXPORT int32_t _OPEN_COM(uint8_t* record, int16_t* status);
QN_EXPORT int16_t _GETC_COM();
QN_EXPORT int16_t _PUTS_COM(const char* text);
QN_EXPORT void _PUTC_COM(int16_t byte);
QN_EXPORT int16_t _BUFCNT_COM();
QN_EXPORT void _FLUSH_COM();
QN_EXPORT void _SEND_BREAK_COM();
QN_EXPORT void _RAISE_DTR_COM();
QN_EXPORT void _LOWER_DTR_COM();
// The session's direct calls: rearm the event notification (this driver
// notifies nothing; the session's loop polls the count), discard input
// during the host transfer, and end the notification at session end.
QN_EXPORT void _RESET_EVENT_MASK();
QN_EXPORT void _FLUSH_INPUT();
QN_EXPORT void _DISABLE_NOTIF();
// Closes the line (for callers other than the session, and tests).
QN_EXPORT void _CLOSE_COM();
