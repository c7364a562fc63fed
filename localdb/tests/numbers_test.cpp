// CHARCV of the local engine through the library's export: the number
// kinds, the exponent, the decimal comma of its own ENVIR, and texts that
// are no numbers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/dbeng/frame.h"
#include "qn/dbeng/numbers.h"
#include "qndbeng.h"

using namespace qn::dbeng;

namespace {

// Checks how text becomes a number, by way of the library's export and by a direct call. charcv()
// loads the library once and keeps it loaded, so the function pointer stays valid; it gives null
// when the load or the lookup fails, and the caller must test for that. The decimal comma test
// calls read_number itself, after setting the ENVIR block that this program reaches through
// block().
decltype(&::CHARCV) charcv() {
  static void* h = ::dlopen(QNDBENG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  return h ? reinterpret_cast<decltype(&::CHARCV)>(::dlsym(h, "CHARCV")) : nullptr;
}

}  // namespace

TEST(Charcv, TextBecomesTheKindOfNumberAskedFor) {
  auto* f = charcv();
  ASSERT_NE(f, nullptr) << ::dlerror();
  struct Case {
    std::string text;
    int16_t kind, decimals, rc;
    double number;                 // kinds 1-3
    std::vector<uint8_t> packed;   // kind 4
  };
  // 2147483648 is one past the largest 4-byte integer and is refused, while its negative still
  // fits. 1.25D+02 multiplies by 100, but 1250.D02, without a sign, divides by 100 to 12.5. Packed
  // numbers fill from the right and end in a sign, C or D: -7 with one decimal is 70 and D, so 07
  // 0D.
  const Case cases[] = {
      {"  42", 1, 0, 0, 42, {}},
      {"-17.9", 1, 0, 0, -17, {}},  // the integer part
      {"2147483648", 1, 0, 1, 0, {}},
      {"-2147483648", 1, 0, 0, -2147483648.0, {}},
      {"-1.5", 3, 0, 0, -1.5, {}},
      {"1.25D+02", 3, 0, 0, 125, {}},
      {"1250.D02", 3, 0, 0, 12.5, {}},
      {"0.5", 2, 0, 0, 0.5, {}},
      {"12.345", 4, 2, 0, 0, {0, 0, 0, 0, 0, 0x01, 0x23, 0x4C}},  // 12.34: the third decimal goes
      {"-7", 4, 1, 0, 0, {0, 0, 0, 0, 0, 0, 0x07, 0x0D}},
      {"      ", 3, 0, 0, 0, {}},
      {"1.2.3", 3, 0, 1, 0, {}},
      {"12A", 1, 0, 1, 0, {}},
      {"1.5D+1", 3, 0, 1, 0, {}},  // the exponent takes two digits
      {"7", 9, 0, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " kind " + std::to_string(c.kind));
    uint8_t value[8];
    // The pattern makes an unwanted write visible: a refused text must leave the caller's value
    // alone.
    std::memset(value, 0xAA, sizeof value);
    const int16_t length = int16_t(c.text.size());
    int16_t rc = -1;
    const int32_t none = 0;
    f(&length, c.text.data(), value, &c.kind, &rc, &none, &c.decimals);
    EXPECT_EQ(rc, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(value[0], 0xAA) << "not written";
      continue;
    }
    int32_t i;
    float s;
    double d;
    switch (c.kind) {
      case 1: std::memcpy(&i, value, 4); EXPECT_EQ(i, int32_t(c.number)); break;
      case 2: std::memcpy(&s, value, 4); EXPECT_FLOAT_EQ(s, float(c.number)); break;
      case 3: std::memcpy(&d, value, 8); EXPECT_DOUBLE_EQ(d, c.number); break;
      default: EXPECT_EQ(std::vector<uint8_t>(value, value + 8), c.packed);
    }
  }
}

TEST(Charcv, TheDecimalCommaOfTheLibrarysOwnSettings) {
  uint8_t* envir = block(LocalBlock::ENVIR);
  ASSERT_NE(envir, nullptr);
  const std::string text = "1,5";
  double d = 0;
  int32_t on = 1, off = 0;
  // The 4-byte flag at offset 356 decides whether a comma is read as the decimal point. With it
  // set, 1,5 gives 1.5; cleared again below, the same text is no number and returns 1.
  std::memcpy(envir + 356, &on, 4);
  EXPECT_EQ(read_number(int16_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()), &d, 3, 0), 0);
  EXPECT_DOUBLE_EQ(d, 1.5);
  std::memcpy(envir + 356, &off, 4);
  EXPECT_EQ(read_number(int16_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()), &d, 3, 0), 1);
}
