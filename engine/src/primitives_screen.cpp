// Cursor queries through the screen module.  QNSCREEN's SCREEN service is
// bound by name the first time it is needed; without the module (or its
// entry) the cursor reads as row 0, column 0 and CURTOP does nothing.
#include "qn/module.h"
#include "qn/primitives.h"

namespace {

// SCREEN takes its function code first and every argument by reference.
using ScreenService = void(const int16_t* function, ...);

constexpr int16_t kCursorTop = 0x16;
constexpr int16_t kCursorPosition = 0x18;

ScreenService* screen() {
  static ScreenService* const service = []() -> ScreenService* {
    qn::mod::hmodule h = qn::mod::load("QNSCREEN");
    if (h == 0) return nullptr;
    void* entry = qn::mod::sym(h, "SCREEN");
    if (entry == nullptr) {
      qn::mod::release(h);
      return nullptr;
    }
    return reinterpret_cast<ScreenService*>(entry);
  }();
  return service;
}

// Row and column bytes of the cursor; both 0 without the screen module.
void cursor(uint8_t* row, uint8_t* column) {
  *row = 0;
  *column = 0;
  if (ScreenService* service = screen()) service(&kCursorPosition, row, column);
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
  if (ScreenService* service = screen()) service(&kCursorTop, &one, &zero);
}
