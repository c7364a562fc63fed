// The number reader PCHARC and its usual entry CHARCV.  See qn/numread.h.
#include "qn/numread.h"

#include <cmath>
#include <cstring>

#include "qn/blocks/envir.h"
#include "qn/bytes.h"
#include "qn/numbers.h"

namespace {

// CHARCV's start position: a module word that is always 1.
int16_t charcv_start = 1;

bool decimal_comma() {
  if (qn::block_base(qn::Blk::ENVIR) == nullptr) return false;
  return qn::envir::DECIMAL_COMMA.get() != 0;
}

void store_packed(void* value, const uint8_t* digits, int count, bool negative) {
  // 15 digit nibbles right-aligned, then the sign nibble.
  uint8_t nib[16] = {};
  for (int i = 0; i < count; ++i) nib[15 - count + i] = digits[i];
  nib[15] = negative ? 0xD : 0xC;
  uint8_t out[8];
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(nib[2 * i] << 4 | nib[2 * i + 1]);
  std::memcpy(value, out, 8);
}

void store_zero(void* value, int kind) {
  switch (kind) {
    case 1: qn::st<int32_t>(value, 0); break;
    case 2: qn::st<uint32_t>(value, 0); break;
    case 3: qn::st<uint64_t>(value, 0); break;
    default: store_packed(value, nullptr, 0, false); break;
  }
}

// The coprocessor's quotient of two whole numbers below 2**53 (so both
// exact as doubles) under chop rounding, as ddiv gives it, without
// switching the rounding mode.  The quotient taken in the current mode is
// one of the two doubles either side of the true quotient, and its
// remainder q x b - a is exact under a fused multiply-add: a positive
// remainder means q lies above the true quotient, and the double next
// below it toward zero is the chopped one.
uint64_t chopped_quotient(uint64_t a, uint64_t b) {
  const double x = double(int64_t(a)), y = double(int64_t(b));
  const double q = x / y;
  uint64_t out = qn::num::bits(q);
  if (a != 0 && std::fma(q, y, -x) > 0) --out;
  return out;
}

}  // namespace

