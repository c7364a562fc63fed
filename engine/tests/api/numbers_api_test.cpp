// QNCORE's C++ interface to its numbers, dates, field formats and FORMAT
// routines, as other engine libraries link against it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/dates.h"
#include "qn/fieldfmt.h"
#include "qn/format.h"
#include "qn/numbers.h"

using namespace qn;

namespace {

TEST(NumbersApi, RightAlignedDecimalWriter) {
  struct Case {
    int len;
    int32_t value;
    const char* want;
  } cases[] = {{6, 1234, "  1234"}, {3, 0, "  0"}, {4, -17, "   0"}, {2, 12345, "45"}, {1, 7, "7"}};
  for (const Case& c : cases) {
    uint8_t out[8];
    std::memset(out, '#', sizeof out);
    num::write_decimal_right(c.len, c.value, out);
    EXPECT_EQ(std::string((char*)out, size_t(c.len)), c.want) << c.value;
    EXPECT_EQ(out[c.len], '#');
  }
}

TEST(NumbersApi, TheLastFormatReadIsKept) {
  int16_t t, i, d, w, dec = 0;
  FSIZE((const uint8_t*)"D12.2   ", &t, &i, &d, &w, &dec);
  const ff::LastFormat& last = ff::last_format();
  EXPECT_EQ(std::string((const char*)last.text, 8), "D12.2   ");
  EXPECT_EQ(last.type, 3);
  EXPECT_EQ(last.display, 14);
  FSIZEX((const uint8_t*)"I12     ", &t, &i, &d, &w, &dec);
  EXPECT_EQ(last.type, 0) << "a refused format is kept too";
  EXPECT_EQ(last.mode, 1);
}

TEST(NumbersApi, CalendarHelpers) {
  EXPECT_EQ(date::day_number(1901, 1, 1), 1);
  EXPECT_EQ(date::day_number(1900, 12, 31), 0);
  EXPECT_EQ(date::day_number(2000, 2, 29), 36219);
  EXPECT_EQ(date::weekday(0), 1);   // 31 December 1900 was a Monday
  EXPECT_EQ(date::weekday(-1), 7);
  EXPECT_EQ(date::weekday(6), 7);
  // Far outside the years a date field holds, the split still inverts.
  for (int64_t n : {-10000000LL, -693595LL, 0LL, 2932897LL, 400000000LL}) {
    int64_t y;
    int m, d;
    date::split_day(n, &y, &m, &d);
    EXPECT_EQ(date::day_number(y, m, d), n);
  }
  EXPECT_EQ(date::code_of_order("LMD"), 1);
  EXPECT_EQ(date::code_of_order("LDM"), 45);
  EXPECT_EQ(date::code_of_order("DY"), 0);
  EXPECT_EQ(date::family(17), date::Family::Day);
}

TEST(NumbersApi, CompileAndRunWithExplicitBounds) {
  const char text[] = "(I3,2H--,I3)";
  uint8_t prog[64];
  uint32_t len = fmt::compile((const uint8_t*)text, sizeof text - 1, prog, sizeof prog, 0);
  EXPECT_GT(len, 4u);
  int32_t values[2] = {12, 34};
  uint8_t out[16];
  int16_t kind = 0;
  size_t n = fmt::run(prog, sizeof prog, 2, values, out, sizeof out, &kind);
  EXPECT_EQ(std::string((char*)out, n), " 12-- 34");
  // A program area too small for the FORMAT: the compilation fails.
  uint8_t tiny[20];
  EXPECT_EQ(fmt::compile((const uint8_t*)text, sizeof text - 1, tiny, sizeof tiny, 0), 4u);
  // A text without its closing parenthesis ends with the text.
  len = fmt::compile((const uint8_t*)"(I3", 3, prog, sizeof prog, 0);
  n = fmt::run(prog, sizeof prog, 1, values, out, sizeof out, &kind);
  EXPECT_EQ(std::string((char*)out, n), " 12");
}

}  // namespace
