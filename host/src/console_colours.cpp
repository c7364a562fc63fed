// The console's palettes and the engine's colour sets.
#include <cstring>

#include "console_internal.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/wenvir.h"
#include "qn/chain.h"
#include "qn/console_colours.h"
#include "qn/engine_control.h"
#include "qn/gdi.h"
#include "qn/host_data.h"
#include "qn/win.h"

using namespace qn;
using gdi::rgb;

namespace {

// The character-mode colours in index order.
constexpr uint32_t kTextColours[16] = {
    rgb(0x00, 0x00, 0x00), rgb(0x00, 0x00, 0x80), rgb(0x00, 0x80, 0x00), rgb(0x00, 0x80, 0x80),
    rgb(0x80, 0x00, 0x00), rgb(0x80, 0x00, 0x80), rgb(0x80, 0x80, 0x00), rgb(0x80, 0x80, 0x80),
    rgb(0xC0, 0xC0, 0xC0), rgb(0x00, 0x00, 0xFF), rgb(0x00, 0xFF, 0x00), rgb(0x00, 0xFF, 0xFF),
    rgb(0xFF, 0x00, 0x00), rgb(0xFF, 0x00, 0xFF), rgb(0xFF, 0xFF, 0x00), rgb(0xFF, 0xFF, 0xFF),
};

// The Windows palette before the system colours come in: the same
// colours from dark blue on, black after dark grey, light grey last.
constexpr int kWindowsOrder[16] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};

// The system colours the Windows set's colour numbers 1 to 6 stand for:
// the screen background (workspace), the screen text, menu text, menu,
// highlighted text and highlight.
constexpr int kSystemColours[6] = {win::COLOR_APPWORKSPACE, win::COLOR_WINDOWTEXT, win::COLOR_MENUTEXT,
                                   win::COLOR_MENU,          win::COLOR_HIGHLIGHTTEXT, win::COLOR_HIGHLIGHT};

struct Sets {
  uint8_t* text = nullptr;     // character-mode set
  uint8_t* windows = nullptr;  // Windows set
  uint8_t* last = nullptr;     // copy of the set applied last
  bool have_last = false;
  int16_t remembered = 0;      // palette selection kept by SETPENVIRTODOSTABLE
};

Sets& sets() {
  static Sets s = [] {
    Sets n;
    n.text = host::host_data(console::colourset::BYTES).p;
    n.windows = host::host_data(console::colourset::BYTES).p;
    n.last = host::host_data(console::colourset::BYTES).p;
    return n;
  }();
  return s;
}

bool blocks_ready() { return block_far(Blk::PENVIR) != 0 && block_far(Blk::ENVIR) != 0; }

uint8_t* penvir_word(uint8_t* set, int i) { return set + console::colourset::PENVIR_WORDS + 2 * i; }
uint8_t* display_word(uint8_t* set, int i) { return set + console::colourset::DISPLAY_WORDS + 2 * i; }

void read_settings(uint8_t* set) {
  for (int i = 0; i < 8; ++i) st<int16_t>(penvir_word(set, i), penvir::SCHEME_COLOURS.at(i + 1).get());
  for (int i = 0; i < 10; ++i) st<int16_t>(display_word(set, i), penvir::DISPLAY_COLOURS[i].get());
  console::colourset::BACKGROUND.set(set, envir::BACKGROUND_COLOUR_32.get());
  console::colourset::FOREGROUND.set(set, envir::FOREGROUND_COLOUR_32.get());
}

void write_settings(const uint8_t* set) {
  for (int i = 0; i < 8; ++i) penvir::SCHEME_COLOURS.at(i + 1).put(ld<int16_t>(set + 2 * i));
  for (int i = 0; i < 10; ++i)
    penvir::DISPLAY_COLOURS[i].put(ld<int16_t>(set + console::colourset::DISPLAY_WORDS + 2 * i));
  envir::BACKGROUND_COLOUR_32.put(console::colourset::BACKGROUND.get(set));
  envir::FOREGROUND_COLOUR_32.put(console::colourset::FOREGROUND.get(set));
}

// The Windows set: the same set with the colour numbers that stand for
// the system colours.
void make_windows_set(uint8_t* set) {
  static constexpr int16_t kScheme[8] = {1, 2, 3, 4, 1, 2, 3, 4};
  static constexpr int16_t kDisplay[4] = {5, 6, 7, 8};  // PENVIR 198 to 204
  for (int i = 0; i < 8; ++i) st<int16_t>(penvir_word(set, i), kScheme[i]);
  for (int i = 0; i < 4; ++i) st<int16_t>(display_word(set, 2 + i), kDisplay[i]);
  console::colourset::BACKGROUND.set(set, 1);
  console::colourset::FOREGROUND.set(set, 2);
}

