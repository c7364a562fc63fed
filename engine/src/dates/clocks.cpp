// The engine's four interval clocks and the calendar texts of their start
// times.  See qn/dates.h.
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "qn/dates.h"

namespace {

// Keeps four clocks, each holding the moment it was started as raw seconds and milliseconds, as
// calendar numbers and as ready-made text. CLK_START_CLOCK fills a clock; the reading routines
// fetch it through use(), which refuses a clock that was not started and restarts clock 3 on the
// spot. Readers give the stored start time, except CLK_GET_TIME, which measures from it to now. A
// return value is either the result or a negative error code, and is also left in status. The
// clocks, the base year and status are shared by all callers.
constexpr int kNotStarted = -4;
constexpr int kBadClock = -5;
constexpr int kBadLength = -6;

const char* const kMonthNames[12] = {"JANUARY  ", "FEBRUARY ", "MARCH    ", "APRIL    ",
                                     "MAY      ", "JUNE     ", "JULY     ", "AUGUST   ",
                                     "SEPTEMBER", "OCTOBER  ", "NOVEMBER ", "DECEMBER "};
const char* const kMonthShort[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const kDayNames[7] = {"SUNDAY   ", "MONDAY   ", "TUESDAY  ", "WEDNESDAY",
                                  "THURSDAY ", "FRIDAY   ", "SATURDAY "};
const char* const kDayShort[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// The fields are fixed when the clock starts, so a later change of base_year does not alter a
// clock until it is started again. The texts have no NUL and must be copied by length.
struct Clock {
  bool started = false;
  int64_t seconds = 0;
  int milliseconds = 0;
  int second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;
  int weekday = 0;  // 1 Sunday .. 7 Saturday
  int yearday = 0;  // 1 .. 366
  char date_text[10];  // "MM/DD/YYYY"
  char time_text[8];   // "HH.MM.SS"
  int16_t packed_date[3];  // month, day, year
  uint8_t packed_time[4];  // 0, second, minute, hour
};

Clock clocks[4];
int32_t base_year = 1900;
int32_t status = 0;

int32_t keep(int32_t r) {
  status = r;
  return r;
}

// Writes the last two digits of v with a leading zero and no NUL: 7 gives "07", 123 gives "23". v
// must not be negative, which is why a negative year is set to 0 before it gets here.
void two(char* p, int v) {
  p[0] = char('0' + (v / 10) % 10);
  p[1] = char('0' + v % 10);
}

void start(Clock& c) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  struct tm tm;
  localtime_r(&t, &tm);
  c.started = true;
  c.seconds = tv.tv_sec;
  c.milliseconds = int(tv.tv_usec / 1000);
  c.second = tm.tm_sec;
  c.minute = tm.tm_min;
  c.hour = tm.tm_hour;
  c.day = tm.tm_mday;
  c.month = tm.tm_mon + 1;
  // tm_year counts from 1900, so with the default base 124 becomes 2024. Another base shifts the
  // year but not the month, day or weekday.
  c.year = tm.tm_year + base_year;
  c.weekday = tm.tm_wday + 1;
  c.yearday = tm.tm_yday + 1;
  std::memcpy(c.date_text, "  /  /    ", 10);
  two(c.date_text, c.month);
  two(c.date_text + 3, c.day);
  int y = c.year < 0 ? 0 : c.year;
  two(c.date_text + 6, y / 100);
  two(c.date_text + 8, y % 100);
  std::memcpy(c.time_text, "  .  .  ", 8);
  two(c.time_text, c.hour);
  two(c.time_text + 3, c.minute);
  two(c.time_text + 6, c.second);
  c.packed_date[0] = int16_t(c.month);
  c.packed_date[1] = int16_t(c.day);
  c.packed_date[2] = int16_t(c.year);
  c.packed_time[0] = 0;
  c.packed_time[1] = uint8_t(c.second);
  c.packed_time[2] = uint8_t(c.minute);
  c.packed_time[3] = uint8_t(c.hour);
}

// The clock a routine reads: clock 3 is restarted first, so that it
// always tells the current moment.  Nullptr with the error in *rc.
Clock* use(const int16_t* clock, int32_t* rc) {
  if (clock == nullptr || *clock < 0 || *clock > 3) {
    *rc = kBadClock;
    return nullptr;
  }
  Clock& c = clocks[*clock];
  if (*clock == 3) start(c);
  // Clock 3 has just been started, so this error can arise for clocks 0 to 2 only.
  if (!c.started) {
    *rc = kNotStarted;
    return nullptr;
  }
  return &c;
}

// A text area of the given length, blank-filled; false (with -6) when the
// length is missing or below the minimum.
bool text_area(const int16_t* length, char* text, int minimum, int32_t* rc) {
  if (length == nullptr || *length < minimum) {
    *rc = kBadLength;
    return false;
  }
  // Blanking the whole area lets put() write fewer characters than the area holds. A null text is
  // allowed: the caller then gets the number alone, but still has to pass a valid length.
  if (text != nullptr) std::memset(text, ' ', *length);
  return true;
}

// Copies at most length characters and adds no NUL.
void put(char* text, int length, const char* s, int n) {
  if (text == nullptr) return;
  std::memcpy(text, s, n < length ? n : length);
}

// A part of a clock's date shown in two digits; the result is the part.
int32_t two_digit_part(const int16_t* clock, const int16_t* length, char* text, int Clock::*part) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr || !text_area(length, text, 2, &rc)) return keep(rc);
  char digits[2];
  two(digits, c->*part);
  put(text, *length, digits, 2);
  return keep(c->*part);
}

}  // namespace

