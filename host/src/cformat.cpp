// Formatted output with the engine's argument sizes.
#include "qn/cformat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qn/mem.h"

namespace qn::host {
namespace {

// The spec must name exactly the type passed as value, since snprintf reads the argument by it.
// The result of the first pass is the full length needed, so 127 characters fit the small buffer
// with their terminator, while 128 need the second pass into a string one larger.
void append_printf(std::string& out, const std::string& spec, auto value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  out.append(big.data(), static_cast<size_t>(n));
}

}  // namespace

std::string vformat(const char* format, va_list ap) {
  std::string out;
  if (format == nullptr) return out;
  va_list args;
  // Arguments are read from a copy, so the caller's ap is not advanced here.
  va_copy(args, ap);
  for (const char* f = format; *f;) {
    if (*f != '%') {
      const char* next = std::strchr(f, '%');
      size_t n = next ? static_cast<size_t>(next - f) : std::strlen(f);
      out.append(f, n);
      f += n;
      continue;
    }
    const char* start = f++;
    if (*f == '%') {
      out += '%';
      ++f;
      continue;
    }
    // Flags, width and precision are passed on as written; a "*" takes
    // its value from the arguments.
    std::string spec = "%";
    while (*f && std::strchr("-+ #0", *f)) spec += *f++;
    // A negative width works as the minus flag: "%*d" with -5 and 42 builds "%-5lld" and pads on
    // the right.
    if (*f == '*') {
      spec += std::to_string(va_arg(args, int));
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') spec += *f++;
    }
    if (*f == '.') {
      spec += *f++;
      if (*f == '*') {
        spec += std::to_string(va_arg(args, int));
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') spec += *f++;
      }
    }
    // A leading F or N is dropped, so "%Fs" is handled as "%s".
    if (*f == 'F' || *f == 'N') ++f;
    char size = 0;
    if (*f == 'h' || *f == 'l' || *f == 'L') size = *f++;
    char conv = *f;
    // The format ended inside a specification; its text is output as written, from the percent
    // sign on.
    if (conv == 0) {
      out.append(start);
      break;
    }
    ++f;
    switch (conv) {
      case 'd':
      case 'i': {
        int v = va_arg(args, int);
        // The value is cut to the engine's size, then widened so that one "lld" serves every size:
        // 70000 under "%hd" prints 4464.
        long long x = size == 'h' ? static_cast<int16_t>(v) : size == 'l' ? static_cast<int32_t>(v) : v;
        append_printf(out, spec + "lld", x);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned v = va_arg(args, unsigned);
        // Going through the unsigned type of the right width keeps sign bits out: -1 under "%hx"
        // prints ffff.
        unsigned long long x = size == 'h' ? static_cast<uint16_t>(v) : static_cast<uint32_t>(v);
        append_printf(out, spec + "ll" + conv, x);
        break;
      }
      case 'c': append_printf(out, spec + "c", va_arg(args, int)); break;
      case 's': {
        const char* s = va_arg(args, const char*);
        append_printf(out, spec + "s", s ? s : "(null)");
        break;
      }
      case 'p': {
        void* p = va_arg(args, void*);
        // Null and pointers with a far address print as selector and offset; others use the host's
        // own form. The text then goes through "s", so a width still applies.
        farptr fp = p ? mem::far(p) : 0;
        char buf[32];
        if (p == nullptr || fp != 0)
          std::snprintf(buf, sizeof buf, "%04X:%04X", fpsel(fp), fpoff(fp));
        else
          std::snprintf(buf, sizeof buf, "%p", p);
        append_printf(out, spec + "s", static_cast<const char*>(buf));
        break;
      }
      case 'n': {
        void* p = va_arg(args, void*);
        if (p == nullptr) break;
        // The count is that of characters produced so far, stored in 16 bits unless the size is l.
        if (size == 'l')
          *static_cast<int32_t*>(p) = static_cast<int32_t>(out.size());
        else
          *static_cast<int16_t*>(p) = static_cast<int16_t>(out.size());
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        if (size == 'L')
          append_printf(out, spec + "L" + conv, va_arg(args, long double));
        else
          append_printf(out, spec + conv, va_arg(args, double));
        break;
      default:
        // An unknown conversion stands for itself.
        out += conv;
        break;
    }
  }
  va_end(args);
  return out;
}

}  // namespace qn::host
