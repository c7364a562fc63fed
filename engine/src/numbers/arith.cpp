// Real arithmetic: the software routines with their fixed rounding rules,
// and the coprocessor path under chop rounding.  See qn/numbers.h.
#include <cfenv>
#include <cmath>
#include <cstring>

#include "qn/blocks/envir.h"
#include "qn/bytes.h"
#include "qn/numbers.h"

#if defined(__clang__)
#pragma STDC FENV_ACCESS ON
#endif

namespace qn::num {

namespace {

using u128 = unsigned __int128;

// The layout of one IEEE format as the software routines see it.
template <typename U, int Frac, int ExpMax, int Bias>
struct Soft {
  // Index of the sign bit: 63 in the 64-bit format, 31 in the 32-bit one.
  static constexpr int kTop = sizeof(U) * 8 - 1;
  static constexpr U kSign = U(1) << kTop;
  static constexpr U kFracMask = (U(1) << Frac) - 1;
  static constexpr U kHidden = U(1) << Frac;
  // All bits set except the sign. Its exponent field is at the maximum, so it ranks above every
  // finite magnitude in cmp.
  static constexpr U kOverflow = ~kSign;

  static int exp(U x) { return int((x >> Frac) & ExpMax); }
  // A zero exponent field alone counts as zero. Denormal values therefore take part in arithmetic
  // as zero, whatever their fraction bits.
  static bool zero(U x) { return exp(x) == 0; }
  static bool neg(U x) { return (x & kSign) != 0; }
  // The implied leading bit is put back, which is right only for a non-zero exponent field;
  // callers test zero() first.
  static U mant(U x) { return (x & kFracMask) | kHidden; }

  // Packs sign, exponent and a mantissa whose value is m * 2**(e - Bias -
  // Frac).  More than Frac + 1 significant bits are shifted out and the last
  // bit shifted out is added back; a carry into a new bit is normalised
  // again.  An exponent beyond the field gives the overflow pattern, one at
  // or below 0 gives zero.
  static U pack(bool negative, int e, u128 m) {
    if (m == 0) return 0;
    int len = 128 - clz128(m);
    if (len > Frac + 1) {
      int k = len - (Frac + 1);
      // Only the highest dropped bit decides the rounding, so a tie goes away from zero. In the
      // 32-bit format m = 0x1000001 has 25 bits: k is 1, last is 1, and m becomes 0x800001 with e
      // raised by 1.
      u128 last = (m >> (k - 1)) & 1;
      m = (m >> k) + last;
      e += k;
      // Rounding up a mantissa of all ones gives 2**(Frac + 1), one bit too long, so it is halved
      // and the exponent raised.
      if ((m >> (Frac + 1)) != 0) {
        m >>= 1;
        ++e;
      }
    } else if (len < Frac + 1) {
      // Reached after a subtraction cancels leading bits, or from ltod with a small integer. No
      // bits are lost here.
      int k = Frac + 1 - len;
      m <<= k;
      e -= k;
    }
    U sign = negative ? kSign : 0;
    if (e >= ExpMax) return kOverflow | sign;
    // Denormals are never produced; an underflow gives plain zero, without the sign.
    if (e <= 0) return 0;
    return sign | (U(e) << Frac) | (U(m) & kFracMask);
  }

  // m must not be zero, since __builtin_clzll is undefined for 0; pack returns before calling it
  // in that case.
  static int clz128(u128 m) {
    uint64_t hi = uint64_t(m >> 64), lo = uint64_t(m);
    return hi != 0 ? __builtin_clzll(hi) : 64 + __builtin_clzll(lo);
  }

  static U add(U x, U y) {
    if (zero(y)) return x;
    if (zero(x)) return y;
    U a = x, b = y;
    // Only the exponents are ordered here. With equal exponents b may still be the larger, which
    // the comparison of ma and mb below settles.
    if (exp(b) > exp(a)) std::swap(a, b);
    int d = exp(a) - exp(b);
    if (d >= Frac + 1) return a;  // the small operand drops out
    // Bits of the smaller operand shifted out here are lost without rounding; pack rounds only
    // what the sum itself carries beyond the mantissa.
    u128 ma = mant(a), mb = mant(b) >> d;
    if (neg(a) == neg(b)) return pack(neg(a), exp(a), ma + mb);
    if (ma >= mb) return pack(neg(a), exp(a), ma - mb);
    // Possible only with equal exponents, because a shifted mb has lost the leading bit that ma
    // still holds. Adding 4 and -5 comes here and takes the sign of -5.
    return pack(neg(b), exp(a), mb - ma);
  }

