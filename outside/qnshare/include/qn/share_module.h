// QNSHARE, the engine's shared-routine module: here the LET command and
// the module's table refresh.  The engine reaches LETCTL through CHAIN
// and the refresh export by its module name.
//
// The LET command (LETCTL, chained after the word LET has been read):
//   LET word = text          defines word (redefining it replaces it);
//                            the text is the rest of the line after "="
//                            without its leading and trailing blanks
//   LET                      alone: each following line is "word = text"
//                            until a line END (or RUN, QUIT)
//   LET CLEAR                removes every LET word
//   LET CLEAR word ...       removes the words named
// In a text, #1 to #9 stand for the words that follow the LET word where
// it is used (argument 1 to 9), and "|" splits the text into lines: the
// first takes the LET word's place, the others are read as the following
// lines, the rest of the line where the word stood following the last.
// A definition without a word or without "=" is refused with message 2
// and the error flag.
//
// The pools it builds in LETCM for the scanner: a name pool of entries
// (length byte, word, 3-byte offset of the text, flag byte) in chains by
// word length (1 to 11, and 12 and longer in the last chain, which ends
// with a 0 byte), each chain in ascending order; a text pool of entries
// (length byte, text) where argument k is the marker byte 0x01 followed by
// the byte k (a typed text holds no control characters, so no other
// marker is ever found); a buffer of pending lines of 4096 bytes.  Each pool
// is a core block whose first 4 bytes hold its size; the LETCM addresses
// point behind them.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void LETCTL();
// Starts the engine's own data file of the description in force (CHAIN
// routine): creates the files of the description when the first is
// missing, and afresh for a run that only prepares the file (FUNCM 0 = 7),
// then sets up the link table from page 1.  A failure leaves its status
// in CURRNT 152 with the error flag (CURRNT 144) and is reported.
QN_EXPORT void QRNFST();
QN_EXPORT void QNSHARE(const uint8_t* table);

namespace qn::share {

inline constexpr int kLongestChain = 12;
inline constexpr int32_t kPendingBytes = 4096;
// "#1" to "#9" in a typed text; stored as kMarker and the byte k.
inline constexpr char kParameterSign = '#';
inline constexpr char kMarker = '\x01';
inline constexpr char kLineSplit = '|';

// QRNFST's work: the status (0 done); create false only sets up.
int32_t start_data_file(bool create);

}  // namespace qn::share
