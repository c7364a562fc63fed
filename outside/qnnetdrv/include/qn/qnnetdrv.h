// QNNETDRV, the LAT network driver of the terminal session: a placeholder.
// No LAT network is present: _LATOPEN answers 0 (no channel) and every
// other entry answers as a closed channel; each call is logged with
// "facility not present".
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT int16_t _LATOPEN(const char* service, const char* service2, const char* port, int16_t option);
QN_EXPORT void _SETLATCHANNEL(int16_t channel);
// Bit 0x80 of the high byte: the selected channel is unusable.
QN_EXPORT int16_t _STATUS_LAT();
QN_EXPORT int16_t _GETC_LAT();
QN_EXPORT int16_t _PUTS_LAT(const char* text);
QN_EXPORT void _PUTC_LAT(int16_t byte);
QN_EXPORT int16_t _BUFCNT_LAT();
QN_EXPORT void _FLUSH_LAT();
QN_EXPORT void _SEND_BREAK_LAT();
QN_EXPORT void _CLOSE_LAT(int16_t a, int16_t b);
