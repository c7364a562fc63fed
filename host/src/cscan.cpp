// QNHOST's formatted input: a scanner over the format, directive by
// directive.  The conversions read what the standard library's letters
// read; the directive syntax and the handling of blanks are the engine's.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/cformat.h"

namespace qn::host {
namespace {

// These six characters are a fixed list, whatever the locale. The zero byte is not among them, so
// a loop that runs while this holds stops at the end of the text.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* skip_space(const char* t) {
  while (*t && space(*t)) ++t;
  return t;
}

// The characters a field may take: up to its width, to the end of text.
size_t window(const char* t, int width) {
  // The width is only an upper limit, and 0 means none given: width 5 over "ab" gives 2. Scanners
  // that stay below the result never read past the terminator.
  size_t n = std::strlen(t);
  return width > 0 && static_cast<size_t>(width) < n ? static_cast<size_t>(width) : n;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base used here, so the single test "digit_value(c) < base" rejects letters,
  // blanks and digits too large for the base.
  return 99;
}

// An integer in base (0: by its prefix) from at most n characters.
// Returns the characters used, 0 when no digit was read.
size_t scan_integer(const char* t, size_t n, int base, uint32_t* out) {
  size_t i = 0;
  bool neg = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  size_t prefix_at = i;
  // The prefix is taken only when a hex digit follows it within the width. "0x1F" reads as 31,
  // while "0xg" in base 0 falls to octal, reads the 0 and leaves "xg".
  if ((base == 0 || base == 16) && i + 1 < n && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') &&
      i + 2 < n && digit_value(t[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (base == 0) {
    // The leading 0 is not skipped, so that a lone "0" still has a digit. "017" gives 15; "09"
    // gives 0 with one character used.
    base = (i < n && t[i] == '0') ? 8 : 10;
  }
  // Unsigned arithmetic makes a long number wrap modulo 2^32 instead of overflowing: "4294967297"
  // gives 1. The minus sign is applied the same way, so "-1" gives 0xFFFFFFFF, which the caller's
  // narrowing turns back into -1.
  uint32_t v = 0;
  size_t digits_at = i;
  while (i < n && digit_value(t[i]) < base) v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit_value(t[i++]));
  if (i == digits_at) {
    // "0x" with no hex digit after it reads as the 0 alone.
    if (i > prefix_at) {
      *out = 0;
      return prefix_at + 1;
    }
    // A sign without digits counts as nothing read, and *out stays untouched.
    return 0;
  }
  *out = neg ? static_cast<uint32_t>(0u - v) : v;
  return i;
}

// A decimal floating-point number from at most n characters.
size_t scan_float(const char* t, size_t n, double* out) {
  // The number is measured by hand and only those characters are copied for strtod. This holds it
  // to the width and keeps out forms strtod would accept by itself, such as "inf" or hexadecimal
  // floats.
  size_t i = 0;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" are numbers and "." is not.
  size_t mant = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++mant;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++mant;
  }
  if (mant == 0) return 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    // The exponent is tried with a second index and accepted only if it has a digit: "2e+" reads
    // as 2 and leaves "e+" in the text.
    size_t j = i + 1;
    if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
    size_t exp_digits = j;
    while (j < n && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    if (j > exp_digits) i = j;
  }
  *out = std::strtod(std::string(t, i).c_str(), nullptr);
  return i;
}

// A scan set after its "[": fills member[], returns the format past "]".
const char* parse_set(const char* f, bool member[256]) {
  bool complement = false;
  if (*f == '^') {
    complement = true;
    ++f;
  }
  bool listed[256] = {};
  // A "]" right after "[" or "[^" closes the set at once: it is empty.
  while (*f && *f != ']') {
    unsigned char a = static_cast<unsigned char>(*f);
    // A "-" just before the closing "]" is an ordinary member: "[a-]" lists "a" and "-". A range
    // given backwards is turned round below, so "[z-a]" equals "[a-z]".
    if (f[1] == '-' && f[2] && f[2] != ']') {
      unsigned char b = static_cast<unsigned char>(f[2]);
      if (a > b) std::swap(a, b);
      // The counter is wider than a byte; an unsigned char would wrap after 255 and never end a
      // range that reaches it.
      for (unsigned c = a; c <= b; ++c) listed[c] = true;
      f += 3;
    } else {
      listed[a] = true;
      ++f;
    }
  }
  if (*f == ']') ++f;
  for (int c = 0; c < 256; ++c) member[c] = complement ? !listed[c] : listed[c];
  member[0] = false;
  return f;
}

}  // namespace

// Each directive either moves on in the text or ends the scan. The result counts the fields
// stored; empty text gives 0, not EOF as in scanf.
int vscan(const char* text, const char* format, va_list ap) {
  if (text == nullptr || format == nullptr) return 0;
  va_list args;
  // The arguments are taken from a copy, which is what va_end closes; the caller's list is not
  // advanced.
  va_copy(args, ap);
  int assigned = 0;
  // Blanks at the start of the text are dropped before any directive, so even "%c" on "  x" reads
  // the x.
  const char* t = skip_space(text);
  const char* f = format;
  while (*f) {
    char c = *f;
    // Only a tab or line end starts a run of format blanks that matches any amount of space. A
    // space met first is compared below as a literal and takes exactly one space.
    if (c == '\t' || c == '\n') {
      t = skip_space(t);
      while (*f && space(*f)) ++f;
      continue;
    }
    if (c == '%' && f[1] == '%') {
      if (*t != '%') break;
      ++t;
      f += 2;
      continue;
    }
    if (c != '%') {
      if (*t != c) break;
      ++t;
      ++f;
      continue;
    }

    ++f;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (*f == 'F' || *f == 'N') ++f;
    bool lng = false, shrt = false;
    if (*f == 'h') {
      shrt = true;
      ++f;
    } else if (*f == 'l') {
      lng = true;
      ++f;
    }
    char conv = *f;
    // Checked before f moves, so a format that ends inside a directive is not read past its
    // terminator.
    if (conv == 0) break;
    ++f;
    // The upper-case letters stand for the wide types, so "l" is folded into them. "li" stays as
    // it is and is caught by the lng test at the store.
    if (lng) {
      switch (conv) {
        case 'd': conv = 'D'; break;
        case 'e': conv = 'E'; break;
        case 'f': conv = 'E'; break;
        case 'g': conv = 'G'; break;
        case 'o': conv = 'O'; break;
        case 'u': conv = 'U'; break;
        case 'x': conv = 'X'; break;
        default: break;
      }
    }
    (void)shrt;

    size_t used = 0;       // characters of the field itself
    const char* field = t;  // where the field starts (past leading blanks)
    switch (conv) {
      case 'c': {
        // Takes blanks as they come and writes no terminator. If less text is left than the width
        // asks for, the shorter piece still counts as a field.
        size_t n = window(t, width > 0 ? width : 1);
        if (n > 0 && !suppress) std::memcpy(va_arg(args, char*), t, n);
        used = n;
        break;
      }
      case 's': {
        field = skip_space(t);
        size_t n = window(field, width);
        while (used < n && !space(field[used])) ++used;
        if (used > 0 && !suppress) {
          char* out = va_arg(args, char*);
          std::memcpy(out, field, used);
          out[used] = 0;
        }
        break;
      }
      case '[': {
        bool member[256];
        f = parse_set(f, member);
        size_t n = window(t, width);
        while (used < n && member[static_cast<unsigned char>(t[used])]) ++used;
        if (used > 0 && !suppress) {
          char* out = va_arg(args, char*);
          std::memcpy(out, t, used);
          out[used] = 0;
        }
        break;
      }
      case 'd':
      case 'D':
      case 'i':
      case 'I':
      case 'u':
      case 'U':
      case 'o':
      case 'O':
      case 'x':
      case 'X': {
        field = skip_space(t);
        int base = (conv == 'o' || conv == 'O') ? 8 : (conv == 'x' || conv == 'X') ? 16 : (conv == 'i' || conv == 'I') ? 0 : 10;
        uint32_t v = 0;
        used = scan_integer(field, window(field, width), base, &v);
        bool is_long = lng || (conv >= 'A' && conv <= 'Z');
        if (used > 0 && !suppress) {
          // Without a long mark the target is 16 bits wide and keeps the low half: "70000" stores
          // 4464.
          if (is_long)
            *va_arg(args, int32_t*) = static_cast<int32_t>(v);
          else
            *va_arg(args, int16_t*) = static_cast<int16_t>(v);
        }
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'E':
      case 'G': {
        field = skip_space(t);
        double v = 0;
        used = scan_float(field, window(field, width), &v);
        if (used > 0 && !suppress) {
          if (conv == 'E' || conv == 'G')
            *va_arg(args, double*) = v;
          else
            *va_arg(args, float*) = static_cast<float>(v);
        }
        break;
      }
      case 'p': {
        // A far pointer: SSSS:OOOO, or one hexadecimal number.
        field = skip_space(t);
        size_t n = window(field, width);
        uint32_t sel = 0, off = 0;
        size_t a = scan_integer(field, n, 16, &sel);
        // "1234:0010" becomes 0x12340010. If no digit follows the colon, the first number is taken
        // alone and the colon stays in the text.
        if (a > 0 && a < n && field[a] == ':') {
          size_t b = scan_integer(field + a + 1, n - a - 1, 16, &off);
          if (b > 0) {
            used = a + 1 + b;
            sel = (sel << 16) | (off & 0xFFFF);
          } else {
            used = a;
          }
        } else {
          used = a;
        }
        if (used > 0 && !suppress) *va_arg(args, uint32_t*) = sel;
        break;
      }
      case 'n': {
        if (!suppress) {
          long count = static_cast<long>(t - text);
          if (lng)
            *va_arg(args, int32_t*) = static_cast<int32_t>(count);
          else
            *va_arg(args, int16_t*) = static_cast<int16_t>(count);
        }
        // Goes round the check below, since storing the position reads no text: it neither ends
        // the scan nor counts as a field.
        continue;
      }
      default:
        // Not a conversion: the scan ends.
        used = 0;
        break;
    }
    if (used == 0) break;
    t = field + used;
    // A field with an explicit width also takes the blanks after it: on "123 x", "%3d%c" reads x
    // into the character, while "%d%c" reads the space.
    if (width > 0) t = skip_space(t);
    if (!suppress) ++assigned;
  }
  va_end(args);
  return assigned;
}

}  // namespace qn::host
