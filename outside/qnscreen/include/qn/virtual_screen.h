// QNSCREEN, the engine's virtual text screen: 25 rows of 80 cells, each
// cell two bytes (character, attribute), kept in emulated memory.  While
// the console window exists the cells are the window's own cell buffer and
// every change is painted through its video services; without a window
// the module keeps a buffer of its own, which a test can dump.
//
// Positions are cell numbers, row x 80 + column.  SCREEN takes its
// function code first and every further argument by reference: numbers
// as 16-bit words, characters and attributes as the low byte of what is
// passed.  _QRNSCR takes its function word and its arguments by value.
//
// The function codes and argument orders are those QNCORE's callers use
// (qn/screen_module.h).  SCREEN functions and their arguments after the
// code:
//   0x01 (cells, n, position)            write n cells
//   0x02 (text, n, position)             write n characters, current attribute
//   0x03 (character, n, position, attr)  one character n times
//   0x04 (character, n, position)        the same in the current attribute;
//                                        n 0: echo the character at the
//                                        cursor with the teletype rules
//   0x05 (buffer, n, position)           read n cells
//   0x07 (attribute)                     set the current attribute
//   0x08 (position)                      put the cursor there
//   0x09 ()                              cursor back where 0x18 reported it
//   0x13 (record, byte out)              attribute of a 3-byte record
//                                        (foreground, background, mode 0
//                                        or 8) through _COL_ATTR
//   0x16 (flag, column)                  flag 1: cursor to the top row
//   0x17 (shape)                         cursor 0 hidden, 1 normal, 2 block
//   0x18 (row out, column out)           cursor position (bytes)
//   0x19 (word out)                      the current attribute
//   0x1A (operation, word)               0 get, 1 set the cursor shape word
//   0x1C (attribute, n, position)        give n cells an attribute
//   0x30 (), 0x31 ()                     begin and end an update (painting
//                                        waits for the end)
// Writes are cut at the end of the screen.
//
// _QRNSCR functions, every argument by value as an int, pointers native:
//   0x0000 ()                                   start-up: home the cursor
//   0x0100 (position, n, word, cells)           write n cells
//   0x0200 (position, n, word, characters)      write n characters
//   0x0300 (position, n, attribute x 256 + character)
//                                               the same cell n times on
//                                               from the position (n 0: once)
//   0x0400 (position, n, character)             the same character n times,
//                                               attributes unchanged
//   0x0500 (position, n, word, cells out)       read n cells
//   0x0600 (position, n, word, characters out)  read the characters of n
//                                               cells, one byte each
//   0x07aa ()                                   aa the current attribute
//   0x0900 (0, 0, column x 256 + row)           place the cursor
//   0x1300 (0, 0, 0, triple, attribute out)     the attribute of a colour
//                                               triple (first colour, second
//                                               colour, mode 0 or 8)
//   0x1600 (flag)                               flag 1: cursor to the top row
//   0x1700 (shape)                              cursor 0 hidden, 1 normal,
//                                               2 block
// The attribute word: 0 leaves the attributes as they are (0x0100: as the
// cells give them), 1-255 is the attribute, from 256 up the attribute is
// its high byte.  Colours of a triple: 0 and 1 black, 2 red, 3 green, 4
// brown, 5 blue, 6 magenta, 7 cyan, 8 white, 9-15 the bright forms of 2-8;
// mode 0 takes the first as the foreground, mode 8 as the background; bit
// 0x80 of either colour sets the blink bit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/mem.h"

QN_EXPORT void SCREEN(const int16_t* function, ...);
QN_EXPORT int16_t _QRNSCR(int function, ...);
// The whole screen takes the attribute (low byte); characters stay.
QN_EXPORT void _VIDWASH(int16_t attribute);
// Rows the screen shows (25 or 43 asked); this screen keeps 25.
QN_EXPORT void SETLIN(const int16_t* rows);
QN_EXPORT void SCSIZE(int16_t* rows, int16_t* columns);
// Far pointer to the cells now in use (the window's buffer or the
// module's own), 25 x 80 cells.
QN_EXPORT uint32_t _SCREEN_BUFFER();
// The hold line: `text` (`length` characters, up to a NUL) in a framed
// box over the bottom rows.  Function 0 is the only one.  With `wait` 1 a
// key is read (given back in `key`) and the screen put back; with `wait`
// 0 the box stays up, `shown` := 1, and the next call takes it down
// (`shown` back to 0; with `wait` 0 that call shows nothing more).  The
// two items are the caller's and not read.  `result` 0 done, 1 an unknown
// function.
QN_EXPORT void HOLDLO(const int16_t* function, int16_t* shown, const void* item_a, const int16_t* length,
                      const uint8_t* text, const void* item_b, int16_t* key, const int16_t* wait, int16_t* result);

QN_EXPORT int16_t _SCREEN_ROWS;
QN_EXPORT int16_t _SCREEN_COLS;
QN_EXPORT int16_t _SCREEN_SIZE;
// Far pointer to the 16-byte table in use (colour number to attribute
// nibble); the engine points it at one of the two tables.
QN_EXPORT uint32_t _COL_ATTR;
QN_EXPORT uint8_t _COLOR_ATTRIBUTES[16];
QN_EXPORT uint8_t _MONO_ATTRIBUTES[16];

namespace qn::screen {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCells = kRows * kColumns;

enum Function : int16_t {
  WRITE_CELLS = 0x01,
  WRITE_TEXT = 0x02,
  FILL_ATTR = 0x03,
  FILL = 0x04,
  READ_CELLS = 0x05,
  SET_ATTRIBUTE = 0x07,
  SET_CURSOR = 0x08,
  RESTORE_CURSOR = 0x09,
  RECORD_ATTRIBUTE = 0x13,
  CURSOR_TOP = 0x16,
  CURSOR_SHAPE = 0x17,
  CURSOR_POSITION = 0x18,
  GET_ATTRIBUTE = 0x19,
  SHAPE_WORD = 0x1A,
  SET_ATTRIBUTES = 0x1C,
  BEGIN_UPDATE = 0x30,
  END_UPDATE = 0x31,
};

// The rows of a cell buffer as text (characters only, trailing blanks
// dropped), for tests and diagnostics.
inline std::vector<std::string> dump_rows(farptr cells) {
  std::vector<std::string> rows;
  const uint8_t* p = cells ? mem::ptr(cells, 2 * kCells) : nullptr;
  if (p == nullptr) return rows;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kColumns; ++c) row.push_back(static_cast<char>(p[2 * (r * kColumns + c)]));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace qn::screen
