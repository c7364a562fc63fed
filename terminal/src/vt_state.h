// The emulator's state, one per loaded library (screen model and parser).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace qn::term::vt {

// Holds what the emulator must remember between bytes and declares the operations that act on it.
// Screen code and parser both reach the same State through st(), so a change made by one is seen
// by the other at once. Positions passed to the cell functions are row x 80 + column.
inline constexpr int kColumns = 80;
inline constexpr int kLastColumn = 79;
inline constexpr int kLastRow = 23;
// 24 rows of 80; kAllCells adds the status row, which therefore starts at position 1920.
inline constexpr int kTextCells = 1920;
inline constexpr int kAllCells = 2000;
inline constexpr int kSequenceBytes = 32;

struct State {
  // screen model
  std::array<uint16_t, kAllCells> shadow;
  std::array<uint8_t, kTextCells> flags{};
  // The column may be 80, one past the last cell, so check it before using it as an index.
  uint8_t row = 0, column = 0;
  bool pending_wrap = false;
  // Both margins are inclusive row numbers.
  uint8_t top = 0, bottom = kLastRow;
  // New characters take attribute; erased cells take default_attribute, with background_override
  // replacing its background when nonzero.
  uint8_t attribute = 0x07, default_attribute = 0x07, background_override = 0;
  bool reverse_applied = false;
  bool checkerboard = false;
  uint8_t mode = 0;  // bit 0 insert (IRM)
  bool protect = false;
  bool graphics = false;
  uint8_t designation = 0;
  bool origin = false, dcs = false, printer = false, ibm = false;
  bool string_output = false;
  bool shadow_only = false, transfer_busy = false;
  bool monochrome = false;
  bool cursor_keys = false, keyboard_action = false, reverse_screen = false;
  bool screen_cleared_once = false;
  uint8_t status_attribute = 0x6F;
  uint8_t last_char = 0;
  uint8_t fill_colour = 0x07;
  struct Saved {
    uint8_t row = 0, column = 0, attribute = 0x07;
    bool graphics = false;
    uint8_t auto_wrap = 1;
  } saved;
  std::vector<uint16_t> save_buffer;  // the screen save; empty: none
  bool has_save = false;
  // parser
  uint8_t state = 0;
  std::array<uint8_t, kSequenceBytes> seq{};
  uint16_t length = 0;
  uint16_t kind = 0, private_flag = 0;
  uint8_t final_char = 0;
  uint16_t read_status = 0;
  // Starts every cell as a space with attribute 0x07, matching the blank cell read_cell gives out
  // of range.
  State() { shadow.fill(0x0720); }
};

State& st();

// Screen operations (vt_screen.cpp), used by the parser.
uint16_t read_cell(int position);
void write_cell(int position, uint16_t cell);
void write_cells(int position, int n, uint16_t cell);
void place_cursor();
void set_cursor(int row, int column);
void erase(int position, int n);
void selective_erase(int from, int to);
void insert_cells(int n, bool blanks);
void delete_cells(int n);
void scroll_up(int n);
void scroll_down(int n);
void line_feed();
void next_line();
void reverse_index();
void repaint_attributes();
void apply_screen_colour();
void sgr_reset();
void status_write(int column, const char* text, int n);
uint8_t ansi_colour(int index);
bool status_shown();

}  // namespace qn::term::vt
