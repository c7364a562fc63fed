// The engine's number reader: numeric text typed by the user (command
// options, field values, numbers in procedures) to a binary value.
//
// The text may hold leading blanks, a sign, digits with one decimal
// separator ("." always, "," as well while the decimal-comma setting ENVIR
// 356 is on) and, after the separator, an exponent "D" with an optional
// sign and exactly two digits; trailing blanks end the number.
//
// Value kinds (16-bit):
//   1  32-bit signed integer (digits after the separator are ignored)
//   2  single real
//   3  double real
//   4  packed decimal: 8 bytes, 15 digits and a sign nibble (0xC positive,
//      0xD negative), most significant digit first, with the requested
//      number of decimals (0-15)
#pragma once
#include <cstdint>

#include "qn/api.h"

// Reads length characters of the text from the 1-based start position.
// Return code 0 with the value written, 1 for an invalid text or kind (the
// value is then not written).  `unused` is not read.
QN_EXPORT void PCHARC(const int16_t* length, const uint8_t* text, const int16_t* start, void* value,
                      const int16_t* kind, int16_t* return_code, const int32_t* unused,
                      const int16_t* decimals);

// PCHARC with the start position taken from a word of this module
// (always 1).
QN_EXPORT void CHARCV(const int16_t* length, const uint8_t* text, void* value, const int16_t* kind,
                      int16_t* return_code, const int32_t* unused, const int16_t* decimals);
