// The local engine's number reader (CHARCV): numeric text to a binary
// value, as the command engine reads it, over this library's own blocks
// (its ENVIR holds the decimal-comma setting).
//
// The text may hold leading blanks, a sign, digits with one decimal
// separator ("." always, "," as well while ENVIR 356 is on) and, after the
// separator, an exponent "D" with an optional sign and exactly two digits
// (an exponent without "+" divides); trailing blanks end the number.
// Kinds: 1 32-bit integer (digits after the separator are ignored), 2
// single, 3 double, 4 packed (8 bytes: 15 digits and the sign nibble, with
// the decimals asked for).  Reals are computed with the engine's real
// arithmetic, whose results are truncated.
#include "qn/dbeng/numbers.h"

#include <cfenv>
#include <cstring>

#include "qn/bytes.h"
#include "qn/dbeng/frame.h"

namespace qn::dbeng {

namespace {

// ENVIR 356 (32-bit): "," is a decimal separator too.
constexpr uint32_t ENVIR_DECIMAL_COMMA = 356;
constexpr int kPackedDigits = 15;

bool decimal_comma() {
  const uint8_t* envir = block(LocalBlock::ENVIR);
  return envir && ld<int32_t>(envir + ENVIR_DECIMAL_COMMA) != 0;
}

void store_packed(void* value, const uint8_t* digits, int count, bool negative) {
  uint8_t nib[2 * 8] = {};
  for (int i = 0; i < count; ++i) nib[kPackedDigits - count + i] = digits[i];
  nib[kPackedDigits] = negative ? 0xD : 0xC;
  uint8_t out[8];
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(nib[2 * i] << 4 | nib[2 * i + 1]);
  std::memcpy(value, out, 8);
}

void store_zero(void* value, int kind) {
  switch (kind) {
    case 1: st<int32_t>(value, 0); break;
    case 2: st<uint32_t>(value, 0); break;
    case 3: st<uint64_t>(value, 0); break;
    default: store_packed(value, nullptr, 0, false); break;
  }
}

// The engine's real arithmetic truncates its results.
struct Truncating {
  int was = std::fegetround();
  Truncating() { std::fesetround(FE_TOWARDZERO); }
  ~Truncating() { std::fesetround(was); }
};

}  // namespace

int16_t read_number(int16_t n, const uint8_t* t, void* value, int16_t kind, int16_t decimals) {
  const int k = kind;
  const int want = k == 4 ? decimals : 0;
  if (k < 1 || k > 4 || want < 0 || want > kPackedDigits || t == nullptr || value == nullptr) return 1;
  int i = 0;
  while (i < n && t[i] == ' ') ++i;
  if (n < 1 || i == n) {
    store_zero(value, k);
    return 0;
  }
  const bool comma = decimal_comma();
  bool negative = false, sign_seen = false, separator = false, digit_seen = false, started = false;
  bool in_exponent = false, exponent_plus = false, exponent_sign = false;
  int exponent_digits = 0, exponent = 0;
  uint64_t whole = 0;
  uint8_t packed[16];
  int packed_count = 0, packed_decimals = 0;
  volatile double acc = 0, divisor = 1;
  Truncating truncating;
  for (; i < n; ++i) {
    const uint8_t c = t[i];
    if (in_exponent) {
      if (exponent_digits == 0 && !exponent_sign && (c == '+' || c == '-')) {
        exponent_sign = true;
        exponent_plus = c == '+';
        continue;
      }
      if (c < '0' || c > '9') return 1;
      exponent = exponent * 10 + (c - '0');
      if (++exponent_digits == 2) break;
      continue;
    }
    if (c == '.' || (comma && c == ',')) {
      if (separator) return 1;
      separator = true;
      continue;
    }
    if (c == '+' || c == '-') {
      if (digit_seen || separator || sign_seen) return 1;
      sign_seen = true;
      negative = c == '-';
      continue;
    }
    if (c == ' ') {
      for (; i < n; ++i)
        if (t[i] != ' ') return 1;
      break;
    }
    if (c == 'D') {
      if (!separator) return 1;
      in_exponent = true;
      continue;
    }
    if (c < '0' || c > '9') return 1;
    const int d = c - '0';
    digit_seen = true;
    // Before the separator leading zeros only mark that a digit was seen.
    if (!separator && d == 0 && !started) continue;
    if (!separator) started = true;
    switch (k) {
      case 1:
        if (!separator && whole <= 0x80000000ull) whole = whole * 10 + uint64_t(d);
        break;
      case 4:
        if (separator) {
          if (packed_decimals >= want) break;
          ++packed_decimals;
        }
        if (packed_count == kPackedDigits) return 1;  // a 16th digit
        packed[packed_count++] = uint8_t(d);
        break;
      default:
        acc = acc * 10.0 + double(d);
        if (separator) divisor = divisor * 10.0;
        break;
    }
  }
  if (in_exponent && exponent_digits < 2) return 1;
  if (!digit_seen) return 1;
  switch (k) {
    case 1: {
      if (whole > 0x80000000ull || (whole == 0x80000000ull && !negative)) return 1;
      const int64_t v = negative ? -int64_t(whole) : int64_t(whole);
      st<int32_t>(value, int32_t(v));
      break;
    }
    case 4:
      while (packed_decimals < want) {
        if (packed_count == kPackedDigits) return 1;
        packed[packed_count++] = 0;
        ++packed_decimals;
      }
      store_packed(value, packed, packed_count, negative);
      break;
    default: {
      volatile double v = acc / divisor;
      for (int e = 0; e < exponent; ++e) v = exponent_plus ? v * 10.0 : v / 10.0;
      double r = v;
      if (negative && r != 0) r = -r;
      if (k == 3) {
        std::memcpy(value, &r, 8);
      } else {
        const float f = float(r);
        std::memcpy(value, &f, 4);
      }
      break;
    }
  }
  return 0;
}

}  // namespace qn::dbeng
