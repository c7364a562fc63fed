// Packed and zoned decimal values as the number converters of QNSTUB and
// QNSHARE read and write them (header only: both modules carry the same
// rules without linking each other).
//
// Packed decimal, n bytes (1 to 16), 2n - 1 digits and a sign nibble:
//
//   | d d | d d | ... | d d | d s |      most significant digit first
//
//   each d is a digit nibble 0-9; the sign nibble s is 0xC, 0xA, 0xE or
//   0xF for a positive value and 0xD or 0xB for a negative one.  Written
//   values carry 0xC or 0xD.  Any other nibble makes the value invalid.
//   The adapters hold packed values in 8 bytes (15 digits) or 16 bytes (31
//   digits).
//
// Zoned decimal, n bytes (1 to 16), one digit a byte:
//
//   | z d | z d | ... | z d | s d |
//
//   z is the zone nibble 0x3 (an ASCII digit) or 0xF; the last byte's zone
//   is the sign: 0x3, 0xF or 0xC positive, 0x7 or 0xD negative.  Written
//   values carry 0x3 everywhere and 0x7 in the last byte of a negative
//   value, so a positive zoned value reads as its digits.  The adapters'
//   zoned form is 16 digits.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qn::packed {

inline constexpr int kMaxDigits = 31;

// A decimal value: up to 31 digits, most significant first, right-aligned
// in digits[]; digits[kMaxDigits - 1] is the units digit of the stored
// number (the decimal point is the caller's business).
struct Decimal {
  uint8_t digits[kMaxDigits] = {};
  bool negative = false;

  bool is_zero() const {
    for (uint8_t d : digits)
      if (d != 0) return false;
    return true;
  }
  // Number of digits from the first non-zero one (0 for zero).
  int significant() const {
    for (int i = 0; i < kMaxDigits; ++i)
      if (digits[i] != 0) return kMaxDigits - i;
    return 0;
  }
};

inline bool positive_sign(uint8_t s) { return s == 0xC || s == 0xA || s == 0xE || s == 0xF; }
inline bool negative_sign(uint8_t s) { return s == 0xD || s == 0xB; }

// Reads n packed bytes; false for a bad digit or sign nibble or a length
// outside 1 to 16.
inline bool read_packed(const uint8_t* p, int n, Decimal* out) {
  if (n < 1 || n > 16) return false;
  Decimal d;
  const int count = 2 * n - 1;
  uint8_t* digit = d.digits + (kMaxDigits - count);
  // Two digits a byte, the last byte's low half the sign.
  for (int i = 0; i < n - 1; ++i) {
    const uint8_t b = p[i], hi = uint8_t(b >> 4), lo = uint8_t(b & 0xF);
    if (hi > 9 || lo > 9) return false;
    *digit++ = hi;
    *digit++ = lo;
  }
  const uint8_t last = uint8_t(p[n - 1] >> 4), sign = uint8_t(p[n - 1] & 0xF);
  if (last > 9) return false;
  *digit = last;
  if (positive_sign(sign)) d.negative = false;
  else if (negative_sign(sign)) d.negative = true;
  else return false;
  if (d.negative && d.is_zero()) d.negative = false;
  *out = d;
  return true;
}

// Writes n packed bytes (1 to 16); false when significant digits do not
// fit (the low digits are written all the same).
inline bool write_packed(const Decimal& d, uint8_t* p, int n) {
  if (n < 1 || n > 16) return false;
  const int count = 2 * n - 1;
  std::memset(p, 0, n);
  for (int i = 0; i < count; ++i) {
    const uint8_t nib = d.digits[kMaxDigits - count + i];
    if (i % 2 == 0) p[i / 2] = uint8_t(nib << 4);
    else p[i / 2] |= nib;
  }
  p[n - 1] |= d.negative ? 0xD : 0xC;
  return d.significant() <= count;
}

inline bool read_zoned(const uint8_t* p, int n, Decimal* out) {
  if (n < 1 || n > 16) return false;
  Decimal d;
  for (int i = 0; i < n; ++i) {
    const uint8_t zone = p[i] >> 4, digit = p[i] & 0xF;
    if (digit > 9) return false;
    if (i < n - 1) {
      if (zone != 0x3 && zone != 0xF) return false;
    } else if (zone == 0x7 || zone == 0xD) {
      d.negative = true;
    } else if (zone != 0x3 && zone != 0xF && zone != 0xC) {
      return false;
    }
    d.digits[kMaxDigits - n + i] = digit;
  }
  if (d.is_zero()) d.negative = false;
  *out = d;
  return true;
}

inline bool write_zoned(const Decimal& d, uint8_t* p, int n) {
  if (n < 1 || n > 16) return false;
  for (int i = 0; i < n; ++i) p[i] = uint8_t(0x30 | d.digits[kMaxDigits - n + i]);
  if (d.negative) p[n - 1] = uint8_t(0x70 | (p[n - 1] & 0xF));
  return d.significant() <= n;
}

inline Decimal from_int64(int64_t v) {
  Decimal d;
  d.negative = v < 0;
  uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  for (int i = kMaxDigits - 1; i >= 0 && m != 0; --i) {
    d.digits[i] = uint8_t(m % 10);
    m /= 10;
  }
  return d;
}

