// QNSTUB's number converters, bound by name by the data adapters (the
// conversion lists and the value converter of QNADAPT).  Packed values are
// 8 or 16 bytes, zoned values up to 16 digits (qn/packed_decimal.h).  Every
// converter answers 0 when it converted and 1 when it failed (a bad digit
// or sign nibble, a value that does not fit); where it has a return-code
// argument that gets the same answer.  C calling order, numbers by
// reference.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Integer to an 8-byte packed value.
QN_EXPORT int32_t _NTIP(const int32_t* integer, uint8_t* packed8);
// 8-byte packed value to an integer (fails beyond 32 bits).
QN_EXPORT int32_t _NTPI(const uint8_t* packed8, int32_t* integer);
// A packed value of the given length (1 to 16) checked and normalised
// into 16 bytes.
QN_EXPORT int32_t _NTPP(const uint8_t* packed, uint8_t* packed16, const int32_t* length, int32_t* rc);
// 16-byte packed value to 16 zoned digits.
QN_EXPORT int32_t _NTPZ(const uint8_t* packed16, uint8_t* zoned16);
// Zoned value of the given length to a 16-byte packed value.
QN_EXPORT int32_t _NTZP(const uint8_t* zoned, uint8_t* packed16, const int32_t* length, int32_t* rc,
                        uint8_t* work);
// 16-byte packed value to text with the given decimals ("-12.50"): its
// length and the count of extra characters before it (always 0: the text
// carries no padding).
QN_EXPORT int32_t _NTPA(const uint8_t* packed16, char* text, const int32_t* decimals, int32_t* length,
                        int32_t* extra);
// Double to a 16-byte packed value with the given decimals (rounded half
// away from zero).
QN_EXPORT int32_t _NTDP(const double* value, uint8_t* packed16, const int32_t* decimals, int32_t* rc,
                        uint8_t* work);
// Packed (_PPP) or zoned (_PZP) value of the given length to an 8-byte
// packed value; the two 1 arguments are not read.
QN_EXPORT int32_t _PPP(const int32_t* length, const uint8_t* source, const int32_t* one, uint8_t* packed8,
                       const int32_t* one_again, int32_t* status);
QN_EXPORT int32_t _PZP(const int32_t* length, const uint8_t* source, const int32_t* one, uint8_t* packed8,
                       const int32_t* one_again, int32_t* status);
// Packed value of the given length to a zoned value of the target length.
QN_EXPORT int32_t _PPZ(const int32_t* length, const uint8_t* packed, const int32_t* target_length,
                       uint8_t* zoned);
// Double to a packed value of the target length with the given decimals.
QN_EXPORT int32_t _CVTDP(const double* value, const int32_t* target_length, uint8_t* packed,
                         const int32_t* decimals, int32_t* status);
// G-form floating value (8 bytes) to double and back.
QN_EXPORT int32_t _CVTGTD(double* value, const uint8_t* gform, int32_t* status);
QN_EXPORT int32_t _DCDTG(uint8_t* gform, const double* value);
// Copies count bits from the source (first bit numbered from 1 at the high
// bit of byte 0) to the target.
QN_EXPORT int32_t _BTSHFT(const int32_t* count, const uint8_t* source, const int32_t* source_bit, uint8_t* target,
                          const int32_t* target_bit, int32_t* status);
