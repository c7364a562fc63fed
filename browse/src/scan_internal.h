// What the parts of the record-browsing library share: the texts of
// SCANDATA.BIN, the record layer's routines (bound by name in QNSHARE),
// bit maps, and the SCAN messages.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/commons.h"

namespace qn::browse {

// Bit n (from 1, the high bit of byte 0 first) of a map.
inline bool bit(const uint8_t* map, int32_t n) { return n >= 1 && (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }
inline void set_bit(uint8_t* map, int32_t n, bool on = true) {
  if (n < 1) return;
  if (on) map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8));
  else map[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8)));
}

// SCANDATA.BIN entry n as text ("" when it has none).
std::string entry_text(int n);
// The 38 keywords (304 bytes).
const uint8_t* keywords();
bool scandata_loaded();
// Header word w's text (its length byte first) or character; the 16-bit
// count of a count word.
const uint8_t* scandata_header_text(uint32_t w);
int scandata_header_word(uint32_t w);

// A request to the screen router with a length and a text (A and B),
// C and the status E 0; the status back.
int32_t route(int16_t operation, int32_t a = 0, const void* b = nullptr, int32_t c = 0);

// The SCAN screen driver (SCRDRV).
void screen_driver(void* a, void* b, void* c, const int16_t* operation, void* e);

// Messages: a text as one line (line mode) or on the message line.
void show_text(std::string_view text);
void show_entry(int n);
// Engine message n through the engine's message routine.
void engine_message(int32_t n);
// FORMAT entry n edited with values (FCV) and shown.
void show_format_int(int n, int32_t value);
// The value through the FORMAT text of entry n, as show_format_int shows it.
std::string format_int(int n, int32_t value);
void show_format_text(int n, std::string_view text);

// The record layer of QNSHARE.
struct RecordLayer {
  void (*outrec)() = nullptr;
  void (*outrc2)() = nullptr;
  void (*tabset)() = nullptr;
  void (*modset)() = nullptr;
  void (*inrec)(const int32_t*, uint8_t*, const int32_t*, const uint8_t*) = nullptr;
  void (*uprec)(const int32_t*, const uint8_t*) = nullptr;
  void (*delrec)(const int32_t*, uint8_t*) = nullptr;
  void (*sfinit)(const int32_t*, const int32_t*, uint8_t*, const uint8_t*) = nullptr;
  void (*deprs)(const int32_t*, const int32_t*, const uint8_t*, uint8_t*, const uint8_t*) = nullptr;
  void (*upoint)(const uint32_t*, int32_t*, int32_t*, int32_t*) = nullptr;
  void (*npoint)(uint32_t*, const int32_t*, const int32_t*, const int32_t*) = nullptr;
  void (*pactes)(uint8_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                 const int32_t*, const int32_t*, const int32_t*, const int32_t*) = nullptr;
  bool complete() const;
};
const RecordLayer& record_layer();

// The record display and input (display.cpp, input.cpp).
struct DisplayBlock {
  int32_t size = 0, address = 0, offset = 0;
};
void display_setup(DisplayBlock& block, int32_t* status);
// The field numbers of the fields the last display set-up laid out on the
// screen, in layout order.  Kept here rather than in SMCM, whose words the
// bookmarks use.
std::vector<int16_t>& shown_fields();
// Mode 0 shows the record; 1 puts it into the screen's edit line.
void show_record(const DisplayBlock& block, int mode = 0);
// Record input from the rest of the line (or further lines); false when
// the error flag was set.
bool record_input(bool quiet);

// The screen form (form.cpp): the next line of what was typed into the
// edit line (mode 0 plain, -3 screening, -1 or -2 changes only on the
// first call, 1 after it); status 0 more lines, 1 the last (maybe empty),
// 2 cancelled.  keep_form_contents keeps the record line a changes-only
// form compares with.
std::string form_line(int32_t mode, int32_t* status);
void keep_form_contents(const std::string& line);

// Field look-up of a word (FLDNAM): the field number, 0 when unknown.
int32_t field_of(std::string_view word);

// QNSCREEN's screen routine and QNKEYIN's key reader, bound by name once
// (null when the module or entry is missing).
using ScreenFn = void(const int16_t*, ...);
using KeyFn = int16_t();
inline ScreenFn* screen_fn() {
  static ScreenFn* f = host::bind<ScreenFn>("SCREEN", "QNSCREEN");
  return f;
}
inline KeyFn* key_fn() {
  static KeyFn* f = host::bind<KeyFn>("GETKEY", "QNKEYIN");
  return f;
}

}  // namespace qn::browse