  static U sub(U x, U y) { return add(x, y ^ kSign); }

  static U mul(U x, U y) {
    if (zero(x) || zero(y)) return 0;
    // The product of two 53-bit mantissas needs up to 106 bits, hence the 128-bit type. Each
    // mantissa carries a scale of 2**Frac and each exponent one Bias, so one of each is taken off.
    // For 1 * 1 in double, e starts at 971, pack shifts 52 bits out, and e ends at 1023.
    u128 m = u128(mant(x)) * mant(y);
    return pack(neg(x) != neg(y), exp(x) + exp(y) - Bias - Frac, m);
  }

  static U div(U x, U y) {
    // Tested before the zero dividend, so 0 / 0 gives the overflow pattern too. The sign comes
    // from x alone.
    if (zero(y)) return kOverflow | (x & kSign);
    if (zero(x)) return 0;
    // The extra three bits of shift leave at least two quotient bits beyond the mantissa, so pack
    // has a true bit to round with; the remainder is ignored. The exponent is lowered by the same
    // 3: for 1 / 1 it starts at 1020 and pack brings it back to 1023.
    u128 m = (u128(mant(x)) << (Frac + 3)) / mant(y);
    return pack(neg(x) != neg(y), exp(x) - exp(y) + Bias - 3, m);
  }

  static U trunc(U x) {
    int e = exp(x);
    if (e < Bias) return 0;
    if (e >= Bias + Frac) return x;
    // Masks the fraction bits worth less than 1. For 2.5 in double, e - Bias is 1, so the low 51
    // bits are cleared and 2.0 remains.
    U drop = (U(1) << (Frac - (e - Bias))) - 1;
    return x & ~drop;
  }

  // A zero is left alone, so negating it does not create a signed zero.
  static U negate(U x) { return zero(x) ? x : x ^ kSign; }

