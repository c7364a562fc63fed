// DATINT: date values to the integer form of their date code, and the
// split back to components.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/calendar.h"
#include "qn/dbeng/dates.h"
#include "qn/global.h"
#include "qn/mem.h"

using namespace qn::dbeng;

namespace {

// What datint hands back: the tests expect flag 0 for an accepted date and 1 for a refused one.
struct Out {
  int32_t value, flag;
};
// The fourth argument tells datint how to read the value: 1 goes with an int32_t here, 3 with a
// double and 6 with text. Only text brings a length.
Out from_int(int32_t v, int code) {
  Out o{};
  datint(0, &v, int16_t(code), 1, &o.value, &o.flag);
  return o;
}
Out from_text(const std::string& t, int code) {
  Out o{};
  datint(int16_t(t.size()), t.data(), int16_t(code), 6, &o.value, &o.flag);
  return o;
}

// Day 1 is 1 January 1901, so 31 December 1999 is 99 * 365 + 24 leap days = 36159. Months and
// quarters count from 0 at the start of 1901: December 1999 is 12 * 98 + 11, and its quarter 4 *
// 98 + 3. Code 17 takes a day of the year, so 366 passes for 1996 but not for 1999.
TEST(Datint, NumericDates) {
  struct Case {
    int32_t value;
    int code;
    int32_t want;  // -1: refused
  } cases[] = {
      {19010101, 1, 1},
      {991231, 4, 36159},
      {20000229, 1, int32_t(qn::calendar::day_number(2000, 2, 29))},
      {19000229, 1, -1},  // 1900 is not a leap year
      {99366, 17, -1},
      {96366, 17, int32_t(qn::calendar::day_number(1996, 12, 31))},
      {123199, 5, 36159},
      {311299, 6, 36159},
      {101, 9, 0},        // YM 01 01
      {199912, 7, 12 * 98 + 11},
      {19994, 12, 4 * 98 + 3},
      {5, 16, -1},        // quarter 5
      {13, 11, -1},       // month 13
      {7, 21, 7},
      {8, 21, -1},
      {0, 1, -1},         // a zero value
      {19990132, 1, -1},  // day beyond its month
      {1999, 18, 1999},
      {99, 19, 99},
      {19010101, 24, -1},  // no such code
  };
  for (const auto& c : cases) {
    Out o = from_int(c.value, c.code);
    // A negative want can serve as the refusal mark because no accepted case in this table has a
    // negative result.
    if (c.want < 0) {
      EXPECT_EQ(o.flag, 1) << c.value << " code " << c.code;
      EXPECT_EQ(o.value, 0);
    } else {
      EXPECT_EQ(o.flag, 0) << c.value << " code " << c.code;
      EXPECT_EQ(o.value, c.want) << c.value << " code " << c.code;
    }
  }
  // Truncation leaves 19010101, which is day 1; rounding would reach the next date and give 2.
  double d = 19010101.7;
  Out o{};
  datint(0, &d, 1, 3, &o.value, &o.flag);
  EXPECT_EQ(o.value, 1) << "a real is truncated";
}

// The code fixes the order of the parts: code 5 reads month, day, year and code 6 day, month,
// year. A zero followed by a comma or blank is accepted as 0, whereas the number 0 is refused in
// the test above.
TEST(Datint, TextDates) {
  struct Case {
    std::string text;
    int code;
    int32_t want;
  } cases[] = {
      {"12/31/99", 5, 36159},
      {"DEC 31 1999", 5, 36159},
      {"december 31 99", 5, 36159},
      {"31 DEC 1999", 6, 36159},
      {"1999-12-31", 1, 36159},
      {"WED", 21, 3},
      {"0,", 1, 0},
      {"0 ", 4, 0},
      {"DE 31 1999", 5, -1},      // fewer than three letters
      {"DEC, 31 1999", 5, -1},    // a comma starts no word
      {"XYZ 31 1999", 5, -1},
      {"1 2 3", 5, -1},           // a third number
      {"99/12/1", 9, -1},         // digits left over
      {"this is far too long for a date", 5, -1},
  };
  for (const auto& c : cases) {
    Out o = from_text(c.text, c.code);
    // For a refused text only the flag is checked, not the value.
    if (c.want < 0) {
      EXPECT_EQ(o.flag, 1) << c.text;
    } else {
      EXPECT_EQ(o.flag, 0) << c.text;
      EXPECT_EQ(o.value, c.want) << c.text;
    }
  }
}

// Components a code does not carry are expected as 0, and code 17 puts the day of the year in d
// with m = 0. Day 0 is 31 December 1900, and -364 reaches 1 January because 1900 has 365 days.
// Under code 12, 395 is 4 * 98 + 3, the fourth quarter of 1999.
TEST(Datsplit, InvertsDatint) {
  struct Case {
    int32_t value;
    int code;
    int y, m, d;
  } cases[] = {
      {1, 1, 1901, 1, 1},       {0, 4, 1900, 12, 31},     {-364, 1, 1900, 1, 1},
      {36159, 5, 1999, 12, 31}, {36159, 17, 1999, 0, 365}, {0, 9, 1901, 1, 0},
      {12 * 98 + 11, 7, 1999, 12, 0}, {4 * 98 + 3, 12, 1999, 4, 0}, {12, 11, 0, 12, 0},
      {-1, 21, 0, 0, 6},        {7, 21, 0, 0, 7},          {1999, 18, 1999, 0, 0},
      {5, 30, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int16_t y, m, d;
    datsplit(c.value, c.code, 0, &y, &m, &d);
    EXPECT_EQ(y, c.y) << c.value << " code " << c.code;
    EXPECT_EQ(m, c.m) << c.value << " code " << c.code;
    EXPECT_EQ(d, c.d) << c.value << " code " << c.code;
  }
}

// DATSPLIT as FCV asks for it: a request record naming the value by far
// pointer, the code, the divisor FCV chooses for it, the code again and
// the split flag.
struct Split {
  int16_t y, m, d;
};
// Owns a 4-byte global block for as long as the object lives. Each call overwrites the value in it
// and passes its far pointer in a new request record, so one object serves a whole test.
class SplitRequest {
 public:
  SplitRequest() {
    handle_ = qn::global::alloc(qn::global::GMEM_MOVEABLE | qn::global::GMEM_ZEROINIT, 4);
    value_ = qn::global::lock(handle_);
  }
  ~SplitRequest() { qn::global::free(handle_); }
  Split operator()(int32_t v, int code) const {
    std::memcpy(qn::mem::ptr(value_, 4), &v, 4);
    uint8_t request[splitreq::kBytes] = {};
    splitreq::VALUE.set(request, value_);
    splitreq::CODE.set(request, uint8_t(code));
    // Months per year, quarters per year or days per week, according to the code; codes without
    // such a cycle above 11 get 0. The full-date codes 1 to 6 fall under the first test and carry
    // 12 as well.
    splitreq::DIVISOR.set(request, uint8_t(code <= 11 ? 12 : code <= 16 ? 4 : code == 21 ? 7 : 0));
    splitreq::CODE_AGAIN.set(request, uint8_t(code));
    splitreq::SPLIT.set(request, 1);
    // No case expects -99, so a result left unwritten would show. Zero would not do as a start
    // value, being the expected answer for many components.
    Split s{-99, -99, -99};  // every result is set on entry
    DATSPLIT(request, &s.y, &s.m, &s.d);
    return s;
  }

 private:
  uint16_t handle_ = 0;
  qn::farptr value_ = 0;
};

// Builds the number code 1 reads: 2000, 2, 29 becomes 20000229. The flag is checked here because a
// refused date comes back as value 0, which is also a real day number.
int32_t day_of(int y, int m, int d) {
  const Out o = from_int(y * 10000 + m * 100 + d, 1);
  EXPECT_EQ(o.flag, 0) << y << "-" << m << "-" << d;
  return o.value;
}

// Values past a cycle are expected to wrap: month 24 gives 12, quarter 9 gives 1, weekday 8 gives
// 1 and weekday -1 gives 6. Codes 0 and 22 give three zeros.
TEST(Datsplit, TheRequestRecordSplitsByTheDateCode) {
  const SplitRequest split;
  struct Case {
    int32_t value;
    int code;
    int y, m, d;
  } cases[] = {
      {1, 1, 1901, 1, 1},
      {0, 1, 1900, 12, 31},
      {-364, 1, 1900, 1, 1},
      {day_of(2000, 2, 28), 4, 2000, 2, 28},
      {day_of(2000, 2, 29), 5, 2000, 2, 29},
      {day_of(2000, 3, 1), 6, 2000, 3, 1},
      {day_of(1900, 2, 28) + 1, 2, 1900, 3, 1},  // 1900 has no 29 February
      {day_of(1892, 2, 29), 3, 1892, 2, 29},
      {day_of(1895, 11, 30), 1, 1895, 11, 30},
      {day_of(1904, 12, 30), 17, 1904, 0, 365},
      {day_of(1904, 12, 31), 17, 1904, 0, 366},
      {day_of(1905, 12, 31), 17, 1905, 0, 365},
      {from_int(199912, 9).value, 9, 1999, 12, 0},
      {from_int(101, 9).value, 9, 1901, 1, 0},
      {from_int(19994, 12).value, 12, 1999, 4, 0},
      {from_int(41999, 13).value, 13, 1999, 4, 0},
      {24, 11, 0, 12, 0},
      {9, 16, 0, 1, 0},
      {1999, 18, 1999, 0, 0},
      {99, 19, 99, 0, 0},
      {31, 20, 0, 0, 31},
      {7, 21, 0, 0, 7},
      {8, 21, 0, 0, 1},
      {-1, 21, 0, 0, 6},
      {36159, 22, 0, 0, 0},
      {36159, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Split s = split(c.value, c.code);
    EXPECT_EQ(s.y, c.y) << c.value << " code " << c.code;
    EXPECT_EQ(s.m, c.m) << c.value << " code " << c.code;
    EXPECT_EQ(s.d, c.d) << c.value << " code " << c.code;
  }
  // A request whose pointer reaches nothing answers zeros.
  uint8_t request[splitreq::kBytes] = {};
  // VALUE stays zero from the initializer, so the record has a code but a null far pointer.
  // Starting from -99 shows that the zeros were really written.
  splitreq::CODE.set(request, 1);
  Split s{-99, -99, -99};
  DATSPLIT(request, &s.y, &s.m, &s.d);
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(s.m, 0);
  EXPECT_EQ(s.d, 0);
}

// Every day of 1653 to 3159: DATINT's day number splits back into the
// date it came from, under the full-date codes and the Julian code.
TEST(Datsplit, EveryDayOf1653To3159RoundTripsThroughDatint) {
  const SplitRequest split;
  int failures = 0;
  // The failure limit is tested only between years, so a year in progress is finished even after
  // the fifth failure.
  for (int y = 1653; y <= 3159 && failures < 5; ++y) {
    int of_year = 0;
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= qn::calendar::month_length(y, m); ++d) {
        // Counts the day of the year apart from the code under test, as the expected Julian
        // result: 1 January is 1, and 31 December is 365 or 366.
        ++of_year;
        const int32_t v = day_of(y, m, d);
        const Split full = split(v, 1);
        const Split julian = split(v, 17);
        // The Julian split must also leave the month at 0, since its d counts through the whole
        // year.
        if (full.y != y || full.m != m || full.d != d || julian.y != y || julian.m != 0 || julian.d != of_year) {
          ADD_FAILURE() << y << "-" << m << "-" << d << " (" << v << ") split to " << full.y << "-" << full.m << "-"
                        << full.d << ", day " << julian.d << " of " << julian.y;
          ++failures;
        }
      }
    }
  }
}

}  // namespace
