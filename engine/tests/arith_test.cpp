// The real arithmetic and the number conversions of QNCORE, called by
// name on both paths: the software routines (coprocessor switch off) and
// the coprocessor path (ENVIR byte 284 set).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "qn/blocks/envir.h"
#include "qn/numbers.h"

using namespace qn;

// The name is turned into text for the lookup, while decltype takes the call signature from the
// header's declaration, so a call that disagrees with the declaration fails to compile.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

// Bits are compared where == would mislead: it treats +0 and -0 as equal, and the overflow
// patterns below are NaNs, which never equal themselves.
uint64_t B(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
// The way back from bits, used to put the overflow patterns into tables of doubles and to build
// values a few units in the last place away from 1.0.
double D(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}
uint32_t BS(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float S(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// All bits but the sign are set. Read as an IEEE double this is a NaN, so results are checked
// against it as bits, not as numbers.
constexpr uint64_t kPosOverflow = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t kNegOverflow = 0xFFFFFFFFFFFFFFFFull;

// The test parameter chooses the path: false runs the software routines, true the coprocessor
// ones. SetUp stores the switch before the test body calls a routine, so one body checks both
// paths, and hw() picks the expected value where they differ.
struct Arith : ::testing::TestWithParam<bool> {
  test::Blocks blocks;
  void SetUp() override { envir::COPROCESSOR.put(GetParam() ? 1 : 0); }
  bool hw() const { return GetParam(); }

  using Fn2 = void(double*, const double*);
  // The routines overwrite their first operand with the result, so x is copied to r and the result
  // read from there. Returning bits lets callers tell the zeros and the overflow patterns apart.
  uint64_t op(const char* name, double x, double y) {
    double r = x;
    test::core_fn<Fn2>(name)(&r, &y);
    return B(r);
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, Arith, ::testing::Values(false, true),
                         [](const auto& path) { return path.param ? "Coprocessor" : "Software"; });

TEST_P(Arith, ExactOperationsAgreeOnBothPaths) {
  // The wanted value is compared through B, so a 0.0 here demands a positive zero: 0.0 * -7.0 must
  // give +0, where IEEE gives -0. FDSBR and FDDVR take their operands reversed: 2.0 and 5.0 give 5
  // - 2 = 3, and 4.0 and 2.0 give 2 / 4 = 0.5.
  struct Case {
    const char* fn;
    double x, y, want;
  } cases[] = {
      {"FDADD", 1.5, 2.25, 3.75},   {"FDSUB", 1.5, 2.25, -0.75}, {"FDMUL", -3.0, 0.5, -1.5},
      {"FDDIV", 1.0, 4.0, 0.25},    {"FDSBR", 2.0, 5.0, 3.0},    {"FDDVR", 4.0, 2.0, 0.5},
      {"FDADD", 0.0, -7.0, -7.0},   {"FDSUB", 0.0, 7.0, -7.0},   {"FDADD", 7.0, 0.0, 7.0},
      {"FDMUL", 0.0, -7.0, 0.0},    {"FDDIV", 0.0, 3.0, 0.0},    {"FDSUB", 3.0, 3.0, 0.0},
      {"FDMUL", 1e300, 1e300, D(kPosOverflow)},                  {"FDMUL", -1e300, 1e300, D(kNegOverflow)},
      {"FDMUL", 1e-300, 1e-300, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(op(c.fn, c.x, c.y), B(c.want)) << c.fn << " " << c.x << " " << c.y;
}

// Zero divided by zero counts as a positive dividend. In the FDDVR case the second operand is the
// dividend, so 0.0 and 5.0 mean 5 / 0.
TEST_P(Arith, DivisionByZeroGivesTheOverflowPatternWithTheDividendsSign) {
  EXPECT_EQ(op("FDDIV", 5.0, 0.0), kPosOverflow);
  EXPECT_EQ(op("FDDIV", -5.0, 0.0), kNegOverflow);
  EXPECT_EQ(op("FDDIV", 0.0, 0.0), kPosOverflow);
  EXPECT_EQ(op("FDDVR", 0.0, 5.0), kPosOverflow);
}

TEST_P(Arith, HalfUnitInTheLastPlaceRoundsAwayInSoftwareAndIsChoppedOnTheCoprocessor) {
  // (1 + 3 ulp) * 1.5 = 1.5 + 4.5 ulp exactly.
  double x = D(B(1.0) + 3), y = 1.5;
  // The product stays between 1 and 2, where adding 1 to the bit pattern moves to the next double.
  // The exact result lies halfway between B(1.5) + 4 and B(1.5) + 5, so the two paths land on
  // different neighbours.
  uint64_t got = op("FDMUL", x, y);
  EXPECT_EQ(got, B(1.5) + (hw() ? 4 : 5));
  // A negative product rounds away from zero too (its magnitude grows).
  EXPECT_EQ(op("FDMUL", -x, y), B(-1.5) + (hw() ? 4 : 5));
  // 1 - 2**-60: the coprocessor chops the exact difference, the software
  // path drops the small operand's bits before subtracting.
  EXPECT_EQ(op("FDSUB", 1.0, std::ldexp(1.0, -60)), hw() ? B(1.0) - 1 : B(1.0));
}

TEST_P(Arith, SmallOperandDropsOutOfAnAddition) {
  // Here both paths agree: the exact sum is above 1 by far less than one unit in the last place
  // (2**-52), so chopping gives 1 as well.
  EXPECT_EQ(op("FDADD", 1.0, std::ldexp(1.0, -60)), B(1.0));
}

TEST_P(Arith, UnaryRoutines) {
  double z = 0.0, x = -2.5;
  // Checked as bits, because -0.0 == 0.0 would let a negative zero pass.
  CORE(FDNEG)(&z);
  EXPECT_EQ(B(z), 0u) << "negating a zero keeps it positive";
  CORE(FDABS)(&x);
  EXPECT_EQ(x, 2.5);
  double t = -0.75;
  CORE(FDINT)(&t);
  EXPECT_EQ(B(t), 0u) << "a magnitude below 1 truncates to +0";
  // Truncation goes toward zero, so the result is -1234 and not the floor, -1235.
  t = -1234.99;
  CORE(FDINT)(&t);
  EXPECT_EQ(t, -1234.0);
  // 1.1 has no exact binary form, so the tenfold value is allowed a few units in the last place
  // near 11.
  double ten = 1.1;
  CORE(FDMTN)(&ten);
  EXPECT_NEAR(ten, 11.0, 1e-14);
  // FDMPW multiplies by a power of two: 3 * 2**4 = 48. The result stays in p and is the operand of
  // the next call.
  double p = 3.0;
  int16_t n = 4;
  CORE(FDMPW)(&p, &n);
  EXPECT_EQ(p, 48.0);
  n = 2000;
  CORE(FDMPW)(&p, &n);
  EXPECT_EQ(B(p), kPosOverflow);
  // 3 * 2**-1100 is below the smallest double, and the result is +0: the minus sign is lost too.
  p = -3.0;
  n = -1100;
  CORE(FDMPW)(&p, &n);
  EXPECT_EQ(B(p), 0u);
  // Unlike 2000, whose sixteenfold 32000 still fits 16 bits, this exponent leaves the operand
  // unchanged instead of giving the overflow pattern.
  p = 3.0;
  n = 2048;  // 2048 * 16 does not fit 16 bits
  CORE(FDMPW)(&p, &n);
  EXPECT_EQ(p, 3.0);
}

// The sign decides first, so +0 ranks above -0 although IEEE calls them equal. With equal signs
// the magnitude decides, reversed for negatives: -1 is above -2.
TEST_P(Arith, CompareBySignAndMagnitude) {
  struct Case {
    double x, y;
    int want;
  } cases[] = {{1.0, 2.0, -1}, {2.0, 1.0, 1}, {-1.0, -2.0, 1}, {-2.0, 1.0, -1},
               {0.0, -0.0, 1}, {3.0, 3.0, 0}, {-0.0, 0.0, -1}};
  for (const Case& c : cases) EXPECT_EQ(CORE(FDCMP)(&c.x, &c.y), c.want) << c.x << " " << c.y;
}

TEST_P(Arith, LogarithmExponentialAndPower) {
  // The result starts at 99, a value no case expects, so a routine that stored nothing would be
  // noticed.
  auto ln = [](double x) {
    double r = 99;
    CORE(FDLN)(&r, &x);
    return r;
  };
  auto ex = [](double x) {
    double r = 99;
    CORE(FDEXP)(&r, &x);
    return r;
  };
  // FDPOW replaces the base with the result; x is the lambda's own copy, so the caller's value is
  // untouched.
  auto pw = [](double x, double y) {
    CORE(FDPOW)(&x, &y);
    return x;
  };
  // Arguments of zero or below have no real logarithm, and the routine answers 0 instead of a NaN
  // or an infinity.
  EXPECT_EQ(ln(-1.0), 0.0);
  EXPECT_EQ(ln(0.0), 0.0);
  // The tolerance is relative for logarithms larger than 1 and absolute below that. A purely
  // relative one would shrink to zero at ln(1) = 0.
  for (double x : {0.001, 0.5, 1.0, 2.0, 2.718281828459045, 10.0, 12345.678, 1e100})
    EXPECT_NEAR(ln(x), std::log(x), 1e-13 * std::max(1.0, std::fabs(std::log(x)))) << x;
  for (double x : {-20.0, -1.0, -0.3, 0.0, 0.5, 1.0, 3.7, 50.0})
    EXPECT_NEAR(ex(x), std::exp(x), 1e-13 * std::exp(x)) << x;
  EXPECT_EQ(B(ex(1e6)), kPosOverflow);
  EXPECT_EQ(ex(-1e6), 0.0);
  EXPECT_EQ(pw(-8.0, 1.0 / 3.0), -8.0) << "a negative base with a fraction is left as it is";
  // Whole exponents, negative and zero included, must come out exact; the square root further down
  // gets a tolerance.
  EXPECT_EQ(pw(2.0, -2.0), 0.25);
  EXPECT_EQ(pw(-2.0, 3.0), -8.0);
  EXPECT_EQ(pw(3.0, 0.0), 1.0);
  EXPECT_EQ(pw(0.0, 5.0), 0.0);
  EXPECT_EQ(pw(7.0, 1.0), 7.0);
  EXPECT_EQ(pw(2.0, 10.0), 1024.0);
  EXPECT_NEAR(pw(2.0, 0.5), std::sqrt(2.0), 1e-13);
}

TEST_P(Arith, ConversionsAtTheIntegerLimits) {
  // Fractions are cut toward zero before the range matters, so -2147483648.7 still gives
  // INT32_MIN. Values really out of range saturate to plus or minus 2147483647, which means -3e9
  // gives -2147483647 and not INT32_MIN.
  struct Case {
    double d;
    int32_t want;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {2147483647.9, 2147483647},
      {-2147483648.0, INT32_MIN},
      {-2147483648.7, INT32_MIN},
      {2147483648.0, 2147483647},  // saturates rather than wrapping
      {3e9, 2147483647},
      {-3e9, -2147483647},
      {9007199254740992.0, 2147483647},
      {-1e300, -2147483647},
      {0.0, 0},
  };
  for (const Case& c : cases) {
    // FCDTL takes the destination first and CONVP takes it second, yet both must agree. The preset
    // 12345 shows a result that was never stored.
    int32_t got = 12345, viap = 12345;
    CORE(FCDTL)(&got, &c.d);
    CORE(CONVP)(&c.d, &viap);
    EXPECT_EQ(got, c.want) << c.d;
    EXPECT_EQ(viap, c.want) << c.d;
  }
  // The 16-bit form follows the same rule: -32768.2 is cut to -32768, while -40000.5 saturates to
  // -32767.
  struct Case16 {
    double d;
    int16_t want;
  } cases16[] = {{40000.5, 32767}, {-40000.5, -32767}, {32767.9, 32767}, {-32768.2, -32768},
                 {-12.5, -12},     {1e20, 32767}};
  for (const Case16& c : cases16) {
    int16_t got = 1;
    CORE(FCDTI)(&got, &c.d);
    EXPECT_EQ(got, c.want) << c.d;
  }
  // The lowest integers are the delicate ones, since their magnitude does not fit the positive
  // range of their own type.
  int16_t i16 = -32768;
  int32_t i32 = INT32_MIN;
  double d = 0;
  CORE(FCITD)(&d, &i16);
  EXPECT_EQ(d, -32768.0);
  CORE(FCLTD)(&d, &i32);
  EXPECT_EQ(d, -2147483648.0);
  // This is -(2**52 + 3), a 53-bit magnitude, the most a double holds without rounding.
  int64_t q = -(int64_t(1) << 52) - 3;
  CORE(FCQTD)(&d, &q);
  EXPECT_EQ(d, -4503599627370499.0);
  q = INT64_MIN;
  CORE(FCQTD)(&d, &q);
  EXPECT_EQ(d, -9223372036854775808.0);
  // 9007199254740993 lies halfway between ...992 and ...994. Both paths must go away from zero to
  // ...994, where rounding half to even would give ...992.
  q = (int64_t(1) << 53) + 1;  // 54 bits: the last bit rounds away
  CORE(FCQTD)(&d, &q);
  EXPECT_EQ(d, 9007199254740994.0);
  q = 0;
  CORE(FCQTD)(&d, &q);
  EXPECT_EQ(B(d), 0u);
}

TEST_P(Arith, SingleDoubleAndTemporaryReal) {
  float s = 1.75f;
  double d = 0;
  CORE(FCSTD)(&d, &s);
  EXPECT_EQ(d, 1.75);
  s = 0.0f;
  CORE(FCSTD)(&d, &s);
  EXPECT_EQ(B(d), 0u);
  d = 1.0 + std::ldexp(1.0, -30);  // cut to 23 bits, no rounding
  CORE(FCDTS)(&s, &d);
  EXPECT_EQ(s, 1.0f);
  // Beyond the largest single, about 3.4e38. The single overflow patterns are NaNs as well, hence
  // the comparison through BS.
  d = 1e39;
  CORE(FCDTS)(&s, &d);
  EXPECT_EQ(BS(s), 0x7FFFFFFFu);
  d = -1e39;
  CORE(FCDTS)(&s, &d);
  EXPECT_EQ(BS(s), 0xFFFFFFFFu);
  // A subnormal single could hold something near 1e-39, but the conversion gives a plain zero.
  d = 1e-39;
  CORE(FCDTS)(&s, &d);
  EXPECT_EQ(BS(s), 0u);
  // Exponent field exactly 0x47F0 or 0x3800 would give a single with an
  // all-ones or zero exponent: overflow and zero.
  d = std::ldexp(1.0, 128);
  CORE(FCDTS)(&s, &d);
  EXPECT_EQ(BS(s), 0x7FFFFFFFu);
  d = std::ldexp(1.0, -127);
  CORE(FCDTS)(&s, &d);
  EXPECT_EQ(BS(s), 0u);

  // The ten-byte format has a 64-bit significand and a wider exponent than a double, so each value
  // must survive the trip there and back unchanged.
  uint8_t t[10];
  for (double v : {1.0, -2.5, 3.141592653589793, 1e300, -1e-300}) {
    CORE(FSTP80)(t, &v);
    long double ld;
    std::memcpy(&ld, t, 10);
    EXPECT_EQ(ld, static_cast<long double>(v)) << v;
    double back = 0;
    CORE(FLD80)(&back, t);
    EXPECT_EQ(back, v);
  }
  // Fits the ten-byte format but is far above the largest double, about 1.8e308.
  long double big = 1e4000L;
  std::memcpy(t, &big, 10);
  CORE(FLD80)(&d, t);
  EXPECT_EQ(B(d), kPosOverflow);
}

TEST(Numbers, SingleArithmeticInSoftware) {
  // Both operands are the lambda's own copies; the routine overwrites x, whose bits are returned.
  auto f = [](const char* name, float x, float y) {
    test::core_fn<void(float*, const float*)>(name)(&x, &y);
    return BS(x);
  };
  EXPECT_EQ(f("FSADD", 1.5f, 2.25f), BS(3.75f));
  EXPECT_EQ(f("FSSUB", 1.0f, 0.25f), BS(0.75f));
  EXPECT_EQ(f("FSMUL", -3.0f, 0.5f), BS(-1.5f));
  EXPECT_EQ(f("FSDIV", 1.0f, 8.0f), BS(0.125f));
  EXPECT_EQ(f("FSDIV", 5.0f, 0.0f), 0x7FFFFFFFu);
  EXPECT_EQ(f("FSDIV", -5.0f, 0.0f), 0xFFFFFFFFu);
  // 1e-10 is less than half a unit in the last place of 1.0f, so it vanishes from the sum.
  EXPECT_EQ(f("FSADD", 1.0f, 1e-10f), BS(1.0f));
  EXPECT_EQ(f("FSMUL", 1e30f, 1e30f), 0x7FFFFFFFu);
  // (1 + 3 ulp) * 1.5 rounds away from zero.
  EXPECT_EQ(f("FSMUL", S(BS(1.0f) + 3), 1.5f), BS(1.5f) + 5);
  float x = 0.0f, y = -2.75f;
  CORE(FSNEG)(&x);
  EXPECT_EQ(BS(x), 0u);
  CORE(FSINT)(&y);
  EXPECT_EQ(y, -2.0f);
  float a = -1.0f, b = 1.0f;
  EXPECT_EQ(CORE(FSCMP)(&a, &b), -1);
  EXPECT_EQ(CORE(FSCMP)(&b, &a), 1);
  EXPECT_EQ(CORE(FSCMP)(&b, &b), 0);
}

TEST(Numbers, MicrosoftBinaryRoundTrips) {
  for (float v : {0.0f, 1.0f, -3.5f, 123456.75f, 1e-30f, -7e20f}) {
    // The preset 99 keeps a conversion that stored nothing from passing; the return value must be
    // 1 even for zero.
    float ms = 0, back = 99;
    EXPECT_EQ(CORE(_FIEEE2MSBIN)(&v, &ms), 1);
    EXPECT_EQ(CORE(_FMSBIN2IEEE)(&ms, &back), 1);
    EXPECT_EQ(BS(back), BS(v)) << v;
  }
  float one = 1.0f, ms;
  CORE(_FIEEE2MSBIN)(&one, &ms);
  // The exponent fills the whole top byte, 0x81 = 129, with the sign bit below it, unlike the IEEE
  // layout where the sign comes first.
  EXPECT_EQ(BS(ms), 0x81000000u) << "1.0 has the Microsoft exponent 129";
  for (double v : {0.0, 1.0, -3.5, 123456.789, 1e-30, -7e20}) {
    double m = 0, back = 99;
    EXPECT_EQ(CORE(_DIEEE2MSBIN)(&v, &m), 1);
    EXPECT_EQ(CORE(_DMSBIN2IEEE)(&m, &back), 1);
    EXPECT_EQ(back, v) << v;
  }
  double d1 = 1.0, m1;
  CORE(_DIEEE2MSBIN)(&d1, &m1);
  EXPECT_EQ(B(m1), 0x8100000000000000ull);
}

// CVD and CVDL write 19 digits with leading zeros and then the sign, 20 bytes without a
// terminator, so the strings are built with an explicit length. Zero gets a plus.
TEST(Numbers, DigitStrings) {
  uint8_t d[20];
  int32_t v = -5;
  CORE(CVD)(&v, d);
  EXPECT_EQ(std::string((char*)d, 20), std::string(18, '0') + "5-");
  v = INT32_MIN;
  CORE(CVD)(&v, d);
  EXPECT_EQ(std::string((char*)d, 20), "0000000002147483648-");
  v = 0;
  CORE(CVD)(&v, d);
  EXPECT_EQ(std::string((char*)d, 20), std::string(19, '0') + "+");
  // 2**53 + 1: going through a double would lose the last digit.
  int64_t q = 9007199254740993LL;
  CORE(CVDL)(&q, d);
  EXPECT_EQ(std::string((char*)d, 20), "0009007199254740993+");
  q = INT64_MIN;
  CORE(CVDL)(&q, d);
  EXPECT_EQ(std::string((char*)d, 20), "9223372036854775808-");

  // CONVI does terminate its text: 15 characters and the null. A minus takes the place of the
  // first zero, so the width stays the same.
  char c[16];
  int32_t n = 42;
  CORE(CONVI)(&n, c);
  EXPECT_STREQ(c, "000000000000042");
  n = -42;
  CORE(CONVI)(&n, c);
  EXPECT_STREQ(c, "-00000000000042");
}

TEST(Numbers, EditAndMark) {
  const std::string n9(14, '9'), n17(17, '9'), n19(19, '9');
  // The patterns have 19 digit positions, one for each digit CVD delivers. Leading zeros become
  // fill until the first nonzero digit or the position after a significance start, which is how a
  // value of 0 still prints one "0". Text after the digits, such as ")" or " CR", stays for a
  // negative number and turns into fill for a positive one.
  struct Case {
    std::string pattern;  // '9' a digit position, '1' the significance start
    int32_t value;
    std::string edited;
    bool nonzero;
  } cases[] = {
      {" " + n9 + ",999.99", 1234567, "12,345.67", true},
      {" " + n17 + "19", 0, "0", false},
      {" " + n17 + "19", 7, "7", true},
      {" " + n19 + ")", -12, "12)", true},
      {" " + n19 + ")", 12, "12 ", true},
      {" " + n19 + " CR", -12, "12 CR", true},
      {" " + n19 + " CR", 12, "12   ", true},
  };
  for (const Case& c : cases) {
    std::string p = c.pattern;
    for (char& ch : p) ch = ch == '9' ? char(0xA0) : ch == '1' ? char(0xA1) : ch;
    uint8_t digits[20];
    CORE(CVD)(&c.value, digits);
    int16_t len = int16_t(p.size());
    // The pattern is edited in place. The low 16 bits of the result are the offset of the first
    // significant character, and the nonzero flag lies above them, so the offset has to be masked
    // before use.
    int32_t r = CORE(EDMK)((uint8_t*)p.data(), digits, &len);
    EXPECT_EQ(p.substr(r & 0xFFFF), c.edited) << c.pattern << " " << c.value;
    EXPECT_EQ((r & kEdmkNonZero) != 0, c.nonzero);
  }
  // A message character before significance becomes the fill.
  std::string p = "*\xA0\xA0,\xA0\xA0";
  uint8_t digits[20];
  int32_t v = 0;
  CORE(CVD)(&v, digits);
  // The pattern has four digit positions, so the 12 at the end is never reached. Without
  // significance the comma is filled too.
  std::memcpy(digits, "0000000000000000012+", 20);
  int16_t len = 6;
  int32_t r = CORE(EDMK)((uint8_t*)p.data(), digits, &len);
  EXPECT_EQ(p, "******");  // the first four digits, all zero
  EXPECT_EQ(r & 0xFFFF, 6) << "no significant digit: the mark is the pattern length";
}

TEST(Numbers, IntegerPowerAndCharacterCompare) {
  // A negative exponent gives the integer part of the reciprocal: 1 or -1 for those bases, with
  // the sign taken from the exponent's parity, and 0 for a base of 2. Zero to a negative power is
  // 0 too, and 2**31 wraps to INT32_MIN.
  struct P {
    int32_t b, e, want;
  } pw[] = {{2, 10, 1024}, {-1, -3, -1}, {-1, -4, 1}, {1, -5, 1}, {0, -1, 0},
            {2, -1, 0},    {3, 0, 1},    {-3, 3, -27}, {2, 31, INT32_MIN}};
  for (const P& p : pw) EXPECT_EQ(CORE(__FHEXPL)(&p.b, &p.e), p.want) << p.b << "**" << p.e;

  // Runs the routine with 16-bit lengths and the one with 32-bit lengths on the same texts and
  // requires the same answer. The shorter text compares as if it were extended with 0x14.
  auto cmp = [](const char* a, const char* b) {
    int16_t la = int16_t(std::strlen(a)), lb = int16_t(std::strlen(b));
    int32_t la32 = la, lb32 = lb;
    int32_t r = CORE(__FCCCMP)((const uint8_t*)a, &la, (const uint8_t*)b, &lb);
    EXPECT_EQ(r, CORE(__FCLCCMP)((const uint8_t*)a, &la32, (const uint8_t*)b, &lb32));
    return r;
  };
  EXPECT_EQ(cmp("AB", "AB "), -1) << "the blank is above 0x14";
  EXPECT_EQ(cmp("AB ", "AB"), 1);
  EXPECT_EQ(cmp("AB", "AB"), 0);
  EXPECT_EQ(cmp("AB", "AB\x14"), 0);
  EXPECT_EQ(cmp("AB\x01", "AB"), -1);
  EXPECT_EQ(cmp("ABC", "ABD"), -1);
  EXPECT_EQ(cmp("\xE0", "A"), 1) << "bytes compare unsigned";

  // The hyphen, the capitals and "{", the character right after "z" in ASCII, must stay as they
  // are.
  uint8_t text[] = "abc-XYZ{z";
  int16_t n = 9;
  CORE(STRUP)(&n, text);
  EXPECT_STREQ((char*)text, "ABC-XYZ{Z");
}

}  // namespace
