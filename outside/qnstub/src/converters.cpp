// QNSTUB's number converters: packed and zoned decimal values (layouts in
// qn/packed_decimal.h), integers, doubles, texts and the G-form floating
// value, and the bit mover.  Every converter says whether it failed: its
// result (and the return-code argument where it has one) is 0 when the
// value was converted, 1 when the source was no valid value of its form or
// the result did not fit.
#include "qn/qnstub_converters.h"

#include <bit>
#include <cstring>

#include "qn/bytes.h"
#include "qn/packed_decimal.h"

using qn::packed::Decimal;

namespace {

int32_t set_rc(int32_t* rc, bool ok) {
  const int32_t r = ok ? 0 : 1;
  if (rc) *rc = r;
  return r;
}

// The G form: 64 bits of sign, an 11-bit exponent biased by 1024 and a
// 52-bit fraction under a hidden leading 0.1 bit, held as four 16-bit
// words (least significant byte first in each) with the most significant
// word first.  Exponent 0 with sign 0 is zero.
uint64_t g_bits(const uint8_t* p) {
  uint64_t v = 0;
  for (int w = 0; w < 4; ++w) v = (v << 16) | qn::ld<uint16_t>(p + 2 * w);
  return v;
}

void put_g_bits(uint8_t* p, uint64_t v) {
  for (int w = 3; w >= 0; --w) {
    qn::st<uint16_t>(p + 2 * w, uint16_t(v & 0xFFFF));
    v >>= 16;
  }
}

}  // namespace

QN_EXPORT int32_t _NTIP(const int32_t* integer, uint8_t* packed8) {
  if (integer == nullptr || packed8 == nullptr) return 1;
  return qn::packed::write_packed(qn::packed::from_int64(*integer), packed8, 8) ? 0 : 1;
}

namespace {

// The two digits of a packed byte as a number, 0xFF for a byte that holds
// a nibble above 9.
struct DigitPairs {
  uint8_t value[256];
  constexpr DigitPairs() : value() {
    for (int b = 0; b < 256; ++b) value[b] = (b >> 4) > 9 || (b & 15) > 9 ? 0xFF : uint8_t((b >> 4) * 10 + (b & 15));
  }
};
constexpr DigitPairs kPairs;

}  // namespace

QN_EXPORT int32_t _NTPI(const uint8_t* packed8, int32_t* integer) {
  if (packed8 == nullptr || integer == nullptr) return 1;
  // Fifteen digits and the sign, read straight from the bytes.
  int64_t v = 0;
  for (int i = 0; i < 7; ++i) {
    const uint8_t pair = kPairs.value[packed8[i]];
    if (pair == 0xFF) return 1;
    v = v * 100 + pair;
  }
  const uint8_t last = packed8[7] >> 4, sign = packed8[7] & 0xF;
  if (last > 9) return 1;
  v = v * 10 + last;
  if (qn::packed::negative_sign(sign)) v = -v;
  else if (!qn::packed::positive_sign(sign)) return 1;
  if (v < INT32_MIN || v > INT32_MAX) return 1;
  *integer = int32_t(v);
  return 0;
}

QN_EXPORT int32_t _NTPP(const uint8_t* packed, uint8_t* packed16, const int32_t* length, int32_t* rc) {
  if (packed == nullptr || packed16 == nullptr || length == nullptr || *length < 1 || *length > 16)
    return set_rc(rc, false);
  // Checked and copied right-aligned; the sign becomes 0xC or 0xD.
  const int n = *length;
  bool zero = true;
  for (int i = 0; i < n - 1; ++i) {
    const uint8_t b = packed[i];
    if ((b >> 4) > 9 || (b & 0xF) > 9) return set_rc(rc, false);
    zero &= b == 0;
  }
  const uint8_t last = packed[n - 1], sign = last & 0xF;
  if ((last >> 4) > 9) return set_rc(rc, false);
  zero &= (last >> 4) == 0;
  const bool negative = qn::packed::negative_sign(sign);
  if (!negative && !qn::packed::positive_sign(sign)) return set_rc(rc, false);
  std::memset(packed16, 0, 16);
  for (int i = 0; i < n; ++i) packed16[16 - n + i] = packed[i];
  packed16[15] = uint8_t((last & 0xF0) | (negative && !zero ? 0xD : 0xC));
  return set_rc(rc, true);
}

QN_EXPORT int32_t _NTPZ(const uint8_t* packed16, uint8_t* zoned16) {
  Decimal d;
  if (packed16 == nullptr || zoned16 == nullptr || !qn::packed::read_packed(packed16, 16, &d)) return 1;
  return qn::packed::write_zoned(d, zoned16, 16) ? 0 : 1;
}

QN_EXPORT int32_t _NTZP(const uint8_t* zoned, uint8_t* packed16, const int32_t* length, int32_t* rc,
                        uint8_t* work) {
  Decimal d;
  const bool ok = zoned && packed16 && length && qn::packed::read_zoned(zoned, *length, &d);
  if (ok) qn::packed::write_packed(d, packed16, 16);
  return set_rc(rc, ok);
}

