// Field formats: the format text of a field (D12.2, I6, A20, P8.2CM, or a
// date format such as YYMD, MDY, I6YMD, JUL, QYY, WR) read into its type
// code, internal length in bytes, display length in characters, the
// length written in the format and its decimals.
//
// The format text is 8 characters, blank-padded; leading blanks are
// skipped and nothing past the eighth character is read.  Mode 0 reads
// display (usage) formats, mode 1 storage (actual) formats.
//
// Type codes: 1 integer (I, and every date format), 2 single (F), 3 double
// (D, P, E), 5 zoned (Z), 6 alphanumeric (A), 7 hexadecimal (U; its written
// length is twice the length in the text).  A refused format gives 0 in
// all five outputs.
//
// The decimals argument is also a request word: -2 on entry reads the
// text as a type-letter format only; -1 on entry asks for the date code in
// place of the decimals: a pure date format gives its code | 0x8000, a
// date edit (I, P or A with date letters) its code + 31 (code 45 as it is)
// | 0x4000.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void XFSIZE(const uint8_t* format, int16_t* type, int16_t* internal, int16_t* display,
                      int16_t* written, int16_t* decimals, const int16_t* mode);
// XFSIZE in mode 0.
QN_EXPORT void FSIZE(const uint8_t* format, int16_t* type, int16_t* internal, int16_t* display,
                     int16_t* written, int16_t* decimals);
// XFSIZE in mode 1.
QN_EXPORT void FSIZEX(const uint8_t* format, int16_t* type, int16_t* internal, int16_t* display,
                      int16_t* written, int16_t* decimals);

namespace qn::ff {

inline constexpr int16_t kAskDateCode = -1;
inline constexpr int16_t kTypeLetterOnly = -2;
inline constexpr int16_t kPureDate = int16_t(0x8000);
inline constexpr int16_t kDateEdit = 0x4000;

// The last format read (accepted or refused) and its results.
struct LastFormat {
  uint8_t text[8];
  int16_t type, internal, display, written, decimals, mode;
};
QN_API const LastFormat& last_format();

}  // namespace qn::ff
