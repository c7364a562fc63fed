// How QNCORE calls the outside screen module QNSCREEN and keyboard module
// QNKEYIN.  Both are bound by name when first needed; with a module
// absent, the calls that need it do nothing (a missing keyboard module
// reads as Esc) and the caller goes on.
//
// QNSCREEN.  Screen positions are cell numbers (row x columns + column),
// a cell is two bytes (character, attribute).
//   void SCREEN(const int16_t* function, ...): a routine, every argument
//   by reference (numbers as const int16_t*):
//     0x01 (const uint8_t* cells, n, position)           write n cells
//     0x02 (const char* text, n, position)               n characters, current attribute
//     0x03 (character, n, position, attribute)
//     0x04 (character, n, position)                      current attribute
//     0x05 (uint8_t* cells, n, position)                 read n cells
//     0x07 (attribute)                                   set the current attribute
//     0x08 (position)                                    cursor to a position
//     0x09 ()                                            cursor back where 0x18 reported it
//     0x13 (const uint8_t* record, uint8_t* attribute)   attribute of (colour, colour, mode)
//     0x16 (one, zero)                                   cursor to the top line
//     0x17 (shape)                                       0 hidden, 1 normal, 2 block
//     0x18 (uint8_t* row, uint8_t* column)               cursor position
//     0x19 (int16_t* attribute)                          the current attribute
//     0x1A (set, int16_t* shape)                         get (0) or set (1) the shape word
//     0x1C (attribute, n, position)                      attributes only
//     0x30 (), 0x31 ()                                   begin and end an update
//   The C-style entries take their arguments by value, numbers as int,
//   a pointer as a native pointer:
//   int16_t _QRNSCR(int function, ...):
//     0x0000 ()                                          start-up
//     0x0100 (int position, int n, int word, const uint8_t* cells)
//     0x0200 (int position, int n, int word, const char* text)
//     0x0300 (int position, int n, int cell)             fill with attribute x 256 + character (n 0: one cell)
//     0x0400 (int position, int n, int character)        characters only
//     0x0500 (int position, int n, int word, uint8_t* cells)       read n cells
//     0x0600 (int position, int n, int word, uint8_t* characters)  read n characters, one byte each
//     0x07aa ()                                          aa the current attribute
//     0x0900 (int 0, int 0, int column x 256 + row)      place the cursor
//     0x1300 (int 0, int 0, int 0, const uint8_t* triple, uint8_t* attribute)
//     0x1600 (int 1)
//     0x1700 (int shape)                                 0 hidden, 1 normal, 2 block
//   An attribute word is 0 for the attributes unchanged, 1-255 the
//   attribute, from 256 up the attribute in its high byte.
//   void _VIDWASH(int attribute)                         the whole screen takes the attribute
//   Data: int16_t _SCREEN_ROWS, _SCREEN_COLS, _SCREEN_SIZE; uint32_t
//   _COL_ATTR (far pointer); uint8_t _COLOR_ATTRIBUTES[16],
//   _MONO_ATTRIBUTES[16] (colour number to attribute nibble; they lie in
//   emulated memory so that _COL_ATTR can point at them).
//
// QNKEYIN.
//   int16_t GETKEY()                   one key: the character, or 0 with
//                                      the scan code in the high byte
//   int16_t KEYENTER(const int16_t* key)  non-zero for an Enter-equivalent key
//   int16_t IS_ALT_KEY(const int16_t* key) an Alt key as the complement of its
//                                      lower-case letter or digit, else 0
//   void KBDFLUSH()                    empties the keyboard buffer
//   void MESSAG(const char* text)      shows a text ended by "$"
#pragma once
#include <cstdint>

namespace qn::screen {

// Key words of GETKEY.
enum : int16_t {
  KEY_BACKSPACE = 8,
  KEY_TAB = 9,
  KEY_ENTER = 13,
  KEY_ESC = 27,
  KEY_SHIFT_TAB = 0x0F00,
  KEY_F1 = 0x3B00,
  KEY_F3 = 0x3D00,
  KEY_F7 = 0x4100,
  KEY_F8 = 0x4200,
  KEY_HOME = 0x4700,
  KEY_UP = 0x4800,
  KEY_PAGE_UP = 0x4900,
  KEY_LEFT = 0x4B00,
  KEY_RIGHT = 0x4D00,
  KEY_END = 0x4F00,
  KEY_DOWN = 0x5000,
  KEY_PAGE_DOWN = 0x5100,
  KEY_INSERT = 0x5200,
  KEY_DELETE = 0x5300,
  KEY_CTRL_LEFT = 0x7300,
  KEY_CTRL_RIGHT = 0x7400,
  KEY_CTRL_END = 0x7500,
};

}  // namespace qn::screen