// The value's integer part after dropping `scale` low digits (truncation);
// false when it does not fit 64 bits.
inline bool to_int64(const Decimal& d, int scale, int64_t* out) {
  if (scale < 0) scale = 0;
  const int end = kMaxDigits - scale;
  int i = 0;
  while (i < end && d.digits[i] == 0) ++i;
  if (end - i > 19) return false;
  // Up to 18 digits fit 64 bits unchecked; a 19th is checked.
  uint64_t m = 0;
  const int fast = std::min(end, i + 18);
  for (; i < fast; ++i) m = m * 10 + d.digits[i];
  if (i < end) {
    if (m > (UINT64_MAX - d.digits[i]) / 10) return false;
    m = m * 10 + d.digits[i];
  }
  const uint64_t limit = d.negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  if (m > limit) return false;
  *out = d.negative ? int64_t(0 - m) : int64_t(m);
  return true;
}

// The value divided by 10^scale.
inline double to_double(const Decimal& d, int scale) {
  // Digits taken as an integer first, then scaled once: exact for values
  // of up to 15 significant digits with up to 22 decimals.
  long double m = 0;
  for (uint8_t digit : d.digits) m = m * 10 + digit;
  long double v = scale >= 0 ? m / std::pow(10.0L, scale) : m * std::pow(10.0L, -scale);
  return double(d.negative ? -v : v);
}

// The double times 10^scale, rounded half away from zero; false when it
// is not finite or needs more than 31 digits.
inline bool from_double(double v, int scale, Decimal* out) {
  if (!std::isfinite(v)) return false;
  long double x = std::fabs((long double)v);
  x = scale >= 0 ? x * std::pow(10.0L, scale) : x / std::pow(10.0L, -scale);
  x = std::floor(x + 0.5L);
  if (x >= 1e31L) return false;
  Decimal d;
  d.negative = v < 0;
  for (int i = kMaxDigits - 1; i >= 0 && x >= 1; --i) {
    long double q = std::floor(x / 10);
    d.digits[i] = uint8_t(x - q * 10);
    x = q;
  }
  if (d.is_zero()) d.negative = false;
  *out = d;
  return true;
}
// Reads a decimal text (an optional sign, digits, at most one "." and
// more digits; at least one digit) as a value of `decimals` places (0 to
// 31): digits past them are rounded half away from zero.  False for any
// other text, or when more than 31 significant digits result.
inline bool from_text(std::string_view text, int decimals, Decimal* out) {
  if (decimals < 0 || decimals > kMaxDigits) return false;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t whole_from = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const std::string_view whole = text.substr(whole_from, i - whole_from);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const size_t from = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fraction = text.substr(from, i - from);
  }
  if (i != text.size() || (whole.empty() && fraction.empty())) return false;
  // The stored number's digits: the whole part, then `decimals` places.
  const size_t scale = size_t(decimals);
  const size_t lead = whole.find_first_not_of('0');
  const std::string_view significant = lead == std::string_view::npos ? std::string_view() : whole.substr(lead);
  if (significant.size() + scale > size_t(kMaxDigits)) return false;
  Decimal d;
  int at = kMaxDigits - int(significant.size() + scale);
  for (char c : significant) d.digits[at++] = uint8_t(c - '0');
  for (size_t k = 0; k < scale; ++k) d.digits[at++] = k < fraction.size() ? uint8_t(fraction[k] - '0') : 0;
  if (fraction.size() > scale && fraction[scale] >= '5') {
    int k = kMaxDigits - 1;
    while (k >= 0 && d.digits[k] == 9) d.digits[k--] = 0;
    if (k < 0) return false;
    ++d.digits[k];
  }
  d.negative = negative && !d.is_zero();
  *out = d;
  return true;
}

// Moves the value by `shift` decimal places: positive multiplies by
// 10^shift, negative divides (truncating).  False when digits are lost off
// the top.
inline bool rescale(Decimal* d, int shift) {
  if (shift == 0) return true;
  Decimal r;
  r.negative = d->negative;
  bool ok = true;
  for (int i = 0; i < kMaxDigits; ++i) {
    const int j = i - shift;
    if (d->digits[i] == 0) continue;
    if (j < 0) ok = false;
    else if (j < kMaxDigits) r.digits[j] = d->digits[i];
  }
  if (r.is_zero()) r.negative = false;
  *d = r;
  return ok;
}

// The value as text with `decimals` places after a "." (a "-" in front
// of a negative value, a "0" before the point when the integer part is
// zero); returns the number of characters written (at most 34).
inline int to_text(const Decimal& d, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDigits) decimals = kMaxDigits;
  int first = 0;
  while (first < kMaxDigits - decimals - 1 && d.digits[first] == 0) ++first;
  int n = 0;
  if (d.negative) out[n++] = '-';
  for (int i = first; i < kMaxDigits; ++i) {
    if (i == kMaxDigits - decimals) {
      if (i == 0) out[n++] = '0';
      out[n++] = '.';
    }
    out[n++] = char('0' + d.digits[i]);
  }
  return n;
}

}  // namespace qn::packed
