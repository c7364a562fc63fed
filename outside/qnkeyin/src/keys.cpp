// Keys, the bell and the small outputs of the keyboard module.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "keyin_internal.h"
#include "qn/clib.h"
#include "qn/keyboard.h"
#include "qn/keyin_module.h"
#include "qn/log.h"
#include "qn/msgbox.h"

int16_t _BREAK_HIT_FLAG = 0;

namespace qn::keyin {

constexpr uint8_t kTabScan = 0x0F;

int16_t key_word(const uint8_t* record) {
  uint8_t ch = key::CHAR.get(record);
  uint8_t scan = key::SCAN.get(record);
  if (ch == 0 || (ch == 0xE0 && scan != 0)) return static_cast<int16_t>(scan << 8);
  // A letter, digit, '-' or '=' with Alt held (and not Ctrl, which with
  // Alt types a national character) is the PC keyboard's Alt key: no
  // character, the key's Alt scan code.  The console keeps the character
  // of such a key in its record.
  const uint16_t held = key::SHIFT.get(record);
  const bool alt_key = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                       ch == '-' || ch == '=';
  if (alt_key && scan != 0 && (held & key::ALT) != 0 && (held & key::CTRL) == 0)
    return static_cast<int16_t>(scan << 8);
  // Tab with Shift held is the PC keyboard's back tab: no character, the
  // Tab key's scan code.
  if (ch == '\t' && (key::SHIFT.get(record) & (key::LEFT_SHIFT | key::RIGHT_SHIFT)) != 0)
    return static_cast<int16_t>(kTabScan << 8);
  return ch;
}

int16_t wait_key() {
  uint8_t record[key::RECORD_BYTES] = {};
  before_read();
  KBDCHARIN(record, 0, 0);
  const int16_t k = key_word(record);
  taken(k);
  return k;
}

namespace {

using ScreenFn = void(const int16_t*, ...);

ScreenFn* screen_service() {
  static ScreenFn* const fn = [] {
    mod::hmodule h = mod::load("QNSCREEN");
    return h ? reinterpret_cast<ScreenFn*>(mod::sym(h, "SCREEN")) : nullptr;
  }();
  return fn;
}

// The screen module's echo of a run of characters, when it has one.
using RunFn = void(const uint8_t*, const int16_t*);
RunFn* run_service() {
  static RunFn* const fn = [] {
    if (screen_service() == nullptr) return static_cast<RunFn*>(nullptr);
    mod::hmodule h = mod::load("QNSCREEN");
    return h ? reinterpret_cast<RunFn*>(mod::sym(h, "SCRECHO")) : nullptr;
  }();
  return fn;
}

}  // namespace

void echo(uint8_t ch) {
  if (ScreenFn* screen = screen_service()) {
    static const int16_t fill = 0x04;
    const int16_t character = ch, none = 0, anywhere = 0;
    screen(&fill, &character, &none, &anywhere);
    return;
  }
  if (ch == 7) {
    ui::beep();
    return;
  }
  _FWRITE(&ch, 1, 1, _STDOUT_FOR_DLL());
}

void echo(const char* text, size_t n) {
  if (RunFn* run = run_service()) {
    // In pieces the screen module's word can count.
    for (size_t at = 0; at < n;) {
      const int16_t piece = static_cast<int16_t>(std::min<size_t>(n - at, 16384));
      run(reinterpret_cast<const uint8_t*>(text + at), &piece);
      at += size_t(piece);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) echo(static_cast<uint8_t>(text[i]));
}

}  // namespace qn::keyin

using namespace qn;

QN_EXPORT int16_t GETKEY() { return keyin::wait_key(); }
QN_EXPORT int16_t _GETKEY() { return keyin::wait_key(); }
QN_EXPORT int16_t _GETCH() { return keyin::wait_key(); }

namespace {

// One key byte a call: an extended key gives 0 first and its scan code on
// the next call (`pending` holds it meanwhile).
uint8_t next_byte(int& pending) {
  if (pending >= 0) {
    const uint8_t out = static_cast<uint8_t>(pending);
    pending = -1;
    return out;
  }
  const uint16_t k = static_cast<uint16_t>(keyin::wait_key());
  if ((k & 0xFF) == 0) {
    pending = k >> 8;
    return 0;
  }
  return static_cast<uint8_t>(k);
}

}  // namespace

QN_EXPORT void TGETCH(uint8_t* key) {
  static int pending = -1;
  const uint8_t out = next_byte(pending);
  if (key) *key = out;
}

QN_EXPORT int16_t IBGETCH() {
  static int pending = -1;
  return next_byte(pending);
}

QN_EXPORT void TPUTCH(const uint8_t* character) {
  if (character == nullptr) return;
  if (*character == 7)
    ui::beep();
  else
    keyin::echo(*character);
}

QN_EXPORT int16_t KEYENTER(const int16_t* key) {
  if (key == nullptr) return 0;
  return (*key == 13 || *key == 10) ? 1 : 0;
}

QN_EXPORT int16_t IS_ALT_KEY(const int16_t* key) {
  if (key == nullptr || (*key & 0xFF) != 0) return 0;
  uint8_t scan = static_cast<uint8_t>(static_cast<uint16_t>(*key) >> 8);
  // Alt+letter scan codes of the three letter rows, and Alt+1 to Alt+0.
  static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t first[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    size_t n = std::strlen(rows[r]);
    if (scan >= first[r] && scan < first[r] + n) return static_cast<int16_t>(~rows[r][scan - first[r]]);
  }
  if (scan >= 0x78 && scan <= 0x81) return static_cast<int16_t>(~"1234567890"[scan - 0x78]);
  return 0;
}

QN_EXPORT void KBDFLUSH() { KBDFLUSHBUFFER(0); }

QN_EXPORT void MESSAG(const char* text) {
  if (text == nullptr) return;
  const void* end = std::memchr(text, '$', 1024);
  size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : strnlen(text, 1024);
  keyin::echo(text, n);
  keyin::echo("\r\n", 2);
}

QN_EXPORT void DEBUG(const char* text) {
  if (text == nullptr) return;
  qn::log::write(std::string_view(text, strnlen(text, 1024)));
}

QN_EXPORT int _DEBUGF(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list ap;
  va_start(ap, format);
  int n = qn::log::vwritef(format, ap);
  va_end(ap);
  return n;
}

QN_EXPORT void MOUCTL(const int16_t*) {}