QN_EXPORT int32_t _NTPA(const uint8_t* packed16, char* text, const int32_t* decimals, int32_t* length,
                        int32_t* extra) {
  Decimal d;
  if (length) *length = 0;
  if (extra) *extra = 0;
  if (packed16 == nullptr || text == nullptr || !qn::packed::read_packed(packed16, 16, &d)) return 1;
  const int n = qn::packed::to_text(d, decimals ? *decimals : 0, text);
  if (length) *length = n;
  return 0;
}

QN_EXPORT int32_t _NTDP(const double* value, uint8_t* packed16, const int32_t* decimals, int32_t* rc,
                        uint8_t* work) {
  Decimal d;
  const bool ok = value && packed16 && qn::packed::from_double(*value, decimals ? *decimals : 0, &d);
  if (ok) qn::packed::write_packed(d, packed16, 16);
  return set_rc(rc, ok);
}

QN_EXPORT int32_t _PPP(const int32_t* length, const uint8_t* source, const int32_t*, uint8_t* packed8,
                       const int32_t*, int32_t* status) {
  Decimal d;
  const bool ok = length && source && packed8 && qn::packed::read_packed(source, *length, &d) &&
                  qn::packed::write_packed(d, packed8, 8);
  return set_rc(status, ok);
}

QN_EXPORT int32_t _PZP(const int32_t* length, const uint8_t* source, const int32_t*, uint8_t* packed8,
                       const int32_t*, int32_t* status) {
  Decimal d;
  const bool ok = length && source && packed8 && qn::packed::read_zoned(source, *length, &d) &&
                  qn::packed::write_packed(d, packed8, 8);
  return set_rc(status, ok);
}

QN_EXPORT int32_t _PPZ(const int32_t* length, const uint8_t* packed, const int32_t* target_length,
                       uint8_t* zoned) {
  Decimal d;
  if (!length || !packed || !target_length || !zoned || !qn::packed::read_packed(packed, *length, &d)) return 1;
  return qn::packed::write_zoned(d, zoned, *target_length) ? 0 : 1;
}

QN_EXPORT int32_t _CVTDP(const double* value, const int32_t* target_length, uint8_t* packed,
                         const int32_t* decimals, int32_t* status) {
  Decimal d;
  const bool ok = value && target_length && packed &&
                  qn::packed::from_double(*value, decimals ? *decimals : 0, &d) &&
                  qn::packed::write_packed(d, packed, *target_length);
  return set_rc(status, ok);
}

QN_EXPORT int32_t _CVTGTD(double* value, const uint8_t* gform, int32_t* status) {
  if (value == nullptr || gform == nullptr) return set_rc(status, false);
  const uint64_t g = g_bits(gform);
  const uint64_t sign = g >> 63, exponent = (g >> 52) & 0x7FF, fraction = g & ((uint64_t(1) << 52) - 1);
  if (exponent == 0) {
    // Zero, or the reserved operand (sign set) that no number stands for.
    *value = 0.0;
    return set_rc(status, sign == 0);
  }
  if (exponent < 3) {  // below the smallest normal double: read as zero
    *value = 0.0;
    return set_rc(status, true);
  }
  *value = std::bit_cast<double>((sign << 63) | ((exponent - 2) << 52) | fraction);
  return set_rc(status, true);
}

QN_EXPORT int32_t _DCDTG(uint8_t* gform, const double* value) {
  if (gform == nullptr || value == nullptr) return 1;
  const uint64_t u = std::bit_cast<uint64_t>(*value);
  const uint64_t sign = u >> 63, exponent = (u >> 52) & 0x7FF, fraction = u & ((uint64_t(1) << 52) - 1);
  if (exponent == 0) {  // zero (and denormals, read as zero)
    put_g_bits(gform, 0);
    return 0;
  }
  if (exponent + 2 > 0x7FF) {  // infinities, NaNs and the top two binades do not fit
    put_g_bits(gform, (sign << 63) | (uint64_t(0x7FF) << 52) | ((uint64_t(1) << 52) - 1));
    return 1;
  }
  put_g_bits(gform, (sign << 63) | ((exponent + 2) << 52) | fraction);
  return 0;
}

QN_EXPORT int32_t _BTSHFT(const int32_t* count, const uint8_t* source, const int32_t* source_bit, uint8_t* target,
                          const int32_t* target_bit, int32_t* status) {
  if (!count || !source || !source_bit || !target || !target_bit || *count < 0 || *source_bit < 1 ||
      *target_bit < 1)
    return set_rc(status, false);
  for (int32_t i = 0; i < *count; ++i) {
    const int32_t s = *source_bit - 1 + i, t = *target_bit - 1 + i;
    const bool bit = (source[s / 8] >> (7 - s % 8)) & 1;
    const uint8_t mask = uint8_t(0x80 >> (t % 8));
    target[t / 8] = bit ? uint8_t(target[t / 8] | mask) : uint8_t(target[t / 8] & ~mask);
  }
  return set_rc(status, true);
}
