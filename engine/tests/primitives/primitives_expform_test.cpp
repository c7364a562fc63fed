// The exponent-form writer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qn/primitives.h"

namespace {

std::string expform(double value, int16_t width, uint8_t decimals, int16_t exponent_digits = 2,
                    char point = '.') {
  std::string field(static_cast<size_t>(width) + 4, '~');
  uint8_t p = static_cast<uint8_t>(point);
  EXPFORM(&p, &exponent_digits, &decimals, &width, reinterpret_cast<uint8_t*>(field.data()), &value);
  // Nothing is written past the field.
  EXPECT_EQ(field.substr(static_cast<size_t>(width)), "~~~~");
  return field.substr(0, static_cast<size_t>(width));
}

}  // namespace

TEST(ExponentForm, WritesSignZeroPointDigitsAndExponent) {
  struct Case {
    double value;
    int16_t width;
    uint8_t decimals;
    int16_t exponent_digits;
    char point;
    const char* field;
  } cases[] = {
      {1234.5, 10, 3, 2, '.', " 0.123E+04"},
      {-1234.5, 10, 3, 2, '.', "-0.123E+04"},
      {1234.5, 13, 3, 2, '.', "    0.123E+04"},
      {1234.5, 9, 3, 2, '.', "0.123E+04"},     // no room for the sign position: none written
      {0.0, 10, 3, 2, '.', " 0.000E+00"},
      {-0.0, 10, 3, 2, '.', " 0.000E+00"},
      {5e-320, 10, 3, 2, '.', " 0.000E+00"},   // a denormal is read as zero
      {0.00123, 10, 3, 2, '.', " 0.123E-02"},
      {0.1, 10, 3, 2, '.', " 0.100E+00"},
      {1.0, 10, 3, 2, '.', " 0.100E+01"},
      {9.9996, 10, 3, 2, '.', " 0.100E+02"},   // rounding carries into a new digit
      {-9.9996, 10, 3, 2, '.', "-0.100E+02"},
      {2.3, 8, 1, 2, '.', " 0.2E+01"},         // rounding adds 0.5 and truncates
      {2.6, 8, 1, 2, '.', " 0.3E+01"},
      {5.0, 8, 0, 2, '.', "  0.E+01"},         // no decimals
      {1234.5, 10, 3, 2, ':', " 0:123E+04"},   // the decimal-comma point
      {1e98, 10, 3, 2, '.', " 0.100E+99"},
      {1e-100, 10, 3, 2, '.', " 0.100E-99"},
      {1e150, 11, 3, 3, '.', " 0.100E+151"},
      {-1e-150, 11, 3, 3, '.', "-0.100E-149"},
      {5.0, 8, 2, 1, '.', " 0.50E+1"},
      {123456789012345.0, 23, 15, 2, '.', "  0.123456789012345E+15"},
      {1.0, 25, 18, 2, '.', " 0.100000000000000000E+01"},
      {std::numeric_limits<double>::max(), 11, 3, 3, '.', " 0.180E+309"},
      {std::numeric_limits<double>::min(), 11, 3, 3, '.', " 0.223E-307"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(expform(c.value, c.width, c.decimals, c.exponent_digits, c.point), c.field);
  }
}

TEST(ExponentForm, AsterisksWhenTheValueCannotBeShown) {
  struct Case {
    double value;
    int16_t width;
    uint8_t decimals;
    int16_t exponent_digits;
  } cases[] = {
      {1234.5, 8, 3, 2},    // field too narrow
      {-1234.5, 9, 3, 2},   // no room for the minus sign
      {0.0, 8, 3, 2},       // too narrow even for zero
      {1e100, 10, 3, 2},    // exponent 101 needs three digits
      {1e-101, 10, 3, 2},   // exponent -100
      {9.9996e98, 10, 3, 2},  // rounding carries the exponent to 100
      {5e10, 8, 2, 1},      // exponent 11 in one digit
      {std::numeric_limits<double>::infinity(), 10, 3, 2},
      {-std::numeric_limits<double>::infinity(), 10, 3, 2},
      {std::numeric_limits<double>::quiet_NaN(), 10, 3, 2},
      {1.0, 30, 19, 2},     // more digits than the digit string holds
      {1.0, 10, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(expform(c.value, c.width, c.decimals, c.exponent_digits),
              std::string(static_cast<size_t>(c.width), '*'));
  }
}

TEST(ExponentForm, NoWidthWritesNothing) {
  for (int16_t width : {0, -1, -32768}) {
    char field[4] = {'~', '~', '~', '~'};
    uint8_t point = '.', decimals = 3;
    int16_t e = 2;
    double value = 1.0;
    EXPFORM(&point, &e, &decimals, &width, reinterpret_cast<uint8_t*>(field), &value);
    EXPECT_EQ(std::string(field, 4), "~~~~") << width;
  }
}
