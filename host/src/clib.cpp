// C-library layer.  _PRINTF formats into the 5200-byte buffer and writes
// the text to the console.
#include "qn/clib.h"

#include <cstdio>

QN_EXPORT int _PRINTF(const char* format, ...) {
  char buf[5200];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  std::fputs(buf, stdout);
  std::fflush(stdout);
  return n;
}
