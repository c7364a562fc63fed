// The engine's colour scheme, the screen clear and wash, and the colour
// hand-over to the host's console.
#include <algorithm>

#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/console_colours.h"
#include "qn/console_window.h"
#include "qn/mem.h"
#include "qn/recio.h"
#include "qn/screen_services.h"
#include "terminal/screen_calls.h"

extern "C" {
// Picks the engine's colours from the colour or mono scheme, stores them in the ENVIR and PENVIR
// blocks, and drives the clear and the wash through the screen module. SETCLR fills the blocks,
// and FCATTR later builds a screen attribute from the foreground and background held in ENVIR.
// _HAVEANSI is the shared state: -1 until _INIT_ANSI has run, then 1, while 0 makes _SETANSI and
// FCATTR give up early.
__attribute__((visibility("default"))) int16_t _HAVEANSI = -1;
__attribute__((visibility("default"))) int16_t _ANSISC = 0;
}

namespace {

using namespace qn;

struct Scheme {
  int16_t words[8];        // PENVIR 14 to 28
  int32_t background;      // ENVIR 382
  int32_t foreground;      // ENVIR 386
  int16_t display[10];     // PENVIR 182, 184, 198-204, 218-224
  int16_t word_232, word_234;
};

constexpr Scheme kColour = {{1, 7, 11, 2, 15, 5, 15, 2}, 5, 11, {11, 2, 15, 5, 11, 2, 11, 5, 15, 2}, 15, 12};
constexpr Scheme kMono = {{8, 1, 1, 8, 8, 1, 1, 8}, 1, 15, {1, 8, 15, 1, 1, 8, 15, 1, 1, 8}, 1, 8};

// The tables at ENVIR 540 and 556 for screen modes 15, 21 and 27.
constexpr int16_t kColour540[8] = {11, 13, 10, 1, 12, 14, 9, 6};
constexpr int16_t kMono540[8] = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr int16_t kColour556[8] = {1, 2, 0, 1, 2, 0, 1, 2};
constexpr int16_t kMono556[8] = {2, 3, 4, 5, 2, 3, 4, 5};

bool colour_screen() { return envir::COLOUR_SCREEN_16.get() != 0; }

}  // namespace

QN_EXPORT void SETCLR() {
  bool colour = colour_screen();
  const Scheme& s = colour ? kColour : kMono;
  // The block's elements count from 1, the scheme's words from 0.
  for (uint32_t i = 0; i < 8; ++i) penvir::SCHEME_COLOURS.at(i + 1).put(s.words[i]);
  envir::BACKGROUND_COLOUR_32.put(s.background);
  envir::FOREGROUND_COLOUR_32.put(s.foreground);
  for (int i = 0; i < 10; ++i) penvir::DISPLAY_COLOURS[i].put(s.display[i]);
  uint8_t mode = envir::SCREEN_MODE.get();
  // Only a colour screen in mode 15 gets its own pair here; a mono screen in that mode keeps the 1
  // and 8 of its scheme.
  if (colour && mode == 15) {
    penvir::SCHEME_COLOUR_232.put(8);
    penvir::SCHEME_COLOUR_234.put(1);
  } else {
    penvir::SCHEME_COLOUR_232.put(s.word_232);
    penvir::SCHEME_COLOUR_234.put(s.word_234);
  }
  // In other modes both tables keep what they held before.
  if (mode == 15 || mode == 21 || mode == 27) {
    for (uint32_t i = 0; i < 8; ++i) {
      envir::TABLE_540.at(i + 1).put(colour ? kColour540[i] : kMono540[i]);
      envir::TABLE_556.at(i + 1).put(colour ? kColour556[i] : kMono556[i]);
    }
  }
  INITWINDOWSCOLORS();
}

QN_EXPORT int32_t _INIT_ANSI() {
  _HAVEANSI = 1;
  SETROWCOL(0, 0);
  return 1;
}

QN_EXPORT int32_t _SETANSI() {
  if (_HAVEANSI == -1) _INIT_ANSI();
  if (_HAVEANSI == 0) return 0;
  WINSETCOLOR(static_cast<int16_t>(screen::current_attribute()));
  return 1;
}

QN_EXPORT int32_t FCATTR() {
  if (_SETANSI() == 0) return 7;
  auto entry = [](const uint8_t* table, int number) {
    // The clamp keeps the index inside 16 entries, so 20 is read as 15. Without a table the
    // clamped number itself is the colour.
    int n = std::clamp(number, 0, 15);
    return table ? table[n] & 0x0F : n;
  };
  const screen::ScreenModule* m = screen::screen_module();
  const uint8_t* table = nullptr;
  if (m) {
    table = colour_screen() ? m->colour_attributes : m->mono_attributes;
    // The module is told of the table only when it has a far address; otherwise its old value
    // stays.
    farptr far = table ? mem::far(table) : 0;
    if (m->col_attr && far) *m->col_attr = far;
  }
  // Background goes in the high four bits: without a table, background 1 and foreground 15 give 1
  // * 16 + 15 = 31.
  return entry(table, envir::BACKGROUND_COLOUR.get()) * 16 + entry(table, envir::FOREGROUND_COLOUR.get());
}

QN_EXPORT void CRTCLR() {
  SETCNT();  // the terminal line counter starts again
  const screen::ScreenModule* m = screen::screen_module();
  if (!m || !m->qrnscr) return;
  // The attribute is the high byte and the blank the low one: attribute 7 gives 7 * 256 + 32 =
  // 1824.
  int cell = screen::current_attribute() * 256 + ' ';
  int size = m->size ? *m->size : 0;
  m->qrnscr(0x0300, 0, size, cell);
  m->qrnscr(0x1600, 1);
}

QN_EXPORT void STCOLR() {
  const screen::ScreenModule* m = screen::screen_module();
  if (m && m->vidwash) m->vidwash(screen::current_attribute());
}