  static int cmp(U x, U y) {
    bool sx = neg(x), sy = neg(y);
    if (sx != sy) return sx ? -1 : 1;
    // Without the sign, the patterns order like the magnitudes, because the exponent lies above
    // the fraction. For two negatives the answer is turned round.
    U mx = x & ~kSign, my = y & ~kSign;
    if (mx == my) return 0;
    bool greater = mx > my;
    if (sx) greater = !greater;
    return greater ? 1 : -1;
  }
};

using SD = Soft<uint64_t, 52, 2047, 1023>;
using SS = Soft<uint32_t, 23, 255, 127>;

constexpr uint64_t kOne = 0x3FF0000000000000ull;
constexpr uint64_t kHalf = 0x3FE0000000000000ull;

// A coprocessor result as the engine stores it: a zero exponent field is
// zero, an infinite or undefined result the overflow pattern.
uint64_t settle(double r) {
  uint64_t b = bits(r);
  int e = SD::exp(b);
  if (e == 0) return 0;
  if (e == 2047) return kOverflowD | (b & SD::kSign);
  return b;
}

enum class Op { Add, Sub, Mul, Div };

// One operation on the coprocessor: reset, chop rounding, the operation.
uint64_t hw(Op op, uint64_t x, uint64_t y) {
  // Caught before the hardware sees it, so that a denormal divisor also counts as zero, as in the
  // software division.
  if (op == Op::Div && SD::zero(y)) return kOverflowD | (x & SD::kSign);
  // The rounding mode outlives this function, so it is saved and put back. The flags are cleared
  // so that the overflow test below reflects this operation alone.
  int saved = std::fegetround();
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TOWARDZERO);
  // volatile makes the operation happen at run time, between the two rounding-mode changes,
  // instead of being folded or moved by the compiler.
  volatile double a = real(x), b = real(y);
  volatile double r;
  switch (op) {
    case Op::Add: r = a + b; break;
    case Op::Sub: r = a - b; break;
    case Op::Mul: r = a * b; break;
    default: r = a / b; break;
  }
  double out = r;
  // Chop rounding turns an overflow into the largest finite value; the
  // engine's overflow pattern marks it on this path as on the other.
  bool overflow = std::fetestexcept(FE_OVERFLOW) != 0;
  std::fesetround(saved);
  if (overflow) return kOverflowD | (bits(out) & SD::kSign);
  return settle(out);
}

struct Constants {
  uint64_t e, inv_e, ten;
  // Index 0 is left unset; the loops start at 1, so that root[i] pairs with the logarithm 2**-i.
  uint64_t root[16];  // e ** (2 ** -k), k = 1 .. 15
  Constants() {
    e = bits(2.718281828459045);
    inv_e = bits(0.36787944117144233);
    ten = bits(10.0);
    for (int k = 1; k <= 15; ++k) root[k] = bits(std::exp(std::ldexp(1.0, -k)));
  }
};

const Constants& K() {
  static const Constants c;
  return c;
}

// Writes x as e**n times some of the roots times (1 + y), and adds n, the logarithms of the roots
// used, and a short series for ln(1 + y). For x = 10, two factors of 1/e leave about 1.353 with n
// = 2; dividing by root[2] (about 1.284) adds 0.25, and smaller roots take up the rest.
uint64_t sw_ln(uint64_t x) {
  uint64_t result = 0;
  if (SD::zero(x) || SD::neg(x)) return result;
  const Constants& k = K();
  int64_t n = 0;
  while (SD::cmp(x, k.e) >= 0) {
    x = SD::mul(x, k.inv_e);
    ++n;
  }
  while (SD::cmp(x, kOne) < 0) {
    x = SD::mul(x, k.e);
    --n;
  }
  // f is the logarithm of root[i], so it must be halved on each pass even when the root is not
  // used.
  uint64_t f = kHalf;
  for (int i = 1; i <= 15; ++i) {
    if (SD::cmp(x, k.root[i]) > 0) {
      x = SD::div(x, k.root[i]);
      result = SD::add(result, f);
    }
    f = dmpw(f, -1);
  }
  // After the 15 roots x is at most about e ** (2 ** -15), so y is tiny and four terms of the
  // series are enough.
  uint64_t y = SD::sub(x, kOne);
  // y (1 - y/2 (1 - 2y/3 (1 - 3y/4)))
  uint64_t t = SD::sub(kOne, SD::div(SD::mul(bits(3.0), y), bits(4.0)));
  t = SD::sub(kOne, SD::mul(SD::div(SD::mul(bits(2.0), y), bits(3.0)), t));
  t = SD::sub(kOne, SD::mul(SD::div(y, bits(2.0)), t));
  uint64_t series = SD::mul(y, t);
  result = SD::add(result, ltod(n));
  return SD::add(result, series);
}

// Splits x into an integer n and a remainder r, turns r into a product of roots and a short
// series, then applies e or 1/e n times.
uint64_t sw_exp(uint64_t x) {
  const Constants& k = K();
  int64_t n = dtol(x);
  uint64_t r = SD::sub(x, ltod(n));
  // dtol truncates toward zero, so a negative x leaves a negative remainder; this moves it into 0
  // to 1. For x = -1.25, n goes from -1 to -2 and r from -0.25 to 0.75.
  if (SD::neg(r) && !SD::zero(r)) {
    --n;
    r = SD::add(r, kOne);
  }
  uint64_t result = kOne;
  uint64_t f = kHalf;
  // Nine halvings bring r down to about 2**-9, small enough for the four-term series.
  for (int i = 1; i <= 9; ++i) {
    if (SD::cmp(r, f) > 0) {
      r = SD::sub(r, f);
      result = SD::mul(result, k.root[i]);
    }
    f = dmpw(f, -1);
  }
  // 1 + r (1 + r/2 (1 + r/3 (1 + r/4)))
  uint64_t t = SD::add(kOne, SD::div(r, bits(4.0)));
  t = SD::add(kOne, SD::mul(SD::div(r, bits(3.0)), t));
  t = SD::add(kOne, SD::mul(SD::div(r, bits(2.0)), t));
  t = SD::add(kOne, SD::mul(r, t));
  result = SD::mul(result, t);
  // Repeated multiplication by e or 1/e; once the result has reached the
  // overflow pattern (or zero) further factors cannot change it.
  for (; n > 0; --n) {
    result = SD::mul(result, k.e);
    if (result == kOverflowD) break;
  }
  for (; n < 0; ++n) {
    result = SD::mul(result, k.inv_e);
    if (result == 0) break;
  }
  return result;
}

// An integral exponent uses repeated squaring, which also allows a negative base; any other goes
// through logarithm and exponential.
uint64_t sw_pow(uint64_t x, uint64_t y) {
  if (dint(y) == y) {
    int64_t n = dtol(y);
    uint64_t base = x;
    // n is held in 64 bits, so negating the lowest 32-bit value cannot overflow.
    if (n < 0) {
      base = SD::div(kOne, x);
      n = -n;
    }
    uint64_t result = kOne;
    // One bit of n per pass. For 2**10 the base runs 2, 4, 16, 256 and the result takes 4 and 256,
    // giving 1024. The base is not squared after the last bit, as nothing would use it.
    while (n != 0) {
      if (n & 1) result = SD::mul(result, base);
      n >>= 1;
      if (n != 0) base = SD::mul(base, base);
    }
    return result;
  }
  if (SD::neg(x)) return x;
  return sw_exp(SD::mul(y, sw_ln(x)));
}

}  // namespace

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

