// Byte and bit primitives of the command engine: moves, compares, fills,
// scans, table look-ups, bit maps and run-length packing over
// fixed-length, blank-padded engine words.  Every argument is passed by
// reference; lengths and positions are 16-bit words.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Run-length packing.  On entry *output_length holds the room the output
// area has; on return it holds the bytes written.  Return code 0 success,
// 1 malformed input (unpacking), 2 the output would not fit (nothing is
// written past the room given).
QN_EXPORT void SQUEEZE(const uint8_t* input, const int32_t* input_length, uint8_t* output,
                       int32_t* output_length, int32_t* return_code);
QN_EXPORT void UNSQUEEZE(const uint8_t* input, const int32_t* input_length, uint8_t* output,
                         int32_t* output_length, int32_t* return_code);

// Length of the directory part of a path (up to and including the last
// ':' or '\' before the first NUL or blank).
QN_EXPORT int32_t PATHLN(const char* path);

// First position (from 1) of a byte equal to the character, 0 when none.
QN_EXPORT int32_t SCNEQ(const int16_t* length, const uint8_t* text, const uint8_t* character);
