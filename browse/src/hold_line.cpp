// HOLDLN: the hold line for the front end (Alt-F3, the File menu's "Hold
// line"), shown by the screen module with the text the engine holds; not
// while the operating-system command rule is set.
#include <cstdint>
#include <cstring>

#include "qn/blocks/penvir.h"
#include "qn/browse_front.h"
#include "qn/chain.h"
#include "qn/commons.h"

namespace {

// The two words the screen module keeps for the hold line between calls.
int16_t hold_words[2] = {0, 0};

}  // namespace

QN_EXPORT void HOLDLN() {
  using namespace qn;
  if (penvir::OS_COMMAND_RULE.get() != 0) return;
  using HoldFn = void(const int16_t*, int16_t*, const void*, const int16_t*, const uint8_t*, const void*, int16_t*,
                      const int16_t*, int16_t*);
  static HoldFn* holdlo = host::bind<HoldFn>("HOLDLO", "QNSCREEN");
  if (holdlo == nullptr) return;
  const uint8_t* text = penvir::HOLD_LINE_TEXT.ptr();
  const int16_t length = int16_t(strnlen(reinterpret_cast<const char*>(text), penvir::HOLD_LINE_TEXT.len));
  const int16_t function = 0, wait = 1;
  int16_t result = 0;
  holdlo(&function, &hold_words[0], penvir::HOLD_LINE_ITEM.ptr(), &length, text, penvir::HOLD_LINE_SECOND_ITEM.ptr(),
         &hold_words[1], &wait, &result);
}
