// Binding QNSCREEN and QNKEYIN by name.
#include "terminal/screen_calls.h"

#include "qn/blocks/penvir.h"
#include "qn/module.h"

namespace qn::screen {
namespace {

// Looks up the entries of the two outside modules by name and hands them out as typed pointers.
// screen_module() and keyboard_module() each fill one static table on first use; the getters pick
// a single field from the keyboard table, while columns(), rows() and the header's call() work
// through the screen table. Callers must test for null before they use a pointer.
template <typename T>
T entry(mod::hmodule h, const char* name) {
  return reinterpret_cast<T>(mod::sym(h, name));
}

struct Keyboard {
  GetkeyFn getkey = nullptr;
  KeyenterFn keyenter = nullptr;
  IsAltKeyFn is_alt_key = nullptr;
  KbdflushFn kbdflush = nullptr;
  MessagFn messag = nullptr;
};

}  // namespace

const ScreenModule* screen_module() {
  static ScreenModule m;
  static bool bound = false;
  if (!bound) {
    mod::hmodule h = mod::load("QNSCREEN");
    // A failed load leaves bound false, so the next call tries again. After a successful load the
    // entries are looked up once and kept.
    if (h == 0) return nullptr;
    bound = true;
    m.screen = entry<ScreenFn>(h, "SCREEN");
    m.qrnscr = entry<QrnscrFn>(h, "_QRNSCR");
    m.vidwash = entry<WashFn>(h, "_VIDWASH");
    m.rows = entry<const int16_t*>(h, "_SCREEN_ROWS");
    m.cols = entry<const int16_t*>(h, "_SCREEN_COLS");
    m.size = entry<const int16_t*>(h, "_SCREEN_SIZE");
    m.col_attr = entry<uint32_t*>(h, "_COL_ATTR");
    m.colour_attributes = entry<const uint8_t*>(h, "_COLOR_ATTRIBUTES");
    m.mono_attributes = entry<const uint8_t*>(h, "_MONO_ATTRIBUTES");
  }
  return &m;
}

namespace {
const Keyboard* keyboard_module() {
  static Keyboard k;
  static bool bound = false;
  if (!bound) {
    mod::hmodule h = mod::load("QNKEYIN");
    if (h == 0) return nullptr;
    bound = true;
    k.getkey = entry<GetkeyFn>(h, "GETKEY");
    k.keyenter = entry<KeyenterFn>(h, "KEYENTER");
    k.is_alt_key = entry<IsAltKeyFn>(h, "IS_ALT_KEY");
    k.kbdflush = entry<KbdflushFn>(h, "KBDFLUSH");
    k.messag = entry<MessagFn>(h, "MESSAG");
  }
  return &k;
}
}  // namespace

GetkeyFn getkey() {
  const Keyboard* k = keyboard_module();
  return k ? k->getkey : nullptr;
}

KeyenterFn keyenter() {
  const Keyboard* k = keyboard_module();
  return k ? k->keyenter : nullptr;
}

IsAltKeyFn is_alt_key() {
  const Keyboard* k = keyboard_module();
  return k ? k->is_alt_key : nullptr;
}

KbdflushFn kbdflush() {
  const Keyboard* k = keyboard_module();
  return k ? k->kbdflush : nullptr;
}

MessagFn messag() {
  const Keyboard* k = keyboard_module();
  return k ? k->messag : nullptr;
}

int current_attribute() {
  // call() does nothing without the screen module, so this preset is then the answer.
  int16_t attr = 7;
  call(0x19, &attr);
  return attr;
}

int columns() {
  const ScreenModule* m = screen_module();
  // The module's own count is read through its pointer at each call, so a changed width is seen at
  // once. A count of zero or less falls through to PENVIR and then to 80.
  if (m && m->cols && *m->cols > 0) return *m->cols;
  if (block_far(Blk::PENVIR) != 0 && penvir::SCREEN_COLUMNS.get() > 0) return penvir::SCREEN_COLUMNS.get();
  return 80;
}

int rows() {
  const ScreenModule* m = screen_module();
  if (m && m->rows && *m->rows > 0) return *m->rows;
  if (block_far(Blk::PENVIR) != 0 && penvir::SCREEN_ROWS.get() > 0) return penvir::SCREEN_ROWS.get();
  return 25;
}

}  // namespace qn::screen
