// The shared calendar.  See qn/calendar.h.
#include "qn/calendar.h"

namespace qn::calendar {

namespace {

// Converts dates to a running day number and back in the proleptic Gregorian calendar, and names
// months and weekdays. Day 0 is 31 December 1900, a Monday, so day 1 is 1 January 1901.
const char* const kMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                 "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const kDays[7] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
// Counts for a common year; callers add the leap day themselves.
constexpr int kBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Days from 1 March of year 0 (proleptic Gregorian) to y-m-d.
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years run from March, so January and February belong to the year before and a leap day comes
  // last.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

const int64_t kEpoch = days_from_civil(1900, 12, 31);

}  // namespace

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_length(int64_t y, int m) {
  static const int kLen[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && leap(y) ? 29 : kLen[m];
}

int days_before(int m) { return m >= 1 && m <= 12 ? kBefore[m] : 0; }

int64_t day_number(int64_t y, int m, int d) { return days_from_civil(y, m, d) - kEpoch; }

void split_day(int64_t n, int64_t* year, int* month, int* day) {
  int64_t z = n + kEpoch;
  // Rounds down for negative days too, keeping doe within 0 to 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = int(doy - (153 * mp + 2) / 5 + 1);
  int m = int(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (m <= 2);
  *month = m;
  *day = d;
}

int weekday(int64_t n) {
  // The remainder is negative before day 0: n = -1 gives -1 + 8 = 7, Sunday.
  int r = int(n % 7);
  return r < 0 ? r + 8 : r + 1;
}

const char* month_name(int m) { return m >= 1 && m <= 12 ? kMonths[m - 1] : ""; }
const char* day_name(int w) { return w >= 1 && w <= 7 ? kDays[w - 1] : ""; }

}  // namespace qn::calendar
