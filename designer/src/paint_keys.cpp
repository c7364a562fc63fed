// The key reader over QNKEYIN's IBGETCH (paint_keys.h).
#include "paint_keys.h"

#include "entry.h"
#include "frame.h"
#include "qn/blocks/oscom.h"
#include "qn/chain.h"

namespace qn::design {

namespace {

// One byte from the keyboard; a break signalled by the engine ends the run.
uint8_t read_byte() {
  using KeyFn = int16_t();
  static KeyFn* key = host::bind<KeyFn>("IBGETCH", "QNKEYIN");
  if (key == nullptr) end_run();
  const uint8_t c = uint8_t(key());
  if (oscom::BREAK.get() != 0) end_run();
  return c;
}

}  // namespace

uint8_t key_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

uint8_t key_raw(bool upper) {
  const uint8_t c = read_byte();
  return upper ? key_upper(c) : c;
}

uint8_t key_or_scan(bool upper) {
  const uint8_t c = read_byte();
  if (c == 0) return read_byte();
  return upper ? key_upper(c) : c;
}

// The text entry's reader is this form (entry.h): it keeps the last scan
// code for both.
uint8_t key_scan_aside(bool upper) {
  const uint8_t c = uint8_t(read_key_scan());
  return upper ? key_upper(c) : c;
}

int read_key() {
  const uint8_t c = key_scan_aside();
  return c != 0 ? c : last_scan_code() << 8;
}

}  // namespace qn::design
