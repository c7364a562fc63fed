// Small display routines: the wait for Enter, the four-digit number
// writers, messages shown without their header, the memory notice.
#include <cstring>

#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/external_programs.h"
#include "qn/messages.h"
#include "qn/terminal.h"

using namespace qn;

// Waits for Enter and writes small numbers and messages. WAITD returns at once while forms are in
// use, and PCMSGS sends its text to the forms module then and to TERMOT otherwise.
QN_EXPORT void WAITD(const int16_t*) {
  if (penvir::FORMS_STATE.get() != penvir::NO_FORMS) return;
  using GetkeyFn = int16_t();
  GetkeyFn* getkey = host::bind<GetkeyFn>("GETKEY", "QNKEYIN");
  if (getkey == nullptr) return;
  while (getkey() != 13) {
  }
}

QN_EXPORT void ESYN(const int16_t* value, char* destination) {
  if (destination == nullptr) return;
  const int v = value ? *value : -1;
  // A null value has become -1, so it shows as stars too.
  if (v < 0 || v > 9999) {
    std::memcpy(destination, "****", 4);
    return;
  }
  // At least two digits are written, so 7 gives "07" and 123 gives "123". No terminator follows,
  // and the rest of the destination is left alone.
  const int digits = v >= 1000 ? 4 : v >= 100 ? 3 : 2;
  int rest = v;
  for (int i = digits - 1; i >= 0; --i) {
    destination[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
}

QN_EXPORT void PESYN(const int16_t* value, char* destination, const int16_t* position) {
  if (destination == nullptr || position == nullptr || *position < 1) return;
  ESYN(value, destination + *position - 1);
}

QN_EXPORT void PCMSGS(const int16_t* number) {
  if (number == nullptr) return;
  // Read as unsigned, so numbers above 32767 survive the 16-bit argument: -25536 means 40000.
  const int32_t n = static_cast<uint16_t>(*number);
  if (n <= 10000) return;
  char text[messages::kMaxLine];
  std::memset(text, ' ', sizeof text);
  int32_t length = 0;
  const int32_t line = 1;
  FNDERR(&n, text, &length, &line);
  if (length <= 0) return;
  constexpr int kHeader = 15;
  // A text of 40 characters shows its last 25; one of 15 or fewer shows nothing.
  const int16_t shown = static_cast<int16_t>(length > kHeader ? length - kHeader : 0);
  if (shown == 0) return;
  if (penvir::FORMS_STATE.get() != penvir::NO_FORMS) {
    using FrmTypeFn = void(const int16_t*, const char*);
    if (FrmTypeFn* frm_type = host::bind<FrmTypeFn>("FRM_TYPE", "QNSTUB")) frm_type(&shown, text + kHeader);
    return;
  }
  int16_t status = 0;
  TERMOT(&shown, reinterpret_cast<const uint8_t*>(text + kHeader), &status);
}

QN_EXPORT void MEMFAIL() { _PRINTF("\nMemory allocation failure [QRNEXIT] !\n"); }
