// Keys as 16-bit PC key codes (extended number x 256 + character), the
// one-key look-ahead, the keyboard's input mode and lock keys, pauses,
// deadline timers on the millisecond tick, the bell and the printer test.
#include <cstring>
#include <string>

#include "qn/print.h"
#include "qn/profile.h"
#include "qn/qwterm.h"
#include "qn/win.h"
#include "qn/zrahost.h"

namespace qn::term {
namespace {

uint16_t g_lookahead = 0;

constexpr uint16_t kShift = 0x0003, kCtrl = 0x0004, kAlt = 0x0008;

// The extended number of a key as read: F1-F10 by Shift, Ctrl, Alt (in
// that order), the top row with Alt, and the Ctrl forms of the cursor keys.
uint8_t extended(uint8_t scan, uint16_t shift) {
  if (scan >= 59 && scan <= 68) {
    if (shift & kShift) return static_cast<uint8_t>(scan + 25);
    if (shift & kCtrl) return static_cast<uint8_t>(scan + 35);
    if (shift & kAlt) return static_cast<uint8_t>(scan + 45);
    return scan;
  }
  if ((shift & kAlt) && scan >= 1 && scan <= 13) return static_cast<uint8_t>(scan + 118);
  if (shift & kCtrl) {
    switch (scan) {
      case 75: return 115;
      case 77: return 116;
      case 71: return 119;
      case 73: return 132;
      case 79: return 117;
      default: break;
    }
  }
  return scan;
}

}  // namespace

uint16_t key_read(bool wait) {
  uint8_t rec[zra::keyrec::BYTES] = {};
  KBDCHARIN(rec, wait ? 0 : 1, 0);
  if (!(zra::keyrec::STATUS.get(rec) & zra::keyrec::HAS_KEY)) return 0;
  const uint8_t scan = extended(zra::keyrec::SCAN.get(rec), zra::keyrec::SHIFT.get(rec));
  return static_cast<uint16_t>(scan << 8 | zra::keyrec::CHAR.get(rec));
}

uint16_t key_peek() {
  if (g_lookahead == 0) g_lookahead = key_read(false);
  return g_lookahead;
}

uint16_t key_get_nowait() {
  if (g_lookahead) {
    const uint16_t k = g_lookahead;
    g_lookahead = 0;
    return k;
  }
  return key_read(false);
}

uint16_t key_get_wait() {
  if (g_lookahead) {
    const uint16_t k = g_lookahead;
    g_lookahead = 0;
    return k;
  }
  return key_read(true);
}

void key_input_mode() {
  uint8_t rec[zra::kbdstatus::BYTES] = {};
  KBDGETSTATUS(rec, 0);
  zra::kbdstatus::MASK.set(rec, static_cast<uint16_t>((zra::kbdstatus::MASK.get(rec) & ~0x0F) | 6));
  KBDSETSTATUS(rec, 0);
}

uint16_t lock_state() {
  uint8_t rec[zra::kbdstatus::BYTES] = {};
  KBDGETSTATUS(rec, 0);
  return zra::kbdstatus::SHIFT_STATE.get(rec);
}

uint16_t set_lock_state(uint16_t shift) {
  uint8_t rec[zra::kbdstatus::BYTES] = {};
  KBDGETSTATUS(rec, 0);
  zra::kbdstatus::MASK.set(rec, zra::kbdstatus::SHIFT_ONLY);
  zra::kbdstatus::SHIFT_STATE.set(rec, shift);
  KBDSETSTATUS(rec, 0);
  return shift;
}

void pause_seconds(uint32_t n) { DOSSLEEP(n * 1000); }
void pause_hundredths(uint32_t n) { DOSSLEEP(n * 10); }
void pause_ms(uint32_t n) { DOSSLEEP(n); }

uint32_t timer_set(int32_t hundredths) {
  if (hundredths == -1) return 0xFFFFFFFFu;
  return win::tick_count() + static_cast<uint32_t>(hundredths) * 10u;
}

uint32_t timer_set_seconds(int32_t seconds) {
  if (seconds == -1) return 0xFFFFFFFFu;
  return timer_set(seconds * 100);
}

int timer_running(uint32_t deadline) {
  if (deadline == 0xFFFFFFFFu) return 1;
  _GOODWINDOWAPP();
  return win::tick_count() < deadline ? 1 : 0;
}

void bell() { win::message_beep(); }

// The "device" entry of the system settings' "windows" section is
// "device,driver,port"; a device context made for it and deleted at once
// tells whether the default printer can be used.
int no_printer() {
  char entry[80] = {};
  profile::get_string("windows", "device", "", entry, sizeof entry, "WIN.INI");
  std::string parts[3];
  int k = 0;
  bool after_comma = false;
  for (const char* p = entry; *p && k < 3; ++p) {
    if (*p == ',') {
      ++k;
      after_comma = true;
      continue;
    }
    if (after_comma && *p == ' ') continue;
    after_comma = false;
    if (k < 3) parts[k] += *p;
  }
  const prn::hdc dc = prn::create_dc(parts[1].c_str(), parts[0].c_str(), parts[2].c_str(), nullptr);
  if (dc == 0) return 1;
  prn::delete_dc(dc);
  return 0;
}

int char_hook(uint8_t) { return 1; }

}  // namespace qn::term