double real(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// While the ENVIR block has no base, the software path is chosen.
bool coprocessor() {
  if (block_base(Blk::ENVIR) == nullptr) return false;
  return envir::COPROCESSOR.get() != 0;
}

// The two paths can differ in the last bit: software adds back the last bit shifted out, the
// coprocessor path chops.
uint64_t dadd(uint64_t x, uint64_t y, bool h) { return h ? hw(Op::Add, x, y) : SD::add(x, y); }
uint64_t dsub(uint64_t x, uint64_t y, bool h) { return h ? hw(Op::Sub, x, y) : SD::sub(x, y); }
uint64_t dmul(uint64_t x, uint64_t y, bool h) { return h ? hw(Op::Mul, x, y) : SD::mul(x, y); }
uint64_t ddiv(uint64_t x, uint64_t y, bool h) { return h ? hw(Op::Div, x, y) : SD::div(x, y); }

// Multiplies by 2**n by changing the exponent field only; sign and fraction stay exact.
uint64_t dmpw(uint64_t x, int n) {
  if (SD::zero(x)) return x;
  int step = n * 16;
  // Outside -2048 to 2047 the count times 16 no longer fits a signed 16-bit number, and x is
  // returned unchanged.
  if (step < -32768 || step > 32767) return x;
  int e = SD::exp(x) + n;
  if (e >= 2047) return kOverflowD | (x & SD::kSign);
  if (e <= 0) return 0;
  return (x & ~(uint64_t(2047) << 52)) | (uint64_t(e) << 52);
}

uint64_t dmtn(uint64_t x, bool h) {
  if (h) return hw(Op::Mul, x, K().ten);
  // 10x is formed as 2x + 8x, so only the addition can round.
  return SD::add(dmpw(x, 1), dmpw(x, 3));
}

uint64_t dint(uint64_t x) { return SD::trunc(x); }
int dcmp(uint64_t x, uint64_t y) { return SD::cmp(x, y); }

uint64_t dln(uint64_t x, bool h) {
  if (SD::zero(x) || SD::neg(x)) return 0;
  if (h) return settle(std::log(real(x)));
  return sw_ln(x);
}

uint64_t dexp(uint64_t x, bool h) {
  if (h) return settle(std::exp(real(x)));
  return sw_exp(x);
}

uint64_t dpow(uint64_t x, uint64_t y, bool h) {
  // The order of the tests matters: a zero base returns before the zero exponent is looked at, so
  // 0**0 gives 0.
  if (y == kOne || SD::zero(x) || x == kOne) return x;
  if (SD::zero(y)) return kOne;
  if (h) {
    // A negative base with a fractional exponent is returned unchanged, as in sw_pow.
    if (SD::neg(x) && dint(y) != y) return x;
    return settle(std::pow(real(x), real(y)));
  }
  return sw_pow(x, y);
}

// Truncates toward zero and saturates instead of wrapping: 3e9 gives 2147483647 and -3e9 gives
// -2147483647.
int32_t dtol(uint64_t x) {
  int e = SD::exp(x);
  if (e < 1023) return 0;
  bool negative = SD::neg(x);
  if (e >= 1023 + 31) {
    // Only -2**31 itself fits among the magnitudes of 2**31 and more.
    if (negative && e == 1023 + 31 && (SD::mant(x) >> 21) == 0x80000000ull) return INT32_MIN;
    return negative ? -2147483647 : 2147483647;
  }
  // Shifts the fraction off. For 5.75 the field is 1025, the shift is 50, and 5 remains.
  uint64_t m = SD::mant(x) >> (52 - (e - 1023));
  return negative ? -int32_t(m) : int32_t(m);
}

uint64_t ltod(int64_t v) {
  if (v == 0) return 0;
  bool negative = v < 0;
  // Negating as unsigned also works for the lowest 64-bit value.
  uint64_t mag = negative ? 0 - uint64_t(v) : uint64_t(v);
  // This exponent makes pack read mag as a plain integer. For 5 it shifts left by 50, leaving 1025
  // in the field, that is 1.25 * 2**2.
  return SD::pack(negative, 1023 + 52, mag);
}

uint64_t stod(uint32_t s) {
  uint64_t sign = uint64_t(s & SS::kSign) << 32;
  int e = SS::exp(s);
  if (e == 0) return sign;
  // 896 is the difference of the two biases (1023 - 127), and 29 that of the fraction widths (52 -
  // 23). The widening is exact.
  return sign | (uint64_t(e + 896) << 52) | (uint64_t(s & SS::kFracMask) << 29);
}

uint32_t dtos(uint64_t d) {
  uint32_t sign = uint32_t(d >> 32) & SS::kSign;
  uint32_t top = uint32_t(d >> 48) & 0x7FF0;
  // The boundary exponents would give a single whose exponent field is
  // all ones or zero: overflow and zero.
  if (top >= 0x47F0) return kOverflowS | sign;
  if (top <= 0x3800) return 0;
  int e = SD::exp(d) - 896;
  // The low 29 fraction bits are cut off without rounding.
  return sign | (uint32_t(e) << 23) | uint32_t((d & SD::kFracMask) >> 29);
}

}  // namespace qn::num

