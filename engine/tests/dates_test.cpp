// Dates: DATINT, DATCON and the clocks of QNCORE, called by name.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "engine_fixture.h"
#include "qn/dates.h"
#include "qn/mem.h"

using namespace qn;

// Checks date conversion between outside forms and day numbers, where day 1 is 1 January 1901, and
// then the clock calls. The macro finds an engine routine by its spelled name and gives it the
// type of its declaration. Small wrappers turn C++ values into the pointer arguments of DATINT,
// while Datcon keeps a descriptor and a source segment for DATCON, so a source must be set before
// a split or conversion. Expected numbers come from literal tables or from a day rule kept here,
// and outputs mostly start at impossible values so that an unwritten result shows.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

// The day number as the engine's rule writes it, with divisions that
// truncate toward zero.
int64_t rule_day_number(int64_t y, int m, int d) {
  // Days before each month in a common year; the unused slot 0 lets months index from 1.
  static const int before[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Counts leap days relative to 1901. Truncation matters below 1901: for 1897, -3 / 4 gives 0,
  // while for 1896, -4 / 4 gives -1, so the step falls right after the leap year. Rounding
  // downward would move it.
  int64_t leap_days = y >= 1901 ? (y - 1601) / 400 - (y - 1901) / 100 + (y - 1901) / 4
                                : (y - 1900) / 4 + (y - 2000) / 400 - (y - 1900) / 100;
  // 693865 is 365 x 1901, which makes 1 January 1901 day 1. For 31 January 1995: 31 + 728175 + 0 +
  // 23 - 693865 = 34364, the number used throughout these tests.
  return d + 365 * y + before[m] + (leap && m > 2 ? 1 : 0) + leap_days - 693865;
}

// Has its own table instead of taking differences from the day rule, so the long walk over the
// calendar can catch a mistake in either one.
int month_length(int y, int m) {
  static const int len[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : len[m];
}

// Pairs the value with the error because 0 is ambiguous: it is the day number of 31 December 1900
// and also the value left by a refused date.
struct Int {
  int32_t value;
  int16_t error;
};

// Passes the length separately, so the text needs no terminator. Kind 6 is the default; kind 8
// selects the free form.
Int datint_text(const std::string& text, int code, int kind = 6) {
  int16_t len = int16_t(text.size());
  uint8_t c = uint8_t(code), k = uint8_t(kind);
  int32_t out = -99;
  int16_t err = -99;
  // DATINT delivers the value twice, as its return and through the pointer, and the two must agree
  // even when the input is refused.
  int32_t r = CORE(DATINT)(&len, text.data(), &c, &k, &out, &err);
  EXPECT_EQ(r, out);
  return {out, err};
}

// Sends the integer as storage kind 1 with a length of four bytes.
Int datint_int(int32_t v, int code) {
  int16_t len = 4;
  uint8_t c = uint8_t(code), k = 1;
  int32_t out = -99;
  int16_t err = -99;
  CORE(DATINT)(&len, &v, &c, &k, &out, &err);
  return {out, err};
}

// A DATCON descriptor whose source lies in a segment of its own.
struct Datcon {
  // The descriptor refers to its source by a selector and offset, not a C++ pointer, hence the
  // engine segment. It is freed with the object, and its 64 bytes bound the length of a source
  // text.
  uint16_t sel = mem::alloc(64);
  uint8_t d[date::DESCRIPTOR_BYTES] = {};
  ~Datcon() { mem::free(sel); }

  void source_int(int32_t v) {
    st<int32_t>(mem::at(mkfp(sel, 0), 4), v);
    date::SOURCE.set(d, mkfp(sel, 0));
    date::SOURCE_KIND.set(d, 1);
  }
  // The source kind must change together with the bytes, since the same segment serves integers,
  // doubles and texts in turn.
  void source_double(double v) {
    std::memcpy(mem::at(mkfp(sel, 0), 8), &v, 8);
    date::SOURCE.set(d, mkfp(sel, 0));
    date::SOURCE_KIND.set(d, 3);
  }
  // The descriptor holds the length less one: eight digits are stored as 7. The text must
  // therefore have at least one character.
  void source_text(const std::string& t) {
    std::memcpy(mem::at(mkfp(sel, 0), uint32_t(t.size())), t.data(), t.size());
    date::SOURCE.set(d, mkfp(sel, 0));
    date::SOURCE_KIND.set(d, 6);
    date::SOURCE_LENGTH.set(d, uint8_t(t.size() - 1));
  }

  struct Split {
    int year, month, day, error;
  };
  // Mode 1 makes DATCON write year, month and day separately. The -1 presets are told apart from
  // the 0 that a code gives for a component it lacks.
  Split split(int code) {
    date::CODE_A.set(d, uint8_t(code));
    date::MODE.set(d, 1);
    int16_t y = -1, m = -1, dd = -1;
    int32_t err = 99;
    CORE(DATCON)(d, &y, &m, &dd, &err);
    return {y, m, dd, err};
  }
  // Converts from code b to code a into a 32-bit integer result.
  std::pair<int32_t, int32_t> convert(int a, int b, int mode = 0) {
    // The target code comes first and the source code second, and the result is forced to a 32-bit
    // integer. Mode 0 converts; mode -1 reduces a value within code a.
    date::CODE_A.set(d, uint8_t(a));
    date::CODE_B.set(d, uint8_t(b));
    date::MODE.set(d, int8_t(mode));
    date::RESULT_KIND.set(d, 1);
    int32_t out = -99, err = 99;
    CORE(DATCON)(d, &out, nullptr, nullptr, &err);
    return {out, err};
  }
};

TEST(Dates, TextDatesUnderTheFieldCode) {
  // Both 12/31/1900 and a refused text give 0, so the error column is what separates them.
  // Two-digit years count from 1900: under code 4, 950131 is 31 January 1995.
  struct Case {
    const char* text;
    int code;
    int32_t want;
    int16_t error;
  } cases[] = {
      {"1/1/1901", 2, 1, 0},
      {"12/31/1900", 2, 0, 0},
      {"2/29/1900", 2, 0, -1},
      {"2/29/2000", 2, 36219, 0},
      {"12/31/2000", 2, 36525, 0},
      {"01/01/2001", 2, 36526, 0},
      {"  19950131", 1, 34364, 0},
      {"1995-01-31", 1, 34364, 0},
      {"950131", 4, 34364, 0},
      {"31/1/95", 6, 34364, 0},
      {"1/31/95", 5, 34364, 0},
      {"13/1/95", 5, 0, -1},
      {"1/1", 2, 0, -1},          // fewer groups than components
      {"1995/001/31", 1, 0, -1},  // a group wider than its component
      {"199501", 7, 1128, 0},     // month number 12 x 94 + 0
      {"19953", 12, 378, 0},      // quarter number 4 x 94 + 2
      {"19955", 12, 0, -1},
      {"95031", 17, 34364, 0},    // 31st day of 1995
      {"95366", 17, 0, -1},
      {"96366", 17, 35064, 0},
      {"1995", 18, 1995, 0},
      {"31", 20, 31, 0},
      {"32", 20, 0, -1},
      {"7", 21, 7, 0},
      {"8", 21, 0, -1},
      {"        ", 2, 0, 0},      // blanks only: no date, no error
      {"", 2, 0, 0},
      {"1/1/1901", 40, 0, -1},    // a text under a date-edit code
      {"123456789012345678901", 2, 0, -1},  // longer than 20
  };
  // The text and code go into the message because one loop covers the whole table, and a bare
  // value would not identify the row.
  for (const Case& c : cases) {
    Int r = datint_text(c.text, c.code);
    EXPECT_EQ(r.value, c.want) << c.text << " code " << c.code;
    EXPECT_EQ(r.error, c.error) << c.text << " code " << c.code;
  }
}

TEST(Dates, FreeFormTexts) {
  // Two numbers around a month name can be read in two orders. Under code 1, "05 FEB 04" is 5
  // February 1904, day 1131; under code 4 it is 4 February 1905, day 1496.
  struct Case {
    const char* text;
    int code;
    int32_t want;
    int16_t error;
  } cases[] = {
      {"1995 JAN 31", 1, 34364, 0},
      {"JAN 31 1995", 2, 34364, 0},
      {"31 JANUARY 1995", 3, 34364, 0},
      {"jan 31 1995", 2, 34364, 0},
      {"95 JAN 31", 1, 34364, 0},   // 95 is no day: year, month, day
      {"31 JAN 95", 1, 34364, 0},   // 31 is a day of January: day, month, year
      {"05 FEB 04", 1, int32_t(rule_day_number(1904, 2, 5)), 0},
      {"05 FEB 04", 4, int32_t(rule_day_number(1905, 2, 4)), 0},  // the field is YMD
      {"29 FEB 04", 1, int32_t(rule_day_number(1904, 2, 29)), 0},
      {"29 FEB 03", 1, int32_t(rule_day_number(1929, 2, 3)), 0},  // 1903 has no 29 February
      {"1995 31 JAN", 1, 34364, 0},
      {"JAN 1995 31", 1, 34364, 0},
      {"31 1995 JAN", 1, 34364, 0},
      {"1995 JAN", 7, 1128, 0},
      {"JAN 1995", 8, 1128, 0},
      {"95 JAN", 9, 1128, 0},
      {"1995 Q3", 12, 378, 0},
      {"Q3 95", 15, 378, 0},
      {"MARCH", 11, 3, 0},
      {"MAR", 1, 0, -1},            // one word: only under its own code
      {"Q2", 16, 2, 0},
      {"TUE", 21, 2, 0},
      {"SUNDAY", 21, 7, 0},
      {"TUESDAY 31 JAN", 1, 0, -1},  // a weekday only alone
      {"1995 JAN Q1", 1, 0, -1},
      {"1995 JAN 32", 1, 0, -1},
      {"29 FEB 1900", 3, 0, -1},
      {"29 FEB 2000", 3, 36219, 0},
      {"1995 JAN", 1, 0, -1},       // a month date under a full-date field
      {"JA 31 1995", 2, 0, -1},     // too short for a month name
      {"JAN 31 1995 X", 2, 0, -1},  // more than three words
      {"123 JAN 1995", 3, 0, -1},
  };
  for (const Case& c : cases) {
    Int r = datint_text(c.text, c.code);
    EXPECT_EQ(r.value, c.want) << c.text << " code " << c.code;
    EXPECT_EQ(r.error, c.error) << c.text << " code " << c.code;
  }
  // Storage kind 8 reads the free form only.
  EXPECT_EQ(datint_text("19950131", 1, 8).error, -1);
  // The month name makes this acceptable to kind 8, whereas the eight digits alone are refused
  // there although kind 6 takes them.
  EXPECT_EQ(datint_text("1995 JAN 31", 1, 8).value, 34364);
}

TEST(Dates, NumbersAndOtherStorageKinds) {
  EXPECT_EQ(datint_int(19950131, 1).value, 34364);
  EXPECT_EQ(datint_int(950131, 4).value, 34364);
  EXPECT_EQ(datint_int(19950229, 1).error, -1);
  EXPECT_EQ(datint_int(-5, 1).error, -1);
  EXPECT_EQ(datint_int(123456789, 1).error, -1);
  // Adding 31 to a code selects its date-edit form, whose value is the digits themselves. They are
  // still checked as a date, so 31 February fails on the next line.
  EXPECT_EQ(datint_int(950131, 4 + 31).value, 950131) << "a date edit keeps its digits";
  EXPECT_EQ(datint_int(950231, 4 + 31).error, -1);
  EXPECT_EQ(datint_int(12, 11).value, 12);
  EXPECT_EQ(datint_int(13, 11).error, -1);
  // The fraction is dropped, not rounded: rounding would give 19950132, which is no date.
  double dv = 19950131.9;
  int16_t len = 8;
  uint8_t code = 1, kind = 3;
  int32_t out;
  int16_t err;
  CORE(DATINT)(&len, &dv, &code, &kind, &out, &err);
  EXPECT_EQ(out, 34364);
  float fv = 950131.0f;
  code = 4;
  kind = 2;
  // The length still says 8 from the double; the kind decides how many bytes are read.
  CORE(DATINT)(&len, &fv, &code, &kind, &out, &err);
  EXPECT_EQ(out, 34364) << "a single is read as four bytes";
  // 0x40 | 4 is 68, and 68 & 63 is 4, so this must act like plain code 4.
  code = 0x40 | 4;  // only the low 6 bits of the code count
  int32_t iv = 950131;
  kind = 1;
  CORE(DATINT)(&len, &iv, &code, &kind, &out, &err);
  EXPECT_EQ(out, 34364);
}

TEST(Dates, EveryDayOfTenThousandYearsJoinsAndSplitsBack) {
  Datcon dc;
  // Starts at -694325 and goes up by one per day. The running count is independent of the rule's
  // formula, so a gap or overlap at a month or year boundary fails at once.
  int64_t expected = rule_day_number(0, 1, 1);
  for (int y = 0; y <= 9999; ++y)
    for (int m = 1; m <= 12; ++m) {
      int len = month_length(y, m);
      for (int d = 1; d <= len; ++d, ++expected) {
        ASSERT_EQ(rule_day_number(y, m, d), expected) << y << "-" << m << "-" << d;
        // Joins the parts as YYYYMMDD; in year 0 the number shrinks to as little as 101 and must
        // still be read under code 1.
        Int r = datint_int(y * 10000 + m * 100 + d, 1);
        ASSERT_EQ(r.value, expected) << y << "-" << m << "-" << d;
        // The join has already been checked for this day. The loop header still advances both
        // counters on continue, so the count stays in step.
        if (expected == 0) continue;  // day 0 is the blank date for a split
        dc.source_int(r.value);
        auto s = dc.split(1);
        ASSERT_EQ(s.error, 0);
        ASSERT_EQ(s.year, y);
        ASSERT_EQ(s.month, m);
        ASSERT_EQ(s.day, d);
      }
    }
}

TEST(Dates, SplitByFamily) {
  Datcon dc;
  // Components that a code lacks are expected as 0, and a quarter is returned in the month column.
  // Cyclic codes wrap onto their last member: under code 11 both 0 and 12 mean month 12, and 62
  // under code 20 is day 31.
  struct Case {
    int32_t value;
    int code;
    int year, month, day, error;
  } cases[] = {
      {1, 1, 1901, 1, 1, 0},
      {36525, 2, 2000, 12, 31, 0},
      {36526, 3, 2001, 1, 1, 0},
      {36219, 1, 2000, 2, 29, 0},
      {-364, 1, 1900, 1, 1, 0},
      {0, 1, 0, 0, 0, -1},        // day 0 is no date
      {366, 17, 1902, 0, 1, 0},   // code 17 gives the day of the year
      {0, 7, 1901, 1, 0, 0},      // month number 0: January 1901
      {-1, 7, 1900, 12, 0, 0},    // the inverse of 12 x (year - 1901) + month - 1
      {-12, 9, 1900, 1, 0, 0},
      {-13, 9, 1899, 12, 0, 0},
      {1187, 8, 1999, 12, 0, 0},
      {0, 12, 1901, 1, 0, 0},
      {-1, 13, 1900, 4, 0, 0},
      {14, 11, 0, 2, 0, 0},
      {12, 11, 0, 12, 0, 0},
      {0, 11, 0, 12, 0, 0},
      {8, 16, 0, 4, 0, 0},
      {1995, 18, 1995, 0, 0, 0},
      {62, 20, 0, 0, 31, 0},
      {8, 21, 0, 0, 1, 0},
      {14, 21, 0, 0, 7, 0},
      {950131, 4 + 31, 1995, 1, 31, 0},
  };
  for (const Case& c : cases) {
    dc.source_int(c.value);
    auto s = dc.split(c.code);
    EXPECT_EQ(s.error, c.error) << c.value << " code " << c.code;
    EXPECT_EQ(s.year, c.year) << c.value << " code " << c.code;
    EXPECT_EQ(s.month, c.month) << c.value << " code " << c.code;
    EXPECT_EQ(s.day, c.day) << c.value << " code " << c.code;
  }
  // Month and quarter numbers split back to what they were built from.
  for (int32_t v = -2000; v <= 2000; ++v) {
    // Negative numbers must round downward: -2000 is 12 x -167 + 4, so it splits into May 1734.
    // The equation alone would also accept a month outside 1 to 12; the table rows for -12 and -13
    // fix that range.
    dc.source_int(v);
    auto s = dc.split(7);
    ASSERT_EQ(12 * (s.year - 1901) + s.month - 1, v);
    s = dc.split(12);
    ASSERT_EQ(4 * (s.year - 1901) + s.month - 1, v);
  }
}

TEST(Dates, ConvertAndReduce) {
  Datcon dc;
  // Conversions between families pass through a date. Day 34364 falls in quarter 376 (4 x 94 + 0),
  // that quarter starts with month 1128, and that month starts on day 34334, thirty days earlier.
  struct Case {
    int32_t value;
    int from, to;
    int32_t want, error;
  } cases[] = {
      {34364, 1, 1 + 31, 19950131, 0},
      {34364, 2, 5 + 31, 13195, 0},      // 01/31/95
      {950131, 4 + 31, 1, 34364, 0},
      {19950131, 1 + 31, 4 + 31, 950131, 0},
      {34364, 1, 7, 1128, 0},            // the day's month
      {34364, 1, 12, 376, 0},            // the day's quarter
      {376, 12, 7, 1128, 0},             // a quarter stands for its first month
      {1128, 7, 1, 34334, 0},            // a month for its first day
      {34364, 1, 21, 2, 0},              // 31 January 1995 was a Tuesday
      {34364, 1, 18, 1995, 0},
      {34364, 1, 19, 95, 0},
      {34364, 1, 17, 34364, 0},
      {95031, 17 + 31, 1, 34364, 0},
      {34364, 1, 17 + 31, 95031, 0},
      {34364, 1, 1, 34364, 0},           // the same code copies
      {5, 20, 1, 0, -1},                 // a day of month alone converts to nothing else
      {5, 21, 18, 0, -1},
      {19950231, 1 + 31, 1, 0, -1},      // invalid components give 0
  };
  for (const Case& c : cases) {
    dc.source_int(c.value);
    // The table lists from before to, while convert takes the target first.
    auto [out, err] = dc.convert(c.to, c.from);
    EXPECT_EQ(out, c.want) << c.value << " " << c.from << "->" << c.to;
    EXPECT_EQ(err, c.error) << c.value << " " << c.from << "->" << c.to;
  }
  // Reduction brings a value into the range of its own code: 14 becomes month 2, 24 becomes 12 and
  // not 0, and 1995 becomes 95. A full date such as 77 under code 1 stays as it is.
  struct Red {
    int32_t value;
    int code;
    int32_t want;
  } reds[] = {{14, 11, 2}, {24, 11, 12}, {9, 16, 1}, {1995, 19, 95}, {62, 20, 31}, {15, 21, 1}, {77, 1, 77}};
  for (const Red& r : reds) {
    dc.source_int(r.value);
    EXPECT_EQ(dc.convert(r.code, 0, -1).first, r.want) << r.value << " code " << r.code;
  }
  // Text and double sources, and the decimal text result.
  dc.source_text("19950131");
  EXPECT_EQ(dc.convert(1, 1 + 31).first, 34364);
  dc.source_text("1995013X");
  EXPECT_EQ(dc.convert(1, 1 + 31).second, -1);
  // Truncation again: rounding up to 34365 would print 1 February, 19950201.
  dc.source_double(34364.9);
  EXPECT_EQ(dc.convert(1 + 31, 1).first, 19950131);
  // The descriptor is filled by hand from here on, because convert would set the result kind back
  // to integer.
  dc.source_int(34364);
  date::CODE_A.set(dc.d, 1 + 31);
  date::CODE_B.set(dc.d, 1);
  date::MODE.set(dc.d, 0);
  date::RESULT_KIND.set(dc.d, 4);
  // Result kind 4 gives fifteen digits filled with zeros on the left, plus the terminator that the
  // comparison needs.
  char text[16];
  int32_t err = 99;
  CORE(DATCON)(dc.d, text, nullptr, nullptr, &err);
  EXPECT_EQ(err, 0);
  EXPECT_STREQ(text, "000000019950131");
  date::RESULT_KIND.set(dc.d, 6);
  // Like the source length, this is one less than the count, so 7 asks for eight digits. The marks
  // in the buffer would show a shorter result.
  date::RESULT_LENGTH.set(dc.d, 7);
  char cal[9] = "########";
  CORE(DATCON)(dc.d, cal, nullptr, nullptr, &err);
  EXPECT_STREQ(cal, "19950131") << "a digit text of the given length, nothing after it";
  // The descriptor's source and codes are unchanged; a new result kind alone switches the output
  // to a double.
  date::RESULT_KIND.set(dc.d, 3);
  double dd = 0;
  CORE(DATCON)(dc.d, &dd, nullptr, nullptr, &err);
  EXPECT_EQ(dd, 19950131.0);
}

TEST(Clocks, StartReadAndTexts) {
  // Clocks 0 to 3 are valid and both neighbours of that range give -5. The read of clock 0 has to
  // come before its start, or -4 could not be seen.
  int16_t c0 = 0, c3 = 3, bad = 4, neg = -1;
  EXPECT_EQ(CORE(CLK_GET_TIME)(&c0, nullptr), -4) << "never started";
  EXPECT_EQ(CORE(CLK_GET_TIME)(&bad, nullptr), -5);
  EXPECT_EQ(CORE(CLK_START_CLOCK)(&neg), -5);
  EXPECT_EQ(CORE(CLK_START_CLOCK)(&c0), 0);
  // The text is ten characters, right-aligned; the eleventh byte stays 0. stoi skips the leading
  // blanks, so it can be compared with the returned milliseconds.
  char t10[11] = {};
  int32_t ms = CORE(CLK_GET_TIME)(&c0, t10);
  EXPECT_GE(ms, 0);
  EXPECT_EQ(std::stoi(std::string(t10, 10)), ms);
  EXPECT_EQ(t10[0], ' ');
  EXPECT_EQ(CORE(CLK_GET_TIME)(&c3, nullptr), 0) << "clock 3 always restarts";

  // The expected calendar values below come from this single reading of local time.
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  int16_t nine = 9, three = 3, two = 2, four = 4, one = 1;
  char text[12];
  std::memset(text, '#', sizeof text);
  int32_t month = CORE(CLK_MONTH_NAME)(&c3, &nine, text);
  EXPECT_EQ(month, tm.tm_mon + 1);
  // Each name is padded to nine characters, the length of SEPTEMBER, because the call fills
  // exactly the length asked for. The mark at position 9 shows that it stops there.
  static const char* names[12] = {"JANUARY  ", "FEBRUARY ", "MARCH    ", "APRIL    ",
                                  "MAY      ", "JUNE     ", "JULY     ", "AUGUST   ",
                                  "SEPTEMBER", "OCTOBER  ", "NOVEMBER ", "DECEMBER "};
  EXPECT_EQ(std::string(text, 9), names[tm.tm_mon]);
  EXPECT_EQ(text[9], '#');
  std::memset(text, '#', sizeof text);
  CORE(CLK_MONTH_NAME)(&c3, &three, text);
  EXPECT_EQ(std::string(text, 3), std::string(names[tm.tm_mon], 3));
  // A length too short for the item gives -6: a month name needs more than two characters and a
  // month number more than one. A null length gives the same code.
  EXPECT_EQ(CORE(CLK_MONTH_NAME)(&c3, &two, text), -6);
  EXPECT_EQ(CORE(CLK_MONTH)(&c3, &one, text), -6);
  EXPECT_EQ(CORE(CLK_MONTH)(&c3, nullptr, text), -6);

  std::memset(text, '#', sizeof text);
  // The length also selects the form: four characters give the full year and two the year within
  // the century. For the century, two give 20 and four give 2000 in a year such as 2024.
  EXPECT_EQ(CORE(CLK_YEAR)(&c3, &four, text), tm.tm_year + 1900);
  EXPECT_EQ(std::string(text, 4), std::to_string(tm.tm_year + 1900));
  EXPECT_EQ(CORE(CLK_YEAR)(&c3, &two, text), (tm.tm_year + 1900) % 100);
  EXPECT_EQ(CORE(CLK_CENTURY)(&c3, &two, text), (tm.tm_year + 1900) / 100);
  EXPECT_EQ(std::string(text, 2), std::to_string((tm.tm_year + 1900) / 100));
  EXPECT_EQ(CORE(CLK_CENTURY)(&c3, &four, text), (tm.tm_year + 1900) / 100 * 100);
  EXPECT_EQ(std::string(text, 4), std::to_string((tm.tm_year + 1900) / 100) + "00");
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(CORE(CLK_DAY_OF_MONTH)(&c3, &four, text), tm.tm_mday);
  EXPECT_EQ(text[2], ' ') << "blank-filled to the length";
  // Here Sunday is 1, while day-of-week code 21 in DATINT counts Monday as 1 and Sunday as 7.
  EXPECT_EQ(CORE(CLK_DAY_OF_WEEK)(&c3, &three, text), tm.tm_wday + 1);
  EXPECT_EQ(CORE(CLK_DAY_OF_YEAR)(&c3, &three, text), tm.tm_yday + 1);
  EXPECT_EQ(CORE(CLK_DAY_OF_YEAR)(&c3, &two, text), -6);

  // Setting the base returns the previous one and lasts across calls: with 2000, the year 2024
  // reads as 2124. It has to be restored, or later year reads would stay shifted.
  int16_t base = 2000;
  EXPECT_EQ(CORE(CLK_SET_BASE_YEAR)(&base), 1900);
  EXPECT_EQ(CORE(CLK_YEAR)(&c3, &four, text), tm.tm_year + 2000);
  EXPECT_EQ(CORE(CLK_RESTORE_BASE_YEAR)(), 1900);

  uint8_t packed[4];
  int32_t ptime;
  char dtext[8], ttext[8];
  // The packed date is four bytes: zero, month, day and year within the century. The two texts are
  // eight characters with no terminator, so they are checked by position.
  EXPECT_EQ(CORE(CLOKIT)(packed, &ptime, dtext, ttext), 0);
  EXPECT_EQ(packed[0], 0);
  EXPECT_EQ(packed[1], tm.tm_mon + 1);
  EXPECT_EQ(packed[2], tm.tm_mday);
  EXPECT_EQ(packed[3], (tm.tm_year + 1900) % 100);
  EXPECT_EQ(dtext[2], '/');
  EXPECT_EQ(dtext[5], '/');
  EXPECT_EQ(ttext[2], '.');
  EXPECT_EQ(ttext[5], '.');
  EXPECT_EQ((ptime & 0xFF), 0);
  // The hour sits in the top byte of the packed time. It is compared with the text from the same
  // call, so no second clock reading can disagree.
  EXPECT_EQ(uint32_t(ptime) >> 24, uint32_t(std::stoi(std::string(ttext, 2))));
}

}  // namespace
