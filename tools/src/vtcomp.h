// The terminal text-table compiler: turns the readable source of the
// terminal session's texts (data/masterbin/qnvtbin.txt, whose top
// describes the form) into QNVTBIN.BIN, the member of the MASTERBIN
// archive that QWTERM loads at its first session start.
//
// QNVTBIN.BIN, all words little-endian, every offset counted from the
// start of the file:
//
//   0   "vt text signature  1-27-92     "   31 bytes, compared whole
//   31  0                                   not compared
//   32  word x 5                            offset of the table of list 0..4
//   42  list 0's table: word x 15           offset of each text
//       list 1's table: word x 9  ...  list 4's table: word x 59
//       texts, each ended by NUL
//
// The compiler checks what the reader relies on: the five lists with 15,
// 9, 21, 14 and 59 texts, the window rows of list 0 (the transfer menu)
// exactly 39 characters and those of list 1 (the message window) exactly
// 41, no control character in a text, and a file of at most 5000 bytes
// (the reader's buffer).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

struct VtTextResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

inline constexpr char kVtSignature[] = "vt text signature  1-27-92     ";
inline constexpr size_t kVtSignatureBytes = 31;
inline constexpr size_t kVtLists = 5;
inline constexpr size_t kVtListCounts[kVtLists] = {15, 9, 21, 14, 59};
inline constexpr size_t kVtMenuRow = 39;    // list 0
inline constexpr size_t kVtWindowRow = 41;  // list 1
inline constexpr size_t kVtBytesMax = 5000;

VtTextResult compile_vt_texts(std::string_view source);

}  // namespace qn::tools
