// DATINT: date values to the integer form of their date code, and the
// split back to components.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/calendar.h"
#include "qn/dbeng/dates.h"

using namespace qn::dbeng;

namespace {

struct Out {
  int32_t value, flag;
};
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
    if (c.want < 0) {
      EXPECT_EQ(o.flag, 1) << c.value << " code " << c.code;
      EXPECT_EQ(o.value, 0);
    } else {
      EXPECT_EQ(o.flag, 0) << c.value << " code " << c.code;
      EXPECT_EQ(o.value, c.want) << c.value << " code " << c.code;
    }
  }
  double d = 19010101.7;
  Out o{};
  datint(0, &d, 1, 3, &o.value, &o.flag);
  EXPECT_EQ(o.value, 1) << "a real is truncated";
}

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
    if (c.want < 0) {
      EXPECT_EQ(o.flag, 1) << c.text;
    } else {
      EXPECT_EQ(o.flag, 0) << c.text;
      EXPECT_EQ(o.value, c.want) << c.text;
    }
  }
}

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

}  // namespace
