// The command scanner: the engine reads its commands word by word through
// these routines.  The scanner keeps the command line, the scan position
// and the current word in CURRNT; it reads a new line from the terminal
// input (TERMIN) when the line is used up, splits it into blank-delimited
// words with quoting, recognises the END, RUN and QUIT lines, and replaces
// LET words by their texts (the pools in LETCM that the LET command
// builds), texts with parameters and texts of several lines included.
//
// Every argument is passed by reference.  NEXT and NEXTB give 32-bit
// lengths; the other integer arguments are 16-bit words (a caller that
// keeps them in 32-bit storage, zeroed, reads and gives the same values
// through their low halves).  A word out receives the word (at most 128 characters; a longer quoted
// word is cut) followed by 8 blanks.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

// The next word, reading new lines as needed.
QN_EXPORT void NEXT(int32_t* length, uint8_t* word);
// The next word of the current line only; length 0 when it is used up.
QN_EXPORT void NEXTB(int32_t* length, uint8_t* word);
// NEXT and NEXTB into the current word (CURRNT 0 and 8).
QN_EXPORT void PCNEXT();
QN_EXPORT void PCNEXTB();
// The same for C callers: the word in CURRNT 8 gets a NUL behind it and
// the length is returned; 3 when the line status is set.
QN_EXPORT int32_t _GET_NEXT_TOKEN();
QN_EXPORT int32_t _GET_NEXTB_TOKEN();
// Puts a word back in front of the scan position; status 0, or 1 when
// the line has no room for it.
QN_EXPORT void UNNEXT(const int16_t* length, const uint8_t* word, int16_t* status);
// 1 to 6 for the END, RUN, QUIT, 'END', 'RUN', 'QUIT' word that begins
// the text; 0 when none.
QN_EXPORT void ENDR(int16_t* status, const int16_t* length, const uint8_t* text);
// Offset of the word's entry in the LET name pool, or -1.
QN_EXPORT int32_t LETDEF(const int16_t* length, const uint8_t* word);
// Substitutes the LET word whose entry is given, the word having just
// been read (caller kind 1 from NEXT, 2 from NEXTB).  Result 0, or 1 when
// the line became too long and was dropped.
QN_EXPORT int32_t LETXEQ(const int32_t* entry, const int16_t* caller_kind);
// Drops the pending lines of multi-line texts.
QN_EXPORT void LETSOF();
// The next pending line of a multi-line text (length 0 when none); the
// line out holds at least 256 bytes.
QN_EXPORT void LETGET(int16_t* length, uint8_t* line, int16_t* status);
// The token reader of the MAINTAIN facility: the rest of the current line
// (or the next line) as tokens in the record below.
QN_EXPORT void _MNTNEXT(uint8_t* record, int16_t* end_flag);
// The file query: the fields of the current file ("?F", verb 44).
QN_EXPORT void QFILE();

namespace qn::scan {

// The capacity of the command line (CURRNT 164 on).
inline constexpr int kLineCapacity = 256;
// The longest word delivered.
inline constexpr int kMaxWord = 128;
// The longest text a parameter substitution may build.
inline constexpr int kMaxParameterText = 1023;

// The MAINTAIN token record.
namespace mnt {
// "END " or "QUIT" when the line ended the input, else blanks.
inline constexpr uint32_t END_WORD = 0;
inline constexpr uint32_t END_WORD_BYTES = 4;
// CURRNT 144 to 165: error flag, line status, message number, counters.
inline constexpr uint32_t STATE = 4;
inline constexpr uint32_t STATE_BYTES = 22;
// Length of the token text.
inline constexpr At<int16_t> TEXT_LENGTH{26};
// The tokens, one blank between them.
inline constexpr uint32_t TEXT = 28;
inline constexpr uint32_t TEXT_CAPACITY = 1024;
inline constexpr uint32_t RECORD_BYTES = TEXT + TEXT_CAPACITY;
}  // namespace mnt

}  // namespace qn::scan
