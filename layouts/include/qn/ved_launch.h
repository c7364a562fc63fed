// The editor launch record: the 104 bytes in emulated memory that the
// editor link module hands to QNEDIT's LAUNCHVEDINSTANCE and reads back
// when "ved_finished" arrives.  Little-endian.
//
//   0      2      4      6      8      10        18                  98           102    104
//   | left | top  | right|bottom| tab  | (8 bytes | file name, 80 bytes | start line | result |
//   |      window rectangle    | size | untouched)| NUL-ended DOS path  | 32-bit     | 16-bit |
//
// The rectangle, the tab size and the result are written by the editor
// when its window closes; the name goes in (OEM, converted to ANSI at
// launch) and comes out as the last name the user chose; the start line's
// low 16 bits name the line the pane goes to after loading (0: none).
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::vedrec {

inline constexpr uint32_t kBytes = 104;

inline constexpr At<int16_t> LEFT{0};  // screen coordinates of the window at close
inline constexpr At<int16_t> TOP{2};
inline constexpr At<int16_t> RIGHT{4};
inline constexpr At<int16_t> BOTTOM{6};
inline constexpr At<uint16_t> TAB_SIZE{8};  // the pane's tab size at close
inline constexpr uint32_t NAME = 18;         // the file name, NUL-ended
inline constexpr uint32_t NAME_BYTES = 80;   // so at most 79 characters
inline constexpr At<uint32_t> START_LINE{98};
inline constexpr At<uint16_t> RESULT{102};

// The result word: 0 after a plain close, kRun when the user chose Run on
// a procedure and the caller is to run the file named in the record.
inline constexpr uint16_t kClosed = 0;
inline constexpr uint16_t kRun = 5;

}  // namespace qn::vedrec
