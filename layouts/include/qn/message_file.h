// The layout of the message file QRNERR.BIN, shared by its writer (the
// message compiler tools/qnmsgc, from data/messages.txt) and its reader
// (the engine's FNDERR).  Little-endian:
//   0   4 bytes   not read by the engine (zero)
//   4   32-bit    file offset of the index
//   8   24 bytes  "Version 1.1", NUL-padded to 24 bytes
//   index:        32-bit row count, then the rows in ascending number order
//   row (12 bytes): 32-bit number, 16-bit length of the first line,
//                   16-bit length of the whole text, 32-bit text offset
//   texts:        one after another; every line is stored followed by
//                 CR LF (the engine takes a later line's length as the
//                 characters up to its line feed less one)
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::msgfile {

inline constexpr char kFileName[] = "QRNERR.BIN";
inline constexpr uint32_t kIndexOffsetAt = 4;
inline constexpr uint32_t kVersionAt = 8;
inline constexpr uint32_t kVersionBytes = 24;
inline constexpr char kVersion[] = "Version 1.1";
// Where the compiler puts the index: right after the header.  A reader
// takes the index offset from the file.
inline constexpr uint32_t kIndexAt = 32;
inline constexpr uint32_t kRowCountBytes = 4;
inline constexpr uint32_t kRowBytes = 12;
inline constexpr At<uint32_t> ROW_NUMBER{0};
inline constexpr At<uint16_t> ROW_FIRST_LINE{4};
inline constexpr At<uint16_t> ROW_LENGTH{6};
inline constexpr At<uint32_t> ROW_OFFSET{8};
// The longest text (the engine's text buffer) and the longest line (a
// caller's buffer for one line holds 80 characters).
inline constexpr uint32_t kMaxText = 400;
inline constexpr uint32_t kMaxLine = 80;
// Message numbers are 16-bit unsigned: rows an index may hold.
inline constexpr uint32_t kMaxNumber = 65535;
inline constexpr uint32_t kMaxRows = 65536;

}  // namespace qn::msgfile