// The palette changed: every cell shows new colours.
void repaint_all() {
  if (_HWNDSTDIO) win::invalidate(_HWNDSTDIO);
}

// Once the engine runs, it washes its screen in the current colours.
void engine_wash() {
  if (!host::engine_running()) return;
  if (auto* stcolr = host::bind<void()>("STCOLR", "QNCORE")) stcolr();
}

void select(int16_t palette) {
  if (_COLORSELECT != palette) repaint_all();
  _COLORSELECT = palette;
}

int16_t windows_flag_palette() {
  return block_far(Blk::WENVIR) != 0 && wenvir::WINDOWS_COLOURS.get() != 0 ? 1 : 0;
}

void fill_palettes() {
  for (int i = 0; i < 16; ++i) {
    _FORCOLOR[i] = kTextColours[i];
    _FORCOLOR[console::kPaletteSlot + i] = kTextColours[kWindowsOrder[i]];
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t _FORCOLOR[50];
uint32_t _FORCOLOR[50] = {
    kTextColours[0],  kTextColours[1],  kTextColours[2],  kTextColours[3],  kTextColours[4],
    kTextColours[5],  kTextColours[6],  kTextColours[7],  kTextColours[8],  kTextColours[9],
    kTextColours[10], kTextColours[11], kTextColours[12], kTextColours[13], kTextColours[14],
    kTextColours[15], 0, 0, 0, 0, 0, 0, 0, 0, 0,
    kTextColours[1],  kTextColours[2],  kTextColours[3],  kTextColours[4],  kTextColours[5],
    kTextColours[6],  kTextColours[7],  kTextColours[0],  kTextColours[9],  kTextColours[10],
    kTextColours[11], kTextColours[12], kTextColours[13], kTextColours[14], kTextColours[15],
    kTextColours[8],  0, 0, 0, 0, 0, 0, 0, 0, 0,
};
extern "C" {
__attribute__((visibility("default"))) int16_t _COLORSELECT = 0;
}

namespace qn::console {

uint32_t palette_colour(int index) {
  int palette = _COLORSELECT == 1 ? 1 : 0;
  return _FORCOLOR[palette * kPaletteSlot + (index & 0x0F)];
}

uint8_t* colour_set(int which) { return which == 1 ? sets().windows : sets().text; }

}  // namespace qn::console

QN_EXPORT void INITWINDOWSCOLORS() {
  fill_palettes();
  INITSYSTEMCOLORTABLE();
  _COLORSELECT = windows_flag_palette();
  repaint_all();
}

QN_EXPORT void SETCOLORTODOSTABLE() {
  select(0);
  engine_wash();
}

QN_EXPORT void SETCOLORTOWINDOWSTABLE() {
  select(windows_flag_palette());
  engine_wash();
}

QN_EXPORT void SETPENVIRTODOSTABLE() {
  sets().remembered = _COLORSELECT;
  select(0);
}

QN_EXPORT void RESETDOSCOLORTABLE() {
  if (blocks_ready()) read_settings(sets().text);
  select(sets().remembered);
}

QN_EXPORT void INITSYSTEMCOLORTABLE() {
  for (int n = 1; n <= 6; ++n)
    _FORCOLOR[console::kPaletteSlot + console::kColourNumberToPalette[n]] = win::sys_color(kSystemColours[n - 1]);
  // The Windows set's screen background and text are the workspace and
  // window-text colours.
  console::colourset::BACKGROUND.set(sets().windows, 1);
  console::colourset::FOREGROUND.set(sets().windows, 2);
  repaint_all();
}

QN_EXPORT int16_t _INITCOLORTABLE() {
  if (!blocks_ready()) return 0;
  read_settings(sets().text);
  std::memcpy(sets().windows, sets().text, console::colourset::BYTES);
  make_windows_set(sets().windows);
  return 1;
}

QN_EXPORT void _SETCOLORTABLE(const uint8_t* set) {
  Sets& s = sets();
  if (set == nullptr) {
    if (!s.have_last) return;
    set = s.last;
  } else if (set != s.last) {
    std::memmove(s.last, set, console::colourset::BYTES);
    s.have_last = true;
  }
  if (blocks_ready()) write_settings(set);
}