QN_EXPORT int32_t CLK_START_CLOCK(const int16_t* clock) {
  if (clock == nullptr || *clock < 0 || *clock > 3) return keep(kBadClock);
  start(clocks[*clock]);
  return keep(0);
}

QN_EXPORT int32_t CLK_GET_TIME(const int16_t* clock, char* text10) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr) return keep(rc);
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // The difference of the milliseconds may be negative and the sum still holds: from 100 s 900 ms
  // to 102 s 100 ms is 2 * 1000 + (100 - 900) = 1200.
  int64_t ms = (int64_t(tv.tv_sec) - c->seconds) * 1000 + (tv.tv_usec / 1000 - c->milliseconds);
  // This is wall-clock time, so setting the system clock back can give a negative span, which
  // counts as 0. The upper limit of 2147483647 ms is a little under 25 days and has just the ten
  // digits that the text can hold.
  if (ms < 0) ms = 0;
  if (ms > INT32_MAX) ms = INT32_MAX;
  if (text10 != nullptr) {
    // snprintf adds a NUL, so the text is made in a buffer and its ten characters are copied
    // without it.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(ms));
    std::memcpy(text10, buf, 10);
  }
  return keep(int32_t(ms));
}

// Hands out the start time in up to four forms; a null pointer leaves that form out. The date text
// is 8 characters, MM/DD/YY, and the packed date is the bytes 0, month, day and year of the
// century.
QN_EXPORT int32_t CLK_QUARN_TIME(const int16_t* clock, uint8_t* packed_date, int32_t* packed_time,
                                 char* date_text, char* time_text) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr) return keep(rc);
  if (packed_date != nullptr) {
    packed_date[0] = 0;
    packed_date[1] = uint8_t(c->month);
    packed_date[2] = uint8_t(c->day);
    // The remainder of a negative year is negative in C++; adding 100 brings it into 0 to 99, so
    // -1 gives 99.
    packed_date[3] = uint8_t(((c->year % 100) + 100) % 100);
  }
  if (packed_time != nullptr) std::memcpy(packed_time, c->packed_time, 4);
  if (date_text != nullptr) {
    std::memcpy(date_text, c->date_text, 6);  // "MM/DD/"
    // Skips the century digits: 03/15/2024 becomes 03/15/24.
    std::memcpy(date_text + 6, c->date_text + 8, 2);
  }
  if (time_text != nullptr) std::memcpy(time_text, c->time_text, 8);
  return keep(0);
}

