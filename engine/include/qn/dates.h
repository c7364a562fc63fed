// Dates and the engine's clocks.
//
// A date is a number whose meaning depends on the field's date code:
//   codes 1-6 and 17  day number: days since 31 December 1900 (1 January
//                     1901 is 1, 31 December 1900 is 0, earlier dates
//                     negative)
//   codes 7-10        month number: 12 x (year - 1901) + month - 1
//   codes 12-15       quarter number: 4 x (year - 1901) + quarter - 1
//   codes 11, 16, 18-21  the component itself: month, quarter, four-digit
//                     year, two-digit year, day of month, day of week (1
//                     Monday to 7 Sunday)
// A code above 31 is a date edit of an integer, packed or alphanumeric
// field: code - 31 gives the component order and widths, and the value
// holds the components as decimal digits (code 4 + 31 holds 31 January
// 1995 as 950131).  A two-digit year stands for 19yy.
//
// The calendar is Gregorian for all years.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

// Date value as entered (text, integer, double or packed) to the internal
// value of the date code (low 6 bits of the byte).  Storage kind: 1 32-bit
// integer, 2 single, 3 double, 6 or more text (8: free-form text only),
// anything else packed (held as a double).  The error word is 0 or -1.
QN_EXPORT int32_t DATINT(const int16_t* length, const void* value, const uint8_t* date_code,
                         const uint8_t* storage_kind, int32_t* internal, int16_t* error);

// Splits, reduces or converts a date value as the descriptor says (see
// qn::datcon below).  Split: year, month (or quarter) and day (or weekday)
// as 16-bit words (month and day may be null).  Reduce and convert: the
// result in the descriptor's result kind at the first output.  The error
// word is 0 or -1.
QN_EXPORT void DATCON(const uint8_t* descriptor, void* year_or_result, int16_t* month,
                      int16_t* day, int32_t* error);

// The clocks 0-3.  Results: -4 a clock that was never started, -5 a clock
// number outside 0-3, -6 a text length that is missing or too small.
// Every routine on clock 3 restarts clock 3 first.
QN_EXPORT int32_t CLK_START_CLOCK(const int16_t* clock);
QN_EXPORT int32_t CLK_GET_TIME(const int16_t* clock, char* text10);
QN_EXPORT int32_t CLK_QUARN_TIME(const int16_t* clock, uint8_t* packed_date, int32_t* packed_time,
                                 char* date_text, char* time_text);
QN_EXPORT int32_t CLOKIT(uint8_t* packed_date, int32_t* packed_time, char* date_text,
                         char* time_text);
QN_EXPORT int32_t CLK_CENTURY(const int16_t* clock, const int16_t* length, char* text);
QN_EXPORT int32_t CLK_YEAR(const int16_t* clock, const int16_t* length, char* text);
QN_EXPORT int32_t CLK_MONTH(const int16_t* clock, const int16_t* length, char* text);
QN_EXPORT int32_t CLK_MONTH_NAME(const int16_t* clock, const int16_t* length, char* text);
QN_EXPORT int32_t CLK_DAY_OF_MONTH(const int16_t* clock, const int16_t* length, char* text);
QN_EXPORT int32_t CLK_DAY_OF_YEAR(const int16_t* clock, const int16_t* length, char* text);
QN_EXPORT int32_t CLK_DAY_OF_WEEK(const int16_t* clock, const int16_t* length, char* text);
QN_EXPORT int32_t CLK_SET_BASE_YEAR(const int16_t* base_year);
QN_EXPORT int32_t CLK_RESTORE_BASE_YEAR();

namespace qn::date {

// The DATCON descriptor, a record of the caller's.
inline constexpr At<uint8_t> RESULT_KIND{1};    // 1 int32, 2 single, 3 double,
                                                // 4 15-digit text (CONVI),
                                                // 6 digit text of RESULT_LENGTH + 1
inline constexpr At<uint8_t> RESULT_LENGTH{2};  // result text length - 1 (kind 6)
inline constexpr At<uint32_t> SOURCE{4};        // far pointer to the source value
inline constexpr At<uint8_t> SOURCE_KIND{8};    // 1 int32, 2 single, 3 double,
                                                // 4 packed (a double), 6 text
inline constexpr At<uint8_t> SOURCE_LENGTH{9};  // text length - 1
inline constexpr At<uint8_t> CODE_A{12};        // target, or the code of the value split
inline constexpr At<uint8_t> CODE_B{13};        // source code of a conversion
inline constexpr At<int8_t> MODE{15};           // > 0 split, 0 convert, < 0 reduce
inline constexpr uint32_t DESCRIPTOR_BYTES = 16;

// Date codes 1-21 and 45, with the component order and digit widths of
// their internal or date-edit form.
struct CodeInfo {
  const char* order;  // L four-digit year, Y two-digit year, M month,
                      // Q quarter, D day, J day of the year, W weekday
  int digits;
};
const CodeInfo* code_info(int code);  // nullptr for codes without one

// Digits of one component of an order: L 4, J 3, Q and W 1, the others 2.
inline int component_width(char c) {
  switch (c) {
    case 'L': return 4;
    case 'J': return 3;
    case 'Q':
    case 'W': return 1;
    default: return 2;
  }
}

// The code of a component order (as CodeInfo::order), 0 when none.
QN_API int code_of_order(const char* order);

enum class Family { None, Day, Month, Quarter, Component };
QN_API Family family(int code);

bool leap(int64_t year);
int month_length(int64_t year, int month);
// Day number of a calendar date (any year).
QN_API int64_t day_number(int64_t year, int month, int day);
// Calendar date of a day number: the exact inverse of day_number.
QN_API void split_day(int64_t n, int64_t* year, int* month, int* day);
// Day of the week of a day number: 1 Monday ... 7 Sunday.
QN_API int weekday(int64_t n);
// The year, month and day a value of a date code stands for, as the split
// of DATCON reads it: a day number for full dates, a month or quarter
// number for the shorter forms (a quarter as its first month), a bare
// component for the one-letter codes.  Parts the code does not hold are
// left as they were.  False for a code outside the table.
QN_API bool split_value(int64_t v, int code, int64_t* year, int* month, int* day);

// Names: 16-character blank-padded month and day names with their lengths.
const char* month_name(int month);  // "JANUARY" ... (upper case, NUL-ended)
const char* day_name(int weekday);  // "MONDAY" ... "SUNDAY" (1 Monday)

}  // namespace qn::date