using namespace qn::num;

namespace {

uint64_t ldd(const double* p) { return qn::ld<uint64_t>(p); }
void std_(double* p, uint64_t v) { qn::st<uint64_t>(p, v); }
uint32_t lds(const float* p) { return qn::ld<uint32_t>(p); }
void sts(float* p, uint32_t v) { qn::st<uint32_t>(p, v); }

}  // namespace

// The single-precision entries use the software routines whatever coprocessor() says. The first
// operand also receives the result.
QN_EXPORT void FSADD(float* x, const float* y) { sts(x, SS::add(lds(x), lds(y))); }
QN_EXPORT void FSSUB(float* x, const float* y) { sts(x, SS::sub(lds(x), lds(y))); }
QN_EXPORT void FSMUL(float* x, const float* y) { sts(x, SS::mul(lds(x), lds(y))); }
QN_EXPORT void FSDIV(float* x, const float* y) { sts(x, SS::div(lds(x), lds(y))); }
QN_EXPORT void FSNEG(float* x) { sts(x, SS::negate(lds(x))); }
QN_EXPORT void FSINT(float* x) { sts(x, SS::trunc(lds(x))); }
QN_EXPORT int32_t FSCMP(const float* x, const float* y) { return SS::cmp(lds(x), lds(y)); }

QN_EXPORT void FDADD(double* x, const double* y) { std_(x, dadd(ldd(x), ldd(y), coprocessor())); }
QN_EXPORT void FDSUB(double* x, const double* y) { std_(x, dsub(ldd(x), ldd(y), coprocessor())); }
QN_EXPORT void FDMUL(double* x, const double* y) { std_(x, dmul(ldd(x), ldd(y), coprocessor())); }
QN_EXPORT void FDDIV(double* x, const double* y) { std_(x, ddiv(ldd(x), ldd(y), coprocessor())); }
// The reversed forms: x becomes y - x here and y / x in FDDVR.
QN_EXPORT void FDSBR(double* x, const double* y) { std_(x, dsub(ldd(y), ldd(x), coprocessor())); }
QN_EXPORT void FDDVR(double* x, const double* y) { std_(x, ddiv(ldd(y), ldd(x), coprocessor())); }
QN_EXPORT void FDNEG(double* x) { std_(x, SD::negate(ldd(x))); }
QN_EXPORT void FDABS(double* x) {
  uint64_t v = ldd(x);
  if (!SD::zero(v)) std_(x, v & ~SD::kSign);
}
QN_EXPORT void FDINT(double* x) { std_(x, dint(ldd(x))); }
QN_EXPORT void FDMPW(double* x, const int16_t* n) { std_(x, dmpw(ldd(x), *n)); }
QN_EXPORT void FDMTN(double* x) { std_(x, dmtn(ldd(x), coprocessor())); }
QN_EXPORT int32_t FDCMP(const double* x, const double* y) { return dcmp(ldd(x), ldd(y)); }
QN_EXPORT void FDLN(double* result, const double* x) { std_(result, dln(ldd(x), coprocessor())); }
QN_EXPORT void FDEXP(double* result, const double* x) { std_(result, dexp(ldd(x), coprocessor())); }
QN_EXPORT void FDPOW(double* x, const double* y) { std_(x, dpow(ldd(x), ldd(y), coprocessor())); }
