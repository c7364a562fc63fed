// The Gregorian calendar of the engine's day numbers, shared as a static
// library by every module that turns dates into day numbers and back
// (QNCORE and the local database engine each link a private copy).
//
// Day number: days after 31 December 1900 (1 January 1901 is 1, earlier
// dates zero or negative).  Weekdays count 1 Monday to 7 Sunday.
#pragma once
#include <cstdint>

namespace qn::calendar {

bool leap(int64_t year);
// Days in month m (1-12) of year, 0 for another month.
int month_length(int64_t year, int m);
// Days of the year before month m (1-12), not counting a leap day.
int days_before(int m);
int64_t day_number(int64_t year, int month, int day);
// The exact inverse of day_number.
void split_day(int64_t n, int64_t* year, int* month, int* day);
int weekday(int64_t n);
// "JANUARY" ... "DECEMBER", "MONDAY" ... "SUNDAY"; "" outside the range.
const char* month_name(int month);
const char* day_name(int weekday);

}  // namespace qn::calendar
