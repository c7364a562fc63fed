// The number reader PCHARC and CHARCV, called by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "qn/blocks/envir.h"
#include "qn/numread.h"

using namespace qn;

// The declaration in the header gives the pointer its type and the spelled name finds the routine,
// so calls stay checked against that header.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

// Holds the return code and the raw eight bytes the reader was given to fill. Which accessor makes
// sense depends on the kind asked for: i() for 1, f() for 2, d() for 3, packed() for 4.
struct Read {
  int16_t rc;
  uint8_t value[8];
  int32_t i() const {
    int32_t v;
    std::memcpy(&v, value, 4);
    return v;
  }
  float f() const {
    float v;
    std::memcpy(&v, value, 4);
    return v;
  }
  double d() const {
    double v;
    std::memcpy(&v, value, 8);
    return v;
  }
  // The packed digits as 15 characters and the sign nibble.
  std::string packed() const {
    std::string s;
    for (int k = 0; k < 15; ++k) {
      // Two digits share a byte, high nibble first, and the sign takes the low nibble of byte 7.
      // So 1250 plus is 00 00 00 00 00 01 25 0C.
      int nib = (k % 2 == 0) ? value[k / 2] >> 4 : value[k / 2] & 15;
      s += char('0' + nib);
    }
    s += (value[7] & 15) == 0xC ? "+" : (value[7] & 15) == 0xD ? "-" : "?";
    return s;
  }
};

Read charcv(const std::string& text, int16_t kind, int16_t decimals = 0) {
  Read r;
  // The filler shows whether the reader wrote anything: refused texts must leave it standing.
  std::memset(r.value, 0xEE, 8);
  int16_t len = int16_t(text.size());
  int32_t unused = 0;
  // Neither 0 nor 1, so a call that leaves the code unset fails the checks for either.
  r.rc = 99;
  CORE(CHARCV)(&len, (const uint8_t*)text.data(), r.value, &kind, &r.rc, &unused, &decimals);
  return r;
}

TEST(NumberReader, Kinds) {
  EXPECT_EQ(charcv("  12.50", 1).i(), 12);
  // Packed results are scaled by the decimals asked for: 12.50 with 2 decimals is held as 1250.
  EXPECT_EQ(charcv("  12.50", 4, 2).packed(), "000000000001250+");
  EXPECT_EQ(charcv("  12.50", 3).d(), 12.5);
  EXPECT_EQ(charcv("1.5", 2).f(), 1.5f);
  EXPECT_EQ(charcv("-12.5", 4, 1).packed(), "000000000000125-");
  EXPECT_EQ(charcv("7", 4, 3).packed(), "000000000007000+") << "missing decimals are zero digits";
  EXPECT_EQ(charcv("0.05", 3).d(), 0.05) << "zeros after the point keep their place";
  EXPECT_EQ(charcv("0.05", 4, 2).packed(), "000000000000005+");
  EXPECT_EQ(charcv("1.2345", 4, 2).packed(), "000000000000123+") << "decimals beyond the request";
  EXPECT_EQ(charcv("+5", 1).i(), 5);
  EXPECT_EQ(charcv("-0", 1).rc, 0);
  EXPECT_EQ(charcv("-0", 1).i(), 0);
  EXPECT_EQ(charcv("-0", 3).d(), 0.0);
  EXPECT_EQ(charcv("-2147483648", 1).i(), INT32_MIN);
  EXPECT_EQ(charcv("2147483647", 1).i(), INT32_MAX);
  EXPECT_EQ(charcv("00042", 1).i(), 42);
  EXPECT_EQ(charcv("12   ", 1).i(), 12);
  EXPECT_EQ(charcv("123456789012345", 4).packed(), "123456789012345+");
}

TEST(NumberReader, Exponents) {
  EXPECT_EQ(charcv("1.5D+02", 3).d(), 150.0);
  // Only a plus sign multiplies. Without a sign the exponent divides, just as a minus does, so D02
  // turns 1.5 into 0.015.
  EXPECT_EQ(charcv("1.5D02", 3).d(), 0.015);
  EXPECT_EQ(charcv("1.5D-02", 3).d(), 0.015);
  EXPECT_EQ(charcv("1.5D+02XYZ", 3).d(), 150.0) << "reading stops after the two digits";
  // The integer kind accepts the exponent but does not apply it; the result is the whole part of
  // 1.5.
  EXPECT_EQ(charcv("1.5D+02", 1).i(), 1);
}

