// The local engine's dates: a date value to the integer form of its date
// code (DATINT, exported) and that integer back to its components (the
// split the FORMAT editor uses).
#pragma once
#include <cstdint>

#include "qn/bytes.h"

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

// DATSPLIT's request record.
namespace splitreq {
inline constexpr At<uint32_t> VALUE{0};      // far pointer to the 32-bit signed value
inline constexpr At<uint8_t> CODE{4};        // the date code (its low byte)
inline constexpr At<uint8_t> DIVISOR{5};     // 12 for codes up to 11, 4 for 12-16, 7 for 21, else 0
inline constexpr At<uint8_t> CODE_AGAIN{6};  // the date code repeated
inline constexpr At<uint8_t> SPLIT{7};       // 1: split
inline constexpr uint32_t kBytes = 8;
}  // namespace splitreq

// The split of the value the request record names: year, month or
// quarter, day or weekday, each set to 0 on entry and left 0 where the
// code gives none (also when the value's pointer reaches nothing).
void DATSPLIT(const uint8_t* request, int16_t* year, int16_t* month, int16_t* day);

}  // namespace qn::dbeng