QN_EXPORT int32_t CLOKIT(uint8_t* packed_date, int32_t* packed_time, char* date_text,
                         char* time_text) {
  const int16_t three = 3;
  return CLK_QUARN_TIME(&three, packed_date, packed_time, date_text, time_text);
}

// The length picks the form: for 2024 a length of 2 or 3 gives "20" and returns 20, while 4 or
// more gives "2000" and returns 2000.
QN_EXPORT int32_t CLK_CENTURY(const int16_t* clock, const int16_t* length, char* text) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr || !text_area(length, text, 2, &rc)) return keep(rc);
  char digits[4];
  int y = c->year < 0 ? 0 : c->year;
  two(digits, y / 100);
  two(digits + 2, 0);
  if (*length < 4) {
    put(text, *length, digits, 2);
    return keep(y / 100);
  }
  put(text, *length, digits, 4);
  return keep(y - y % 100);
}

// For 2024 a length of 2 or 3 gives "24" and returns 24; from 4 on it is "2024" and 2024.
QN_EXPORT int32_t CLK_YEAR(const int16_t* clock, const int16_t* length, char* text) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr || !text_area(length, text, 2, &rc)) return keep(rc);
  int y = c->year < 0 ? 0 : c->year;
  char digits[4];
  two(digits, y / 100);
  two(digits + 2, y % 100);
  if (*length < 4) {
    put(text, *length, digits + 2, 2);
    return keep(y % 100);
  }
  put(text, *length, digits, 4);
  return keep(y);
}

QN_EXPORT int32_t CLK_MONTH(const int16_t* clock, const int16_t* length, char* text) {
  return two_digit_part(clock, length, text, &Clock::month);
}

QN_EXPORT int32_t CLK_MONTH_NAME(const int16_t* clock, const int16_t* length, char* text) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr || !text_area(length, text, 3, &rc)) return keep(rc);
  // The full names are padded to nine characters and need that much room; lengths 3 to 8 get the
  // three-letter form.
  if (*length > 8)
    put(text, *length, kMonthNames[c->month - 1], 9);
  else
    put(text, *length, kMonthShort[c->month - 1], 3);
  return keep(c->month);
}

QN_EXPORT int32_t CLK_DAY_OF_MONTH(const int16_t* clock, const int16_t* length, char* text) {
  return two_digit_part(clock, length, text, &Clock::day);
}

QN_EXPORT int32_t CLK_DAY_OF_YEAR(const int16_t* clock, const int16_t* length, char* text) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr || !text_area(length, text, 3, &rc)) return keep(rc);
  // Two digits below 100, three from 100 on.
  char digits[4];
  int n = c->yearday;
  int len = n >= 100 ? 3 : 2;
  // Filled from the right: day 7 gives "07", followed by a blank in an area of 3.
  for (int i = len - 1; i >= 0; --i, n /= 10) digits[i] = char('0' + n % 10);
  put(text, *length, digits, len);
  return keep(c->yearday);
}

QN_EXPORT int32_t CLK_DAY_OF_WEEK(const int16_t* clock, const int16_t* length, char* text) {
  int32_t rc = 0;
  Clock* c = use(clock, &rc);
  if (c == nullptr || !text_area(length, text, 3, &rc)) return keep(rc);
  if (*length > 8)
    put(text, *length, kDayNames[c->weekday - 1], 9);
  else
    put(text, *length, kDayShort[c->weekday - 1], 3);
  return keep(c->weekday);
}

// Takes effect for clocks started from now on, clock 3 at its next use included. The old base is
// returned so that the caller can put it back.
QN_EXPORT int32_t CLK_SET_BASE_YEAR(const int16_t* year) {
  int32_t previous = base_year;
  base_year = *year;
  return keep(previous);
}

QN_EXPORT int32_t CLK_RESTORE_BASE_YEAR() {
  base_year = 1900;
  return keep(1900);
}