TEST(NumberReader, Refusals) {
  const char* bad[] = {"1.5D2", "1.5D", "15D02", "1.5E02", "12 3", "5+", "--5", "+-5", ".",
                       "-",     "1.2.3", "abc",  "1,5",    "2147483648", "12a"};
  for (const char* t : bad) {
    Read r = charcv(t, 3);
    // As a double this is a good number. Only the integer kind refuses it, being one past
    // INT32_MAX, so it is read again as kind 1.
    if (std::string(t) == "2147483648") r = charcv(t, 1);
    EXPECT_EQ(r.rc, 1) << t;
    EXPECT_EQ(r.value[0], 0xEE) << t << ": the value is not written";
  }
  EXPECT_EQ(charcv("1234567890123456", 4).rc, 1) << "a 16th digit";
  // Fourteen whole digits and two decimals make 16, one more than the packed form holds.
  EXPECT_EQ(charcv("12345678901234.5", 4, 2).rc, 1) << "filling the decimals passes 15 digits";
  EXPECT_EQ(charcv("5", 5).rc, 1);
  EXPECT_EQ(charcv("5", 0).rc, 1);
  EXPECT_EQ(charcv("5", 4, 16).rc, 1);
}

TEST(NumberReader, EmptyAndBlankTextsAreZero) {
  for (int16_t kind : {1, 2, 3, 4}) {
    Read r = charcv("", kind);
    EXPECT_EQ(r.rc, 0);
    Read b = charcv("     ", kind);
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.i(), kind == 4 ? b.i() : 0);
  }
  EXPECT_EQ(charcv("    ", 4).packed(), "000000000000000+");
}

TEST(NumberReader, DecimalCommaAndStartPosition) {
  // The settings live in these blocks, so they must exist before DECIMAL_COMMA is stored.
  test::Blocks blocks;
  EXPECT_EQ(charcv("1,5", 3).rc, 1);
  envir::DECIMAL_COMMA.put(1);
  EXPECT_EQ(charcv("1,5", 3).d(), 1.5);
  EXPECT_EQ(charcv("1.5", 3).d(), 1.5) << "the point stays a separator";

  // The start position counts from 1 and the length counts from there: start 3, length 2 picks
  // "42" out of "xx42yy".
  int16_t len = 2, start = 3, kind = 1, rc = 9, dec = 0;
  int32_t value = 0, unused = 0;
  CORE(PCHARC)(&len, (const uint8_t*)"xx42yy", &start, &value, &kind, &rc, &unused, &dec);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(value, 42);
}

// The digits of a real number build their value one step at a time (value
// x 10 + digit, and the divisor x 10 for each decimal place), rounded as
// the chosen arithmetic path rounds.  The reader's result must carry the
// same bits as those steps taken through the arithmetic exports, on both
// paths, for numbers short and long, before and past 2**53 and 10**15.
struct DigitSteps : ::testing::TestWithParam<bool> {
  test::Blocks blocks;
  void SetUp() override { envir::COPROCESSOR.put(GetParam() ? 1 : 0); }

