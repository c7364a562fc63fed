// The exponent-form writer used by FORMAT's exponent descriptors: a value
// right-aligned in a fixed field as sign, "0", point, d digits, "E",
// exponent sign and e exponent digits, for example " -0.123E+04".
//
// The arithmetic runs on IEEE doubles step for step: normalising by tens
// with the comparisons made on the top 16 bits of the double, scaling the
// mantissa to d digits and rounding by adding 0.5 and truncating, the way
// adding 2^52 with the bits shifted out dropped leaves the integer part in
// the low bits of the mantissa.
#include <bit>
#include <cmath>
#include <cstring>

#include "qn/primitives.h"

namespace {

uint16_t top_word(double x) { return static_cast<uint16_t>(std::bit_cast<uint64_t>(x) >> 48); }

// Exponent field of a double (0: zero or denormal, read as zero; 0x7FF:
// infinity or not a number).
uint32_t exponent_field(double x) {
  return static_cast<uint32_t>((std::bit_cast<uint64_t>(x) >> 52) & 0x7FF);
}

// The digit string is 19 digits long, so d + 1 digits fit for d up to 18.
constexpr int32_t kDigits = 19;
constexpr int32_t kMaxDecimals = kDigits - 1;

void asterisks(uint8_t* field, int32_t width) { std::memset(field, '*', static_cast<size_t>(width)); }

}  // namespace

QN_EXPORT void EXPFORM(const uint8_t* point, const int16_t* exponent_digits,
                       const uint8_t* decimals, const int16_t* width, uint8_t* field,
                       const double* value) {
  const int32_t w = *width;
  const int32_t e = *exponent_digits;
  const int32_t d = *decimals;
  const double v = *value;
  if (w < 1) return;
  const uint32_t exponent = exponent_field(v);
  const bool negative = std::signbit(v) && exponent != 0;

  // 1. Blanks before the number; too narrow a field is all asterisks.
  int32_t blanks = w - d - e - 4 - (negative ? 1 : 0);
  if (blanks < 0 || e < 0 || d > kMaxDecimals) {
    asterisks(field, w);
    return;
  }

  // 2. The frame: blanks, then zeros with the letter, the exponent sign,
  // the point and a blank sign position in their places.
  std::memset(field, ' ', static_cast<size_t>(blanks));
  std::memset(field + blanks, '0', static_cast<size_t>(w - blanks));
  const int32_t letter = w - e - 2;
  const int32_t exponent_sign = w - e - 1;
  const int32_t point_at = letter - d - 1;
  const int32_t sign_at = point_at - 2;
  field[letter] = 'E';
  field[exponent_sign] = '+';
  field[point_at] = *point;
  if (sign_at >= 0) field[sign_at] = ' ';

  // 3. Zero stays 0.000E+00.
  if (exponent == 0) return;
  if (exponent == 0x7FF) {
    asterisks(field, w);
    return;
  }

  // 4. Normalise to 1 <= x < 10, counting the exponent of the 0.ddd form.
  double x = v < 0 ? -v : v;
  int32_t k = 1;
  const uint16_t ten = top_word(10.0);
  const uint16_t one = top_word(1.0);
  while (top_word(x) >= ten) {
    x /= 10.0;
    ++k;
  }
  while (top_word(x) < one) {
    x *= 10.0;
    --k;
  }

  // 5. d digits, rounded.
  uint64_t digits = 0;
  if (d > 0) {
    for (int32_t i = 1; i < d; ++i) x *= 10.0;
    digits = static_cast<uint64_t>(x + 0.5);
  }
  char text[kDigits];
  for (int32_t i = kDigits - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }

  // 6. Sign and mantissa digits; rounding that carried into a new digit
  // (9.99 to 10.0) shifts the digits and raises the exponent.
  if (negative) field[sign_at] = '-';
  const char* first = text + kDigits - d;
  if (text[kDigits - d - 1] != '0') {
    first = text + kDigits - d - 1;
    ++k;
  }
  std::memcpy(field + point_at + 1, first, static_cast<size_t>(d));

  // 7. The exponent, or asterisks when it needs more digits than e.
  int32_t magnitude = k < 0 ? -k : k;
  int32_t limit = 1;
  for (int32_t i = 0; i < e && limit <= magnitude; ++i) limit *= 10;
  if (magnitude >= limit) {
    asterisks(field, w);
    return;
  }
  for (int32_t i = 0; i < e && magnitude > 0; ++i) {
    field[w - 1 - i] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (k < 0) field[exponent_sign] = '-';
}