QN_EXPORT void PCHARC(const int16_t* length, const uint8_t* text, const int16_t* start, void* value,
                      const int16_t* kind, int16_t* return_code, const int32_t* unused,
                      const int16_t* decimals) {
  using namespace qn::num;
  const int k = *kind;
  const int want = (k == 4 && decimals != nullptr) ? *decimals : 0;
  *return_code = 1;
  if (k < 1 || k > 4 || want < 0 || want > 15) return;
  const int n = *length;
  if (n < 1) {
    store_zero(value, k);
    *return_code = 0;
    return;
  }
  if (*start < 1) return;
  const uint8_t* t = text + (*start - 1);

  int i = 0;
  while (i < n && t[i] == ' ') ++i;
  if (i == n) {
    store_zero(value, k);
    *return_code = 0;
    return;
  }

  // The switches are read only where they count: the decimal comma at a
  // comma, the arithmetic path for the real kinds.
  const bool hw = (k == 2 || k == 3) && coprocessor();
  bool negative = false, sign_seen = false, separator = false, digit_seen = false;
  bool started = false;  // a non-zero digit has been taken before the separator
  bool in_exponent = false, exponent_plus = false, exponent_sign = false;
  int exponent_digits = 0, exponent = 0;
  uint64_t whole = 0;  // kind 1 (capped just above 2**31)
  uint8_t packed[16];
  int packed_count = 0, packed_decimals = 0;
  uint64_t acc = 0, divisor = bits(1.0);  // kinds 2 and 3
  // Kinds 2 and 3 take each digit as acc = acc x 10 + d and each decimal
  // place as divisor x 10.  While the values stay below 2**53 every one of
  // those steps is exact, so they are counted as integers and made numbers
  // once, with the same bits; past that the steps go on one at a time.
  constexpr uint64_t kExact = uint64_t(1) << 53;
  uint64_t whole_acc = 0, whole_divisor = 1;
  bool acc_counted = true, divisor_counted = true;

  for (; i < n; ++i) {
    const uint8_t c = t[i];
    if (in_exponent) {
      if (exponent_digits == 0 && !exponent_sign && (c == '+' || c == '-')) {
        exponent_sign = true;
        if (c == '+') exponent_plus = true;
        continue;
      }
      if (c < '0' || c > '9') return;
      exponent = exponent * 10 + (c - '0');
      if (++exponent_digits == 2) break;  // reading stops after two digits
      continue;
    }
    // Digits are the usual character: the others are told apart only
    // when the character is not one.
    if (c < '0' || c > '9') {
      if (c == '.' || (c == ',' && decimal_comma())) {
        if (separator) return;
        separator = true;
        continue;
      }
      if (c == '+' || c == '-') {
        if (digit_seen || separator || sign_seen) return;
        sign_seen = true;
        if (c == '-') negative = true;
        continue;
      }
      if (c == ' ') {
        for (; i < n; ++i)
          if (t[i] != ' ') return;
        break;
      }
      if (c == 'D') {
        if (!separator) return;
        in_exponent = true;
        continue;
      }
      return;
    }
    const int d = c - '0';
    digit_seen = true;
    // Before the separator leading zeros only mark that a digit was seen;
    // after it every digit holds its decimal place, zeros included.
    if (!separator && d == 0 && !started) continue;
    if (!separator) started = true;
    switch (k) {
      case 1:
        if (!separator && whole <= 0x80000000ull) whole = whole * 10 + d;
        break;
      case 4:
        if (separator) {
          if (packed_decimals >= want) break;
          ++packed_decimals;
        }
        if (packed_count == 15) return;  // a 16th digit
        packed[packed_count++] = uint8_t(d);
        break;
      default:
        if (acc_counted && whole_acc < (kExact - uint64_t(d)) / 10) {
          whole_acc = whole_acc * 10 + uint64_t(d);
        } else {
          if (acc_counted) acc = ltod(int64_t(whole_acc)), acc_counted = false;
          acc = dadd(dmtn(acc, hw), ltod(d), hw);
        }
        if (separator) {
          if (divisor_counted && whole_divisor < kExact / 10) {
            whole_divisor *= 10;
          } else {
            if (divisor_counted) divisor = ltod(int64_t(whole_divisor)), divisor_counted = false;
            divisor = dmtn(divisor, hw);
          }
        }
        break;
    }
  }
  if (in_exponent && exponent_digits < 2) return;
  if (!digit_seen) return;

  switch (k) {
    case 1: {
      if (whole > 0x80000000ull || (whole == 0x80000000ull && !negative)) return;
      int64_t v = negative ? -int64_t(whole) : int64_t(whole);
      qn::st<int32_t>(value, int32_t(v));
      break;
    }
    case 4:
      while (packed_decimals < want) {
        if (packed_count == 15) return;
        packed[packed_count++] = 0;
        ++packed_decimals;
      }
      store_packed(value, packed, packed_count, negative);
      break;
    default: {
      uint64_t v;
      if (hw && acc_counted && divisor_counted) {
        // The usual case: digits and divisor both exact whole numbers.
        v = chopped_quotient(whole_acc, whole_divisor);
      } else {
        // A whole number below 2**53 converts exactly, as ltod gives it.
        if (acc_counted) acc = bits(double(int64_t(whole_acc)));
        if (divisor_counted && whole_divisor != 1) divisor = bits(double(int64_t(whole_divisor)));
        v = ddiv(acc, divisor, hw);
      }
      const uint64_t ten = bits(10.0);
      for (int e = 0; e < exponent; ++e) v = exponent_plus ? dmul(v, ten, hw) : ddiv(v, ten, hw);
      if (negative && (v & 0x7FF0000000000000ull) != 0) v ^= 1ull << 63;
      if (k == 3)
        qn::st<uint64_t>(value, v);
      else
        qn::st<uint32_t>(value, dtos(v));
      break;
    }
  }
  *return_code = 0;
}

QN_EXPORT void CHARCV(const int16_t* length, const uint8_t* text, void* value, const int16_t* kind,
                      int16_t* return_code, const int32_t* unused, const int16_t* decimals) {
  PCHARC(length, text, &charcv_start, value, kind, return_code, unused, decimals);
}
