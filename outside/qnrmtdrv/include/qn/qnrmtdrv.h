// QNRMTDRV, the telnet driver of the terminal session, loaded by name.
// _open_tel connects to the record's line name "host:port" (offset 124)
// and answers 0, or 1 when the name is not host:port and 2 when the
// connection cannot be made.  Every option the far side offers or asks
// for is refused: WILL is answered DONT and DO is answered WONT (WONT and
// DONT need no answer, so two refusing sides never loop).  Commands and
// subnegotiations are taken out of the input, IAC IAC arrives as one
// 0xFF; an 0xFF sent is doubled.  Output is buffered like the serial
// line's: flushed before every read or count call and at 4 KB.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT int16_t _open_tel(uint8_t* record);
QN_EXPORT int16_t _getc_tel();
QN_EXPORT int16_t _puts_tel(const char* text);
QN_EXPORT void _putc_tel(int16_t byte);
// Received data bytes waiting; -1 once the connection is lost.
QN_EXPORT int16_t _bufcnt_tel();
QN_EXPORT void _flush_tel();
QN_EXPORT void _send_break_tel();
QN_EXPORT void _close_tel(int16_t a, int16_t b);
