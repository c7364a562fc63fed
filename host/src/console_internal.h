// State shared by the parts of the console window inside QNHOST.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/console_window.h"
#include "qn/gdi.h"

namespace qn::console::detail {

struct Console {
  uint16_t buffer = 0;  // global handles of the cell buffer and its shadow
  uint16_t shadow = 0;
  uint8_t* cells = nullptr;  // native addresses while the window exists
  uint8_t* shadow_cells = nullptr;
  farptr cells_far = 0;
  uint8_t attribute = 0x07;  // teletype attribute (WINSETCOLOR)
  bool quit_on_destroy = false;
  // Font.
  int point_size = 12;
  int pixels_y = 96;
  gdi::hfont font = 0;
  uint8_t logfont[gdi::logfont::BYTES] = {};
};

Console& state();

// The teletype rules over a run of bytes; no painting.
void teletype(const uint8_t* text, size_t n);
// While the console is on no screen (line mode), written text is held
// and put into the cells only when someone reads or changes the cells,
// the cursor or the attribute (settle, called by every such entry) or
// once a good deal has gathered; only the text that can still show on
// the screen is put then.  settle() is true when it put held text.
void defer(const char* text, size_t n);
bool settle();
// Paints per the paint mode.
void paint_now();
// Places, shows or hides the caret after the cursor.
void place_caret();

// Keys and the mouse (console_keys.cpp).
int32_t key_message(uint16_t wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
int32_t mouse_message(uint16_t wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
void drain_mouse();
void read_initial_keys();
void clear_ctrl_alt();

// Title text buffer (console_title.cpp).
char* title_text();

}  // namespace qn::console::detail
