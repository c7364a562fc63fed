// The run frame of the screen designer: the state one PAINT, RPAINT or
// MASMEN run keeps, the end of a run from any depth, the window slots and
// the fixed texts loaded at the start of every main routine.
//
// A run ends early by throwing EndRun; the entry routine and each main
// routine catch it (the main routine reports, the entry routine cleans
// up).  Every block of a run lives in the memory chain (memory.h), so a
// run that ends early leaves nothing behind once the entry routine has
// freed the chain.
#pragma once
#include <cstdint>
#include <string>

#include "qn/mem.h"

namespace qn::design {

// Thrown to end the run; never leaves the library.
struct EndRun {};
[[noreturn]] void end_run();

enum class Routine { Paint, Rpaint, Masmen };

inline constexpr int kWindowSlots = 25;

struct WindowSlot {
  bool in_use = false;
  int16_t row = 0, column = 0;
  uint8_t attribute = 0;
};

struct RunState {
  Routine routine = Routine::Paint;
  int16_t screen_width = 80, screen_height = 25;
  int16_t status_row_1 = 0, status_row_2 = 0;
  int16_t canvas_lines = 0;
  // Memory chain (memory.cpp).
  farptr chain_head = 0;
  bool out_of_memory = false;
  uint16_t emergency_used = 0;
  // The message buffer and the bytes BINLOAD put into it; the help buffer
  // (0 until help is first asked for) likewise.
  farptr messages = 0;
  uint32_t messages_loaded = 0;
  farptr help = 0;
  uint32_t help_loaded = 0;
  bool help_failed = false;
  bool help_shown = false;
  // Fixed texts: counted strings and text blocks in the chain.
  farptr yes_word = 0, no_word = 0;
  farptr msg94 = 0, msg528 = 0, msg532 = 0, msg533 = 0, msg534 = 0;
  farptr msg50 = 0, msg51 = 0, msg98 = 0;
  bool modified = false;
  bool line_drawing = false;
  WindowSlot slots[kWindowSlots];
  // The code of the last file-error pop-up ("001" to "006"), empty when
  // none was shown.
  std::string file_error;
  // The window records, 64 bytes each, one block of the chain.
  farptr window_records = 0;
};

RunState& run();

// PAINT mode (HEADCM word 276 is 0) or RPAINT mode.
bool rpaint_mode();

// The lowest free window slot, taken, with the painter cursor (screen.h)
// saved in it;
// -1 when all 25 are in use.
int take_window_slot();
// Far pointer of window record n (allocated with the first window).
farptr window_record(int n);

// One key from the keyboard through QNKEYIN's IBGETCH: a character, or
// an extended key's scan code x 256.
int read_key();

// The fixed texts of the main routine; false (and CURRNT byte 107 := 3)
// when one is missing.
bool load_fixed_texts();

}  // namespace qn::design