  // Computes the expected value with the engine's own arithmetic, so that it rounds as the
  // selected path does. For "0.05" the digits after the point give acc 5 and divisor 100, and the
  // one division at the end gives 0.05.
  static double stepwise(const std::string& text) {
    using Fn1 = void(double*);
    using Fn2 = void(double*, const double*);
    double acc = 0, divisor = 1;
    bool point = false, started = false, negative = false;
    for (char c : text) {
      if (c == '-') negative = true;
      if (c == '.') point = true;
      if (c < '0' || c > '9') continue;
      // A leading zero adds nothing before the point, but after it must still multiply the
      // divisor, or 0.05 would come out as 0.5.
      if (!point && c == '0' && !started) continue;
      started = true;
      const double d = c - '0';
      test::core_fn<Fn1>("FDMTN")(&acc);
      test::core_fn<Fn2>("FDADD")(&acc, &d);
      if (point) test::core_fn<Fn1>("FDMTN")(&divisor);
    }
    test::core_fn<Fn2>("FDDIV")(&acc, &divisor);
    // Zero stays positive whatever the sign in the text, which matters because the callers compare
    // bits and -0.0 differs from 0.0 there.
    return negative && acc != 0 ? -acc : acc;
  }
  // The stepwise reading with a D exponent: the value read, then multiplied
  // or divided by ten once per unit of the exponent, the sign last.
  static double stepwise_with_exponent(const std::string& text) {
    using Fn2 = void(double*, const double*);
    const size_t d = text.find('D');
    if (d == std::string::npos) return stepwise(text);
    const bool negative = text[0] == '-';
    // The minus is cut off and put back last. "-1.5D-02" has its D at 4, so substr(1, 3) leaves
    // "1.5".
    double v = stepwise(negative ? text.substr(1, d - 1) : text.substr(0, d));
    const bool plus = text[d + 1] == '+';
    const int e = std::stoi(text.substr(d + 1 + (text[d + 1] == '+' || text[d + 1] == '-')));
    const double ten = 10;
    // One step per unit, not a single power of ten, because each step rounds and the last bits
    // depend on it.
    for (int k = 0; k < e; ++k) test::core_fn<Fn2>(plus ? "FDMUL" : "FDDIV")(&v, &ten);
    return negative && v != 0 ? -v : v;
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, DigitSteps, ::testing::Values(false, true),
                         [](const auto& path) { return path.param ? "Coprocessor" : "Software"; });

TEST_P(DigitSteps, TheValueHasTheBitsOfTheStepwiseReading) {
  // Doubles hold every whole number up to 2**53, 9007199254740992. The next one, ending in 993,
  // has no exact double, so the rounding of the last addition shows.
  const char* texts[] = {
      "123.5",          "99999999.99",           "0.05",
      "000123.4500",    "-98765.4321",           "9007199254740991",
      "9007199254740992", "9007199254740993",     "12345678901234567",
      "123456789012345678901", "4503599627370497.5", "0.1234567890123456789",
      "1234567890.1234567890", "9.999999999999999999", "0.000000000000000000001",
      "99999999999999999999.99999999999999999",   "1.",
  };
  for (const char* t : texts) {
    const Read r = charcv(t, 3);
    ASSERT_EQ(r.rc, 0) << t;
    const double want = stepwise(t);
    // Comparing bits catches a wrong last bit and also a wrong sign on zero, which comparing
    // doubles would let pass.
    uint64_t got_bits, want_bits;
    std::memcpy(&got_bits, r.value, 8);
    std::memcpy(&want_bits, &want, 8);
    EXPECT_EQ(got_bits, want_bits) << t << ": " << r.d() << " against " << want;
  }
}

// Many numbers of every length and number of decimal places, with signs
// and exponents, each read as the stepwise reading gives it: the reader's
// short cuts for exact whole numbers must round every quotient the same
// way, whatever the digits.
TEST_P(DigitSteps, GeneratedNumbersHaveTheBitsOfTheStepwiseReading) {
  // A fixed seed gives the same texts on every run and on both paths, so a failure can be
  // repeated.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat quickly, so only the upper 31 are used.
    return seed >> 33;
  };
  std::vector<std::string> texts = {"-0.0", "+12.5", "-12.5", "0.0", "1.5D+02", "-1.5D-02", "12.34D05",
                                    "9.99D-99", "1.0D+99", "-7.25D+00", "3.D-01", "0000.0001"};
  for (int whole = 0; whole <= 16; ++whole) {
    for (int places = 0; places <= 16; ++places) {
      for (int round = 0; round < 6; ++round) {
        std::string t;
        const uint64_t sign = next() % 3;
        if (sign == 1) t += '-';
        if (sign == 2) t += '+';
        for (int k = 0; k < whole; ++k) t += char('0' + next() % 10);
        // Decimals need a point, and so does an exponent, hence round 5. The other rounds cover
        // whole numbers with and without a trailing point.
        if (whole == 0 || places > 0 || round % 2 == 0 || round == 5) t += '.';
        for (int k = 0; k < places; ++k) t += char('0' + next() % 10);
        // A lone point is refused, so the empty case becomes ".0".
        if (whole == 0 && places == 0) t += '0';
        if (round == 5) {
          const uint64_t e = next() % 40;
          t += next() % 2 ? "D+" : "D-";
          // The exponent must have two digits, so 7 is written as "07".
          t += char('0' + e / 10);
          t += char('0' + e % 10);
        }
        texts.push_back(t);
      }
    }
  }
  for (const std::string& t : texts) {
    const Read r = charcv(t.c_str(), 3);
    ASSERT_EQ(r.rc, 0) << t;
    const double want = stepwise_with_exponent(t);
    uint64_t got_bits, want_bits;
    std::memcpy(&got_bits, r.value, 8);
    std::memcpy(&want_bits, &want, 8);
    EXPECT_EQ(got_bits, want_bits) << t << ": " << r.d() << " against " << want;
  }
  // Misplaced signs, separators, exponents and other characters are
  // refused by every kind on either path; a whole number past 2**31 by
  // the integer kind.
  const char* bad[] = {"1.5-", "1.+5", "12.5DD01", "1.5D+0x", "1 .5", "0x10", "1.5D+-1", "12.5D+1", "1.5d+01", "9/5"};
  for (const char* t : bad) {
    // The integer kind ignores the value of a sound exponent but must still refuse a malformed
    // one.
    for (int16_t kind = 1; kind <= 4; ++kind) {
      const Read r = charcv(t, kind, 2);
      EXPECT_EQ(r.rc, 1) << t << " as kind " << kind;
      EXPECT_EQ(r.value[0], 0xEE) << t << ": the value is not written";
    }
  }
  EXPECT_EQ(charcv("2147483648", 1).rc, 1);
  // The negative range reaches one further than the positive, so the same digits pass with a minus
  // and fail without.
  EXPECT_EQ(charcv("-2147483648", 1).i(), INT32_MIN);
  EXPECT_EQ(charcv("-2147483649", 1).rc, 1);
}

}  // namespace
