// Number conversions: integers, singles, doubles, 64-bit integers, 80-bit
// temporary reals, Microsoft binary reals, digit strings and their decimal
// edit.  See qn/numbers.h.
#include <cstdio>
#include <cstring>

#include "qn/bytes.h"
#include "qn/decimal_edit.h"
#include "qn/numbers.h"

namespace qn::num {

namespace {

constexpr uint64_t kSignD = 1ull << 63;
constexpr uint64_t kFracD = (1ull << 52) - 1;

// The exponent is returned still biased by 1023, so 1.0 gives 1023, and 0 covers both zero and
// denormals.
int expd(uint64_t b) { return int((b >> 52) & 0x7FF); }

}  // namespace

void digits19(int64_t v, uint8_t* out) { decimal::digits19(v, out); }

// Digits are laid down from the right, so a number longer than the field loses its leading digits:
// 12345 in a field of 3 leaves "345". A negative value is written as 0, and the loop body runs
// once even then, so a zero still shows one digit.
void write_decimal_right(int len, int32_t value, uint8_t* out) {
  if (len <= 0) return;
  std::memset(out, ' ', len);
  uint32_t v = value < 0 ? 0 : uint32_t(value);
  int i = len - 1;
  do {
    out[i--] = uint8_t('0' + v % 10);
    v /= 10;
  } while (v != 0 && i >= 0);
}

}  // namespace qn::num

using namespace qn::num;

QN_EXPORT void FCITD(double* d, const int16_t* i) { qn::st<uint64_t>(d, ltod(*i)); }
QN_EXPORT void FCLTD(double* d, const int32_t* i) { qn::st<uint64_t>(d, ltod(qn::ld<int32_t>(i))); }
QN_EXPORT void FCDTL(int32_t* i, const double* d) { qn::st<int32_t>(i, dtol(qn::ld<uint64_t>(d))); }

QN_EXPORT void FCDTI(int16_t* i, const double* d) {
  int32_t v = dtol(qn::ld<uint64_t>(d));
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32767;
  qn::st<int16_t>(i, int16_t(v));
}

QN_EXPORT void FCSTD(double* d, const float* s) { qn::st<uint64_t>(d, stod(qn::ld<uint32_t>(s))); }
QN_EXPORT void FCDTS(float* s, const double* d) { qn::st<uint32_t>(s, dtos(qn::ld<uint64_t>(d))); }
QN_EXPORT void FCQTD(double* d, const int64_t* q) { qn::st<uint64_t>(d, ltod(qn::ld<int64_t>(q))); }

// Temporary real: 64-bit mantissa with an explicit leading bit in bytes 0-7,
// then the 15-bit exponent biased by 16383 and the sign in bytes 8-9.
constexpr qn::At<uint64_t> TEMP_MANTISSA{0};
constexpr qn::At<uint16_t> TEMP_SIGN_EXPONENT{8};

QN_EXPORT void FLD80(double* d, const uint8_t* t) {
  uint64_t m = TEMP_MANTISSA.get(t);
  uint16_t se = TEMP_SIGN_EXPONENT.get(t);
  uint64_t sign = uint64_t(se & 0x8000) << 48;
  int e80 = se & 0x7FFF;
  uint64_t out = 0;
  if (e80 != 0 && m != 0) {
    if (e80 == 0x7FFF) {
      out = kOverflowD | sign;
    } else {
      // 15360 is the difference of the two biases, 16383 - 1023: 1.0 is stored with 16383 and
      // comes out as 1023.
      int e = e80 - 15360;
      // The count is undefined for zero, which the test on m above rules out.
      int lead = __builtin_clzll(m);  // an unnormal mantissa is normalised
      m <<= lead;
      e -= lead;
      // A result of 0 or less is too small for a normal double and leaves out at plain zero,
      // without the sign. In range, the mask drops the explicit leading bit and the low 11
      // mantissa bits are cut off, not rounded.
      if (e >= 2047)
        out = kOverflowD | sign;
      else if (e > 0)
        out = sign | (uint64_t(e) << 52) | ((m >> 11) & kFracD);
    }
  }
  qn::st<uint64_t>(d, out);
}

QN_EXPORT void FSTP80(uint8_t* t, const double* d) {
  uint64_t b = qn::ld<uint64_t>(d);
  uint16_t sign = uint16_t((b >> 48) & 0x8000);
  int e = expd(b);
  // Denormals are stored as zero here too, but the sign is kept.
  if (e == 0) {
    TEMP_MANTISSA.set(t, 0);
    TEMP_SIGN_EXPONENT.set(t, sign);
    return;
  }
  TEMP_MANTISSA.set(t, (1ull << 63) | ((b & kFracD) << 11));
  TEMP_SIGN_EXPONENT.set(t, uint16_t(sign | (e + 15360)));
}

QN_EXPORT int32_t _FIEEE2MSBIN(const float* in, float* out) {
  uint8_t b[4], o[4] = {0, 0, 0, 0};
  std::memcpy(b, in, 4);
  // The exponent straddles two bytes: its low bit is the top bit of byte 2.
  int e = ((b[3] & 0x7F) << 1) | (b[2] >> 7);
  if (e != 0) {
    o[0] = b[0];
    o[1] = b[1];
    // The binary real keeps its sign at the top of byte 2, which frees the whole of byte 3 for the
    // exponent. 1.0 has e = 127 and is stored as 00 00 00 81.
    o[2] = uint8_t((b[2] & 0x7F) | (b[3] & 0x80));
    o[3] = uint8_t(e >= 254 ? 255 : e + 2);
  }
  std::memcpy(out, o, 4);
  return 1;
}

