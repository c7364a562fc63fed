// Cursor queries through the screen module's SCREEN service (bound with
// QNCORE's other screen calls, screen_calls.h); without the module the
// cursor reads as row 0, column 0 and CURTOP does nothing.
#include "qn/primitives.h"
#include "terminal/screen_calls.h"

namespace {

constexpr int16_t kCursorTop = 0x16;
constexpr int16_t kCursorPosition = 0x18;

// Row and column bytes of the cursor; both 0 without the screen module.
void cursor(uint8_t* row, uint8_t* column) {
  *row = 0;
  *column = 0;
  qn::screen::call(kCursorPosition, row, column);
}

}  // namespace

QN_EXPORT void CURLIN(int16_t* row) {
  uint8_t r, c;
  cursor(&r, &c);
  *row = r;
}

QN_EXPORT void CURCOL(int16_t* column) {
  uint8_t r, c;
  cursor(&r, &c);
  *column = c;
}

QN_EXPORT void CURTOP() {
  static const int16_t one = 1;
  static const int16_t zero = 0;
  qn::screen::call(kCursorTop, &one, &zero);
}
