// The local engine's dates: a date value to the integer form of its date
// code (DATINT, exported) and that integer back to its components (the
// split the FORMAT editor uses).
#pragma once
#include <cstdint>

namespace qn::dbeng {

// Digits a numeric value supplies for a date code (0 outside 1-23).
int32_t date_digits(int code);

// length: the text length (storage 6 and above); code_word: its low 14
// bits the date code; storage: 1 32-bit integer, 2 single, 3-5 double,
// 6 and above text.  *flag 1 and *out 0 when it cannot be converted.
void datint(int16_t length, const void* value, int16_t code_word, int16_t storage, int32_t* out, int32_t* flag);

// Year, month (or quarter) and day (or weekday) of a date integer; the
// divisor is 12, 4 or 7 by code (0: chosen by the code).
void datsplit(int32_t v, int code, int divisor, int16_t* year, int16_t* month, int16_t* day);

}  // namespace qn::dbeng
