// Decimal texts read into packed values: the places a field keeps, the
// rounding of the digits past them, and the texts that are no number.
#include "qn/packed_decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qn::packed::Decimal;

TEST(PackedDecimal, ATextIsReadWithTheFieldsPlacesRoundedHalfAwayFromZero) {
  const struct {
    const char* text;
    int decimals;
    const char* shown;  // nullptr: refused
  } cases[] = {
      {"1234.50", 2, "1234.50"},
      {"-0.01", 2, "-0.01"},
      {"99999999.99", 2, "99999999.99"},
      {"-12.345", 2, "-12.35"},
      {"12.344", 2, "12.34"},
      {"0.995", 2, "1.00"},
      {"-0.004", 2, "0.00"},  // rounds to zero, which has no sign
      {"+7", 0, "7"},
      {".5", 0, "1"},
      {"5.", 1, "5.0"},
      {"000123", 0, "123"},
      {"9999999999999999999999999999999", 0, "9999999999999999999999999999999"},
      {"9999999999999999999999999999999.5", 0, nullptr},  // 32 digits once rounded
      {"99999999999999999999999999999999", 0, nullptr},
      {"", 0, nullptr},
      {"-", 0, nullptr},
      {".", 0, nullptr},
      {"1.2.3", 1, nullptr},
      {"12a", 0, nullptr},
      {" 12", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Decimal d;
    const bool read = qn::packed::from_text(c.text, c.decimals, &d);
    ASSERT_EQ(read, c.shown != nullptr);
    if (!read) continue;
    char out[40];
    const int n = qn::packed::to_text(d, c.decimals, out);
    EXPECT_EQ(std::string(out, size_t(n)), c.shown);
    // Written into the fewest bytes that hold it and read back unchanged.
    uint8_t bytes[16];
    const int length = d.significant() / 2 + 1;
    ASSERT_TRUE(qn::packed::write_packed(d, bytes, length));
    Decimal back;
    ASSERT_TRUE(qn::packed::read_packed(bytes, length, &back));
    char again[40];
    EXPECT_EQ(std::string(again, size_t(qn::packed::to_text(back, c.decimals, again))), c.shown);
  }
}

}  // namespace