QN_EXPORT int32_t _FMSBIN2IEEE(const float* in, float* out) {
  uint8_t b[4], o[4] = {0, 0, 0, 0};
  std::memcpy(b, in, 4);
  if (b[3] != 0) {
    int e = b[3] < 3 ? 0 : b[3] - 2;
    o[0] = b[0];
    o[1] = b[1];
    o[2] = uint8_t((b[2] & 0x7F) | ((e & 1) << 7));
    o[3] = uint8_t((b[2] & 0x80) | (e >> 1));
  }
  std::memcpy(out, o, 4);
  return 1;
}

QN_EXPORT int32_t _DIEEE2MSBIN(const double* in, double* out) {
  uint64_t b = qn::ld<uint64_t>(in);
  // 1.0 moves from exponent 1023 to 129, hence 894.
  int e = expd(b) - 894;
  if (e > 255) e = 255;
  uint64_t o = 0;
  // Values too small for the 8-bit exponent become all-zero bytes, as do zero and denormals.
  if (expd(b) != 0 && e > 0) {
    uint64_t m = (b & kFracD) << 3;  // 55 bits
    o = m | ((b & kSignD) >> 8) | (uint64_t(e) << 56);
  }
  qn::st<uint64_t>(out, o);
  return 1;
}

QN_EXPORT int32_t _DMSBIN2IEEE(const double* in, double* out) {
  uint64_t b = qn::ld<uint64_t>(in);
  int e = int(b >> 56);
  uint64_t o = 0;
  if (e != 0) {
    uint64_t sign = (b << 8) & kSignD;
    uint64_t m = (b & ((1ull << 55) - 1)) >> 3;
    // The exponent byte is 1 to 255 here, so the sum runs from 895 to 1149 and always fits. The
    // three lowest fraction bits were cut off above.
    o = sign | (uint64_t(e + 894) << 52) | m;
  }
  qn::st<uint64_t>(out, o);
  return 1;
}

QN_EXPORT void CVD(const int32_t* value, uint8_t* d) {
  int32_t v = qn::ld<int32_t>(value);
  digits19(v, d);
}

QN_EXPORT void CVDL(const int64_t* value, uint8_t* d) { digits19(qn::ld<int64_t>(value), d); }

QN_EXPORT int32_t EDMK(uint8_t* pattern, const uint8_t* digits, const int16_t* length) {
  // The result of edit is handed to callers unchanged, so both constants must stay equal.
  static_assert(qn::decimal::kNonZero == kEdmkNonZero);
  return qn::decimal::edit(pattern, digits, *length);
}

QN_EXPORT void CONVI(const int32_t* value, char* buffer) {
  char tmp[24];
  // The sign counts within the width: -42 gives "-00000000000042". An int32_t needs at most 11
  // characters, so the text is exactly 15 long and the buffer must hold 16 bytes.
  std::snprintf(tmp, sizeof tmp, "%015d", qn::ld<int32_t>(value));
  std::memcpy(buffer, tmp, 15);
  buffer[15] = '\0';
}

QN_EXPORT void CONVP(const double* value, int32_t* result) {
  qn::st<int32_t>(result, dtol(qn::ld<uint64_t>(value)));
}

QN_EXPORT void STRUP(const int16_t* length, uint8_t* text) {
  for (int i = 0; i < *length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = uint8_t(text[i] - 32);
}

QN_EXPORT int32_t __FHEXPL(const int32_t* base, const int32_t* exponent) {
  int32_t b = *base, e = *exponent;
  // A reciprocal is cut to a whole number, so only bases 1 and -1 give anything but 0; base 0 also
  // gives 0.
  if (e < 0) {
    if (b == 1) return 1;
    if (b == -1) return (e & 1) ? -1 : 1;
    return 0;
  }
  // Unsigned arithmetic lets an overflowing power wrap modulo 2**32, where signed overflow would
  // be undefined.
  uint32_t result = 1, f = uint32_t(b);
  // Squares f once per exponent bit: for 3 to the 5th, result takes 3, f goes to 9 and 81, and
  // result becomes 243.
  while (e != 0) {
    if (e & 1) result *= f;
    e >>= 1;
    if (e != 0) f *= f;
  }
  return int32_t(result);
}

namespace {

// The shorter text compares as if filled out with 0x14 bytes, so texts differing only in trailing
// 0x14 are equal. Bytes compare unsigned, and a negative length counts as empty.
int32_t compare_texts(const uint8_t* a, int64_t la, const uint8_t* b, int64_t lb) {
  if (la < 0) la = 0;
  if (lb < 0) lb = 0;
  int64_t common = la < lb ? la : lb;
  for (int64_t i = 0; i < common; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  for (int64_t i = common; i < la; ++i)
    if (a[i] != 0x14) return a[i] < 0x14 ? -1 : 1;
  for (int64_t i = common; i < lb; ++i)
    if (b[i] != 0x14) return 0x14 < b[i] ? -1 : 1;
  return 0;
}

}  // namespace

QN_EXPORT int32_t __FCCCMP(const uint8_t* a, const int16_t* length_a, const uint8_t* b,
                           const int16_t* length_b) {
  return compare_texts(a, *length_a, b, *length_b);
}

QN_EXPORT int32_t __FCLCCMP(const uint8_t* a, const int32_t* length_a, const uint8_t* b,
                            const int32_t* length_b) {
  return compare_texts(a, *length_a, b, *length_b);
}
