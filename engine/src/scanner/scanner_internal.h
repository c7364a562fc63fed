// Shared by the scanner's source files.
#pragma once
#include <cstdint>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/scanner.h"

namespace qn::scan {

// The scan state of the command line: position and characters left, read
// from CURRNT and written back as 32-bit words (their 16-bit readers see
// the low halves).  Positions may be negative down to -164: the line then
// starts inside the word area (the field-mode check reads the current word
// that way).  Every access is kept inside CURRNT.
struct Cursor {
  int pos = 0;
  int left = 0;

  static Cursor load();
  void save() const;
  // Character i of the line (blank outside the block).
  static uint8_t at(int i);
  void skip_blanks();
};

// Native address of the command line's 256 characters.
uint8_t* line();
// Blanks line characters [from, to) of the 256.
void blank_line(int from, int to);

// One word taken at the cursor (which stands on its first character).
struct Word {
  std::string text;      // at most kMaxWord characters
  uint8_t delimiter = ' ';
  bool single_quoted = false;
  bool double_quoted = false;  // begins with a double quote
  bool cut = false;            // longer than kMaxWord
};
Word take_word(Cursor& c);

// Delivers a word: length out and the word with 8 blanks behind it.
void deliver(const std::string& w, int32_t* length, uint8_t* out);

// The LET word of the word just taken (its entry), -1 when it is none or
// substitution is off.
int32_t let_entry(const Word& w);
// Substitutes; false when the line became too long (then it is dropped).
bool let_substitute(int32_t entry, int kind);
// The ENDR code of a text.
int32_t endr(const uint8_t* text, int length);
// A new line from the terminal input into the command line (blanked to
// 140 first); false when no line came.
bool read_terminal_line();

// NEXT and NEXTB.
void next_word(int32_t* length, uint8_t* out);
void next_word_of_line(int32_t* length, uint8_t* out);
// A substitution made the line too long: messages 10045 and 10046 around
// the LET word, the line is dropped with status QUIT and the pending
// lines go.
void too_long(const std::string& let_word);

}  // namespace qn::scan
