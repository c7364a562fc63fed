// Small text routines used with the screen: path lower-casing,
// character-set scanning and an upper-case copy.
#include <cmath>
#include <cstring>

#include "qn/primitives.h"
#include "qn/screen_services.h"

// Works on text byte by byte, changing only the ASCII letters a to z and their capitals. PATHLW
// edits in place and raises a letter that stands before a colon: c:\DOS becomes C:\dos.
QN_EXPORT void PATHLW(char* path) {
  if (path == nullptr) return;
  int n = PATHLN(path);
  for (int i = 0; i < n; ++i) {
    char& c = path[i];
    bool drive = path[i + 1] == ':';
    if (drive && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!drive && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

QN_EXPORT int32_t PKVFAS(const uint8_t* text, const int16_t* position, const int16_t* count, const uint8_t* set,
                         const int16_t* set_length) {
  if (!text || !position || !count || !set || !set_length || *position < 1) return 0;
  // Both position and result count from 1, the result from position: in "AB,C" with position 2 and
  // set "," the answer is 2.
  for (int i = 0; i < *count; ++i)
    if (std::memchr(set, text[*position - 1 + i], static_cast<size_t>(*set_length > 0 ? *set_length : 0)))
      return i + 1;
  return 0;
}

QN_EXPORT void UPCASE(const double* count, const uint8_t* source, uint8_t* destination) {
  // Written as a negated comparison so that a NaN count is refused too.
  if (!count || !source || !destination || !(*count >= 1)) return;
  double whole = std::trunc(*count);
  int n = whole > 65535 ? 65535 : static_cast<int>(whole);
  for (int i = 0; i < n; ++i) {
    uint8_t c = source[i];
    destination[i] = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
  }
}
