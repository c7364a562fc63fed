// QNSHARE's number converters CHARCW and PCHARW: a value held as text,
// packed or zoned decimal (qn/packed_decimal.h of QNSTUB) to an integer, a
// single, a double or a packed value.  Every argument by reference, 32-bit;
// the result is the return code: 0 converted, 1 failed (text that is no
// number, a bad digit or sign nibble, a value that does not fit), the
// target then unchanged.
//
// Source kinds: 0 text (the engine's number reader PCHARC reads it),
// 4 packed decimal, 5 zoned decimal.  Target kinds: 1 32-bit integer
// (truncated toward zero), 2 single, 3 double, 4 a 16-byte packed value.
// Decimal places say where the point lies in a packed or zoned source and
// how many places a packed target keeps.
#pragma once
#include <cstdint>

#include "qn/api.h"

// PCHARW (length, source, start position from 1, value out, target kind,
// status out, unused, target decimals, source decimals, source kind).
QN_EXPORT int32_t PCHARW(const int32_t* length, const uint8_t* source, const int32_t* start, void* value,
                         const int32_t* kind, int32_t* status, const int32_t* unused,
                         const int32_t* target_decimals, const int32_t* source_decimals,
                         const int32_t* source_kind);
// CHARCW (source length, source, target, target kind, unused, source
// decimals, target decimals, source kind): PCHARW from position 1.
QN_EXPORT int32_t CHARCW(const int32_t* length, const uint8_t* source, void* target, const int32_t* kind,
                         const int32_t* unused, const int32_t* source_decimals,
                         const int32_t* target_decimals, const int32_t* source_kind);
